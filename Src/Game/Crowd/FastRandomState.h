// The game's shared xorshift state (boarding and station walks, queue formations): a 32-bit word,
// 1 at start. Callers on different fibers may draw at once; the word is atomic so every draw sees a
// whole state, but the sequence then depends on their order, so a system that runs beside others
// (the crowd) keeps a word of its own and steps it with Advance.
#pragma once

#include "kestro/src/core/kestromath/fMathsRandom.h"

#include <atomic>
#include <cstdint>

namespace Game
{
struct FastRandomState
{
    static std::atomic<uint32_t> word;

    // x ^= x << 13; x ^= x >> 17; x ^= x << 5 on the shared word; returns the new word.
    static uint32_t Next();
    // (x >> 1) * 2^-31 of the next word, capped below 1 (at most 0.99999994).
    static float Draw();
    // The advance and the draw alone (the maths library's xorshift step), for callers that keep
    // a state of their own.
    static uint32_t Advance(uint32_t x) { return fMathsRandomStep(x); }
    static float ToUnit(uint32_t x) { return fMathsRandomToFloat(x); }
};
} // namespace Game
