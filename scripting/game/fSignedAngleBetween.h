// The signed angle between two directions, measured against a side axis: move objects and path
// editing use it to tell a turn one way from the same turn the other way.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <cmath>

// The normalised a that fSignedAngleBetween measures from, as it forms it.
inline fVector3 fSignedAngleAxis(const fVector3& a)
{
    const float la = std::sqrt(fLane::LengthSq3(a));
    return fVector3(a.m / _mm_set1_ps(la));
}

// fSignedAngleBetween from a already normalised by fSignedAngleAxis: callers that measure many
// directions from one a normalise it once.
inline fVector4 fSignedAngleBetweenFromAxis(const fVector3& na, const fVector3& side, const fVector3& b)
{
    const float lb = std::sqrt(fLane::LengthSq3(b));
    const __m128 nb = b.m / _mm_set1_ps(lb);
    float d = fLane::Dot3(na.m, nb);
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

// The angle between a and b in [0, pi] from a polynomial arc-cosine, negative when b lies on the
// negative side of `side` (a dot product of -0 counts as negative). Every lane holds the result.
// A zero-length a or b gives NaN. Inline, so the path editor's searches, which take it for every
// outline point, run several at once.
// The angle from the dot product of the normalised vectors: acos by the odd polynomial for asin,
// on the half-angle form above 0.5 where the polynomial alone loses accuracy.
inline fVector4 fSignedAngleBetween(const fVector3& a, const fVector3& side, const fVector3& b)
{
    return fSignedAngleBetweenFromAxis(fSignedAngleAxis(a), side, b);
}

// fSignedAnglesBetween4 from a already normalised by fSignedAngleAxis: callers that measure many
// blocks from one a normalise it once.
inline __m128 fSignedAnglesBetween4FromAxis(const fVector3& na, const fVector3& side, __m128 bx, __m128 by, __m128 bz)
{
    const __m128 lb = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(bx, bx), _mm_mul_ps(by, by)), _mm_mul_ps(bz, bz)));
    const __m128 nbx = _mm_div_ps(bx, lb), nbz = _mm_div_ps(bz, lb);
    __m128 d;
    // A level a (y zero) takes only a zero from y while every length is finite (an infinite one
    // can make y's quotient NaN): adding it changes no sum but a zero one's sign, which nothing
    // below tells apart (the clamp, the magnitude and d < 0 read a zero of either sign alike).
    // The path editor's searches measure from level drag directions: one quotient row fewer.
    if (na.Y() == 0.0f && _mm_movemask_ps(_mm_cmplt_ps(lb, _mm_set1_ps(INFINITY))) == 0xF)
        d = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(na.X()), nbx), _mm_mul_ps(_mm_set1_ps(na.Z()), nbz));
    else
        d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(na.X()), nbx), _mm_mul_ps(_mm_set1_ps(na.Y()), _mm_div_ps(by, lb))),
                       _mm_mul_ps(_mm_set1_ps(na.Z()), nbz));
    auto select = [](__m128 mask, __m128 ifTrue, __m128 ifFalse) {
        return _mm_or_ps(_mm_and_ps(mask, ifTrue), _mm_andnot_ps(mask, ifFalse));
    };
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f);
    d = select(_mm_cmpgt_ps(d, one), one, select(_mm_cmplt_ps(d, minusOne), minusOne, d));
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 x = _mm_andnot_ps(signMask, d);
    const __m128 big = _mm_cmpgt_ps(x, _mm_set1_ps(0.5f));
    const __m128 zBig = _mm_div_ps(_mm_sub_ps(one, x), _mm_set1_ps(2.0f));
    const __m128 z = select(big, zBig, _mm_mul_ps(x, x));
    const __m128 s = select(big, _mm_sqrt_ps(zBig), x);
    __m128 poly = _mm_add_ps(_mm_set1_ps(0.024181312f), _mm_mul_ps(z, _mm_set1_ps(0.0421632f)));
    poly = _mm_add_ps(_mm_set1_ps(0.045470025f), _mm_mul_ps(z, poly));
    poly = _mm_add_ps(_mm_set1_ps(0.074953005f), _mm_mul_ps(z, poly));
    poly = _mm_add_ps(_mm_set1_ps(0.16666752f), _mm_mul_ps(z, poly));
    const __m128 asinS = _mm_add_ps(s, _mm_mul_ps(_mm_mul_ps(s, z), poly));
    __m128 angle = select(big, _mm_mul_ps(_mm_set1_ps(2.0f), asinS), _mm_sub_ps(_mm_set1_ps(1.5707964f), asinS));
    angle = select(_mm_cmplt_ps(d, _mm_setzero_ps()), _mm_sub_ps(_mm_set1_ps(3.14159265f), angle), angle);
    const __m128 sideDot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(bx, _mm_set1_ps(side.X())), _mm_mul_ps(by, _mm_set1_ps(side.Y()))),
                                      _mm_mul_ps(bz, _mm_set1_ps(side.Z())));
    return _mm_xor_ps(angle, _mm_and_ps(sideDot, signMask));
}

// fSignedAngleBetween of one a and side against four b given as rows (x, y and z of each), with
// the same operations lane by lane, so each lane is the one-at-a-time answer bit for bit.
inline __m128 fSignedAnglesBetween4(const fVector3& a, const fVector3& side, __m128 bx, __m128 by, __m128 bz)
{
    return fSignedAnglesBetween4FromAxis(fSignedAngleAxis(a), side, bx, by, bz);
}
