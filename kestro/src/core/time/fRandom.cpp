// Draws from the global KISS generator.
#include "kestro/src/core/time/fRandom.h"

// Shapes the 32-bit outputs of a generator into wider, boolean, float and ranged draws. Each
// overload without a state argument forwards to its counterpart with this shared generator.
fRandomState g_fRandomState;

uint64_t fRandom64(fRandomState& state)
{
    // Separate statements fix the order of the two steps; operands of a single expression could be
    // evaluated either way round.
    const uint64_t lo = state.Next();
    const uint64_t hi = state.Next();
    return lo | (hi << 32);
}

uint64_t fRandom64() { return fRandom64(g_fRandomState); }

bool fRandomBool(fRandomState& state) { return state.Next() < 0x80000000u; }

bool fRandomBool() { return fRandomBool(g_fRandomState); }

bool fRandomChance(fRandomState& state, float p)
{
    // At 1 the threshold would be 2^32, which becomes 0 in 32 bits, so the draw would never
    // succeed.
    if (p == 1.0f)
        return true;
    if (p == 0.0f)
        return false;
    const uint32_t threshold = static_cast<uint32_t>(static_cast<int64_t>(static_cast<double>(p) * 4294967296.0));
    return state.Next() < threshold;
}

bool fRandomChance(float p) { return fRandomChance(g_fRandomState, p); }

float fRandomFloat(fRandomState& state)
{
    const float f = static_cast<float>(state.Next()) * 2.3283064365386963e-10f;
    // Outputs from 4294967168 up round to 2^32 as floats and would otherwise give exactly 1.
    return f < 1.0f ? f : 0.99999994f;
}

float fRandomFloat() { return fRandomFloat(g_fRandomState); }

uint32_t fRandomRange(fRandomState& state, uint32_t lo, uint32_t hi)
{
    const uint32_t n = hi - lo + 1u;
    const uint32_t out = state.Next();
    // For 10 to 15, n is 6 and an output of 20 gives 20 % 6 + 10 = 12.
    return n ? out % n + lo : out + lo;
}

uint32_t fRandomRange(uint32_t lo, uint32_t hi) { return fRandomRange(g_fRandomState, lo, hi); }
