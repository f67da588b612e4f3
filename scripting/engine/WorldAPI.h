// api.world: worlds by name through the application's world manager (load, activate, deactivate,
// unload, their status and state), the script values a world keeps, the world descriptions, and
// a function run in another world's context. Load, Unload, Activate and Deactivate yield in a
// coroutine until the change has happened; on the main thread they return at once. Script
// thread only.
#pragma once

#include "script/host/binding/LuaAPI.h"

class WorldManager;
class WorldProvider;

namespace Kestro::LuaScript::API
{
class World : public LuaAPI
{
public:
    // Keeps the application's world manager and world-description provider.
    void SetOwner(ScriptAPIs* owner) override;
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;

    WorldManager* Manager() const { return m_worldManager; }
    WorldProvider* Descriptions() const { return m_descriptions; }

private:
    WorldManager* m_worldManager = nullptr;
    WorldProvider* m_descriptions = nullptr;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::World, "Kestro::LuaScript::API::World", nullptr);
