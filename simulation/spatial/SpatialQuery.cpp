// The nine query kinds: a box-comparison node test per kind over the tree's walks (four boxes at a
// time for the box overlaps and the ray, one at a time for the near ray), then the kind's exact
// test per leaf. Touching counts on every comparison.
#include "simulation/spatial/SpatialQuery.h"

#include "kestro/src/core/memory/fPrefetch.h"
#include "simulation/physics/fCollisionShape.h"
#include "simulation/physics/fCollisionTests.h"
#include "simulation/spatial/SpatialGjk.h"
#include "simulation/spatial/SpatialNarrowPhase.h"

#include <algorithm>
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
// What a convex test of a hull leaf reads of its shape (type, placement, the hull's centre and
// point array): fetched ahead for a batch of leaves.
constexpr uint64_t kShapeBytes = sizeof(fConvexHullShape);
void FetchLine(const char* at) { fPrefetchLine(at); }

// A leaf met by a walk, with its box, kept for its exact test.
struct Candidate
{
    const SpatialEntry* entry;
    __m128 lo, hi;
    // Against a prism-shaped query, its MarginAgainstBox of the box.
    float margin;
};

// A point set's bounds as the query hull's GetBounds makes them (empty: lo above hi).
void PointSetBounds(const fVector3* points, uint64_t count, __m128& lo, __m128& hi)
{
    lo = Splat(FLT_MAX);
    hi = Splat(-FLT_MAX);
    for (uint64_t i = 0; i < count; ++i)
    {
        lo = Min(lo, points[i].m);
        hi = Max(hi, points[i].m);
    }
}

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
                                 SpatialEntryVisitor visit, void* context, EntityID skipped)
{
    // The bounds and centre as the query hull's GetBounds and SetPoints make them.
    __m128 lo, hi;
    PointSetBounds(points, count, lo, hi);
    const SpatialGjk::ConvexPointSet query(points, count);
    const SpatialGjk::UprightPrism* prism = query.Prism();
    if (!prism)
    {
        tree.VisitOverlapping(lo, hi, [&](const SpatialEntry& leaf, const fVector4& mn, const fVector4& mx) {
            if ((leaf.categoryMask & categoryMask) && (skipped == 0 || leaf.entity != skipped) &&
                ShapeOverlapsConvexPoints(*leaf.shape, query, mn.m, mx.m))
                visit(context, leaf);
        });
        return;
    }
    // A prism-shaped set: leaves whose boxes are clear of it are passed over without reading their
    // shapes; the shapes of the rest are fetched as they are kept and tested a batch at a time, in
    // walk order.
    constexpr uint64_t kBatch = 32;
    Candidate batch[kBatch];
    uint64_t held = 0;
    auto test = [&] {
        for (uint64_t k = 0; k < held; ++k)
        {
            const fCollisionShape& shape = *batch[k].entry->shape;
            if (shape.GetType() == fCollisionShape::ConvexHull)
            {
                const fConvexHull& hull = static_cast<const fConvexHullShape&>(shape).hull;
                const char* at = reinterpret_cast<const char*>(hull.points.Data());
                FetchLine(at);
                FetchLine(at + 64);
            }
        }
        for (uint64_t k = 0; k < held; ++k)
            if (ShapeOverlapsConvexPoints(*batch[k].entry->shape, query, batch[k].lo, batch[k].hi, batch[k].margin))
                visit(context, *batch[k].entry);
        held = 0;
    };
    tree.VisitOverlapping(lo, hi, [&](const SpatialEntry& leaf, const fVector4& mn, const fVector4& mx) {
        float margin;
        if (!(leaf.categoryMask & categoryMask) || (skipped != 0 && leaf.entity == skipped) ||
            prism->ClearOfBox(mn.m, mx.m, margin))
            return;
        // The shape is fetched as soon as the leaf is kept: the walk's other leaves go on meanwhile.
        const char* shape = reinterpret_cast<const char*>(leaf.shape);
        for (uint64_t at = 0; at < kShapeBytes; at += 64)
            FetchLine(shape + at);
        batch[held++] = {&leaf, mn.m, mx.m, margin};
        if (held == kBatch)
            test();
    });
    test();
}

void RunSpatialConvexPointsQueries(const SpatialTree& tree, const SpatialPointSet* sets, uint64_t count,
                                   uint16_t categoryMask, SpatialBatchEntryVisitor visit, void* context)
{
    // Up to this many queries share a walk, and the walk keeps up to this many entries.
    constexpr uint64_t kMaxBatch = 64, kMaxCandidates = 256;
    // A batch walks once when its union's volume is at most this many times the sum of its boxes'
    // (each side padded by a metre so flat boxes count).
    constexpr float kMaxSpread = 4.0f;
    auto single = [&](uint64_t q) {
        struct Forward
        {
            SpatialBatchEntryVisitor visit;
            void* context;
            uint64_t query;
        } forward{visit, context, q};
        RunSpatialConvexPointsQuery(
            tree, sets[q].points, sets[q].count, categoryMask,
            [](void* to, const SpatialEntry& e) {
                const auto& f = *static_cast<const Forward*>(to);
                f.visit(f.context, f.query, e);
            },
            &forward);
    };
    for (uint64_t first = 0; first < count; first += kMaxBatch)
    {
        const uint64_t n = std::min(count - first, kMaxBatch);
        // Each query's bounds as RunSpatialConvexPointsQuery makes them; the batch walks those
        // whose bounds are ordered on x, y and z (so the union's walk meets every entry theirs do).
        __m128 lo[kMaxBatch], hi[kMaxBatch];
        bool batched[kMaxBatch];
        __m128 unionLo = Splat(FLT_MAX), unionHi = Splat(-FLT_MAX);
        float boxVolumes = 0.0f;
        uint64_t inBatch = 0;
        for (uint64_t k = 0; k < n; ++k)
        {
            const SpatialPointSet& set = sets[first + k];
            PointSetBounds(set.points, set.count, lo[k], hi[k]);
            batched[k] = (_mm_movemask_ps(_mm_cmple_ps(lo[k], hi[k])) & 7) == 7 &&
                         (_mm_movemask_ps(_mm_cmplt_ps(hi[k] - lo[k], Splat(FLT_MAX))) & 7) == 7;
            if (!batched[k])
                continue;
            ++inBatch;
            unionLo = Min(unionLo, lo[k]);
            unionHi = Max(unionHi, hi[k]);
            const fVector4 e(hi[k] - lo[k] + Splat(1.0f));
            boxVolumes += e.X() * e.Y() * e.Z();
        }
        Candidate candidates[kMaxCandidates];
        uint64_t found = 0;
        bool walked = false;
        if (inBatch > 1)
        {
            const fVector4 e(unionHi - unionLo + Splat(1.0f));
            walked = e.X() * e.Y() * e.Z() <= kMaxSpread * boxVolumes;
        }
        if (walked)
        {
            tree.VisitOverlapping(unionLo, unionHi, [&](const SpatialEntry& leaf, const fVector4& mn, const fVector4& mx) {
                if (!(leaf.categoryMask & categoryMask))
                    return;
                if (found < kMaxCandidates)
                    candidates[found] = {&leaf, mn.m, mx.m, 0.0f};
                ++found;
            });
            walked = found <= kMaxCandidates;
        }
        for (uint64_t k = 0; k < n; ++k)
        {
            if (!walked || !batched[k])
            {
                single(first + k);
                continue;
            }
            const SpatialPointSet& set = sets[first + k];
            const SpatialGjk::ConvexPointSet query(set.points, set.count);
            const SpatialGjk::UprightPrism* prism = query.Prism();
            for (uint64_t c = 0; c < found; ++c)
            {
                // The walk's leaf test, lane for lane (SpatialQuadBoxTest).
                const Candidate& at = candidates[c];
                if ((_mm_movemask_ps(_mm_cmple_ps(_mm_max_ps(lo[k], at.lo), _mm_min_ps(hi[k], at.hi))) & 7) == 7 &&
                    !(prism && prism->ClearOfBox(at.lo, at.hi)) &&
                    ShapeOverlapsConvexPoints(*at.entry->shape, query, at.lo, at.hi))
                    visit(context, first + k, *at.entry);
            }
        }
    }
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
