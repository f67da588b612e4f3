// The reference Lua 5.3 library run in this process, only as a peer to measure against. Kept in a
// file of its own: its C names and macros must not meet the script machine's headers.
#include "script/ReferenceLua.h"

extern "C"
{
#include <lua5.3/lauxlib.h>
#include <lua5.3/lua.h>
#include <lua5.3/lualib.h>
}

namespace ReferenceLua
{
bool Run(const char* text, std::string* error)
{
    lua_State* L = luaL_newstate();
    if (!L)
        return false;
    luaL_openlibs(L);
    const bool ok = luaL_loadstring(L, text) == LUA_OK && lua_pcall(L, 0, 0, 0) == LUA_OK;
    if (!ok && error)
        *error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "unknown error";
    lua_close(L);
    return ok;
}

State* Open()
{
    lua_State* L = luaL_newstate();
    if (L)
        luaL_openlibs(L);
    return reinterpret_cast<State*>(L);
}

void Close(State* state)
{
    if (state)
        lua_close(reinterpret_cast<lua_State*>(state));
}

bool RunNumber(State* state, const char* text, double* result, std::string* error)
{
    lua_State* L = reinterpret_cast<lua_State*>(state);
    const bool ok = luaL_loadstring(L, text) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK;
    if (!ok && error)
        *error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "unknown error";
    if (ok && result)
        *result = lua_tonumber(L, -1);
    lua_settop(L, 0);
    return ok;
}
} // namespace ReferenceLua
