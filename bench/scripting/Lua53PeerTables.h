// The reference Lua 5.3 peers' one helper: a table of C functions, each with one light-userdata
// upvalue (the peer's engine state), set as a field of the table on the top. Include after the
// reference library's headers.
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
} // namespace Lua53Peer
