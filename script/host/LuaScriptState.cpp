// The engine's print, type names for messages, formatted script errors and the registry tables
// built into every state.
#include "script/host/LuaScript.h"

#include "script/vm/LuaAux.h"

#include <cstdarg>
#include <cstdio>

using namespace Kestro::Lua;

namespace LuaScript
{
const char kValueMapKey = 0;
const char kObjectCacheKey = 0;
const char kLoadedKey = 0;

int Print(lua_State* L)
{
    const int n = lua_gettop(L);
    luaL_checkstack(L, 2 * n + 21, "too many arguments to 'print'");
    lua_getglobal(L, "tostring");
    const int tostringIndex = lua_gettop(L);
    for (int i = 1; i <= n; ++i)
    {
        lua_pushvalue(L, tostringIndex);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (lua_type(L, -1) == LUA_TNUMBER)
            lua_tolstring(L, -1, nullptr);
        else if (lua_type(L, -1) != LUA_TSTRING)
            return luaL_error(L, "'tostring' must return a string to 'print'");
        lua_pushstring(L, i < n ? "\t" : "");
    }
    // The line is built as the standard print would write it, then dropped: print writes nothing.
    lua_concat(L, 2 * n);
    return 0;
}

const char* TypeName(lua_State* L, int index)
{
    switch (lua_type(L, index))
    {
    case LUA_TNONE: return "none";
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return "boolean";
    case LUA_TNUMBER: return "number";
    case LUA_TSTRING: return "string";
    case LUA_TTABLE: return "table";
    case LUA_TFUNCTION: return lua_iscfunction(L, index) ? "cfunction" : "function";
    case LUA_TTHREAD: return "thread";
    case LUA_TVECTOR2: return "vector2";
    case LUA_TVECTOR3: return "vector3";
    case LUA_TLIGHTUSERDATA:
    case LUA_TUSERDATA: return "userdata";
    default: return "unidentified type";
    }
}

void Error(lua_State* L, const char* format, ...)
{
    // One buffer for the one thread that runs scripts.
    static char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    lua_pushstring(L, buffer);
    lua_error(L);
    __builtin_unreachable();
}

void CreateRegistryTables(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kLoadedKey);

    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "kv");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kObjectCacheKey);

    lua_newtable(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kValueMapKey);
}
} // namespace LuaScript
