// Collision shapes in world space: a shape keeps its world transform (rows R, U, F, position), its
// placement relative to its owner, and world bounds that always match the world transform.
// A compound's children keep transforms relative to the compound and are owned by it.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/kestromath/fShapes.h"
#include "simulation/physics/fConvexHull.h"

#include <cstdint>
#include <new>

// b applied after a: rows of a turned by b's rotation, position carried through b.
fTransform fComposeTransforms(const fTransform& a, const fTransform& b);
fTransform fIdentityTransform();
// Rigid inverse (rotation transposed).
fTransform fInverseTransform(const fTransform& t);

class fCollisionShape
{
public:
    enum Type : uint32_t
    {
        Box = 0,
        Capsule = 1,
        CompoundShape = 2,
        ConvexHull = 3,
        Sphere = 4,
    };

    virtual ~fCollisionShape() = default;
    // Sets the world transform and recomputes the world bounds.
    virtual void SetWorldTransform(const fTransform& world);
    // Bounds of this shape were it placed at `placement`.
    virtual fAABB BoundsAt(const fTransform& placement) const = 0;
    // A new copy (children included); null when the copy cannot be made.
    virtual fCollisionShape* Clone() const = 0;

    Type GetType() const { return m_type; }
    const fAABB& WorldBounds() const { return m_bounds; }
    const fTransform& WorldTransform() const { return m_world; }
    const fTransform& RelativeTransform() const { return m_relative; }
    void SetRelativeTransform(const fTransform& relative) { m_relative = relative; }

    // The compound's box, capsule, hull and sphere children copied (other kinds skipped).
    static fArray<fCollisionShape*>* CloneChildren(const fCollisionShape& compound);

protected:
    fCollisionShape(Type type, const fTransform& world, const fTransform& relative)
        : m_type(type), m_world(world), m_relative(relative)
    {
    }
    fCollisionShape(const fCollisionShape&) = default;

    Type m_type;
    fTransform m_world;
    fTransform m_relative;
    fAABB m_bounds = {};
};

class fBoxShape final : public fCollisionShape
{
public:
    fBoxShape(const fVector3& halfExtents, const fTransform& world, const fTransform& relative);
    fAABB BoundsAt(const fTransform& t) const override;
    fCollisionShape* Clone() const override { return new (std::nothrow) fBoxShape(*this); }
    // Inline: the narrow phase takes it per shape per test.
    fOBB AsOBB() const
    {
        fOBB box;
        box.centre = m_world.P;
        box.axes = {m_world.R, m_world.U, m_world.F};
        box.halfExtents = halfExtents;
        return box;
    }
    fVector3 halfExtents;
};

// The axis segment runs along F, centred on the position.
class fCapsuleShape final : public fCollisionShape
{
public:
    fCapsuleShape(float radius, float length, const fTransform& world, const fTransform& relative);
    fAABB BoundsAt(const fTransform& t) const override;
    fCollisionShape* Clone() const override { return new (std::nothrow) fCapsuleShape(*this); }
    // Inline: the narrow phase takes it per shape per test.
    fCapsule AsCapsule() const
    {
        const __m128 half = m_world.F.m * fLane::Splat(0.5f * length);
        return {fVector3(m_world.P.m - half), fVector3(m_world.P.m + half), radius};
    }
    float radius;
    float length;
};

class fSphereShape final : public fCollisionShape
{
public:
    fSphereShape(float radius, const fTransform& world, const fTransform& relative);
    fAABB BoundsAt(const fTransform& t) const override;
    fCollisionShape* Clone() const override { return new (std::nothrow) fSphereShape(*this); }
    float radius;
};

// The hull is kept in the shape's local frame.
class fConvexHullShape final : public fCollisionShape
{
public:
    fConvexHullShape(const fConvexHull& hull, const fTransform& world, const fTransform& relative);
    fAABB BoundsAt(const fTransform& t) const override;
    fCollisionShape* Clone() const override { return new (std::nothrow) fConvexHullShape(*this); }
    // A copy of the hull in world space.
    fConvexHull WorldHull() const;
    fConvexHull hull;
};

class fCompoundShape final : public fCollisionShape
{
public:
    // Takes ownership of the children; compound children are refused (destroyed, not kept).
    fCompoundShape(fArray<fCollisionShape*>&& children, const fTransform& world, const fTransform& relative);
    ~fCompoundShape() override;
    fAABB BoundsAt(const fTransform& t) const override;
    fCollisionShape* Clone() const override;
    const fArray<fCollisionShape*>& Children() const { return m_children; }

private:
    fCompoundShape(const fCompoundShape& other);
    fArray<fCollisionShape*> m_children;
};
