// The peer of the database script class: the reference Lua 5.3 library with a plain `api.database`
// table of C functions (luaL_check* readers) that find the named database through the engine's
// registry and then drive sqlite3 statements directly. Its C names stay in its own file.
#pragma once

struct sqlite3;

namespace DatabasePeer
{
struct EngineCalls
{
    // The connection of a named database, or null.
    sqlite3* (*findConnection)(void* engine, const char* name);
    void* engine;
    // Each column read once as a value (sqlite3_column_value, then sqlite3_value_*) instead of
    // its type and then its typed getter: one library call per column fewer.
    bool readValues = false;
};

struct State;
// The loop text is compiled once, here; null when it does not compile.
State* Open(const EngineCalls& calls, const char* loop);
void Close(State* state);
// Runs the loop; its integer result goes to *result.
bool Run(State* state, long long* result);
} // namespace DatabasePeer
