// The pair table of the exact tests: closed forms for simple pairs, GJK wherever a hull is
// involved, ray casts for rays against hulls and for every near ray; compounds recurse.
#include "simulation/spatial/SpatialNarrowPhase.h"

#include "simulation/physics/fCollisionShape.h"
#include "simulation/spatial/SpatialGjk.h"

#include <algorithm>
#include <type_traits>

using namespace fLane;
using namespace SpatialGjk;

namespace
{
const fBoxShape& AsBox(const fCollisionShape& s) { return static_cast<const fBoxShape&>(s); }
const fCapsuleShape& AsCapsule(const fCollisionShape& s) { return static_cast<const fCapsuleShape&>(s); }
const fSphereShape& AsSphere(const fCollisionShape& s) { return static_cast<const fSphereShape&>(s); }
const fConvexHullShape& AsHull(const fCollisionShape& s) { return static_cast<const fConvexHullShape&>(s); }
const fCompoundShape& AsCompound(const fCollisionShape& s) { return static_cast<const fCompoundShape&>(s); }

// Into the compound's frame: points and directions by the transposed rotation.
fVector3 LocalPoint(const fTransform& t, const fVector3& p)
{
    const __m128 d = p.m - t.P.m;
    return fVector3(Dot3(d, t.R), Dot3(d, t.U), Dot3(d, t.F));
}
fVector3 LocalDirection(const fTransform& t, const fVector3& d)
{
    return fVector3(Dot3(d, t.R), Dot3(d, t.U), Dot3(d, t.F));
}

// Tests the children of a copy of the compound's child list in order; stops at the first hit.
// A short list is copied onto the stack: the tests run per leaf and query, and most compounds
// have a few children.
template <typename Test>
bool AnyChild(const fCollisionShape& compound, Test&& test)
{
    constexpr uint64_t kOnStack = 16;
    const fArray<fCollisionShape*>& list = AsCompound(compound).Children();
    const uint64_t count = list.Count();
    if (count <= kOnStack)
    {
        const fCollisionShape* children[kOnStack];
        for (uint64_t i = 0; i < count; ++i)
            children[i] = list[i];
        for (uint64_t i = 0; i < count; ++i)
            if (test(*children[i]))
                return true;
        return false;
    }
    const fArray<fCollisionShape*> children(list);
    for (const fCollisionShape* child : children)
        if (test(*child))
            return true;
    return false;
}

fSphere SphereOf(const fCollisionShape& s) { return {s.WorldTransform().P, AsSphere(s).radius}; }
bool Overlap(Outcome o) { return o != Separated; }
} // namespace

bool ShapeOverlapsBox(const fCollisionShape& shape, const fOBB& box)
{
    switch (shape.GetType())
    {
    case fCollisionShape::Box:
        return OverlapsByCorners(box, AsBox(shape).AsOBB());
    case fCollisionShape::Capsule:
        return fCapsule::IntersectsOBB(AsCapsule(shape).AsCapsule(), box);
    case fCollisionShape::ConvexHull:
    {
        const PlacedHullSupport hull(AsHull(shape).hull, shape.WorldTransform());
        return Overlap(ConvexPairOverlap(OBBSupportOf{box}, hull));
    }
    case fCollisionShape::Sphere:
        return fSphere::IntersectsOBB(SphereOf(shape), box);
    case fCollisionShape::CompoundShape:
    {
        const fTransform& t = shape.WorldTransform();
        fOBB local;
        local.centre = LocalPoint(t, box.centre);
        local.axes = {LocalDirection(t, box.axes.R), LocalDirection(t, box.axes.U), LocalDirection(t, box.axes.F)};
        local.halfExtents = box.halfExtents;
        return AnyChild(shape, [&](const fCollisionShape& c) { return ShapeOverlapsBox(c, local); });
    }
    }
    return false;
}

bool ShapeOverlapsAABB(const fCollisionShape& shape, const fVector3& min, const fVector3& max)
{
    fOBB box;
    box.centre = fVector3((min.m + max.m) * Splat(0.5f));
    box.axes = fRotation::Identity();
    box.halfExtents = fVector3((max.m - min.m) * Splat(0.5f));
    switch (shape.GetType())
    {
    case fCollisionShape::Box:
        return fOBB::IntersectsOBB(box, AsBox(shape).AsOBB(), nullptr);
    case fCollisionShape::Capsule:
        return fCapsule::IntersectsOBB(AsCapsule(shape).AsCapsule(), box);
    case fCollisionShape::ConvexHull:
    {
        const PlacedHullSupport hull(AsHull(shape).hull, shape.WorldTransform());
        return Overlap(ConvexPairOverlap(AABBSupportOf{{min, max}}, hull));
    }
    case fCollisionShape::Sphere:
    {
        const fSphere s = SphereOf(shape);
        const __m128 clamped = Min(Max(s.centre.m, min.m), max.m);
        return LengthSq3(clamped - s.centre.m) <= s.radius * s.radius;
    }
    case fCollisionShape::CompoundShape:
        return ShapeOverlapsBox(shape, box);
    }
    return false;
}

bool ShapeOverlapsCapsule(const fCollisionShape& shape, const fCapsule& capsule)
{
    switch (shape.GetType())
    {
    case fCollisionShape::Box:
        return fCapsule::IntersectsOBB(capsule, AsBox(shape).AsOBB());
    case fCollisionShape::Capsule:
        return fCapsule::CollideCapsule(capsule, AsCapsule(shape).AsCapsule(), nullptr);
    case fCollisionShape::ConvexHull:
    {
        const PlacedHullSupport hull(AsHull(shape).hull, shape.WorldTransform());
        return Overlap(ConvexPairOverlap(CapsuleSupport{capsule}, hull));
    }
    case fCollisionShape::Sphere:
        return fSphere::IntersectsCapsule(SphereOf(shape), capsule);
    case fCollisionShape::CompoundShape:
    {
        const fTransform& t = shape.WorldTransform();
        const fCapsule local = {LocalPoint(t, capsule.start), LocalPoint(t, capsule.end), capsule.radius};
        return AnyChild(shape, [&](const fCollisionShape& c) { return ShapeOverlapsCapsule(c, local); });
    }
    }
    return false;
}

namespace
{
bool HullOverlapsCompound(const fCollisionShape& compound, const fConvexHull& hull);

// The convex query against one leaf shape; `query` is a support (a hull or a borrowed point set)
// and `makeHull` gives the query's points as a hull, for a compound.
template <typename Query, typename MakeHull>
bool OverlapsConvex(const fCollisionShape& shape, const Query& query, MakeHull&& makeHull)
{
    switch (shape.GetType())
    {
    case fCollisionShape::Box:
    {
        const fOBB box = AsBox(shape).AsOBB();
        return Overlap(ConvexPairOverlap(query, OBBSupportOf{box}));
    }
    case fCollisionShape::Capsule:
    {
        const fCapsule capsule = AsCapsule(shape).AsCapsule();
        return Overlap(ConvexPairOverlap(query, CapsuleSupport{capsule}));
    }
    case fCollisionShape::ConvexHull:
    {
        // Prisms against prisms are mostly clear-cut: GJK runs for what the axes leave open.
        if constexpr (std::is_same_v<Query, ConvexPointSet>)
        {
            const PrismVerdict verdict = PlacedHullPrismVerdict(AsHull(shape).hull, shape.WorldTransform(), query);
            if (verdict != PrismVerdict::Unsure)
                return verdict == PrismVerdict::Overlapping;
        }
        const PlacedHullSupport other(AsHull(shape).hull, shape.WorldTransform());
        return Overlap(ConvexPairOverlap(query, other));
    }
    case fCollisionShape::Sphere:
        return Overlap(ConvexPairOverlap(query, SphereSupport{shape.WorldTransform().P, AsSphere(shape).radius}));
    case fCollisionShape::CompoundShape:
        return HullOverlapsCompound(shape, makeHull());
    }
    return false;
}

// The hull in the compound's frame tests each child. Its points are placed as
// fConvexHull::Transform places them, without copying its faces and edges; a whole placed copy is
// made only for a compound inside the compound.
bool HullOverlapsCompound(const fCollisionShape& compound, const fConvexHull& hull)
{
    const fTransform toLocal = fInverseTransform(compound.WorldTransform());
    const PlacedHullSupport local(hull, toLocal);
    auto makeLocal = [&] {
        fConvexHull placed(hull);
        placed.Transform(toLocal);
        return placed;
    };
    return AnyChild(compound, [&](const fCollisionShape& c) { return OverlapsConvex(c, local, makeLocal); });
}
} // namespace

bool ShapeOverlapsConvexHull(const fCollisionShape& shape, const fConvexHull& hull)
{
    return OverlapsConvex(shape, HullSupport{hull}, [&hull]() -> const fConvexHull& { return hull; });
}

bool ShapeOverlapsConvexPoints(const fCollisionShape& shape, const ConvexPointSet& points)
{
    return OverlapsConvex(shape, points, [&points] {
        fConvexHull hull;
        hull.SetPoints(points.Points(), points.Count());
        return hull;
    });
}

namespace
{
// Whether the hull has a point deep inside the prism among points cheap to find at a height
// inside the prism's range: on the segment between the means of the hull's even and odd points,
// then on the segments between its points 2i and 2i + 1 (the segments' ends are in the hull, so
// they are). For an upright prism hull laid out in pairs these are its centre's column and its
// corners' columns.
bool HullReachesDeepInto(const fConvexHull& hull, const fTransform& world, const UprightPrism& prism, __m128 lo, __m128 hi,
                         float margin)
{
    const uint64_t n = hull.PointCount();
    if (n < 2 || !(margin < FLT_MAX))
        return false;
    // The height: midway through the prism's range and the hull's box's.
    const float low = std::max(prism.Low(), fVector4(lo).Y()), high = std::min(prism.High(), fVector4(hi).Y());
    if (!(low <= high))
        return false;
    const float y = 0.5f * (low + high);
    // The point at height y on segment a..b, when the segment reaches that height.
    auto at = [y](const fVector3& a, const fVector3& b, fVector3& out) {
        const float dy = b.Y() - a.Y();
        if (!(std::min(a.Y(), b.Y()) <= y && y <= std::max(a.Y(), b.Y())))
            return false;
        const float t = dy != 0.0f ? std::clamp((y - a.Y()) / dy, 0.0f, 1.0f) : 0.0f;
        out = fVector3(a.m + Splat(t) * (b.m - a.m));
        return true;
    };
    __m128 even = Zero(), odd = Zero();
    for (uint64_t i = 0; i + 1 < n; i += 2)
    {
        even = even + hull.points[i].m;
        odd = odd + hull.points[i + 1].m;
    }
    const __m128 scale = Splat(1.0f / float(n / 2));
    fVector3 p;
    if (at(world.TransformPoint(fVector3(even * scale)), world.TransformPoint(fVector3(odd * scale)), p) &&
        prism.HoldsDeep(p, margin))
        return true;
    for (uint64_t i = 0; i + 1 < n; i += 2)
        if (at(world.TransformPoint(hull.points[i]), world.TransformPoint(hull.points[i + 1]), p) &&
            prism.HoldsDeep(p, margin))
            return true;
    return false;
}
} // namespace

bool ShapeOverlapsConvexPoints(const fCollisionShape& shape, const ConvexPointSet& points, __m128 boundsMin,
                               __m128 boundsMax)
{
    const UprightPrism* prism = points.Prism();
    return ShapeOverlapsConvexPoints(shape, points, boundsMin, boundsMax,
                                     prism ? prism->MarginAgainstBox(boundsMin, boundsMax) : FLT_MAX);
}

bool ShapeOverlapsConvexPoints(const fCollisionShape& shape, const ConvexPointSet& points, __m128 boundsMin,
                               __m128 boundsMax, float prismMargin)
{
    // Against a prism-shaped set a hull with a point deep inside it overlaps it (reliably, by the
    // prism's margin); the rest go the whole way.
    const UprightPrism* prism = points.Prism();
    if (prism && shape.GetType() == fCollisionShape::ConvexHull &&
        HullReachesDeepInto(AsHull(shape).hull, shape.WorldTransform(), *prism, boundsMin, boundsMax, prismMargin))
        return true;
    return ShapeOverlapsConvexPoints(shape, points);
}

bool ShapeContainsPoint(const fCollisionShape& shape, const fVector3& p)
{
    switch (shape.GetType())
    {
    case fCollisionShape::Box:
        return OBBContainsPoint(AsBox(shape).AsOBB(), p);
    case fCollisionShape::Capsule:
    {
        // The capsule point nearest p; inside when it is p itself to within 0.001 per axis.
        const fCapsule c = AsCapsule(shape).AsCapsule();
        const __m128 seg = c.end.m - c.start.m;
        const float len = LengthSq3(seg);
        const float t = len > 0.0f ? std::clamp(Dot3(p.m - c.start.m, seg) / len, 0.0f, 1.0f) : 0.0f;
        const __m128 onSeg = c.start.m + Splat(t) * seg, off = p.m - onSeg;
        const float dd = LengthSq3(off);
        const __m128 nearest = dd <= c.radius * c.radius ? p.m : onSeg + Splat(c.radius / std::sqrt(dd)) * off;
        const fVector3 diff(Abs(nearest - p.m));
        return diff.X() < 0.001f && diff.Y() < 0.001f && diff.Z() < 0.001f;
    }
    case fCollisionShape::ConvexHull:
    {
        const PlacedHullSupport hull(AsHull(shape).hull, shape.WorldTransform());
        return Overlap(ConvexPairOverlap(PointSupport{p}, hull));
    }
    case fCollisionShape::Sphere:
    {
        const float r = AsSphere(shape).radius;
        return LengthSq3(p.m - shape.WorldTransform().P.m) <= r * r;
    }
    case fCollisionShape::CompoundShape:
    {
        const fVector3 local = LocalPoint(shape.WorldTransform(), p);
        return AnyChild(shape, [&](const fCollisionShape& c) { return ShapeContainsPoint(c, local); });
    }
    }
    return false;
}

bool ShapeHitByRay(const fCollisionShape& shape, const fVector3& origin, const fVector3& direction)
{
    switch (shape.GetType())
    {
    case fCollisionShape::Box:
        return RayIntersectsOBB(origin, direction, AsBox(shape).AsOBB());
    case fCollisionShape::Capsule:
        return RayIntersectsCapsule(origin, direction, AsCapsule(shape).AsCapsule());
    case fCollisionShape::ConvexHull:
    {
        const PlacedHullSupport hull(AsHull(shape).hull, shape.WorldTransform());
        return ConvexRayCast(hull, origin, direction, FLT_MAX);
    }
    case fCollisionShape::Sphere:
        return RayIntersectsSphere(origin, direction, shape.WorldTransform().P, AsSphere(shape).radius);
    case fCollisionShape::CompoundShape:
    {
        const fTransform& t = shape.WorldTransform();
        const fVector3 o = LocalPoint(t, origin), d = LocalDirection(t, direction);
        return AnyChild(shape, [&](const fCollisionShape& c) { return ShapeHitByRay(c, o, d); });
    }
    }
    return false;
}

bool ShapeOverlapsSphere(const fCollisionShape& shape, const fSphere& sphere)
{
    switch (shape.GetType())
    {
    case fCollisionShape::Box:
        return fSphere::IntersectsOBB(sphere, AsBox(shape).AsOBB());
    case fCollisionShape::Capsule:
        return fSphere::IntersectsCapsule(sphere, AsCapsule(shape).AsCapsule());
    case fCollisionShape::ConvexHull:
    {
        const PlacedHullSupport hull(AsHull(shape).hull, shape.WorldTransform());
        return Overlap(ConvexPairOverlap(SphereSupport{sphere.centre, sphere.radius}, hull));
    }
    case fCollisionShape::Sphere:
    {
        const float r = sphere.radius + AsSphere(shape).radius;
        return LengthSq3(sphere.centre.m - shape.WorldTransform().P.m) <= r * r;
    }
    case fCollisionShape::CompoundShape:
    {
        const fSphere local = {LocalPoint(shape.WorldTransform(), sphere.centre), sphere.radius};
        return AnyChild(shape, [&](const fCollisionShape& c) { return ShapeOverlapsSphere(c, local); });
    }
    }
    return false;
}

bool ShapeNearRay(const fCollisionShape& shape, const fVector3& origin, float radius, const fVector3& direction)
{
    switch (shape.GetType())
    {
    case fCollisionShape::Box:
    {
        const fOBB box = AsBox(shape).AsOBB();
        const OBBSupportOf s{box};
        return ConvexRayCast(Widened<OBBSupportOf>{s, radius}, origin, direction, 1.0f);
    }
    case fCollisionShape::Capsule:
    {
        const fCapsule capsule = AsCapsule(shape).AsCapsule();
        const CapsuleSupport s{capsule};
        return ConvexRayCast(Widened<CapsuleSupport>{s, radius}, origin, direction, 1.0f);
    }
    case fCollisionShape::ConvexHull:
    {
        const PlacedHullSupport hull(AsHull(shape).hull, shape.WorldTransform());
        return ConvexRayCast(Widened<PlacedHullSupport>{hull, radius}, origin, direction, 1.0f);
    }
    case fCollisionShape::Sphere:
    {
        const SphereSupport s{shape.WorldTransform().P, AsSphere(shape).radius};
        return ConvexRayCast(Widened<SphereSupport>{s, radius}, origin, direction, 1.0f);
    }
    case fCollisionShape::CompoundShape:
    {
        const fTransform& t = shape.WorldTransform();
        const fVector3 o = LocalPoint(t, origin), d = LocalDirection(t, direction);
        return AnyChild(shape, [&](const fCollisionShape& c) { return ShapeNearRay(c, o, radius, d); });
    }
    }
    return false;
}

bool ShapeOverlapsShape(const fCollisionShape& first, const fCollisionShape& second)
{
    switch (second.GetType())
    {
    case fCollisionShape::Box:
        return ShapeOverlapsBox(first, AsBox(second).AsOBB());
    case fCollisionShape::Capsule:
        return ShapeOverlapsCapsule(first, AsCapsule(second).AsCapsule());
    case fCollisionShape::ConvexHull:
    {
        // Placed, not copied: the world hull is made only for a compound first shape.
        const fConvexHullShape& hull = AsHull(second);
        const PlacedHullSupport placed(hull.hull, second.WorldTransform());
        return OverlapsConvex(first, placed, [&hull] { return hull.WorldHull(); });
    }
    case fCollisionShape::Sphere:
        return ShapeOverlapsSphere(first, SphereOf(second));
    case fCollisionShape::CompoundShape:
        break;
    }
    if (first.GetType() != fCollisionShape::CompoundShape)
        return ShapeOverlapsShape(second, first);
    fArray<fCollisionShape*>* clones = fCollisionShape::CloneChildren(second);
    if (!clones)
        return false;
    bool hit = false;
    for (fCollisionShape* clone : *clones)
    {
        if (!hit)
        {
            clone->SetWorldTransform(fComposeTransforms(clone->WorldTransform(), second.WorldTransform()));
            hit = ShapeOverlapsShape(first, *clone);
        }
        delete clone;
    }
    clones->Destroy();
    delete clones;
    return hit;
}
