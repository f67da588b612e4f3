// The masked minimal-standard generator's steps.
#include "kestro/src/core/time/MaskedMinStdRandom.h"

namespace MaskedMinStdRandom
{
std::atomic<uint32_t> g_state{1};

float Step(uint32_t& state)
{
    // Schrage: m = a q + r with r < q keeps a (x mod q) and r (x / q) inside 32 bits.
    constexpr int32_t q = kModulus / kMultiplier;
    constexpr int32_t r = kModulus % kMultiplier;
    const int32_t x = int32_t(state ^ kMask);
    const int32_t k = x / q;
    int32_t v = kMultiplier * (x - k * q) - r * k;
    if (v < 0)
        v += kModulus;
    state = uint32_t(v) ^ kMask;
    return float(uint32_t(v) & 0x7FFFFFu) * (1.0f / 8388608.0f);
}

float Next()
{
    uint32_t s = g_state.load(std::memory_order_relaxed);
    const float out = Step(s);
    g_state.store(s, std::memory_order_relaxed);
    return out;
}

uint32_t State() { return g_state.load(std::memory_order_relaxed); }

void SetState(uint32_t state) { g_state.store(state, std::memory_order_relaxed); }
} // namespace MaskedMinStdRandom
