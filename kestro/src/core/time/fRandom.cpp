// Draws from the global KISS generator.
#include "kestro/src/core/time/fRandom.h"

fRandomState g_fRandomState;

uint64_t fRandom64()
{
    const uint64_t lo = fRandom32();
    const uint64_t hi = fRandom32();
    return lo | (hi << 32);
}

bool fRandomBool() { return fRandom32() < 0x80000000u; }

bool fRandomChance(float p)
{
    if (p == 1.0f)
        return true;
    if (p == 0.0f)
        return false;
    const uint32_t threshold = static_cast<uint32_t>(static_cast<int64_t>(static_cast<double>(p) * 4294967296.0));
    return fRandom32() < threshold;
}

float fRandomFloat()
{
    const float f = static_cast<float>(fRandom32()) * 2.3283064365386963e-10f;
    return f < 1.0f ? f : 0.99999994f;
}

uint32_t fRandomRange(uint32_t lo, uint32_t hi)
{
    const uint32_t n = hi - lo + 1u;
    const uint32_t out = fRandom32();
    return n ? out % n + lo : out + lo;
}
