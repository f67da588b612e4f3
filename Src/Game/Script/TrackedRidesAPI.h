// api.trackedrides of a world's game script set: the trains of tracked rides made, listed and
// destroyed, a ride's train type and cars, trains on a track alone, and where cars are. Managers
// are found on first use after each Initialise. Script thread only; the managers lock themselves.
#pragma once

#include "script/host/binding/LuaAPI.h"

namespace TrackedRides
{
class TrackedRideComponentManager;
class TrackedRideCarComponentManager;
class TrainComponentManager;
} // namespace TrackedRides

namespace Game::LuaScript::API
{
class TrackedRides final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // Each null without a world or that manager.
    ::TrackedRides::TrackedRideComponentManager* Rides();
    ::TrackedRides::TrackedRideCarComponentManager* Cars();
    ::TrackedRides::TrainComponentManager* Trains();

private:
    void Resolve();

    bool m_resolved = false;
    ::TrackedRides::TrackedRideComponentManager* m_rides = nullptr;
    ::TrackedRides::TrackedRideCarComponentManager* m_cars = nullptr;
    ::TrackedRides::TrainComponentManager* m_trains = nullptr;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::TrackedRides, "Game::LuaScript::API::TrackedRides", nullptr);
