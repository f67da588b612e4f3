// Scalar quaternion and rounding helpers shared by the local grid and the scenery code. Rounding
// leaves magnitudes above 2^23 as they are (they are whole already); nearest takes halves to even.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <cmath>

namespace Game::PlacementLib::Maths
{
constexpr float kQuarterTurn = 1.5707964f;
constexpr float kLargeWhole = 8388608.0f;  // 2^23

inline float Nearest(float x) { return std::fabs(x) > kLargeWhole ? x : std::nearbyint(x); }
inline float Floor(float x) { return std::fabs(x) > kLargeWhole ? x : std::floor(x); }
inline float Ceil(float x) { return std::fabs(x) > kLargeWhole ? x : std::ceil(x); }

inline fVector3 V3(float x, float y, float z) { return fVector3(x, y, z, 0.0f); }
inline fVector3 Add(const fVector3& a, const fVector3& b) { return V3(a[0] + b[0], a[1] + b[1], a[2] + b[2]); }
inline fVector3 Sub(const fVector3& a, const fVector3& b) { return V3(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }
inline fVector3 Scale(const fVector3& a, float s) { return V3(a[0] * s, a[1] * s, a[2] * s); }
inline float Dot(const fVector3& a, const fVector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline fVector3 Cross(const fVector3& a, const fVector3& b)
{
    return V3(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

// outer x inner: the rotation that applies inner first.
inline fQuaternion Mul(const fQuaternion& a, const fQuaternion& b)
{
    return fQuaternion(a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
                       a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
                       a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
                       a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]);
}
inline fQuaternion Conjugate(const fQuaternion& q) { return fQuaternion(-q[0], -q[1], -q[2], q[3]); }

// 2(u.v)u + (2w^2 - 1)v + 2w(u x v); the conjugate negates the last term.
inline fVector3 RotateBy(const fQuaternion& q, const fVector3& v, float crossSign)
{
    const fVector3 u = V3(q[0], q[1], q[2]);
    const float w = q[3];
    const float uv2 = 2.0f * Dot(u, v);
    const float s = 2.0f * w * w - 1.0f;
    const fVector3 c = Cross(u, v);
    const float k = crossSign * 2.0f * w;
    return V3(uv2 * u[0] + s * v[0] + k * c[0], uv2 * u[1] + s * v[1] + k * c[1], uv2 * u[2] + s * v[2] + k * c[2]);
}
inline fVector3 Rotate(const fQuaternion& q, const fVector3& v) { return RotateBy(q, v, 1.0f); }
inline fVector3 RotateInverse(const fQuaternion& q, const fVector3& v) { return RotateBy(q, v, -1.0f); }

// The quaternion of a turn by a radians about +Y.
fQuaternion YawQuaternion(float a);
// The yaw (first Euler angle) of a quaternion's rotation.
float YawOf(const fQuaternion& q);
// The whole number of quarter turns nearest to the quaternion's yaw.
float NearestQuarterTurns(const fQuaternion& q);
} // namespace Game::PlacementLib::Maths
