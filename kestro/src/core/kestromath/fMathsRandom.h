// The maths library's own random generator: one 32-bit xorshift (13, 17, 5) state, 1 at start;
// the application stamps it once from the clock during its start-up (the global random seed). The state is a relaxed atomic: a draw reads, steps and writes it back without a
// lock, so concurrent draws never tear it (they may return the same value); one thread's sequence
// is exactly the plain xorshift sequence.
#pragma once

#include <atomic>
#include <cstdint>

#include "kestro/src/core/kestromath/fVector.h"

extern std::atomic<uint32_t> fMathsRandomSeed;

// One xorshift step of x; callers that step the shared state in their own loops use this with
// fMathsRandomSeed.load/store(std::memory_order_relaxed).
inline uint32_t fMathsRandomStep(uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// The float of a step output: in [0, 1), never 1.
inline float fMathsRandomToFloat(uint32_t x)
{
    float u = float(x >> 1) * (1.0f / 2147483648.0f);
    return u < 0.99999994f ? u : 0.99999994f;
}

uint32_t fMathsRandomNext();
float fMathsRandomFloat();
fVector4& fRandomVectorInRange(fVector4& out, const fVector4& lo, const fVector4& hi);
// Uniform on the sphere; lane 3 holds the angle about the z axis.
fVector4& fRandomUnitVector(fVector4& out);
