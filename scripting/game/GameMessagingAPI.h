// The game's api.messaging: the engine's messaging object with the game's fourteen message types
// bound and published as "MsgType_" constants. Its class table holds the game's constants and has
// the engine class's table as its metatable, so the engine's methods and constants are found
// behind its own.
#pragma once

#include "scripting/engine/MessagingAPI.h"

struct fTransformQ;
struct fVector3;

namespace Game::LuaScript::API
{
class Messaging final : public Kestro::LuaScript::API::Messaging
{
public:
    // The binding of a game type whose message class lives in a library built on this one (the
    // guests' and the path network's); null leaves the type unbound.
    using ParkBindingMaker = IMessageBinding* (*)(uint32_t code);

    // Binds the engine's types, then the game's in their table order; `park` answers the types
    // this library cannot bind itself.
    explicit Messaging(ParkBindingMaker park = nullptr);

    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
};
} // namespace Game::LuaScript::API

namespace LuaScript
{
// table[key] = a new TransformQ box holding a copy of the transform.
void LuaSetTableFieldTransformQ(const LuaRef& table, const char* key, const fTransformQ& transform);
// table[key] = the vector3 of the vector's first three components.
void LuaSetTableFieldVector3(const LuaRef& table, const char* key, const fVector3& vector);
} // namespace LuaScript

KESTRO_LUA_CLASS(Game::LuaScript::API::Messaging, "Game::LuaScript::API::Messaging", nullptr);
