// api.patheditoperations of a world's game script set: the path edit operations that scripts
// reach directly; for now the drag-direction angle snap. Script thread only.
#pragma once

#include "script/host/binding/LuaAPI.h"

namespace Game::LuaScript::API
{
class PathEditOperations final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::PathEditOperations, "Game::LuaScript::API::PathEditOperations", nullptr);
