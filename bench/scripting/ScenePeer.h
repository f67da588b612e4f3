// The peer of the transform, spatial and zone trigger script calls: the reference Lua 5.3 library
// with C functions in plain tables that read their arguments with luaL_check*, make the same
// engine calls through the functions below and push a vector3 as three numbers. Its C names stay
// in its own file.
#pragma once

#include <cstdint>

namespace ScenePeer
{
struct EngineCalls
{
    // False when the entity has no transform.
    bool (*getPosition)(void* engine, int64_t entity, float* xyz);
    // Runs the oriented box query (half extents, quaternion x y z w, position, mask) and hands the
    // hits' ids to `hit`.
    void (*boxQuery)(void* engine, const float* halfExtents, const float* transformQ, uint32_t mask,
                     void (*hit)(void* user, int64_t entity), void* user);
    void (*pushPosition)(void* engine, const char* name, const float* xyz);
    void (*dispatch)(void* engine);
    void* engine;
};

struct State;
// The loop text is compiled once; null when it does not compile.
State* Open(const EngineCalls& calls, const char* loop);
void Close(State* state);
// Runs the loop with (entity, quaternion x y z w, position x y z) as its arguments; its number
// result goes to *result.
bool Run(State* state, int64_t entity, const float* transformQ, double* result);
} // namespace ScenePeer
