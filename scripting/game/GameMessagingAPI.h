// The game's api.messaging: the engine's messaging object with the game's message types published
// as "MsgType_" constants. Its class table holds the game's constants and has the engine class's
// table as its metatable, so the engine's methods and constants are found behind its own.
#pragma once

#include "scripting/engine/MessagingAPI.h"

namespace Game::LuaScript::API
{
class Messaging final : public Kestro::LuaScript::API::Messaging
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Messaging, "Game::LuaScript::API::Messaging", nullptr);
