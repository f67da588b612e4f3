// api.physics of the engine-wide set: the game's physics class, the engine class extended. Its
// class table adds nothing and reaches the engine table's entries through its own metatable, so
// loading it always loads the engine's physics module first. Game thread only.
#pragma once

#include "scripting/engine/PhysicsAPI.h"

namespace Game::LuaScript::API
{
class Physics final : public Kestro::LuaScript::API::Physics
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Physics, "Game::LuaScript::API::Physics", nullptr);
