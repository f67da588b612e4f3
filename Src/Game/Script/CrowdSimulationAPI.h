// api.crowdsimulation of a world's script set: scripts wire the world's crowd to its voxel terrain
// and path system, register crowd particles and attach guests to them. It lives beside the game's
// other script classes because the crowd it reaches builds on the path network, which in turn
// builds on the script library. On a world without a crowd every method does nothing (two report
// it). Script thread only.
#pragma once

#include "script/host/binding/LuaAPI.h"

class TransformManager;

namespace Game::Crowd
{
class CrowdLocomotionComponentManager;
class CrowdSimulation;
}

namespace Game::LuaScript::API
{
class CrowdSimulation final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // Looked up on use: the set gets its world before the world makes its services and managers.
    Game::Crowd::CrowdSimulation* Crowd();
    Game::Crowd::CrowdLocomotionComponentManager* Locomotion();
    TransformManager* Transforms();
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::CrowdSimulation, "Game::LuaScript::API::CrowdSimulation", nullptr);
