// Quaternion products and rigid transforms for the walkers: composing, inverting and turning
// points. Quaternions are taken as unit length (the inverse is the conjugate).
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"

namespace Game::Crowd
{
inline fQuaternion QuatMultiply(const fQuaternion& a, const fQuaternion& b)
{
    return fQuaternion(a.W() * b.X() + a.X() * b.W() + a.Y() * b.Z() - a.Z() * b.Y(),
                       a.W() * b.Y() - a.X() * b.Z() + a.Y() * b.W() + a.Z() * b.X(),
                       a.W() * b.Z() + a.X() * b.Y() - a.Y() * b.X() + a.Z() * b.W(),
                       a.W() * b.W() - a.X() * b.X() - a.Y() * b.Y() - a.Z() * b.Z());
}

inline fQuaternion QuatConjugate(const fQuaternion& q) { return fQuaternion(-q.X(), -q.Y(), -q.Z(), q.W()); }

// v + 2w (u x v) + 2 u x (u x v)
inline fVector3 QuatRotate(const fQuaternion& q, const fVector3& v)
{
    const float ux = q.X(), uy = q.Y(), uz = q.Z(), w = q.W();
    const float cx = uy * v.Z() - uz * v.Y(), cy = uz * v.X() - ux * v.Z(), cz = ux * v.Y() - uy * v.X();
    const float dx = uy * cz - uz * cy, dy = uz * cx - ux * cz, dz = ux * cy - uy * cx;
    return fVector3(v.X() + 2.0f * (w * cx + dx), v.Y() + 2.0f * (w * cy + dy), v.Z() + 2.0f * (w * cz + dz));
}

// a x b: b applied first, then a.
inline fTransformQ Compose(const fTransformQ& a, const fTransformQ& b)
{
    const fVector3 p = QuatRotate(a.orientation, b.position);
    return fTransformQ{QuatMultiply(a.orientation, b.orientation),
                       fVector3(a.position.X() + p.X(), a.position.Y() + p.Y(), a.position.Z() + p.Z())};
}

inline fTransformQ Inverse(const fTransformQ& t)
{
    const fQuaternion c = QuatConjugate(t.orientation);
    const fVector3 p = QuatRotate(c, t.position);
    return fTransformQ{c, fVector3(-p.X(), -p.Y(), -p.Z())};
}

// The upright rotation facing (x, 0, z); the identity for a direction without length.
inline fQuaternion YawFacing(float x, float z)
{
    if (x * x + z * z <= 0.0f)
        return fQuaternion::Identity();
    fRotation r;
    fRotation::FromForwardAndUp(r, fVector3(x, 0.0f, z), fVector3(0.0f, 1.0f, 0.0f));
    fQuaternion q;
    fQuaternion::FromRotation(q, r);
    return q;
}
} // namespace Game::Crowd
