// Quaternion helpers of the ride edits, in plain scalar steps so results are the same wherever
// they run: Hamilton products, vector rotation and turns about the vertical axis.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"

#include <cmath>

namespace Game::Rides
{
inline fQuaternion MultiplyQuaternions(const fQuaternion& a, const fQuaternion& b)
{
    const float ax = a.X(), ay = a.Y(), az = a.Z(), aw = a.W();
    const float bx = b.X(), by = b.Y(), bz = b.Z(), bw = b.W();
    return fQuaternion(aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
                       aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz);
}

inline fVector3 RotateVector(const fQuaternion& q, const fVector3& v)
{
    // v' = v + 2w (u x v) + 2 u x (u x v), u the vector part.
    const float ux = q.X(), uy = q.Y(), uz = q.Z(), w = q.W();
    const float cx = uy * v.Z() - uz * v.Y(), cy = uz * v.X() - ux * v.Z(), cz = ux * v.Y() - uy * v.X();
    const float dx = uy * cz - uz * cy, dy = uz * cx - ux * cz, dz = ux * cy - uy * cx;
    return fVector3(v.X() + 2.0f * (w * cx + dx), v.Y() + 2.0f * (w * cy + dy), v.Z() + 2.0f * (w * cz + dz), 0.0f);
}

inline fVector3 AddVectors(const fVector3& a, const fVector3& b)
{
    return fVector3(a.X() + b.X(), a.Y() + b.Y(), a.Z() + b.Z(), 0.0f);
}

// The rotation by the angle (radians) about +y.
inline fQuaternion YawQuaternion(float angle)
{
    return fQuaternion(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f));
}
} // namespace Game::Rides
