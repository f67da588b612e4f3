// Park-Miller steps in the Schrage form, so 48271 * s never overflows 32 bits.
#include "kestro/src/core/time/fRandomFloatBetween.h"

namespace
{
// Holds the one state that draws advance and the seed and state functions set and read, always in
// its masked form.
uint32_t g_jitterState = 1;
constexpr uint32_t kJitterMask = 0x075BD924u;
} // namespace

float fRandomFloatBetween(float a, float b)
{
    if (a >= b)
        return a;
    int32_t s = int32_t(g_jitterState ^ kJitterMask);
    const int32_t k = s / 44488;
    // 44488 and 3399 are the quotient and remainder of 2147483647 / 48271. From state 1, s is
    // 123459877 and k is 2775, so the new s is 48271 * 5677 - 3399 * 2775 = 264602242.
    s = 48271 * (s - k * 44488) - 3399 * k;
    if (s < 0)
        s += 2147483647;
    g_jitterState = uint32_t(s) ^ kJitterMask;
    const float unit = float(uint32_t(s) & 0x7FFFFFu) * (1.0f / 8388608.0f);
    return a + (b - a) * unit;
}

void fSeedRandomFloatBetween(uint32_t state)
{
    // Stored unmasked by this function, so a value from fRandomFloatBetweenState resumes the
    // sequence where it was read.
    g_jitterState = state;
}

uint32_t fRandomFloatBetweenState()
{
    return g_jitterState;
}
