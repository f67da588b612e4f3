// api.money of a world's game script set: the park's cash read and changed from scripts, and the
// undoable cash change ("Game::Park::ModifyCashOperation") that an edit's change list carries.
// The cash and its rules belong to the world's money component manager. Script thread only.
#pragma once

#include "Src/Game/Park/ModifyCashOperation.h"
#include "script/host/binding/LuaAPI.h"

class EntityManager;

namespace Game::Park
{
class MoneyComponentManager;
}

namespace Game::LuaScript::API
{
class Money final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // The world's money manager; null without a world or without the "Money" manager. Looked up
    // on first use, as the set gets its world before the world makes its managers.
    Game::Park::MoneyComponentManager* Manager();

private:
    bool m_resolved = false;
    Game::Park::MoneyComponentManager* m_money = nullptr;
};

namespace MoneyScript
{
// __gc of an operation box: drops the box's reference.
int CollectOperation(Kestro::Lua::lua_State* L);
} // namespace MoneyScript
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Money, "Game::LuaScript::API::Money", nullptr);
KESTRO_LUA_CLASS(Game::Park::ModifyCashOperation, "Game::Park::ModifyCashOperation",
                 &Game::LuaScript::API::MoneyScript::CollectOperation);
