// Quaternion and frame arithmetic shared by the Rotation, Quaternion and transform classes, in
// plain floats: q = (x, y, z, w) with w the scalar part; q rotates v as q (v, 0) q*.
#pragma once

#include "script/host/values/ValueArgs.h"

struct fRotation;

namespace LuaScript::Values
{
struct Quat
{
    float x, y, z, w;
};

inline constexpr float kSmallLength = 1.1920929e-7f;

inline Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Dot(Quat a, Quat b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }
inline Quat Conjugate(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
// p q applies q first, then p.
inline Quat Multiply(Quat p, Quat q)
{
    return {p.w * q.x + q.w * p.x + p.y * q.z - p.z * q.y, p.w * q.y + q.w * p.y + p.z * q.x - p.x * q.z,
            p.w * q.z + q.w * p.z + p.x * q.y - p.y * q.x, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

// Each component of q / |q|, or the fallback's where |q| is 0 or the quotient is not finite.
Quat Normalise(Quat q, Quat fallback);
// (axis sin(a/2), cos(a/2)); the axis as given.
Quat FromAxisAngle(Vec3 axis, float angle);
// Q(y, yaw) Q(x, pitch) Q(z, roll) of (yaw, pitch, roll).
Quat FromYawPitchRoll(Vec3 v);
// Q(v / |v|, |v|), the identity for |v| <= 2^-23.
Quat FromPackedAxisAngle(Vec3 v);
// The rows R, U, F of q taken as it is (diagonal 2w^2 - 1: a non-unit q gives non-unit rows).
void Rows(Quat q, Vec3& r, Vec3& u, Vec3& f);
// q (v, 0) q*.
Vec3 Rotate(Quat q, Vec3 v);
// Normalised quaternion of a frame, (0, 0, 0, 1) where it has no usable length.
Quat FromRows(Vec3 r, Vec3 u, Vec3 f);
// Axis (0, 0, 1) where (x, y, z) has no usable length; angle 2 acos(w), 0 when 1 <= |w|.
void ToAxisAngle(Quat q, Vec3& axis, float& angle);
// (yaw, pitch, roll) of a frame.
Vec3 ToYawPitchRoll(Vec3 r, Vec3 u, Vec3 f);
// Shorter-arc spherical blend, not renormalised.
Quat Slerp(Quat a, Quat b, float t);
// Shorter-path blend (1 - t) a + s t b divided by its length, default the identity.
Quat Lerp(Quat a, Quat b, float t);
} // namespace LuaScript::Values
