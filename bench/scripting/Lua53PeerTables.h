// The reference Lua 5.3 peers' helpers: tables of C functions with the peer's engine state as their
// upvalue, and the compiled loop kept in the registry. Include after the reference library's
// headers.
#pragma once

namespace Lua53Peer
{
inline void AddTable(lua_State* L, const char* name, const luaL_Reg* functions, void* upvalue)
{
    lua_newtable(L);
    lua_pushlightuserdata(L, upvalue);
    luaL_setfuncs(L, functions, 1);
    lua_setfield(L, -2, name);
}

// The loop text compiled and kept in the registry: its reference, or LUA_NOREF when it does not
// compile.
inline int LoadLoop(lua_State* L, const char* loop)
{
    if (luaL_loadstring(L, loop) != LUA_OK)
    {
        lua_pop(L, 1);
        return LUA_NOREF;
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}
} // namespace Lua53Peer
