// The process-wide KISS generator (Marsaglia 1999). It starts from fixed seeds and is never
// reseeded, so every run draws the same sequence. Shared by all threads without a lock: each
// word is a relaxed atomic, so concurrent draws may interleave but never race.
#pragma once

#include <atomic>
#include <cstdint>

struct fRandomState
{
    std::atomic<uint32_t> z{12346};
    std::atomic<uint32_t> w{65436};
    std::atomic<uint32_t> jcong{12346};
    std::atomic<uint32_t> jsr{34222};

    // One generator step; the output of a single thread's draws is exactly the KISS sequence.
    uint32_t Next()
    {
        constexpr auto r = std::memory_order_relaxed;
        uint32_t zv = z.load(r);
        zv = 36969u * (zv & 65535u) + (zv >> 16);
        z.store(zv, r);
        uint32_t wv = w.load(r);
        wv = 18000u * (wv & 65535u) + (wv >> 16);
        w.store(wv, r);
        const uint32_t jc = jcong.load(r) * 69069u + 1234567u;
        jcong.store(jc, r);
        uint32_t js = jsr.load(r);
        js ^= js << 17;
        js ^= js >> 13;
        js ^= js << 5;
        jsr.store(js, r);
        return (((zv << 16) + wv) ^ jc) + js;
    }

    void Reset()
    {
        z.store(12346, std::memory_order_relaxed);
        w.store(65436, std::memory_order_relaxed);
        jcong.store(12346, std::memory_order_relaxed);
        jsr.store(34222, std::memory_order_relaxed);
    }
};

// The global generator; callers that step it inline call g_fRandomState.Next().
extern fRandomState g_fRandomState;

inline uint32_t fRandom32() { return g_fRandomState.Next(); }
// Two steps: the first output is the low half.
uint64_t fRandom64();
// True when the output is below 2^31.
bool fRandomBool();
// p of 1 is true and p of 0 is false without a step; otherwise true when the output is below
// p * 2^32. Callers pass p from 0 to 1.
bool fRandomChance(float p);
// In [0, 1): the output times 2^-32, at most the largest float below 1.
float fRandomFloat();
// lo..hi inclusive; the full 32-bit range when hi - lo + 1 wraps to 0.
uint32_t fRandomRange(uint32_t lo, uint32_t hi);
// The same draws from a generator of the caller's own: a system that draws beside other threads
// keeps its own sequence, so its results do not depend on how the threads interleave.
uint64_t fRandom64(fRandomState& state);
bool fRandomBool(fRandomState& state);
bool fRandomChance(fRandomState& state, float p);
float fRandomFloat(fRandomState& state);
uint32_t fRandomRange(fRandomState& state, uint32_t lo, uint32_t hi);
