// Small vector and quaternion helpers of the particle simulation over four-lane values: three-lane
// loads and stores of the records' float triples, quaternion rotation and products.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <cmath>

namespace ParticleMaths
{
inline __m128 Load3(const float* p) { return _mm_setr_ps(p[0], p[1], p[2], 0.0f); }
inline void Store3(float* p, __m128 v)
{
    fLaneValue l(v);
    p[0] = l.f[0];
    p[1] = l.f[1];
    p[2] = l.f[2];
}
inline float Length3(__m128 v) { return std::sqrt(fLane::LengthSq3(v)); }
// v / |v|, or the fallback when the length is 0 or the result is not a number.
inline __m128 Unit3(__m128 v, __m128 fallback)
{
    const float len = Length3(v);
    if (!(len > 0.0f))
        return fallback;
    const __m128 u = v * fLane::Splat(1.0f / len);
    const fLaneValue l(u);
    if (!std::isfinite(l.f[0]) || !std::isfinite(l.f[1]) || !std::isfinite(l.f[2]))
        return fallback;
    return u;
}
// q applied to v (lane 3 of the result is 0).
inline __m128 Rotate(const fQuaternion& q, __m128 v)
{
    const __m128 qv = fLane::WithW(q.m, 0.0f);
    const __m128 t = fLane::Cross3(qv, v) * fLane::Splat(2.0f);
    return fLane::WithW(v + t * fLane::Splat(q.f[3]) + fLane::Cross3(qv, t), 0.0f);
}
inline __m128 RotateInverse(const fQuaternion& q, __m128 v)
{
    const fQuaternion c(-q.f[0], -q.f[1], -q.f[2], q.f[3]);
    return Rotate(c, v);
}
// a × b: b applied first.
inline fQuaternion Multiply(const fQuaternion& a, const fQuaternion& b)
{
    return fQuaternion(a.f[3] * b.f[0] + a.f[0] * b.f[3] + a.f[1] * b.f[2] - a.f[2] * b.f[1],
                       a.f[3] * b.f[1] - a.f[0] * b.f[2] + a.f[1] * b.f[3] + a.f[2] * b.f[0],
                       a.f[3] * b.f[2] + a.f[0] * b.f[1] - a.f[1] * b.f[0] + a.f[2] * b.f[3],
                       a.f[3] * b.f[3] - a.f[0] * b.f[0] - a.f[1] * b.f[1] - a.f[2] * b.f[2]);
}
inline float Clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
} // namespace ParticleMaths
