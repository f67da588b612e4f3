// The peer of the time, random and undo script calls and of a timer frame: the reference Lua 5.3
// library with C functions in plain tables, and timers in a std::multimap whose callbacks it
// calls. Its C names stay in its own file.
#pragma once

#include <cstdint>

namespace TimePeer
{
// The engine state both sides read: the scaled total clock and the generator states by id.
struct Engine
{
    int64_t scaledTotal = 0;
    void* generators = nullptr; // std::map<uint32_t, uint32_t*>, owned by the peer
};

struct State;
// The call loop is compiled once; null when it does not compile.
State* Open(const char* loop, int64_t* scaledTotal);
void Close(State* state);
// Creates generator `id` seeded with `seed`.
void AddGenerator(State* state, uint32_t id, uint32_t seed);
bool Run(State* state, double* result);

// Timers: `count` timers due at once, each callback returning (true, delay); each timer has a
// callback of its own (a closure of its own), or all share one.
void AddTimers(State* state, uint32_t count, float delay, bool ownCallbacks);
void ClearTimers(State* state);
uint64_t TimerCount(State* state);
// One frame: every due timer is taken out, called with now, and re-armed; the number fired.
enum class FireShape
{
    Copy,          // timers copied out, each called in its own protected call, re-inserted anew
    Splice,        // each timer's own node taken out and linked back (node handles)
    SpliceOnePass, // as Splice, the pass's callbacks under one protected call (the engine's shape)
};
uint32_t FireDue(State* state, FireShape shape);
uint64_t FiredTotal(State* state);
} // namespace TimePeer
