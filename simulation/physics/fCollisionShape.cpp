// Collision shapes: world bounds from the placement, clones, compounds.
#include "simulation/physics/fCollisionShape.h"

#include <cfloat>
#include <new>

using namespace fLane;

// Places collision shapes in the world and derives their axis-aligned bounds. Transforms use row
// axes, and composing applies the first argument before the second. Each concrete shape answers
// BoundsAt for any placement without changing itself; constructors and SetWorldTransform store
// that answer beside the transform. A compound composes its children's transforms with the
// placement asked for, so moving it never rewrites them. It owns its children, and copying it
// clones them.
fTransform fComposeTransforms(const fTransform& a, const fTransform& b)
{
    fTransform out;
    out.R = b.TransformDirection(a.R);
    out.U = b.TransformDirection(a.U);
    out.F = b.TransformDirection(a.F);
    out.P = WithW(b.TransformPoint(a.P), 1.0f);
    return out;
}

fTransform fIdentityTransform()
{
    return {fVector3(1.0f, 0.0f, 0.0f), fVector3(0.0f, 1.0f, 0.0f), fVector3(0.0f, 0.0f, 1.0f),
            fVector3(0.0f, 0.0f, 0.0f, 1.0f)};
}

// Holds only for orthonormal axes, where the transpose undoes the rotation. The position is
// projected on the old axes and negated: R = (0, 1, 0), U = (-1, 0, 0), P = (3, 0, 0) gives the
// inverse position (0, 3, 0).
fTransform fInverseTransform(const fTransform& t)
{
    fTransform out;
    out.R = fVector3(t.R.X(), t.U.X(), t.F.X());
    out.U = fVector3(t.R.Y(), t.U.Y(), t.F.Y());
    out.F = fVector3(t.R.Z(), t.U.Z(), t.F.Z());
    const __m128 p = t.P.m;
    out.P = fVector3(-Dot3(p, t.R), -Dot3(p, t.U), -Dot3(p, t.F), 1.0f);
    return out;
}

void fCollisionShape::SetWorldTransform(const fTransform& world)
{
    m_world = world;
    m_bounds = BoundsAt(world);
}

// The caller receives both the array and the copies in it. A shape that is not a compound yields
// an empty array, while null means the array itself could not be allocated. A child whose Clone
// returns null is left out.
fArray<fCollisionShape*>* fCollisionShape::CloneChildren(const fCollisionShape& compound)
{
    auto* out = new (std::nothrow) fArray<fCollisionShape*>();
    if (!out || compound.GetType() != CompoundShape)
        return out;
    for (fCollisionShape* child : static_cast<const fCompoundShape&>(compound).Children())
    {
        if (child->GetType() == CompoundShape)
            continue;
        if (fCollisionShape* copy = child->Clone())
            out->PushBack(copy);
    }
    return out;
}

namespace
{
// Half-size of the box image of the extents h under the rotation rows of t.
__m128 RotatedHalfSize(const fTransform& t, const fVector3& h)
{
    // Absolute values add up each axis's largest reach. Extents (1, 2, 3) turned a quarter about
    // z, with R = (0, 1, 0) and U = (-1, 0, 0), give (2, 1, 3).
    return Abs(t.R.m) * Splat(h.X()) + Abs(t.U.m) * Splat(h.Y()) + Abs(t.F.m) * Splat(h.Z());
}
fAABB Around(__m128 centre, __m128 half)
{
    return {fVector3(WithW(centre - half, 0.0f)), fVector3(WithW(centre + half, 0.0f))};
}
} // namespace

fBoxShape::fBoxShape(const fVector3& h, const fTransform& world, const fTransform& relative)
    : fCollisionShape(Box, world, relative), halfExtents(h)
{
    // Computed here and not in the base constructor, because BoundsAt is pure virtual there and
    // the extents are not yet set.
    m_bounds = BoundsAt(world);
}

fAABB fBoxShape::BoundsAt(const fTransform& t) const { return Around(t.P.m, RotatedHalfSize(t, halfExtents)); }

fCapsuleShape::fCapsuleShape(float r, float l, const fTransform& world, const fTransform& relative)
    : fCollisionShape(Capsule, world, relative), radius(r), length(l)
{
    m_bounds = BoundsAt(world);
}

fAABB fCapsuleShape::BoundsAt(const fTransform& t) const
{
    // The segment reaches half its length along F and the radius pads every axis: F = (0, 0, 1),
    // length 4, radius 1 give half sizes (1, 1, 3).
    return Around(t.P.m, Abs(t.F.m) * Splat(0.5f * length) + Splat(radius));
}

fSphereShape::fSphereShape(float r, const fTransform& world, const fTransform& relative)
    : fCollisionShape(Sphere, world, relative), radius(r)
{
    m_bounds = BoundsAt(world);
}

fAABB fSphereShape::BoundsAt(const fTransform& t) const { return Around(t.P.m, Splat(radius)); }

fConvexHullShape::fConvexHullShape(const fConvexHull& h, const fTransform& world, const fTransform& relative)
    : fCollisionShape(ConvexHull, world, relative), hull(h)
{
    m_bounds = BoundsAt(world);
}

fAABB fConvexHullShape::BoundsAt(const fTransform& t) const
{
    // Starting inverted lets the first point set both limits; a hull without points keeps the
    // inverted box.
    __m128 lo = Splat(FLT_MAX), hi = Splat(-FLT_MAX);
    for (const fVector3& p : hull.points)
    {
        const __m128 w = t.TransformPoint(p);
        lo = Min(lo, w);
        hi = Max(hi, w);
    }
    return {fVector3(WithW(lo, 0.0f)), fVector3(WithW(hi, 0.0f))};
}

fConvexHull fConvexHullShape::WorldHull() const
{
    // Works on a copy so the stored hull stays local and repeated calls do not stack transforms.
    fConvexHull copy(hull);
    copy.Transform(m_world);
    return copy;
}

fCompoundShape::fCompoundShape(fArray<fCollisionShape*>&& children, const fTransform& world, const fTransform& relative)
    : fCollisionShape(CompoundShape, world, relative)
{
    for (fCollisionShape* child : children)
    {
        // Children are kept one level deep: a nested compound is deleted here since ownership has
        // already passed in, and null entries are skipped.
        if (child && child->GetType() == CompoundShape)
            delete child;
        else if (child)
            m_children.PushBack(child);
    }
    children.Destroy();
    // Must follow the loop, because the bounds are gathered from m_children.
    m_bounds = BoundsAt(world);
}

// Children are cloned, not shared, since each compound's destructor deletes its own.
fCompoundShape::fCompoundShape(const fCompoundShape& other) : fCollisionShape(other)
{
    m_children.Reserve(other.m_children.Count());
    for (fCollisionShape* child : other.m_children)
        if (fCollisionShape* copy = child->Clone())
            m_children.PushBack(copy);
}

fCompoundShape::~fCompoundShape()
{
    for (fCollisionShape* child : m_children)
        delete child;
    m_children.Destroy();
}

fCollisionShape* fCompoundShape::Clone() const { return new (std::nothrow) fCompoundShape(*this); }

// An empty compound has the empty box {+FLT_MAX; -FLT_MAX}.
fAABB fCompoundShape::BoundsAt(const fTransform& t) const
{
    __m128 lo = Splat(FLT_MAX), hi = Splat(-FLT_MAX);
    for (const fCollisionShape* child : m_children)
    {
        // The child's world transform is relative to the compound here: a child at (1, 0, 0) in a
        // compound placed at (10, 0, 0), both unrotated, is measured at (11, 0, 0).
        const fAABB b = child->BoundsAt(fComposeTransforms(child->WorldTransform(), t));
        lo = Min(lo, b.min);
        hi = Max(hi, b.max);
    }
    return {fVector3(WithW(lo, 0.0f)), fVector3(WithW(hi, 0.0f))};
}
