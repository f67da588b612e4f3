// The world script's "Load" function run as a coroutine, one resume per frame, with the script
// table and the loader object (class "Kestro::WorldLoaderLua") as its arguments. The loader object
// answers for its loader only while this exists: it is cut loose when the load's script ends, so
// a script that keeps it gets an argument error instead of a freed loader.
#pragma once

#include "script/host/LuaRef.h"

class LuaStateHolder;
class WorldLoader;

class WorldScriptLoader
{
public:
    static constexpr const char* kClassName = "Kestro::WorldLoaderLua";

    WorldScriptLoader(WorldLoader* loader, LuaStateHolder* holder);
    ~WorldScriptLoader();
    WorldScriptLoader(const WorldScriptLoader&) = delete;
    WorldScriptLoader& operator=(const WorldScriptLoader&) = delete;

    // A coroutine running script[name] when the table holds that function; else none.
    void Start(const LuaRef& scriptTable, const char* name);
    // One resume in the world's script scope; the coroutine is dropped once it is not suspended.
    void Resume();
    bool HasCoroutine() const { return m_coroutine.Impl() && !m_coroutine.IsNil(); }

    // package.preload["Kestro::WorldLoaderLua"] = the opener of the class table.
    static void RegisterPreload(Kestro::Lua::lua_State* L);
    // Pushes the class table, requiring it first when it is not loaded.
    static void PushClass(Kestro::Lua::lua_State* L);

private:
    static int Open(Kestro::Lua::lua_State* L);
    static int GetWorldName(Kestro::Lua::lua_State* L);
    void PushLoaderObject(Kestro::Lua::lua_State* L);

    WorldLoader* m_loader;
    LuaStateHolder* m_holder;
    LuaRef m_scriptTable;
    LuaRef m_coroutine;
    // The userdata the script sees; holds the loader pointer until this ends.
    LuaRef m_object;
};
