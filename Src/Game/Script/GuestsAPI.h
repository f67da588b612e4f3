// api.guests of a world's game script set: the guests' records read as Lua values (demographic
// data, needs, ride tolerances, names, thoughts, a group's decision state, the park's averages and
// thought summary), hiding guests' bodies and heads, reserving groups and finishing the guests of
// a world load. Guests and groups without a record give no value and raise no error. Script
// thread only.
#pragma once

#include "script/host/binding/LuaAPI.h"

class GameWorld;
namespace Game::Guests
{
class GuestBrainComponentManager;
class GuestDataComponentManager;
class GuestLogicalComponentManager;
class GuestNameComponentManager;
class GuestOnRideReactionsComponentManager;
class GuestSerialisationComponentManager;
class GuestVisualComponentManager;
} // namespace Game::Guests

namespace Game::LuaScript::API
{
class Guests final : public Kestro::LuaScript::LuaAPI
{
public:
    // The world's guest managers, each null when the world has none.
    struct Managers
    {
        Game::Guests::GuestBrainComponentManager* brain = nullptr;
        Game::Guests::GuestDataComponentManager* data = nullptr;
        Game::Guests::GuestLogicalComponentManager* logical = nullptr;
        Game::Guests::GuestNameComponentManager* name = nullptr;
        Game::Guests::GuestOnRideReactionsComponentManager* onRideReactions = nullptr;
        Game::Guests::GuestSerialisationComponentManager* serialisation = nullptr;
        Game::Guests::GuestVisualComponentManager* visual = nullptr;
    };

    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // Looked up on first use once the world has its managers: the set gets its world before the
    // world makes them.
    const Managers& Get();
    // The game world, for its completion of a pending guest load; null without one.
    GameWorld* World();

private:
    bool m_resolved = false;
    Managers m_managers;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Guests, "Game::LuaScript::API::Guests", nullptr);
