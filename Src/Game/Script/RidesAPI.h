// api.rides of a world's game script set: what the ride scripts call of the station guest list
// (trains and cabins arriving and leaving, guests taking and leaving seats, groups released). The
// calls reach the world's "StationGuestList" manager; without it they answer nothing. Script
// thread only.
#pragma once

#include "script/host/binding/LuaAPI.h"

namespace Game::Rides
{
class StationGuestListComponentManager;
}

namespace Game::LuaScript::API
{
class Rides final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // Looked up on first use: the set gets its world before the world makes its managers.
    Game::Rides::StationGuestListComponentManager* GuestList();

private:
    bool m_resolved = false;
    Game::Rides::StationGuestListComponentManager* m_guestList = nullptr;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Rides, "Game::LuaScript::API::Rides", nullptr);
