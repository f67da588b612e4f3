// The reference Lua 5.3 peer of the database script class: statements in full userdata finalized
// by __gc, rows built as tables keyed by column name, as a competent binding would.
#include "scripting/DatabasePeer.h"

#include <sqlite3.h>

// Open builds a Lua state whose global `api.database` holds the C functions below, and compiles
// the loop into it; Run calls that loop and Close tears the state down. The functions reach the
// engine through an upvalue that points into the heap State. A script gets a statement from
// ExecuteSQL, binds and steps it, then reads rows. The statement's `row` flag links these calls:
// stepping sets it, Reset clears it, and both result readers refuse to work without it.
extern "C"
{
#include <lua5.3/lauxlib.h>
#include <lua5.3/lua.h>
#include <lua5.3/lualib.h>
}

#include "scripting/Lua53PeerTables.h"

namespace DatabasePeer
{
namespace
{
const char kStatementType[] = "bench.statement";

// Lives in memory owned by Lua, but the sqlite3 statement behind `handle` is not, so Collect has
// to release it.
struct Statement
{
    sqlite3_stmt* handle;
    // True only while the latest step gave SQLITE_ROW, the one time the columns may be read.
    bool row;
};

// Works only in functions registered through AddTable, which supplies the upvalue; Collect is
// pushed without one and must not call it.
const EngineCalls& Calls(lua_State* L)
{
    return *static_cast<const EngineCalls*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Raises a Lua error on a wrong argument, so callers need no null test.
Statement* Check(lua_State* L) { return static_cast<Statement*>(luaL_checkudata(L, 1, kStatementType)); }

int Collect(lua_State* L)
{
    Statement* s = Check(L);
    sqlite3_finalize(s->handle);
    s->handle = nullptr;
    return 0;
}

int ExecuteSQL(lua_State* L)
{
    const EngineCalls& c = Calls(L);
    sqlite3* db = c.findConnection(c.engine, luaL_checkstring(L, 1));
    const char* sql = luaL_checkstring(L, 2);
    if (!db)
        return 0;
    auto* s = static_cast<Statement*>(lua_newuserdata(L, sizeof(Statement)));
    // The handle is null before the metatable goes on, since from then on __gc may finalize it;
    // finalizing null does nothing.
    s->handle = nullptr;
    s->row = false;
    luaL_setmetatable(L, kStatementType);
    sqlite3_prepare_v2(db, sql, -1, &s->handle, nullptr);
    return 1;
}

// Parameters count from 1 and every value is bound as a double: a script's 0 arrives as 0.0, which
// still compares numerically with integer columns.
int BindParameter(lua_State* L)
{
    Statement* s = Check(L);
    const int index = int(luaL_checkinteger(L, 2));
    lua_pushboolean(L, sqlite3_bind_double(s->handle, index, luaL_checknumber(L, 3)) == SQLITE_OK);
    return 1;
}

int Step(lua_State* L)
{
    Statement* s = Check(L);
    const int rc = sqlite3_step(s->handle);
    s->row = rc == SQLITE_ROW;
    // True for a row and for the end alike; scripts tell them apart with IsReadyForResult.
    lua_pushboolean(L, rc == SQLITE_ROW || rc == SQLITE_DONE);
    return 1;
}

int IsReadyForResult(lua_State* L)
{
    lua_pushboolean(L, Check(L)->row);
    return 1;
}

// Bound parameters survive a reset, so a script can step again without binding again.
int Reset(lua_State* L)
{
    Statement* s = Check(L);
    s->row = false;
    lua_pushboolean(L, sqlite3_reset(s->handle) == SQLITE_OK);
    return 1;
}

// Leaves one new table on the stack. If two columns share a name, the later one wins.
void PushRow(lua_State* L, sqlite3_stmt* h)
{
    const bool readValues = Calls(L).readValues;
    const int columns = sqlite3_column_count(h);
    lua_createtable(L, 0, columns);
    for (int c = 0; c < columns; ++c)
    {
        if (readValues)
        {
            sqlite3_value* v = sqlite3_column_value(h, c);
            switch (sqlite3_value_type(v))
            {
            case SQLITE_INTEGER: lua_pushinteger(L, sqlite3_value_int64(v)); break;
            case SQLITE_FLOAT: lua_pushnumber(L, sqlite3_value_double(v)); break;
            case SQLITE_TEXT: lua_pushstring(L, reinterpret_cast<const char*>(sqlite3_value_text(v))); break;
            // Continues the column loop: nulls and blobs push nothing, so lua_setfield must be
            // skipped or it would take the row table itself as the value.
            default: continue;
            }
        }
        else
            switch (sqlite3_column_type(h, c))
            {
            case SQLITE_INTEGER: lua_pushinteger(L, sqlite3_column_int64(h, c)); break;
            case SQLITE_FLOAT: lua_pushnumber(L, sqlite3_column_double(h, c)); break;
            case SQLITE_TEXT: lua_pushstring(L, reinterpret_cast<const char*>(sqlite3_column_text(h, c))); break;
            default: continue;
            }
        lua_setfield(L, -2, sqlite3_column_name(h, c));
    }
}

// Does not advance the statement, so repeated calls build the same row again.
int GetResult(lua_State* L)
{
    Statement* s = Check(L);
    if (!s->row)
        return luaL_error(L, "not in a results step");
    PushRow(L, s->handle);
    return 1;
}

// Starts with the row already stepped to and ends with `row` false. With three rows and one Step
// done, it stores the current row at 1, then steps to fill 2 and 3; the next step gives
// SQLITE_DONE.
int GetAllResults(lua_State* L)
{
    Statement* s = Check(L);
    if (!s->row)
        return luaL_error(L, "not in a results step");
    lua_newtable(L);
    for (lua_Integer row = 1; s->row; ++row)
    {
        PushRow(L, s->handle);
        lua_rawseti(L, -2, row);
        const int rc = sqlite3_step(s->handle);
        s->row = rc == SQLITE_ROW;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return luaL_error(L, "step failed");
    }
    return 1;
}
} // namespace

// Must stay an aggregate, because NewState fills its base with nested braces.
struct State : Lua53Peer::PeerState<EngineCalls>
{
};

// Closing the Lua state finalizes the statements still alive, so their connection must still be
// open here.
void Close(State* state)
{
    Lua53Peer::Close(state);
}

State* Open(const EngineCalls& calls, const char* loop)
{
    State* state = Lua53Peer::NewState<State>(calls);
    lua_State* L = state->L;
    luaL_newmetatable(L, kStatementType);
    lua_pushcfunction(L, &Collect);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    static const luaL_Reg database[] = {{"ExecuteSQL", &ExecuteSQL},
                                        {"BindParameter", &BindParameter},
                                        {"Step", &Step},
                                        {"IsReadyForResult", &IsReadyForResult},
                                        {"Reset", &Reset},
                                        {"GetResult", &GetResult},
                                        {"GetAllResults", &GetAllResults},
                                        {nullptr, nullptr}};
    lua_newtable(L);
    Lua53Peer::AddTable(L, "database", database, &state->calls);
    lua_setglobal(L, "api");
    return Lua53Peer::KeepLoop(state, loop);
}

bool Run(State* state, long long* result)
{
    lua_State* L = state->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, state->loop);
    const bool ok = lua_pcall(L, 0, 1, 0) == LUA_OK;
    if (ok && result)
        *result = lua_tointeger(L, -1);
    // Drops the result or the error message, so the full collection that follows can finalize this
    // run's statement before the next run.
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return ok;
}
} // namespace DatabasePeer
