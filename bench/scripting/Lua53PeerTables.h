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

// A peer's reference state: the library state, the peer's engine calls and the compiled loop.
template <typename Calls>
struct PeerState
{
    lua_State* L;
    Calls calls;
    int loop;
};

template <typename State>
void Close(State* state)
{
    if (!state)
        return;
    lua_close(state->L);
    delete state;
}

// A new state with the standard libraries open.
template <typename State, typename Calls>
State* NewState(const Calls& calls)
{
    State* state = new State{{luaL_newstate(), calls, LUA_NOREF}};
    luaL_openlibs(state->L);
    return state;
}

// Compiles the loop into the state; a loop that does not compile closes the state and gives null.
template <typename State>
State* KeepLoop(State* state, const char* loop)
{
    state->loop = LoadLoop(state->L, loop);
    if (state->loop != LUA_NOREF)
        return state;
    Close(state);
    return nullptr;
}
} // namespace Lua53Peer
