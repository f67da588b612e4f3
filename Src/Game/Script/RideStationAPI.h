// api.ridestation of a world's game script set: a station's gate tokens, their undoable add, move
// and removal (returned as previewable move operations), and the station's gate, booth, queue and
// join-part queries. Script thread only; the RideStation manager locks itself.
#pragma once

#include "script/host/binding/LuaAPI.h"

namespace Game::Rides
{
class RideStationComponentManager;
}

namespace Game::LuaScript::API
{
class RideStation final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // Null without a world or without the manager; found on first use.
    Game::Rides::RideStationComponentManager* Stations();

private:
    bool m_resolved = false;
    Game::Rides::RideStationComponentManager* m_stations = nullptr;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::RideStation, "Game::LuaScript::API::RideStation", nullptr);
