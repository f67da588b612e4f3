// Bodies and the simple shapes of the narrow physics interface.
#include "simulation/physics/PhysicsBody.h"

#include "simulation/physics/fCollisionShape.h"

#include <cfloat>
#include <cmath>

namespace fPhysics
{
namespace
{
// Gives the simple shapes their local boxes and radii, and runs a rigid body's hold on its shape.
// SetShape is the centre: it swaps the counted reference, refreshes the cached world box, then
// reports to the collector. WorldBounds returns that cache only while the swept flag is clear, so
// a body without the flag needs UpdateBounds after SetTransform.
std::atomic<uint64_t> g_physicsBodyIds{0};

void PhysicsBoxOf(const fAABB& b, fVector4 out[2])
{
    out[0] = fVector4(b.min.X(), b.min.Y(), b.min.Z(), 0.0f);
    out[1] = fVector4(b.max.X(), b.max.Y(), b.max.Z(), 0.0f);
}
} // namespace

void SphereShape::MassBox(fVector4 out[2]) const { PhysicsBoxOf(LocalBounds(), out); }

fAABB BoxShape::LocalBounds() const
{
    const float hx = size.X() * 0.5f, hy = size.Y() * 0.5f, hz = size.Z() * 0.5f;
    return {fVector3(-hx, -hy, -hz), fVector3(hx, hy, hz)};
}

float BoxShape::BoundingRadius() const
{
    // Half the box diagonal: size (2, 4, 4) gives 0.5 * sqrt(36) = 3.
    return 0.5f * std::sqrt(size.X() * size.X() + size.Y() * size.Y() + size.Z() * size.Z());
}

void BoxShape::MassBox(fVector4 out[2]) const { PhysicsBoxOf(LocalBounds(), out); }

fAABB CapsuleShape::LocalBounds() const
{
    // The caps add a radius beyond each end centre: length 2 and radius 0.5 give h = 1.5.
    const float h = length * 0.5f + radius;
    return {fVector3(-h, -radius, -radius), fVector3(h, radius, radius)};
}

void CapsuleShape::MassBox(fVector4 out[2]) const { PhysicsBoxOf(LocalBounds(), out); }

RigidBody::RigidBody(uint32_t motionType, const fTransform& transform)
    : m_id(g_physicsBodyIds.fetch_add(1, std::memory_order_relaxed) + 1), m_motionType(motionType), m_transform(transform),
      m_offset(fIdentityTransform()), m_bounds{fVector3(FLT_MAX, FLT_MAX, FLT_MAX), fVector3(-FLT_MAX, -FLT_MAX, -FLT_MAX)}
{
}

RigidBody::~RigidBody()
{
    if (m_shape)
        m_shape->Release();
}

void RigidBody::SetShape(Shape* shape, const fTransform& offset)
{
    // The new reference is taken before the old one is dropped, so setting the same shape again
    // cannot free it in between.
    if (shape)
        shape->AddRef();
    if (m_shape)
        m_shape->Release();
    m_shape = shape;
    m_offset = offset;
    // Reads m_shape and m_offset, so it must follow both assignments and precede Collect, which
    // exposes the body to the collector.
    m_bounds = ComputeBounds();
    if (m_collector)
    {
        Collect(0);
        Collect(1);
    }
    if (m_motionType <= 2)
        m_flags |= kFlagHasShape;
}

fAABB RigidBody::ComputeBounds() const
{
    if (!m_shape)
        return {m_transform.P, m_transform.P};
    fAABB out;
    return fAABB::Transform(m_shape->LocalBounds(), out, fComposeTransforms(m_offset, m_transform));
}

fAABB RigidBody::WorldBounds() const { return (m_flags & kFlagSwept) ? ComputeBounds() : m_bounds; }

void RigidBody::Collect(uint32_t list)
{
    m_collected[list & 1].fetch_add(1, std::memory_order_relaxed);
    if (m_collector)
        m_collector->Add(this, list & 1);
}
} // namespace fPhysics
