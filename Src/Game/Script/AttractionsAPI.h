// api.attractions of a world's game script set: the open state of the world's attractions, the
// player's requests and the counted reasons against opening, testing and guests, over the world's
// "AttractionOpenState" component. Queries of an entity without a record answer false and 0.
// Script thread only.
#pragma once

#include "script/host/binding/LuaAPI.h"

namespace Game::Guests
{
class AttractionOpenStateComponentManager;
}

namespace Game::LuaScript::API
{
class Attractions final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // The world's manager; null without a world or without the component. Looked up on first
    // use, as the set gets its world before the world makes its managers.
    Guests::AttractionOpenStateComponentManager* Manager();

private:
    bool m_resolved = false;
    Guests::AttractionOpenStateComponentManager* m_openStates = nullptr;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Attractions, "Game::LuaScript::API::Attractions", nullptr);
