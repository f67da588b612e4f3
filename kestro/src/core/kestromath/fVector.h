// Four-lane maths values: every vector, quaternion and matrix row is one aligned 16-byte lane value.
// Operations read and write all four lanes; lanes a type does not use carry no meaning.
#pragma once

#include <cstdint>
#include <xmmintrin.h>
#include <emmintrin.h>

// One 16-byte value of four floats, lane 0 at the lowest address. GCC's vector extension gives
// __m128 lane-wise + - * /, which the library uses directly (with -ffp-contract=off, so no fusing).
struct alignas(16) fLaneValue
{
    union
    {
        __m128 m;
        float f[4];
        uint32_t u[4];
    };

    fLaneValue() = default;
    fLaneValue(__m128 v) : m(v) {}
    fLaneValue(float x, float y, float z, float w = 0.0f) : m(_mm_setr_ps(x, y, z, w)) {}
    operator __m128() const { return m; }

    float X() const { return f[0]; }
    float Y() const { return f[1]; }
    float Z() const { return f[2]; }
    float W() const { return f[3]; }
    float operator[](int i) const { return f[i]; }
    float& operator[](int i) { return f[i]; }
};

// The value types differ only in which lanes carry meaning (see the file comment).
struct fVector1 : fLaneValue { using fLaneValue::fLaneValue; fVector1() = default; explicit fVector1(float x) : fLaneValue(_mm_set1_ps(x)) {} };
struct fVector2 : fLaneValue { using fLaneValue::fLaneValue; fVector2() = default; fVector2(float x, float y) : fLaneValue(x, y, 0.0f, 0.0f) {} };
struct fVector3 : fLaneValue { using fLaneValue::fLaneValue; fVector3() = default; };
struct fVector4 : fLaneValue { using fLaneValue::fLaneValue; fVector4() = default; };
struct fRotation;

// Rotation quaternion: vector part in lanes 0-2, scalar W in lane 3; unit length, q and -q alike.
struct fQuaternion : fLaneValue
{
    using fLaneValue::fLaneValue;
    fQuaternion() = default;
    static fQuaternion Identity() { return fQuaternion(0.0f, 0.0f, 0.0f, 1.0f); }
    static fQuaternion& FromRotation(fQuaternion& out, const fRotation& rotation);
    static fQuaternion& Slerp(fQuaternion& out, const fQuaternion& q1, const fQuaternion& q2, const fVector1& t);
    // Unit axis of (x, y, z) times 2 acos(w), all four lanes; zero when |w| >= 1, axis (0, 0, 1)
    // when (x, y, z) has no usable length. The quaternion is taken as it is, not renormalised.
    static fVector3& ToRotationVector(const fQuaternion& q, fVector3& out);
};

static_assert(sizeof(fVector4) == 16 && alignof(fVector4) == 16, "lane values are one aligned 16-byte value");

// Lane helpers shared by the library. Dot products sum left to right: (x + y) + z (+ w).
namespace fLane
{
inline __m128 Splat(float x) { return _mm_set1_ps(x); }
inline __m128 Zero() { return _mm_setzero_ps(); }
inline __m128 SignMask() { return _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u))); }
// An and with the magnitude mask (not an and-not with the sign mask) so the mask can be a memory operand.
inline __m128 Abs(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
inline __m128 Select(__m128 mask, __m128 ifTrue, __m128 ifFalse)
{
    return _mm_or_ps(_mm_and_ps(mask, ifTrue), _mm_andnot_ps(mask, ifFalse));
}
inline __m128 FromBits(uint32_t bits) { return _mm_castsi128_ps(_mm_set1_epi32(int(bits))); }
inline float Dot3(__m128 a, __m128 b)
{
    fLaneValue p(a * b);
    return (p.f[0] + p.f[1]) + p.f[2];
}
inline float Dot4(__m128 a, __m128 b)
{
    fLaneValue p(a * b);
    return ((p.f[0] + p.f[1]) + p.f[2]) + p.f[3];
}
inline float Dot2(__m128 a, __m128 b)
{
    fLaneValue p(a * b);
    return p.f[0] + p.f[1];
}
inline float LengthSq3(__m128 a) { return Dot3(a, a); }
// a x b = (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x); lane 3 is a.w b.w - a.w b.w.
inline __m128 Cross3(__m128 a, __m128 b)
{
    __m128 a1 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    __m128 b1 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    __m128 a2 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
    __m128 b2 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    return a1 * b2 - a2 * b1;
}
inline __m128 Min(__m128 a, __m128 b) { return _mm_min_ps(a, b); }
inline __m128 Max(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
// Lanes moved, not stored and reloaded: a vector written to memory lane by lane and read back whole
// waits for the stores to drain.
inline __m128 WithW(__m128 v, float w)
{
    const __m128 zw = _mm_unpacklo_ps(_mm_movehl_ps(v, v), _mm_set_ss(w));  // (z, w, ...)
    return _mm_shuffle_ps(v, zw, _MM_SHUFFLE(1, 0, 1, 0));
}
// Lanes that are NaN or infinite: setting the lowest bit turns an infinity into a NaN,
// and a NaN is the only value that differs from itself.
inline __m128 NonFiniteMask(__m128 v)
{
    __m128 t = _mm_or_ps(v, FromBits(1u));
    return _mm_cmpunord_ps(t, t);
}
} // namespace fLane

// Normalisation with a fallback: v * (1 / |v|) in all four lanes, |v| over three lanes; a zero
// length gives the fallback, and non-finite lanes of the result take the fallback's lane.
fVector3 fSafeNormalise(const fVector3& v, const fVector3& fallback = fVector3(0.0f, 0.0f, 1.0f, 0.0f));
// The same over four lanes; the default fallback is the identity quaternion.
fVector4 fSafeNormalise4(const fVector4& v, const fVector4& fallback = fVector4(0.0f, 0.0f, 0.0f, 1.0f));
// The same over lanes 0 and 1 (plane directions).
fVector2 fSafeNormalise2(const fVector2& v, const fVector2& fallback = fVector2(0.0f, 1.0f));
