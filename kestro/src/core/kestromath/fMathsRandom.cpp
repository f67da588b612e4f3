// Draws of the maths library's shared xorshift state.
#include "kestro/src/core/kestromath/fMathsRandom.h"

#include "kestro/src/core/kestromath/fMathApprox.h"

// Steps one shared state and turns its draws into floats, points in a box and unit vectors. Each
// draw advances the state once, so the number and order of draws in a function decide what later
// callers get.
alignas(4) std::atomic<uint32_t> fMathsRandomSeed{1u};

uint32_t fMathsRandomNext()
{
    uint32_t x = fMathsRandomStep(fMathsRandomSeed.load(std::memory_order_relaxed));
    fMathsRandomSeed.store(x, std::memory_order_relaxed);
    return x;
}

float fMathsRandomFloat() { return fMathsRandomToFloat(fMathsRandomNext()); }

fVector4& fRandomVectorInRange(fVector4& out, const fVector4& lo, const fVector4& hi)
{
    const float u1 = fMathsRandomFloat();
    const float u2 = fMathsRandomFloat();
    const float u3 = fMathsRandomFloat();
    // Three draws fill four lanes: lane 3 reuses u2 and so moves together with lane 1.
    out = fVector4(lo.m + (hi.m - lo.m) * _mm_setr_ps(u1, u2, u3, u2));
    return out;
}

fVector4& fRandomUnitVector(fVector4& out)
{
    const float h = 2.0f * fMathsRandomFloat() - 1.0f;
    const float theta = 6.28318548f * fMathsRandomFloat();
    fVector1 c;
    const float s = fSinCos(c, fVector1(theta)).X();
    const float ring = __builtin_sqrtf(1.0f - h * h);
    out = fVector4(ring * c.X(), ring * s, h, theta);
    return out;
}
