// Quaternion and frame arithmetic of the script value classes.
#include "script/host/values/QuaternionMaths.h"

#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cmath>

namespace LuaScript::Values
{
namespace
{
// Single-precision arccosine through the arcsine polynomial of the reduced value.
float Acos(float w)
{
    constexpr float kHalfPi = 1.5707964f;
    // The magnitude is capped at 1, as rounding can push it slightly above, and the root below
    // would then be NaN.
    float t = std::fabs(w);
    if (t > 1.0f)
        t = 1.0f;
    // Uses acos(t) = 2 asin(sqrt((1 - t) / 2)), which keeps the polynomial's argument at 0.5 or
    // less. The tests of w below use the same threshold, because p means something different on
    // each side of it.
    if (t > 0.5f)
        t = std::sqrt(0.5f - 0.5f * t);
    const float u = t * t;
    const float p = t + t * u * ((((0.0421632f * u + 0.024181312f) * u + 0.045470025f) * u + 0.074953005f) * u +
                                 0.16666752f);
    // For w = 0.75, t becomes about 0.354 and p about 0.361, so the result is about 0.723.
    if (w > 0.5f)
        return 2.0f * p;
    // Mirrors the case above through acos(-t) = pi - acos(t); w = -1 has p = 0 and gives pi.
    if (w < -0.5f)
        return 2.0f * kHalfPi - 2.0f * p;
    return w >= 0.0f ? kHalfPi - p : kHalfPi + p;
}

fRotation ToFrame(Vec3 r, Vec3 u, Vec3 f)
{
    return {fVector3(r.x, r.y, r.z, 0.0f), fVector3(u.x, u.y, u.z, 0.0f), fVector3(f.x, f.y, f.z, 0.0f)};
}
} // namespace

Quat Normalise(Quat q, Quat fallback)
{
    const float length = std::sqrt(Dot(q, q));
    // Infinite for a zero length; the length test in the loop discards those quotients.
    const float inverse = 1.0f / length;
    const float n[4] = {q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse};
    const float d[4] = {fallback.x, fallback.y, fallback.z, fallback.w};
    float out[4];
    for (int i = 0; i < 4; ++i)
        out[i] = length != 0.0f && IsFinite(n[i]) ? n[i] : d[i];
    return {out[0], out[1], out[2], out[3]};
}

// Takes half the angle because Rotate applies q on both sides of the vector. A quarter turn about
// (0, 0, 1) gives about (0, 0, 0.707, 0.707).
Quat FromAxisAngle(Vec3 axis, float angle)
{
    fVector1 c;
    const float s = fSinCos(c, fVector1(angle * 0.5f)).X();
    return {axis.x * s, axis.y * s, axis.z * s, c.X()};
}

Quat FromYawPitchRoll(Vec3 v)
{
    fVector4 c;
    // One call covers the three half angles: lane X is yaw, Y pitch and Z roll. The fourth lane is
    // not read.
    const fVector4 s = fSinCosV(c, fVector4(v.x * 0.5f, v.y * 0.5f, v.z * 0.5f, 0.5f));
    const float sa = s.X(), sb = s.Y(), sg = s.Z(), ca = c.X(), cb = c.Y(), cg = c.Z();
    return {cb * sg * sa + sb * cg * ca, cb * cg * sa - sb * sg * ca, cb * sg * ca - sb * cg * sa,
            cb * cg * ca + sb * sg * sa};
}

Quat FromPackedAxisAngle(Vec3 v)
{
    const float length = std::sqrt(Dot(v, v));
    // Written as a negation so that a NaN length also gives the identity.
    if (!(length > kSmallLength))
        return {0.0f, 0.0f, 0.0f, 1.0f};
    return FromAxisAngle(Scale(v, 1.0f / length), length);
}

// The rows are the images of the x, y and z axes under a unit q. For a quarter turn about z they
// are about (0, 1, 0), (-1, 0, 0) and (0, 0, 1).
void Rows(Quat q, Vec3& r, Vec3& u, Vec3& f)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float ww = 2.0f * w * w - 1.0f;
    r = {2.0f * x * x + ww, 2.0f * x * y + 2.0f * z * w, 2.0f * x * z - 2.0f * y * w};
    u = {2.0f * x * y - 2.0f * z * w, 2.0f * y * y + ww, 2.0f * y * z + 2.0f * x * w};
    f = {2.0f * x * z + 2.0f * y * w, 2.0f * y * z - 2.0f * x * w, 2.0f * z * z + ww};
}

// A q that is not of unit length also scales the result, by |q| squared.
Vec3 Rotate(Quat q, Vec3 v)
{
    const Quat p = Multiply(Multiply(q, {v.x, v.y, v.z, 0.0f}), Conjugate(q));
    return {p.x, p.y, p.z};
}

Quat FromRows(Vec3 r, Vec3 u, Vec3 f)
{
    fQuaternion q;
    fQuaternion::FromRotation(q, ToFrame(r, u, f));
    return Normalise({q.X(), q.Y(), q.Z(), q.W()}, {0.0f, 0.0f, 0.0f, 1.0f});
}

void ToAxisAngle(Quat q, Vec3& axis, float& angle)
{
    axis = Values::Normalise(Vec3{q.x, q.y, q.z}, Vec3{0.0f, 0.0f, 1.0f});
    // Without the first case, w = -1 would give a full turn instead of 0. A negative w gives more
    // than half a turn: -0.5 gives 4 pi / 3.
    angle = std::fabs(q.w) >= 1.0f ? 0.0f : 2.0f * Acos(q.w);
}

Vec3 ToYawPitchRoll(Vec3 r, Vec3 u, Vec3 f)
{
    fVector3 out;
    fRotation::ToEulerAngles(ToFrame(r, u, f), out);
    return {out.X(), out.Y(), out.Z()};
}

Quat Slerp(Quat a, Quat b, float t)
{
    fQuaternion out;
    fQuaternion::Slerp(out, fQuaternion(a.x, a.y, a.z, a.w), fQuaternion(b.x, b.y, b.z, b.w), fVector1(t));
    return {out.X(), out.Y(), out.Z(), out.W()};
}

Quat Lerp(Quat a, Quat b, float t)
{
    // q and -q are the same rotation, so a negative dot product flips b's weight. Blending (0, 0,
    // 0, 1) with (0, 0, 0, -1) at t = 0.5 then sums to w = 1 instead of cancelling to zero.
    const float s = Dot(a, b) < 0.0f ? -t : t;
    const float k = 1.0f - t;
    return Normalise({k * a.x + s * b.x, k * a.y + s * b.y, k * a.z + s * b.z, k * a.w + s * b.w},
                     {0.0f, 0.0f, 0.0f, 1.0f});
}
} // namespace LuaScript::Values
