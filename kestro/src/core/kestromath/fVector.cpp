// Normalisation with a fallback for directions, quaternions and plane directions.
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/kestromath/KestroMathLog.h"

// The three public functions differ only in which dot product measures the length; one helper does
// the scaling and chooses between result and fallback.
KESTRO_LOG_CHANNEL(g_logKestroMath, "KestroMath");

namespace
{
__m128 NormaliseWithFallback(__m128 v, float lengthSq, __m128 fallback)
{
    float length = __builtin_sqrtf(lengthSq);
    // A squared length that underflowed to 0 takes this path too, before the division.
    if (length == 0.0f)
        return fallback;
    __m128 r = v * fLane::Splat(1.0f / length);
    return fLane::Select(fLane::NonFiniteMask(r), fallback, r);
}
} // namespace

fVector3 fSafeNormalise(const fVector3& v, const fVector3& fallback)
{
    return NormaliseWithFallback(v, fLane::Dot3(v, v), fallback);
}

fVector4 fSafeNormalise4(const fVector4& v, const fVector4& fallback)
{
    return NormaliseWithFallback(v, fLane::Dot4(v, v), fallback);
}

fVector2 fSafeNormalise2(const fVector2& v, const fVector2& fallback)
{
    // For (3, 4) the squared length is 25 and both lanes are scaled by 0.2, giving (0.6, 0.8).
    return NormaliseWithFallback(v, fLane::Dot2(v, v), fallback);
}
