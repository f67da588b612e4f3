// api.rides of a world's game script set: flat ride edit tokens and loads, and the ride logic's
// calls on stations, trains, guest groups and routes. Its managers are found on first use after
// each Initialise. Script thread only; the managers lock themselves.
#pragma once

#include "Src/Game/Rides/RideEditTokens.h"
#include "script/host/binding/LuaAPI.h"
#include "script/host/binding/LuaBinding.h"

#include <vector>

class World;
namespace Game::Rides
{
class FlatRideComponentManager;
class GuestOnNavSplineComponentManager;
class RideComponentManager;
class RideStationComponentManager;
class StationGuestListComponentManager;
} // namespace Game::Rides
namespace Game::PathsLib
{
class PathJoinPartComponentManager;
}

namespace Game::LuaScript::API
{
class Rides final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // Each null without a world or without that manager.
    Game::Rides::RideComponentManager* RideManager();
    Game::Rides::FlatRideComponentManager* FlatRides();
    Game::Rides::StationGuestListComponentManager* GuestList();
    Game::Rides::GuestOnNavSplineComponentManager* Routes();
    Game::Rides::RideStationComponentManager* Stations();
    Game::PathsLib::PathJoinPartComponentManager* JoinParts();
    World* GetWorld();

private:
    void Resolve();

    bool m_resolved = false;
    Game::Rides::RideComponentManager* m_rides = nullptr;
    Game::Rides::FlatRideComponentManager* m_flatRides = nullptr;
    Game::Rides::StationGuestListComponentManager* m_guestList = nullptr;
    Game::Rides::GuestOnNavSplineComponentManager* m_routes = nullptr;
    Game::Rides::RideStationComponentManager* m_stations = nullptr;
    Game::PathsLib::PathJoinPartComponentManager* m_joinParts = nullptr;
    World* m_world = nullptr;
};

namespace RidesScript
{
// __gc of the token boxes: each drops its box's reference.
int CollectFlatRideToken(Kestro::Lua::lua_State* L);
int CollectStationToken(Kestro::Lua::lua_State* L);
int CollectGateToken(Kestro::Lua::lua_State* L);
// A counted object's box (the box takes its own reference), or nil for null.
template <class T>
void PushCounted(Kestro::Lua::lua_State* L, T* object)
{
    if (object)
        ::LuaScript::PushObject(L, object);
    else
        Kestro::Lua::lua_pushnil(L);
}
// A new 1-based array of the ids, pushed.
void PushEntityIds(Kestro::Lua::lua_State* L, const std::vector<EntityID>& ids);
// The station token of argument i: a station token's box or a flat ride token's (a flat ride is
// its own station); null for anything else.
Game::Rides::RideStationEditToken* OptStationToken(const ::LuaScript::ArgumentContext& ctx, int i);
} // namespace RidesScript
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Rides, "Game::LuaScript::API::Rides", nullptr);
KESTRO_LUA_CLASS(Game::Rides::FlatRideEditToken, "FlatRideEditToken",
                 &Game::LuaScript::API::RidesScript::CollectFlatRideToken);
KESTRO_LUA_CLASS(Game::Rides::RideStationEditToken, "RideStationEditToken",
                 &Game::LuaScript::API::RidesScript::CollectStationToken);
KESTRO_LUA_CLASS(Game::Rides::RideEntranceExitEditToken, "RideEntranceExitEditToken",
                 &Game::LuaScript::API::RidesScript::CollectGateToken);
