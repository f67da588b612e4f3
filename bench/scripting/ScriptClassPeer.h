// The peer of the engine script class calls: the reference Lua 5.3 library with a plain `api`
// table of C functions that read their arguments with luaL_check* and make the same engine calls
// through the functions below. Its C names stay in its own file.
#pragma once

#include <cstdint>

namespace ScriptClassPeer
{
// The engine calls, defined beside the engine side of the benchmark.
struct EngineCalls
{
    bool (*haveRequestsCompleted)(void* engine, int64_t token);
    const char* (*getEntityName)(void* engine, int64_t entity);
    int32_t (*lookupComponentManagerID)(void* engine, const char* name);
    bool (*isLoaded)(void* engine, const char* name);
    void* engine;
};

struct State;
// The loop text is compiled once, here; null when it does not compile.
State* Open(const EngineCalls& calls, const char* loop);
void Close(State* state);
// Runs the loop with (entity id, token) as its arguments; its number result goes to *result.
bool Run(State* state, int64_t entity, int64_t token, double* result);
} // namespace ScriptClassPeer
