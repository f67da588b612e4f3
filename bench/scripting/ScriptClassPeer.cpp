// The reference Lua 5.3 peer of the script class calls: C functions in plain tables, no wrapper.
#include "scripting/ScriptClassPeer.h"

// The Lua headers declare plain C functions without a linkage guard of their own. Without this
// block the names would be mangled as C++ and would not link with the C library.
extern "C"
{
#include <lua5.3/lauxlib.h>
#include <lua5.3/lua.h>
#include <lua5.3/lualib.h>
}

#include "scripting/Lua53PeerTables.h"

namespace ScriptClassPeer
{
namespace
{
// Upvalue 1 holds the address Open passes to AddTable, so a function registered without it cannot
// use this.
const ScriptClassPeer::EngineCalls& Calls(lua_State* L)
{
    return *static_cast<const ScriptClassPeer::EngineCalls*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int HaveRequestsCompleted(lua_State* L)
{
    const EngineCalls& c = Calls(L);
    lua_pushboolean(L, c.haveRequestsCompleted(c.engine, luaL_checkinteger(L, 1)));
    return 1;
}

// lua_pushstring turns a null name into nil and copies any other, so the engine's string need not
// outlive the call.
int GetEntityName(lua_State* L)
{
    const EngineCalls& c = Calls(L);
    lua_pushstring(L, c.getEntityName(c.engine, luaL_checkinteger(L, 1)));
    return 1;
}

int LookupComponentManagerID(lua_State* L)
{
    const EngineCalls& c = Calls(L);
    const int32_t id = c.lookupComponentManagerID(c.engine, luaL_checkstring(L, 1));
    // Returning no value makes the loop's condition nil. Pushing the negative id would count as
    // found, since every number is true in Lua.
    if (id < 0)
        return 0;
    lua_pushinteger(L, id);
    return 1;
}

int IsLoaded(lua_State* L)
{
    const EngineCalls& c = Calls(L);
    lua_pushboolean(L, c.isLoaded(c.engine, luaL_checkstring(L, 1)));
    return 1;
}
} // namespace

struct State : Lua53Peer::PeerState<EngineCalls>
{
};

void Close(State* state)
{
    Lua53Peer::Close(state);
}

// The functions keep the address of state->calls, so they work only until Close. The api global
// must exist before the first Run, when the loop looks it up.
State* Open(const EngineCalls& calls, const char* loop)
{
    State* state = Lua53Peer::NewState<State>(calls);
    lua_State* L = state->L;
    static const luaL_Reg entity[] = {
        {"HaveRequestsCompleted", &HaveRequestsCompleted}, {"GetEntityName", &GetEntityName}, {nullptr, nullptr}};
    static const luaL_Reg components[] = {{"LookupComponentManagerID", &LookupComponentManagerID}, {nullptr, nullptr}};
    static const luaL_Reg world[] = {{"IsLoaded", &IsLoaded}, {nullptr, nullptr}};
    lua_newtable(L);
    Lua53Peer::AddTable(L, "entity", entity, &state->calls);
    Lua53Peer::AddTable(L, "componentmanager", components, &state->calls);
    Lua53Peer::AddTable(L, "world", world, &state->calls);
    lua_setglobal(L, "api");
    return Lua53Peer::KeepLoop(state, loop);
}

// A wrong argument type raises a Lua error that the protected call catches; *result then stays
// untouched. Clearing the stack last drops either the result or the error message.
bool Run(State* state, int64_t entity, int64_t token, double* result)
{
    lua_State* L = state->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, state->loop);
    lua_pushinteger(L, entity);
    lua_pushinteger(L, token);
    const bool ok = lua_pcall(L, 2, 1, 0) == LUA_OK;
    if (ok && result)
        *result = lua_tonumber(L, -1);
    lua_settop(L, 0);
    return ok;
}
} // namespace ScriptClassPeer
