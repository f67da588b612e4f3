// An effect's own collider (plane rectangle, sphere, box, capsule) on its keyed track, placed with
// the instance transform, and the narrow face the collision jobs reach physics bodies through.
// Colliders and bodies are only read by the collision jobs.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

struct ParticleColliderDef;
struct ParticleBoundsPair;

struct ParticleHit
{
    fVector4 position;
    fVector4 normal;
    float distance = 3.4028235e38f;  // along the tested direction; the huge value is no hit
};

struct ParticleRay
{
    fVector4 origin;
    fVector4 direction;  // unit
    float length;
};

// What the collision jobs need of the physics bodies an instance was given. Each test replaces
// hit only with a nearer one and says whether it did. Called from several workers at once.
class ParticlePhysicsFace
{
public:
    virtual ~ParticlePhysicsFace() = default;
    virtual bool CastSphere(const void* body, ParticleHit& hit, const fVector4& start, const fVector4& end, float radius,
                            uint32_t filter) const = 0;
    virtual bool TestRay(const void* body, const ParticleRay& ray, uint32_t filter, ParticleHit& hit) const = 0;
    virtual void WorldBounds(const void* body, ParticleBoundsPair& out) const = 0;
    // The bodies of the body source's physics world that overlap the box and pass the filter, at
    // most max of them into out; their count. Called by one collision step at a time.
    virtual uint32_t QueryBodies(uint64_t source, const ParticleBoundsPair& box, uint32_t filter, const void** out,
                                 uint32_t max) const = 0;
};

struct ParticleCollider
{
    enum Kind : uint32_t { PlaneRectangle, Sphere, Box, Capsule };

    const ParticleColliderDef* def = nullptr;
    fVector4 parentPosition{0, 0, 0, 0};
    fQuaternion parentRotation = fQuaternion::Identity();
    fVector4 localPosition{0, 0, 0, 0};
    fVector4 dimensions{0, 0, 0, 0};
    fVector4 worldAxis{0, 0, 1, 0};
    fVector4 worldPosition{0, 0, 0, 0};
    fQuaternion localRotation = fQuaternion::Identity();
    fQuaternion worldRotation = fQuaternion::Identity();
    float trackTime = 0.0f;
    uint32_t kind = ~0u;
    uint32_t typeMask = 0;
    uint8_t animated = 0;

    // Time 0 and the first key's placement (the instance's start and restart).
    void Restart();
    void Advance(float step);
    // Swept sphere of radius r (mode 2) and ray (modes 1 and 3) from start along a unit direction.
    bool SweepSphere(const fVector4& start, const fVector4& direction, float length, float radius, ParticleHit& hit) const;
    bool CastRay(const fVector4& start, const fVector4& direction, float length, ParticleHit& hit) const;

private:
    bool Test(const fVector4& start, const fVector4& direction, float length, float radius, bool ray, ParticleHit& hit) const;
};
