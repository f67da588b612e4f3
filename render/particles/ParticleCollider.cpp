// Collider tracks and shape tests. A track with no key at or above its time holds its last key.
#include "render/particles/ParticleCollider.h"

#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/kestromath/fShapes.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleMaths.h"

#include <cmath>

namespace
{
using namespace ParticleMaths;

// Places an effect's collider in the world and tests particle paths against it. Restart loads the
// first key; Advance samples the track and combines the result with the parent transform into the
// world fields. Test reads those world fields, so a restart or a moved parent shows in the tests
// only after the next Advance. SweepSphere and CastRay both end in Test, which hands each contact
// to Replace to keep the nearest.
const ParticleColliderKey& ColliderKey(const ParticleColliderDef& def, uint32_t i)
{
    return *reinterpret_cast<const ParticleColliderKey*>(def.keys + uint64_t(i) * def.keyStride);
}

fQuaternion KeyRotation(const ParticleColliderKey& k) { return fQuaternion(k.rotation[0], k.rotation[1], k.rotation[2], k.rotation[3]); }

fRotation RotationOf(const fQuaternion& q)
{
    fRotation r;
    r.R = fVector3(Rotate(q, _mm_setr_ps(1, 0, 0, 0)));
    r.U = fVector3(Rotate(q, _mm_setr_ps(0, 1, 0, 0)));
    r.F = fVector3(Rotate(q, _mm_setr_ps(0, 0, 1, 0)));
    return r;
}

bool Replace(ParticleHit& hit, __m128 position, __m128 normal, float distance)
{
    // Written as a negated less-than so that a NaN distance is refused too. An equal distance
    // keeps the earlier hit.
    if (!(distance < hit.distance))
        return false;
    hit.position = fVector4(fLane::WithW(position, 0.0f));
    hit.normal = fVector4(fLane::WithW(normal, 0.0f));
    hit.distance = distance;
    return true;
}
} // namespace

void ParticleCollider::Restart()
{
    trackTime = 0.0f;
    // A collider that never had a definition keeps kind ~0u, which Test answers with false.
    if (!def)
        return;
    kind = def->kind;
    typeMask = def->typeMask;
    // With a single key there is nothing to sample: Advance then leaves the local placement as set
    // here and only follows the parent.
    animated = def->keyCount > 1;
    const ParticleColliderKey& k = ColliderKey(*def, 0);
    localPosition = fVector4(Load3(k.position));
    dimensions = fVector4(Load3(k.dimensions));
    localRotation = KeyRotation(k);
}

void ParticleCollider::Advance(float step)
{
    if (def && animated)
    {
        trackTime += step;
        // Key times are shares of the duration: 1.5 s into a 2 s track gives c = 0.75. A zero
        // duration stays at 0 instead of dividing.
        const float c = def->duration != 0.0f ? Clamp(trackTime / def->duration, 0.0f, 1.0f) : 0.0f;
        // Starts at 1 so that key k - 1 always exists; the keys must be in ascending time order.
        // With keys at 0, 0.5 and 1, c = 0.75 stops at k = 2, and u below becomes 0.25 / 0.5 =
        // 0.5.
        uint32_t k = 1;
        while (k < def->keyCount && ColliderKey(*def, k).time < c)
            ++k;
        if (k == def->keyCount)
        {
            const ParticleColliderKey& last = ColliderKey(*def, k - 1);
            localPosition = fVector4(Load3(last.position));
            dimensions = fVector4(Load3(last.dimensions));
            localRotation = KeyRotation(last);
        }
        else
        {
            const ParticleColliderKey& a = ColliderKey(*def, k - 1);
            const ParticleColliderKey& b = ColliderKey(*def, k);
            const float span = b.time - a.time;
            // Two keys at the same time have no span; u = 1 takes the later one.
            const float u = span != 0.0f ? (c - a.time) / span : 1.0f;
            const __m128 uu = fLane::Splat(u);
            localPosition = fVector4(Load3(a.position) + (Load3(b.position) - Load3(a.position)) * uu);
            dimensions = fVector4(Load3(a.dimensions) + (Load3(b.dimensions) - Load3(a.dimensions)) * uu);
            const fQuaternion qa = KeyRotation(a), qb = KeyRotation(b);
            // q and -q are the same rotation, so a negative dot product flips the second key to
            // blend along the shorter arc. The blend is linear, hence the renormalising below.
            const float ub = fLane::Dot4(qa.m, qb.m) < 0.0f ? -u : u;
            const __m128 q = qa.m * fLane::Splat(1.0f - u) + qb.m * fLane::Splat(ub);
            const float len = std::sqrt(fLane::Dot4(q, q));
            localRotation = len > 0.0f ? fQuaternion(q * fLane::Splat(1.0f / len)) : fQuaternion::Identity();
        }
        // The wrap comes after sampling, so the end pose is shown for one step. The overshoot is
        // dropped: at 1.9 s of a 2 s track, a 0.2 s step shows the end and the next step starts
        // from 0.
        if (c == 1.0f && def->loop)
            trackTime = 0.0f;
    }
    worldRotation = Multiply(parentRotation, localRotation);
    worldAxis = fVector4(Rotate(worldRotation, _mm_setr_ps(0, 0, 1, 0)));
    worldPosition = fVector4(Rotate(parentRotation, fLane::WithW(localPosition.m, 0.0f)) + fLane::WithW(parentPosition.m, 0.0f));
}

bool ParticleCollider::SweepSphere(const fVector4& start, const fVector4& direction, float length, float radius, ParticleHit& hit) const
{
    return Test(start, direction, length, radius, false, hit);
}

bool ParticleCollider::CastRay(const fVector4& start, const fVector4& direction, float length, ParticleHit& hit) const
{
    return Test(start, direction, length, 0.0f, true, hit);
}

bool ParticleCollider::Test(const fVector4& startV, const fVector4& directionV, float length, float r, bool ray, ParticleHit& hit) const
{
    const __m128 start = fLane::WithW(startV.m, 0.0f), dir = fLane::WithW(directionV.m, 0.0f);
    const __m128 centre = fLane::WithW(worldPosition.m, 0.0f);
    switch (kind)
    {
    case PlaneRectangle:
    {
        // Extra reach past the path's end: the radius for a sphere, a small fixed margin for a
        // ray. A reported distance can therefore exceed length.
        const float pr = ray ? 0.01f : r;
        const fLaneValue ls(RotateInverse(worldRotation, start - centre));
        const fLaneValue ld(RotateInverse(worldRotation, dir));
        if (ls.f[2] < 0.0f)
            return false;
        // A path nearly parallel to the plane counts as slowly approaching it, which keeps the
        // division finite. From above the plane, a path leading away gives a negative x and is
        // refused below.
        const float dz = std::fabs(ld.f[2]) < 0.001f ? -0.001f : ld.f[2];
        const float x = -ls.f[2] / dz;
        if (!(x >= 0.0f && x <= length + pr))
            return false;
        const float px = ls.f[0] + ld.f[0] * x, py = ls.f[1] + ld.f[1] * x;
        if (std::fabs(px) > dimensions.f[0] || std::fabs(py) > dimensions.f[1])
            return false;
        // x is where the centre crosses the plane; a sphere is then set back by its radius along
        // the path. Falling straight down from height 1 with r = 0.25, it is placed at height 0.25
        // while the distance stays 1.
        __m128 at = start + dir * fLane::Splat(x);
        if (!ray)
            at = at - dir * fLane::Splat(r);
        return Replace(hit, at, worldAxis.m, x);
    }
    case Sphere:
    {
        // The swept sphere is treated as a point against a sphere of radius rho. With own = 1, r =
        // 0.5 and a start 3 units out heading for the centre, proj = 3 and x = 3 - 1.5 = 1.5.
        const float own = dimensions.f[0], rho = own + r;
        const __m128 rel = start - centre;
        const float relSq = fLane::LengthSq3(rel);
        if (relSq <= own * own)
            return false;
        const float proj = -fLane::Dot3(rel, dir);
        const float missSq = relSq - proj * proj;
        if (proj < 0.0f || missSq > rho * rho)
            return false;
        // A start between own and rho gives a negative root, clamped to a contact at 0. There the
        // normal is the reversed direction; otherwise at - centre has length rho, so dividing by
        // rho makes it unit.
        const float x = std::fmax(0.0f, proj - std::sqrt(rho * rho - missSq));
        if (x > length)
            return false;
        const __m128 at = start + dir * fLane::Splat(x);
        const __m128 normal = x == 0.0f ? _mm_setzero_ps() - dir : (at - centre) * fLane::Splat(1.0f / rho);
        return Replace(hit, at, normal, x);
    }
    case Box:
    {
        // Widening the box by r turns the sweep into a ray test, so the hit position is the
        // sphere's centre, not the touching point.
        const fOBB box{fVector3(centre), RotationOf(worldRotation), fVector3(fLane::WithW(dimensions.m, 0.0f) + fLane::Splat(r))};
        const fRay segment{fVector3(start), fVector3(dir), length};
        float distance = 0.0f;
        fVector3 normal;
        if (!fRay::IntersectOBB(segment, box, &distance, &normal))
            return false;
        return Replace(hit, start + dir * fLane::Splat(distance), normal.m, distance);
    }
    case Capsule:
    {
        // worldPosition is one end of the capsule's axis, not its middle; the other end lies
        // dimensions[0] along worldAxis.
        const fCapsule capsule{fVector3(centre), fVector3(centre + fLane::WithW(worldAxis.m, 0.0f) * fLane::Splat(dimensions.f[0])),
                               dimensions.f[1] + r};
        const fRay segment{fVector3(start), fVector3(dir), length};
        float distance = 0.0f;
        fVector3 normal;
        if (!fRay::IntersectCapsule(segment, capsule, &distance, &normal))
            return false;
        return Replace(hit, start + dir * fLane::Splat(distance), normal.m, distance);
    }
    default: return false;
    }
}
