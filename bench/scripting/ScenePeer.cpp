// The reference Lua 5.3 peer of the transform, spatial and zone trigger calls: C functions in
// plain tables, no wrapper; a TransformQ is a full userdata of its 32 bytes.
#include "scripting/ScenePeer.h"

// Open builds a Lua state with three tables of C functions under `api` and compiles a loop into
// it; Run calls the loop with an entity and a transform. Each function checks its Lua arguments,
// converts them to plain numbers and forwards them to a callback in EngineCalls, found through an
// upvalue. Results travel back as Lua numbers or as a table filled hit by hit.
extern "C"
{
#include <lua5.3/lauxlib.h>
#include <lua5.3/lua.h>
#include <lua5.3/lualib.h>
}

#include "scripting/Lua53PeerTables.h"

#include <cstring>

namespace ScenePeer
{
namespace
{
// Open registers the metatable under this name, Run tags the userdata with it and BoxQuery checks
// for it, so all three must use the same key.
const char kTransformQ[] = "TransformQ";

// The reference points into the State, so it holds only until Close.
const EngineCalls& Calls(lua_State* L)
{
    return *static_cast<const EngineCalls*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int GetPosition(lua_State* L)
{
    const EngineCalls& c = Calls(L);
    float p[3];
    // No position means no return values, which a script's `if` sees as nil.
    if (!c.getPosition(c.engine, luaL_checkinteger(L, 1), p))
        return 0;
    lua_pushnumber(L, p[0]);
    lua_pushnumber(L, p[1]);
    lua_pushnumber(L, p[2]);
    return 3;
}

// Carries the table-filling state through the callback's void pointer, since a plain function
// pointer cannot capture.
struct TableFill
{
    lua_State* L;
    lua_Integer n;
};

int BoxQuery(lua_State* L)
{
    const EngineCalls& c = Calls(L);
    const float half[3] = {float(luaL_checknumber(L, 1)), float(luaL_checknumber(L, 2)), float(luaL_checknumber(L, 3))};
    // Points straight at the eight floats that Run copied in; the argument's stack slot keeps them
    // alive during the query.
    const float* t = static_cast<const float*>(luaL_checkudata(L, 4, kTransformQ));
    const uint32_t mask = uint32_t(luaL_optinteger(L, 5, 0));
    lua_newtable(L);
    TableFill fill{L, 0};
    c.boxQuery(c.engine, half, t, mask,
               [](void* user, int64_t entity) {
                   auto* f = static_cast<TableFill*>(user);
                   lua_pushinteger(f->L, entity);
                   // After the push, the table sits at -2, so nothing else may be left on the
                   // stack between hits. Hits 12 and 40 land at indexes 1 and 2.
                   lua_rawseti(f->L, -2, ++f->n);
               },
               &fill);
    return 1;
}

int PushPosition(lua_State* L)
{
    const EngineCalls& c = Calls(L);
    // The characters belong to the Lua string and are only sure to last while the argument is on
    // the stack.
    const char* name = luaL_checkstring(L, 1);
    const float p[3] = {float(luaL_checknumber(L, 2)), float(luaL_checknumber(L, 3)), float(luaL_checknumber(L, 4))};
    c.pushPosition(c.engine, name, p);
    return 0;
}

int Dispatch(lua_State* L)
{
    const EngineCalls& c = Calls(L);
    c.dispatch(c.engine);
    return 0;
}
} // namespace

// Must not move after Open, because the C functions hold the address of `calls`.
struct State
{
    lua_State* L;
    EngineCalls calls;
    int loop;
};

void Close(State* state)
{
    if (!state)
        return;
    lua_close(state->L);
    delete state;
}

State* Open(const EngineCalls& calls, const char* loop)
{
    State* state = new State{luaL_newstate(), calls, LUA_NOREF};
    lua_State* L = state->L;
    luaL_openlibs(L);
    // An empty metatable is enough: it serves as a type tag, and plain floats need no __gc.
    luaL_newmetatable(L, kTransformQ);
    lua_pop(L, 1);
    static const luaL_Reg transform[] = {{"GetPosition", &GetPosition}, {nullptr, nullptr}};
    static const luaL_Reg spatial[] = {{"BoxQuery", &BoxQuery}, {nullptr, nullptr}};
    static const luaL_Reg zones[] = {{"PushPosition", &PushPosition}, {"DispatchCallbacks", &Dispatch}, {nullptr, nullptr}};
    lua_newtable(L);
    Lua53Peer::AddTable(L, "transform", transform, &state->calls);
    Lua53Peer::AddTable(L, "spatial", spatial, &state->calls);
    Lua53Peer::AddTable(L, "zonetrigger", zones, &state->calls);
    lua_setglobal(L, "api");
    state->loop = Lua53Peer::LoadLoop(L, loop);
    if (state->loop == LUA_NOREF)
    {
        // Frees both the Lua state and the State, so a failed Open leaves nothing to release.
        Close(state);
        return nullptr;
    }
    return state;
}

// `transformQ` must point to at least eight floats. They are copied into a new userdata for each
// run, so the caller's array is not kept.
bool Run(State* state, int64_t entity, const float* transformQ, double* result)
{
    lua_State* L = state->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, state->loop);
    lua_pushinteger(L, entity);
    void* box = lua_newuserdata(L, 32);
    std::memcpy(box, transformQ, 32);
    luaL_setmetatable(L, kTransformQ);
    const bool ok = lua_pcall(L, 2, 1, 0) == LUA_OK;
    // `result` may be null, as in timed runs, and stays untouched when the loop fails.
    if (ok && result)
        *result = lua_tonumber(L, -1);
    lua_settop(L, 0);
    return ok;
}
} // namespace ScenePeer
