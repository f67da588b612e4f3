// GJK overlap of two convex supports and the GJK ray cast against one, as the narrow phase runs
// them. A support type offers Centre() and Support(direction).
#pragma once

#include "kestro/src/core/kestromath/fShapes.h"
#include "simulation/physics/GjkSimplex.h"
#include "simulation/physics/fCollisionTests.h"
#include "simulation/physics/fConvexHull.h"
#include "simulation/spatial/SpatialPrism.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <optional>

namespace SpatialGjk
{
enum Outcome : uint32_t
{
    Running = 1,
    Intersecting = 2,
    Separated = 3,
};

inline __m128 Unit(const fVector3& d)
{
    const float l = fLane::LengthSq3(d);
    return l > 0.0f ? d.m * fLane::Splat(1.0f / std::sqrt(l)) : fVector3(0.0f, 0.0f, 1.0f).m;
}

struct HullSupport
{
    const fConvexHull& hull;
    fVector3 Centre() const { return hull.centre; }
    fVector3 Support(const fVector3& d) const { return hull.Support(d); }
};

// The index of the largest dot product over a non-empty point set, the first such point winning
// ties: fConvexHull::Support's rule, so a point set and a hull of the same points answer alike.
inline uint64_t PointSetSupportIndex(const fVector3* points, uint64_t count, const fVector3& d)
{
    uint64_t best = 0;
    float bestDot = fLane::Dot3(points[0].m, d.m);
    for (uint64_t i = 1; i < count; ++i)
    {
        const float s = fLane::Dot3(points[i].m, d.m);
        if (s > bestDot)
        {
            bestDot = s;
            best = i;
        }
    }
    return best;
}

// The support point of a point set (zero for none).
inline fVector3 PointSetSupport(const fVector3* points, uint64_t count, const fVector3& d)
{
    return count ? points[PointSetSupportIndex(points, count, d)] : fVector3(fLane::Zero());
}

// The mean of the points with fConvexHull's summation order, so the centre matches a hull's.
inline fVector3 PointSetCentre(const fVector3* points, uint64_t count)
{
    __m128 sum = fLane::Zero();
    for (uint64_t i = 0; i < count; ++i)
        sum = sum + points[i].m;
    return count ? fVector3(sum * fLane::Splat(1.0f / float(count))) : fVector3(fLane::Zero());
}

// A small point set's coordinates four points to a block, so a support tests four points at once.
// Each dot product is formed as Dot3 forms it, (x dx + y dy) + z dz, and the index chosen is the
// first with the largest, so the answer is PointSetSupport's bit for bit. The last block is padded
// with copies of point 0, which can never come before point 0.
class PointBlocks
{
public:
    static constexpr uint64_t kMaxPoints = 64;

    // False (nothing set) for an empty set or one larger than kMaxPoints.
    bool Set(const fVector3* points, uint64_t count)
    {
        if (count == 0 || count > kMaxPoints)
            return false;
        m_blocks = (count + 3) / 4;
        // Four points transposed into one block's rows; a short last block repeats point 0.
        for (uint64_t b = 0, i = 0; b < m_blocks; ++b, i += 4)
        {
            __m128 p0 = points[i].m, p1 = points[i + 1 < count ? i + 1 : 0].m,
                   p2 = points[i + 2 < count ? i + 2 : 0].m, p3 = points[i + 3 < count ? i + 3 : 0].m;
            _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
            m_x[b] = p0;
            m_y[b] = p1;
            m_z[b] = p2;
        }
        return true;
    }

    // The index PointSetSupport chooses; a NaN among the dot products defers to its loop
    // (`fallback`), whose comparisons treat NaN their own way.
    uint64_t Support(const fVector3& d, const fVector3* fallback, uint64_t count) const
    {
        const __m128 dx = _mm_set1_ps(d.X()), dy = _mm_set1_ps(d.Y()), dz = _mm_set1_ps(d.Z());
        __m128 best = Dots(0, dx, dy, dz);
        __m128 unordered = _mm_cmpunord_ps(best, best);
        __m128i index = _mm_setr_epi32(0, 1, 2, 3), bestIndex = index;
        const __m128i four = _mm_set1_epi32(4);
        for (uint64_t b = 1; b < m_blocks; ++b)
        {
            const __m128 s = Dots(b, dx, dy, dz);
            unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(s, s));
            index = _mm_add_epi32(index, four);
            const __m128 greater = _mm_cmpgt_ps(s, best);
            best = _mm_or_ps(_mm_and_ps(greater, s), _mm_andnot_ps(greater, best));
            const __m128i g = _mm_castps_si128(greater);
            bestIndex = _mm_or_si128(_mm_and_si128(g, index), _mm_andnot_si128(g, bestIndex));
        }
        if (_mm_movemask_ps(unordered))
            return PointSetSupportIndex(fallback, count, d);
        alignas(16) float value[4];
        alignas(16) int32_t at[4];
        _mm_store_ps(value, best);
        _mm_store_si128(reinterpret_cast<__m128i*>(at), bestIndex);
        float top = value[0];
        for (int l = 1; l < 4; ++l)
            top = value[l] > top ? value[l] : top;
        int32_t first = INT32_MAX;
        for (int l = 0; l < 4; ++l)
            if (value[l] == top && at[l] < first)
                first = at[l];
        return uint64_t(first);
    }

private:
    __m128 Dots(uint64_t b, __m128 dx, __m128 dy, __m128 dz) const
    {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m_x[b], dx), _mm_mul_ps(m_y[b], dy)), _mm_mul_ps(m_z[b], dz));
    }

    uint64_t m_blocks = 0;
    __m128 m_x[kMaxPoints / 4];
    __m128 m_y[kMaxPoints / 4];
    __m128 m_z[kMaxPoints / 4];
};

// A point set borrowed from the caller (a query's hull without its faces), with its centre; sets of
// up to PointBlocks::kMaxPoints are searched in blocks. A set laid out as an upright prism (see
// UprightPrism) is also read as one, corners taken from its first point.
class ConvexPointSet
{
public:
    ConvexPointSet(const fVector3* points, uint64_t count)
        : m_points(points), m_count(count), m_originX(count ? points[0].X() : 0.0f),
          m_originZ(count ? points[0].Z() : 0.0f), m_isPrism(m_prism.Set(points, count, m_originX, m_originZ))
    {
    }
    ConvexPointSet(const ConvexPointSet&) = delete;
    ConvexPointSet& operator=(const ConvexPointSet&) = delete;

    const fVector3* Points() const { return m_points; }
    uint64_t Count() const { return m_count; }
    // The centre and the support blocks are made when GJK first asks: the prism's tests settle most
    // of a path search's pairs without it. One thread uses a set, as it lives on a query's stack.
    fVector3 Centre() const
    {
        Prepare();
        return m_centre;
    }
    fVector3 Support(const fVector3& d) const
    {
        Prepare();
        return m_blocked ? m_points[m_blocks.Support(d, m_points, m_count)] : PointSetSupport(m_points, m_count, d);
    }
    // The set as a prism, or null when it is not one; its corners are relative to Origin().
    const UprightPrism* Prism() const { return m_isPrism ? &m_prism : nullptr; }
    float OriginX() const { return m_originX; }
    float OriginZ() const { return m_originZ; }

private:
    void Prepare() const
    {
        if (m_prepared)
            return;
        m_centre = PointSetCentre(m_points, m_count);
        m_blocked = m_blocks.Set(m_points, m_count);
        m_prepared = true;
    }

    const fVector3* m_points;
    uint64_t m_count;
    mutable fVector3 m_centre = fVector3(fLane::Zero());
    mutable PointBlocks m_blocks;
    mutable bool m_blocked = false;
    mutable bool m_prepared = false;
    float m_originX, m_originZ;
    UprightPrism m_prism;
    bool m_isPrism;
};

// The prism verdict on a hull placed as PlacedHullSupport places it against a point set read as
// a prism: Unsure when the placed hull is no upright prism.
inline PrismVerdict PlacedHullPrismVerdict(const fConvexHull& local, const fTransform& world, const ConvexPointSet& query)
{
    const UprightPrism* prism = query.Prism();
    if (!prism)
        return PrismVerdict::Unsure;
    UprightPrism other;
    if (!other.SetPlaced(local.points.Data(), local.PointCount(), world, query.OriginX(), query.OriginZ()))
        return PrismVerdict::Unsure;
    return ComparePrisms(*prism, other);
}

// A hull placed in world space as fConvexHull::Transform places it (same points, same centre),
// without copying the hull's faces and edges: small hulls are placed into inline storage, larger
// ones into a placed copy. Tests run it once per leaf, so it must not touch the heap.
class PlacedHullSupport
{
public:
    static constexpr uint64_t kInlinePoints = 32;

    PlacedHullSupport(const fConvexHull& local, const fTransform& world) : m_count(local.PointCount())
    {
        if (m_count <= kInlinePoints)
        {
            // The centre is summed as the points are placed, in PointSetCentre's order. The rows
            // are read once: stores to the placed points could otherwise alias them.
            const fTransform rows = world;
            __m128 sum = fLane::Zero();
            for (uint64_t i = 0; i < m_count; ++i)
            {
                m_inline[i] = fVector3(fLane::WithW(rows.TransformPoint(local.points[i]), 0.0f));
                sum = sum + m_inline[i].m;
            }
            m_points = m_inline;
            m_centre = m_count ? fVector3(sum * fLane::Splat(1.0f / float(m_count))) : fVector3(fLane::Zero());
            m_blocked = m_blocks.Set(m_points, m_count);
        }
        else
        {
            m_copy.emplace(local);
            m_copy->Transform(world);
            m_points = m_copy->points.Data();
            m_centre = m_copy->centre;
        }
    }
    PlacedHullSupport(const PlacedHullSupport&) = delete;
    PlacedHullSupport& operator=(const PlacedHullSupport&) = delete;

    fVector3 Centre() const { return m_centre; }
    fVector3 Support(const fVector3& d) const
    {
        return m_blocked ? m_points[m_blocks.Support(d, m_points, m_count)] : PointSetSupport(m_points, m_count, d);
    }

private:
    uint64_t m_count;
    const fVector3* m_points = nullptr;
    fVector3 m_centre;
    bool m_blocked = false;
    std::optional<fConvexHull> m_copy;  // built only for hulls beyond the inline storage
    PointBlocks m_blocks;
    fVector3 m_inline[kInlinePoints];
};

struct AABBSupportOf
{
    fAABB box;
    fVector3 Centre() const { return fVector3((box.min.m + box.max.m) * fLane::Splat(0.5f)); }
    fVector3 Support(const fVector3& d) const { return AABBSupport(box, d); }
};
struct OBBSupportOf
{
    const fOBB& box;
    fVector3 Centre() const { return box.centre; }
    fVector3 Support(const fVector3& d) const { return OBBSupport(box, d); }
};
struct SphereSupport
{
    fVector3 centre;
    float radius;
    fVector3 Centre() const { return centre; }
    fVector3 Support(const fVector3& d) const { return fVector3(centre.m + fLane::Splat(radius) * Unit(d)); }
};
struct CapsuleSupport
{
    const fCapsule& capsule;
    fVector3 Centre() const { return fVector3((capsule.start.m + capsule.end.m) * fLane::Splat(0.5f)); }
    fVector3 Support(const fVector3& d) const
    {
        const __m128 end = fLane::Dot3(capsule.end.m - capsule.start.m, d) <= 0.0f ? capsule.start.m : capsule.end.m;
        return fVector3(end + fLane::Splat(capsule.radius) * Unit(d));
    }
};
struct PointSupport
{
    fVector3 point;
    fVector3 Centre() const { return point; }
    fVector3 Support(const fVector3&) const { return point; }
};
// A shape's support widened by a radius (the near-ray's swept sphere).
template <typename S>
struct Widened
{
    const S& shape;
    float radius;
    fVector3 Centre() const { return shape.Centre(); }
    fVector3 Support(const fVector3& d) const { return fVector3(shape.Support(d).m + fLane::Splat(radius) * Unit(d)); }
};

// Overlap of A and B: the support of A - B in d is A(d) - B(-d); ends separated after 32 steps.
template <typename A, typename B>
Outcome ConvexPairOverlap(const A& a, const B& b)
{
    using namespace fLane;
    fVector3 v(a.Centre().m - b.Centre().m);
    if (v.X() == 0.0f && v.Y() == 0.0f && v.Z() == 0.0f)
        v = fVector3(0.0f, 1.0f, 0.0f);
    GjkSimplex simplex;
    for (uint32_t iterations = 0;; ++iterations)
    {
        const fVector3 negV(Zero() - v.m);
        const fVector3 w(a.Support(negV).m - b.Support(v).m);
        // Converged when the distance's lower bound v.w/|v| meets its upper bound |v| to float
        // precision (a tighter bound lets rounding build degenerate simplices far from the origin).
        // A support point beyond the origin along v is a separating plane: no need to converge.
        const float vv = LengthSq3(v), vw = Dot3(v, w);
        if (vw > 0.0f)
            return Separated;
        if (vv - vw <= 1e-6f * vv || iterations >= 32)
            return Separated;
        simplex.Add(w, negV);
        if (!simplex.Solve(v))
            return Separated;
        if (LengthSq3(v) <= 1e-12f * simplex.MaxLengthSq() || simplex.count == 4)
            return Intersecting;
    }
}

// Ray cast of origin + l direction, l in [0, lambdaMax], against S; true when it hits.
template <typename S>
bool ConvexRayCast(const S& shape, const fVector3& origin, const fVector3& direction, float lambdaMax)
{
    using namespace fLane;
    float lambda = 0.0f;
    fVector3 x = origin;
    fVector3 v(origin.m - shape.Centre().m);
    GjkRaySimplex simplex;
    for (uint32_t iterations = 0; iterations < 64; ++iterations)
    {
        if (LengthSq3(v) <= 2.5e-7f * simplex.MaxLengthSq(x))
            return true;
        fVector3 p = shape.Support(v);
        fVector3 w(x.m - p.m);
        bool advanced = false;
        if (Dot3(v, w) > 0.0f)
        {
            advanced = true;
            const float vr = Dot3(v, direction);
            if (vr >= 0.0f)
                return false;
            lambda -= Dot3(v, w) / vr;
            if (lambda > lambdaMax)
                return false;
            x = fVector3(origin.m + Splat(lambda) * direction.m);
        }
        // A repeated support point ends the cast only while the ray point stands still: after an
        // advance the simplex is solved again for the new point.
        if (!simplex.Contains(p))
            simplex.Add(p);
        else if (!advanced)
            return true;
        if (!simplex.Solve(x, v) || simplex.count == 4)
            return true;
    }
    return true;
}
} // namespace SpatialGjk
