// The signed angle between two directions, measured against a side axis: move objects and path
// editing use it to tell a turn one way from the same turn the other way.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <cmath>

// The angle between a and b in [0, pi] from a polynomial arc-cosine, negative when b lies on the
// negative side of `side` (a dot product of -0 counts as negative). Every lane holds the result.
// A zero-length a or b gives NaN. Inline, so the path editor's searches, which take it for every
// outline point, run several at once.
// The angle from the dot product of the normalised vectors: acos by the odd polynomial for asin,
// on the half-angle form above 0.5 where the polynomial alone loses accuracy.
inline fVector4 fSignedAngleBetween(const fVector3& a, const fVector3& side, const fVector3& b)
{
    const float la = std::sqrt(fLane::LengthSq3(a)), lb = std::sqrt(fLane::LengthSq3(b));
    const __m128 na = a.m / _mm_set1_ps(la), nb = b.m / _mm_set1_ps(lb);
    float d = fLane::Dot3(na, nb);
    // NaN from a zero-length vector passes the clamp untouched.
    d = d > 1.0f ? 1.0f : (d < -1.0f ? -1.0f : d);

    const float x = std::fabs(d);
    float z, s;
    if (x > 0.5f)
    {
        z = (1.0f - x) / 2.0f;
        s = std::sqrt(z);
    }
    else
    {
        z = x * x;
        s = x;
    }
    const float asinS =
        s + s * z * (0.16666752f + z * (0.074953005f + z * (0.045470025f + z * (0.024181312f + z * 0.0421632f))));
    float angle = x > 0.5f ? 2.0f * asinS : 1.5707964f - asinS;
    if (d < 0.0f)
        angle = 3.14159265f - angle;
    if (std::signbit(fLane::Dot3(b, side)))
        angle = -angle;
    return fVector4(_mm_set1_ps(angle));
}
