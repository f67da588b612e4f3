// The nine query kinds: a box-comparison node test per kind over the tree's walks (four boxes at a
// time for the box overlaps and the ray, one at a time for the near ray), then the kind's exact
// test per leaf. Touching counts on every comparison.
#include "simulation/spatial/SpatialQuery.h"

#include "simulation/physics/fCollisionShape.h"
#include "simulation/physics/fCollisionTests.h"
#include "simulation/spatial/SpatialGjk.h"
#include "simulation/spatial/SpatialNarrowPhase.h"

#include <cfloat>
#include <cmath>

using namespace fLane;

void SpatialQuery::InitConvexShapeQuery(SpatialConvexQuery& query, fConvexHull& hull, uint16_t categoryMask)
{
    query.kind = SpatialQuery_ConvexHull;
    query.includeFlagged = 1;
    query.categoryMask = categoryMask;
    query.hits.Destroy();
    query.hull = hull;
    hull.Release();
}

namespace
{
fOBB BoxOf(const SpatialBoxQuery& q)
{
    fOBB box;
    box.centre = fVector3(q.centre.m);
    box.axes = {fVector3(q.axisX.m), fVector3(q.axisY.m), fVector3(q.axisZ.m)};
    box.halfExtents = fVector3(q.halfExtents.m);
    return box;
}

fCapsule CapsuleOf(const SpatialCapsuleQuery& q) { return {fVector3(q.start.m), fVector3(q.end.m), q.radius.X()}; }

bool ExactTest(const SpatialQuery& query, const fCollisionShape& shape)
{
    switch (query.kind)
    {
    case SpatialQuery_AABB:
    {
        const auto& q = static_cast<const SpatialAABBQuery&>(query);
        return ShapeOverlapsAABB(shape, fVector3(q.a.m), fVector3(q.b.m));
    }
    case SpatialQuery_Box:
        return ShapeOverlapsBox(shape, BoxOf(static_cast<const SpatialBoxQuery&>(query)));
    case SpatialQuery_Capsule:
        return ShapeOverlapsCapsule(shape, CapsuleOf(static_cast<const SpatialCapsuleQuery&>(query)));
    case SpatialQuery_ConvexHull:
        return ShapeOverlapsConvexHull(shape, static_cast<const SpatialConvexQuery&>(query).hull);
    case SpatialQuery_Overlap:
    {
        const auto& q = static_cast<const SpatialPointQuery&>(query);
        return q.shape && ShapeOverlapsShape(shape, *q.shape);
    }
    case SpatialQuery_Point:
        return ShapeContainsPoint(shape, fVector3(static_cast<const SpatialPointQuery&>(query).point.m));
    case SpatialQuery_Ray:
    {
        const auto& q = static_cast<const SpatialAABBQuery&>(query);
        return ShapeHitByRay(shape, fVector3(q.a.m), fVector3(q.b.m));
    }
    case SpatialQuery_Sphere:
    {
        const auto& q = static_cast<const SpatialAABBQuery&>(query);
        return ShapeOverlapsSphere(shape, {fVector3(q.a.m), q.b.X()});
    }
    case SpatialQuery_NearRay:
    {
        const auto& q = static_cast<const SpatialNearRayQuery&>(query);
        return ShapeNearRay(shape, fVector3(q.origin.m), q.radius.X(), fVector3(q.direction.m));
    }
    default:
        return false;
    }
}
} // namespace

SpatialQuadRayTest::SpatialQuadRayTest(const fVector3& origin, const fVector3& direction)
{
    for (int a = 0; a < 3; ++a)
    {
        o[a] = origin[a];
        flat[a] = std::fabs(direction[a]) < 1e-4f;
        inv[a] = flat[a] ? 0.0f : 1.0f / direction[a];
    }
}

int SpatialQuadRayTest::operator()(const SpatialQuadNode& q) const
{
    // (a < b) ? b : a and (b < a) ? b : a, as std::max and std::min choose.
    auto stdMax = [](__m128 a, __m128 b) { return Select(_mm_cmplt_ps(a, b), b, a); };
    auto stdMin = [](__m128 a, __m128 b) { return Select(_mm_cmplt_ps(b, a), b, a); };
    __m128 pass = _mm_castsi128_ps(_mm_set1_epi32(-1));
    __m128 tmin = Splat(-FLT_MAX), tmax = Splat(FLT_MAX);
    for (int a = 0; a < 3; ++a)
    {
        const __m128 lo = _mm_load_ps(q.min[a]), hi = _mm_load_ps(q.max[a]), oa = Splat(o[a]);
        pass = _mm_and_ps(pass, _mm_cmple_ps(lo, hi));
        if (flat[a])
        {
            pass = _mm_andnot_ps(_mm_or_ps(_mm_cmplt_ps(oa, lo), _mm_cmpgt_ps(oa, hi)), pass);
            continue;
        }
        const __m128 inverse = Splat(inv[a]);
        const __m128 t1 = (lo - oa) * inverse, t2 = (hi - oa) * inverse;
        const __m128 swap = _mm_cmpgt_ps(t1, t2);
        tmin = stdMax(tmin, Select(swap, t2, t1));
        tmax = stdMin(tmax, Select(swap, t1, t2));
    }
    pass = _mm_and_ps(pass, _mm_cmple_ps(stdMax(tmin, Zero()), stdMin(tmax, Splat(FLT_MAX))));
    return _mm_movemask_ps(pass);
}

bool SpatialQueryAccepts(const SpatialQuery& query, const SpatialEntry& entry)
{
    if (!(entry.categoryMask & query.categoryMask))
        return false;
    if (!query.includeFlagged && entry.flagged)
        return false;
    if (query.kind == SpatialQuery_Overlap && entry.entity == static_cast<const SpatialPointQuery&>(query).entity)
        return false;
    return ExactTest(query, *entry.shape);
}

void RunSpatialConvexPointsQuery(const SpatialTree& tree, const fVector3* points, uint64_t count, uint16_t categoryMask,
                                 SpatialEntryVisitor visit, void* context)
{
    // The bounds and centre as the query hull's GetBounds and SetPoints make them.
    __m128 lo = Splat(FLT_MAX), hi = Splat(-FLT_MAX);
    for (uint64_t i = 0; i < count; ++i)
    {
        lo = Min(lo, points[i].m);
        hi = Max(hi, points[i].m);
    }
    const SpatialGjk::ConvexPointSet query(points, count);
    tree.VisitOverlapping(lo, hi, [&](const SpatialEntry& leaf) {
        if ((leaf.categoryMask & categoryMask) && ShapeOverlapsConvexPoints(*leaf.shape, query))
            visit(context, leaf);
    });
}

void RunSpatialQuery(const SpatialTree& tree, const fHashMap<EntityID, fCollisionShape*>& shapes, SpatialQuery& query)
{
    if (query.kind > SpatialQuery_NearRay)
        return;
    query.hits.Destroy();
    auto visit = [&query](const SpatialEntry& leaf) {
        if (SpatialQueryAccepts(query, leaf))
            query.hits.PushBack(leaf);
    };
    auto overlapBox = [&tree, &visit](__m128 lo, __m128 hi) {
        tree.VisitOverlapping(lo, hi, visit);
    };
    switch (query.kind)
    {
    case SpatialQuery_AABB:
    {
        const auto& q = static_cast<const SpatialAABBQuery&>(query);
        overlapBox(q.a.m, q.b.m);
        break;
    }
    case SpatialQuery_Box:
    {
        const fAABB b = OBBBounds(BoxOf(static_cast<const SpatialBoxQuery&>(query)));
        overlapBox(b.min.m, b.max.m);
        break;
    }
    case SpatialQuery_Capsule:
    {
        const auto& q = static_cast<const SpatialCapsuleQuery&>(query);
        const __m128 r = Splat(q.radius.X());
        overlapBox(Min(q.start.m, q.end.m) - r, Max(q.start.m, q.end.m) + r);
        break;
    }
    case SpatialQuery_ConvexHull:
    {
        const fAABB& b = static_cast<SpatialConvexQuery&>(query).hull.GetBounds();
        overlapBox(b.min.m, b.max.m);
        break;
    }
    case SpatialQuery_Overlap:
    {
        auto& q = static_cast<SpatialPointQuery&>(query);
        fCollisionShape* const* shape = shapes.Find(q.entity);
        q.shape = shape ? *shape : nullptr;
        if (!q.shape)
            break;
        const fAABB& b = q.shape->WorldBounds();
        overlapBox(b.min.m, b.max.m);
        break;
    }
    case SpatialQuery_Point:
    {
        const __m128 p = static_cast<const SpatialPointQuery&>(query).point.m;
        overlapBox(p, p);
        break;
    }
    case SpatialQuery_Ray:
    {
        const auto& q = static_cast<const SpatialAABBQuery&>(query);
        tree.VisitQuads(SpatialQuadRayTest(fVector3(q.a.m), fVector3(q.b.m)), visit);
        break;
    }
    case SpatialQuery_Sphere:
    {
        const auto& q = static_cast<const SpatialAABBQuery&>(query);
        const __m128 r = Splat(q.b.X());
        overlapBox(q.a.m - r, q.a.m + r);
        break;
    }
    case SpatialQuery_NearRay:
    {
        const auto& q = static_cast<const SpatialNearRayQuery&>(query);
        const fVector3 o(q.origin.m), d(q.direction.m);
        const float radius = q.radius.X();
        tree.Visit([&](const fVector4& mn, const fVector4& mx) {
            return NearRayIntersectsAABB(o, radius, d, fVector3(mn.m), fVector3(mx.m));
        }, visit);
        break;
    }
    default:
        break;
    }
}
