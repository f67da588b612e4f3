// Upright prisms: a convex polygon in x and z swept between two heights, the shape of a path's
// collision hulls and of the region searches run against them. Two prisms are compared by the
// separating axes that decide them exactly (the polygons' edge normals and the vertical), in
// coordinates taken from a shared origin so that rounding follows the shapes' size rather than
// their place in the world. The comparison only answers where it is clear by a margin far above
// the GJK's tolerances and the arithmetic's rounding; there GJK gives the same answer, so the
// narrow phase runs it first and leaves the rest (touching, near, tilted, irregular) to GJK.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

namespace SpatialGjk
{
enum class PrismVerdict : uint32_t
{
    Apart,
    Overlapping,
    Unsure,
};

class UprightPrism
{
public:
    static constexpr uint64_t kMaxCorners = 16;

    // Reads a point set as a prism: points 2i and 2i + 1 stand above one corner, one at each end
    // of the height range, and the corners run round a convex polygon in order (either way). A set
    // a little off that shape (a frame not quite upright) is read as the prism it is within
    // `Slack()` of. Corners are kept relative to (originX, originZ). False, leaving the prism
    // unusable, for any other set, for NaN or infinite points, and for polygons with an edge too
    // short beside their size to give a reliable normal.
    bool Set(const fVector3* points, uint64_t count, float originX, float originZ)
    {
        if (count < 6 || count % 2 != 0 || count / 2 > kMaxCorners)
            return false;
        const uint64_t n = count / 2;
        return SetFromPairs(n, originX, originZ, [&](uint64_t c, __m128 (&a)[4], __m128 (&b)[4]) {
#pragma GCC unroll 4
            for (uint64_t l = 0; l < 4; ++l)
            {
                a[l] = points[2 * Pick(c + l, n)].m;
                b[l] = points[2 * Pick(c + l, n) + 1].m;
            }
            _MM_TRANSPOSE4_PS(a[0], a[1], a[2], a[3]);
            _MM_TRANSPOSE4_PS(b[0], b[1], b[2], b[3]);
        });
    }
    // The same for a hull's points placed by `world` as fTransform::TransformPoint places them
    // (the same products and sums, four points at a time).
    bool SetPlaced(const fVector3* local, uint64_t count, const fTransform& world, float originX, float originZ)
    {
        if (count < 6 || count % 2 != 0 || count / 2 > kMaxCorners)
            return false;
        const uint64_t n = count / 2;
        const __m128 rx = _mm_set1_ps(world.R.X()), ry = _mm_set1_ps(world.R.Y()), rz = _mm_set1_ps(world.R.Z());
        const __m128 ux = _mm_set1_ps(world.U.X()), uy = _mm_set1_ps(world.U.Y()), uz = _mm_set1_ps(world.U.Z());
        const __m128 fx = _mm_set1_ps(world.F.X()), fy = _mm_set1_ps(world.F.Y()), fz = _mm_set1_ps(world.F.Z());
        const __m128 px = _mm_set1_ps(world.P.X()), py = _mm_set1_ps(world.P.Y()), pz = _mm_set1_ps(world.P.Z());
        auto place = [&](__m128 (&v)[4]) {
            _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
            const __m128 x = v[0], y = v[1], z = v[2];
            v[0] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, rx), _mm_mul_ps(y, ux)), _mm_mul_ps(z, fx)), px);
            v[1] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, ry), _mm_mul_ps(y, uy)), _mm_mul_ps(z, fy)), py);
            v[2] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, rz), _mm_mul_ps(y, uz)), _mm_mul_ps(z, fz)), pz);
        };
        return SetFromPairs(n, originX, originZ, [&](uint64_t c, __m128 (&a)[4], __m128 (&b)[4]) {
#pragma GCC unroll 4
            for (uint64_t l = 0; l < 4; ++l)
            {
                a[l] = local[2 * Pick(c + l, n)].m;
                b[l] = local[2 * Pick(c + l, n) + 1].m;
            }
            place(a);
            place(b);
        });
    }

    uint64_t Corners() const { return m_corners; }
    float Low() const { return m_lo; }
    float High() const { return m_hi; }
    float Slack() const { return m_slack; }

private:
    // The reading itself: `load(c, a, b)` gives pairs c to c + 3 as rows (x, y, z) of their
    // first and second points, pair 0 standing in past the last.
    template <typename LoadPairs>
    bool SetFromPairs(uint64_t n, float originX, float originZ, LoadPairs&& load)
    {
        m_corners = n;
        m_originX = originX;
        m_originZ = originZ;
        const __m128 ox = _mm_set1_ps(originX), oz = _mm_set1_ps(originZ);
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        __m128 slackXZ = _mm_setzero_ps(), lo = _mm_set1_ps(FLT_MAX), lowTop = _mm_set1_ps(-FLT_MAX);
        __m128 hi = _mm_set1_ps(-FLT_MAX), highBottom = _mm_set1_ps(FLT_MAX), magnitude = _mm_setzero_ps();
        __m128 minX = _mm_set1_ps(FLT_MAX), maxX = _mm_set1_ps(-FLT_MAX), minZ = minX, maxZ = maxX;
        // Any NaN or infinity among the points makes this sum NaN.
        __m128 finite = _mm_setzero_ps();
        for (uint64_t c = 0; c < n; c += 4)
        {
            __m128 a[4], b[4];
            load(c, a, b);
            const __m128 a0 = a[0], a1 = a[1], a2 = a[2], b0 = b[0], b1 = b[1], b2 = b[2];
            finite = _mm_add_ps(finite, _mm_mul_ps(_mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, b0)),
                                                   _mm_setzero_ps()));
            finite = _mm_add_ps(finite, _mm_mul_ps(_mm_add_ps(b1, b2), _mm_setzero_ps()));
            slackXZ = _mm_max_ps(slackXZ, _mm_add_ps(_mm_and_ps(_mm_sub_ps(a0, b0), absMask),
                                                     _mm_and_ps(_mm_sub_ps(a2, b2), absMask)));
            const __m128 below = _mm_min_ps(a1, b1), above = _mm_max_ps(a1, b1);
            lo = _mm_min_ps(lo, below);
            lowTop = _mm_max_ps(lowTop, below);
            hi = _mm_max_ps(hi, above);
            highBottom = _mm_min_ps(highBottom, above);
            magnitude = _mm_max_ps(magnitude, _mm_max_ps(_mm_and_ps(a0, absMask), _mm_and_ps(a2, absMask)));
            magnitude = _mm_max_ps(magnitude, _mm_max_ps(_mm_and_ps(below, absMask), _mm_and_ps(above, absMask)));
            const __m128 x = _mm_sub_ps(a0, ox), z = _mm_sub_ps(a2, oz);
            minX = _mm_min_ps(minX, x);
            maxX = _mm_max_ps(maxX, x);
            minZ = _mm_min_ps(minZ, z);
            maxZ = _mm_max_ps(maxZ, z);
            _mm_store_ps(m_x + c, x);
            _mm_store_ps(m_z + c, z);
        }
        if (_mm_movemask_ps(_mm_cmpunord_ps(finite, finite)))
            return false;
        m_lo = Least(lo);
        m_hi = Most(hi);
        m_minX = Least(minX);
        m_maxX = Most(maxX);
        m_minZ = Least(minZ);
        m_maxZ = Most(maxZ);
        m_magnitude = Most(magnitude);
        const float heightSlack = Most(_mm_max_ps(_mm_sub_ps(lowTop, _mm_set1_ps(m_lo)), _mm_sub_ps(_mm_set1_ps(m_hi), highBottom)));
        m_slack = Most(slackXZ) + heightSlack;
        const float size = (m_maxX - m_minX) + (m_maxZ - m_minZ);
        if (!(m_magnitude < 1e30f) || !(m_hi - m_lo > 0.0f) || !(size > 0.0f) ||
            !(m_slack <= kSlackLimit * (size + (m_hi - m_lo))))
            return false;
        // Each corner's successor round the ring, lined up with it.
        alignas(16) float nextX[kMaxCorners], nextZ[kMaxCorners];
        for (uint64_t i = 0; i + 1 < n; ++i)
        {
            nextX[i] = m_x[i + 1];
            nextZ[i] = m_z[i + 1];
        }
        nextX[n - 1] = m_x[0];
        nextZ[n - 1] = m_z[0];
        for (uint64_t i = n; i % 4 != 0; ++i)
        {
            nextX[i] = nextX[0];
            nextZ[i] = nextZ[0];
        }
        // The winding from twice the signed area: outward normals are (ez, -ex) when it is
        // positive, the reverse when it is negative.
        __m128 areaSum = _mm_setzero_ps();
        for (uint64_t c = 0; c < n; c += 4)
        {
            const __m128 terms = _mm_sub_ps(_mm_mul_ps(_mm_load_ps(m_x + c), _mm_load_ps(nextZ + c)),
                                            _mm_mul_ps(_mm_load_ps(nextX + c), _mm_load_ps(m_z + c)));
            // Padding lanes repeat pair 0's term: only the ring's own terms count.
            const __m128 used = _mm_cmplt_ps(_mm_setr_ps(float(c), float(c + 1), float(c + 2), float(c + 3)),
                                             _mm_set1_ps(float(n)));
            areaSum = _mm_add_ps(areaSum, _mm_and_ps(terms, used));
        }
        alignas(16) float areaLanes[4];
        _mm_store_ps(areaLanes, areaSum);
        const float area = (areaLanes[0] + areaLanes[1]) + (areaLanes[2] + areaLanes[3]);
        if (!(std::fabs(area) > 0.0f))
            return false;
        const __m128 turn = _mm_set1_ps(area > 0.0f ? 1.0f : -1.0f);
        const __m128 shortest = _mm_set1_ps(kShortestEdge * size);
        __m128 fails = _mm_setzero_ps();
        for (uint64_t c = 0; c < n; c += 4)
        {
            const __m128 x = _mm_load_ps(m_x + c), z = _mm_load_ps(m_z + c);
            const __m128 nx = _mm_mul_ps(turn, _mm_sub_ps(_mm_load_ps(nextZ + c), z));
            const __m128 nz = _mm_mul_ps(turn, _mm_sub_ps(x, _mm_load_ps(nextX + c)));
            const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(nz, nz)));
            fails = _mm_or_ps(fails, _mm_cmpnge_ps(len, shortest));
            // Every other corner on the inner side of the edge: the ring runs round the hull of
            // its corners, so these normals are all of that hull's edge normals. The edge's own
            // ends lie on it by construction, whatever their products round to, so they are not
            // tested.
            const __m128 offset = _mm_add_ps(_mm_mul_ps(nx, x), _mm_mul_ps(nz, z));
            // The lanes' edges as Pick and Next number them: corners c to c + 3 (0 past the last),
            // and their successors round the ring.
            const __m128i corner = _mm_add_epi32(_mm_set1_epi32(int(c)), _mm_setr_epi32(0, 1, 2, 3));
            const __m128i count = _mm_set1_epi32(int(n));
            const __m128i start = _mm_and_si128(corner, _mm_cmplt_epi32(corner, count));
            const __m128i after = _mm_add_epi32(start, _mm_set1_epi32(1));
            const __m128i end = _mm_andnot_si128(_mm_cmpeq_epi32(after, count), after);
            __m128 most = offset;
            for (uint64_t k = 0; k < n; ++k)
            {
                const __m128i at = _mm_set1_epi32(int(k));
                const __m128 own = _mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(at, start), _mm_cmpeq_epi32(at, end)));
                const __m128 d = _mm_add_ps(_mm_mul_ps(nx, _mm_set1_ps(m_x[k])), _mm_mul_ps(nz, _mm_set1_ps(m_z[k])));
                most = _mm_max_ps(most, _mm_or_ps(_mm_and_ps(own, offset), _mm_andnot_ps(own, d)));
            }
            fails = _mm_or_ps(fails, _mm_cmpgt_ps(most, offset));
            _mm_store_ps(m_nx + c, nx);
            _mm_store_ps(m_nz + c, nz);
            _mm_store_ps(m_offset + c, offset);
            _mm_store_ps(m_length + c, len);
        }
        return _mm_movemask_ps(fails) == 0;
    }

public:
    // The verdict on `a` and `b`, both read with the same origin.
    friend PrismVerdict ComparePrisms(const UprightPrism& a, const UprightPrism& b)
    {
        const float margin = a.Margin(b.m_minX, b.m_maxX, b.m_lo, b.m_hi, b.m_minZ, b.m_maxZ, b.m_magnitude, b.m_slack);
        if (!(margin < FLT_MAX))
            return PrismVerdict::Unsure;
        // Gaps along each axis (positive: apart by that much times the normal's length).
        const float below = b.m_lo - a.m_hi, above = a.m_lo - b.m_hi;
        bool apart = below > margin || above > margin;
        bool overlapping = below < -margin && above < -margin;
        const __m128 m = _mm_set1_ps(margin), negM = _mm_set1_ps(-margin);
        __m128 anyApart = _mm_setzero_ps(), allOverlapping = _mm_castsi128_ps(_mm_set1_epi32(-1));
        auto edges = [&](const UprightPrism& own, const UprightPrism& other) {
            for (uint64_t e = 0; e < own.m_corners; e += 4)
            {
                const __m128 nx = _mm_load_ps(own.m_nx + e), nz = _mm_load_ps(own.m_nz + e);
                __m128 least = _mm_set1_ps(FLT_MAX);
                for (uint64_t k = 0; k < other.m_corners; ++k)
                    least = _mm_min_ps(least, _mm_add_ps(_mm_mul_ps(nx, _mm_set1_ps(other.m_x[k])),
                                                         _mm_mul_ps(nz, _mm_set1_ps(other.m_z[k]))));
                const __m128 gap = _mm_sub_ps(least, _mm_load_ps(own.m_offset + e));
                const __m128 len = _mm_load_ps(own.m_length + e);
                anyApart = _mm_or_ps(anyApart, _mm_cmpgt_ps(gap, _mm_mul_ps(m, len)));
                allOverlapping = _mm_and_ps(allOverlapping, _mm_cmplt_ps(gap, _mm_mul_ps(negM, len)));
            }
        };
        edges(a, b);
        edges(b, a);
        apart = apart || _mm_movemask_ps(anyApart) != 0;
        overlapping = overlapping && _mm_movemask_ps(allOverlapping) == 0xF;
        if (apart)
            return PrismVerdict::Apart;
        return overlapping ? PrismVerdict::Overlapping : PrismVerdict::Unsure;
    }

    // True when the box [lo, hi] (world x, y and z), which holds the other shape, is clear of the
    // prism by the margin along one of its axes: the other shape is then apart from it.
    bool ClearOfBox(__m128 lo, __m128 hi) const
    {
        float margin;
        return ClearOfBox(lo, hi, margin);
    }
    // The same, giving MarginAgainstBox of the box as well (for HoldsDeep of a shape in it).
    bool ClearOfBox(__m128 lo, __m128 hi, float& margin) const
    {
        const Box box(lo, hi, m_originX, m_originZ);
        margin = Margin(box.minX, box.maxX, box.minY, box.maxY, box.minZ, box.maxZ, box.magnitude, 0.0f);
        if (!(margin < FLT_MAX))
            return false;
        if (box.minY - m_hi > margin || m_lo - box.maxY > margin)
            return true;
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 cx = _mm_set1_ps(0.5f * (box.minX + box.maxX)), cz = _mm_set1_ps(0.5f * (box.minZ + box.maxZ));
        const __m128 hx = _mm_set1_ps(0.5f * (box.maxX - box.minX)), hz = _mm_set1_ps(0.5f * (box.maxZ - box.minZ));
        const __m128 m = _mm_set1_ps(margin);
        __m128 anyApart = _mm_setzero_ps();
        for (uint64_t e = 0; e < m_corners; e += 4)
        {
            const __m128 nx = _mm_load_ps(m_nx + e), nz = _mm_load_ps(m_nz + e);
            // The box's least product along the normal: its centre's less its half extents'.
            const __m128 least = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(nx, cx), _mm_mul_ps(nz, cz)),
                                            _mm_add_ps(_mm_mul_ps(_mm_and_ps(nx, absMask), hx),
                                                       _mm_mul_ps(_mm_and_ps(nz, absMask), hz)));
            const __m128 gap = _mm_sub_ps(least, _mm_load_ps(m_offset + e));
            anyApart = _mm_or_ps(anyApart, _mm_cmpgt_ps(gap, _mm_mul_ps(m, _mm_load_ps(m_length + e))));
        }
        return _mm_movemask_ps(anyApart) != 0;
    }

    // The margin against another shape in the box [lo, hi] (world x, y and z), for HoldsDeep;
    // FLT_MAX for a NaN or huge box.
    float MarginAgainstBox(__m128 lo, __m128 hi) const
    {
        const Box box(lo, hi, m_originX, m_originZ);
        return Margin(box.minX, box.maxX, box.minY, box.maxY, box.minZ, box.maxZ, box.magnitude, 0.0f);
    }
    // True when the point (world), which lies in the other shape, is inside the prism by the
    // margin (MarginAgainstBox of the other shape's box): the shapes then overlap.
    bool HoldsDeep(const fVector3& p, float margin) const
    {
        if (!(margin < FLT_MAX) || !(p.Y() - m_lo > margin) || !(m_hi - p.Y() > margin))
            return false;
        const __m128 px = _mm_set1_ps(p.X() - m_originX), pz = _mm_set1_ps(p.Z() - m_originZ);
        const __m128 negM = _mm_set1_ps(-margin);
        __m128 allInside = _mm_castsi128_ps(_mm_set1_epi32(-1));
        for (uint64_t e = 0; e < m_corners; e += 4)
        {
            const __m128 nx = _mm_load_ps(m_nx + e), nz = _mm_load_ps(m_nz + e);
            const __m128 gap = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(nx, px), _mm_mul_ps(nz, pz)), _mm_load_ps(m_offset + e));
            allInside = _mm_and_ps(allInside, _mm_cmplt_ps(gap, _mm_mul_ps(negM, _mm_load_ps(m_length + e))));
        }
        return _mm_movemask_ps(allInside) == 0xF;
    }

private:
    // A box in the prism's coordinates (x and z from its origin), with its largest world coordinate.
    struct Box
    {
        float minX, maxX, minY, maxY, minZ, maxZ, magnitude;
        // In registers, with the same operations as one coordinate at a time: x - 0 is x, and
        // _mm_max_ps(a, b) is a > b ? a : b, NaNs included.
        Box(__m128 lo, __m128 hi, float originX, float originZ)
        {
            const __m128 origin = _mm_setr_ps(originX, 0.0f, originZ, 0.0f);
            const __m128 l = _mm_sub_ps(lo, origin), h = _mm_sub_ps(hi, origin);
            minX = _mm_cvtss_f32(l);
            maxX = _mm_cvtss_f32(h);
            minY = _mm_cvtss_f32(_mm_shuffle_ps(l, l, 0x55));
            maxY = _mm_cvtss_f32(_mm_shuffle_ps(h, h, 0x55));
            minZ = _mm_cvtss_f32(_mm_shuffle_ps(l, l, 0xAA));
            maxZ = _mm_cvtss_f32(_mm_shuffle_ps(h, h, 0xAA));
            const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
            const __m128 m = _mm_max_ps(_mm_and_ps(lo, absMask), _mm_and_ps(hi, absMask));
            __m128 most = _mm_max_ps(m, _mm_setzero_ps());
            most = _mm_max_ss(_mm_shuffle_ps(m, m, 0x55), most);
            most = _mm_max_ss(_mm_shuffle_ps(m, m, 0xAA), most);
            magnitude = _mm_cvtss_f32(most);
        }
    };
    // The margin against another shape of these extents: far above GJK's touching tolerances
    // (relative to both shapes' extent) and the rounding of world coordinates, plus how far either
    // is from its prism. Not below FLT_MAX for NaN or huge extents.
    float Margin(float minX, float maxX, float minY, float maxY, float minZ, float maxZ, float magnitude,
                 float slack) const
    {
        const float extent = ((maxX > m_maxX ? maxX : m_maxX) - (minX < m_minX ? minX : m_minX)) +
                             ((maxZ > m_maxZ ? maxZ : m_maxZ) - (minZ < m_minZ ? minZ : m_minZ)) +
                             ((maxY > m_hi ? maxY : m_hi) - (minY < m_lo ? minY : m_lo));
        const float margin = kExtentMargin * extent + kPlaceMargin * (magnitude > m_magnitude ? magnitude : m_magnitude) +
                             2.0f * (m_slack + slack);
        return margin == margin && margin >= 0.0f ? margin : FLT_MAX;
    }
    // Pair c of n, or pair 0 past the end.
    static uint64_t Pick(uint64_t c, uint64_t n) { return c < n ? c : 0; }
    static uint64_t Next(uint64_t c, uint64_t n) { return c + 1 == n ? 0 : c + 1; }
    static float Least(__m128 v)
    {
        v = _mm_min_ps(v, _mm_shuffle_ps(v, v, 0x4E));
        return _mm_cvtss_f32(_mm_min_ps(v, _mm_shuffle_ps(v, v, 0xB1)));
    }
    static float Most(__m128 v)
    {
        v = _mm_max_ps(v, _mm_shuffle_ps(v, v, 0x4E));
        return _mm_cvtss_f32(_mm_max_ps(v, _mm_shuffle_ps(v, v, 0xB1)));
    }

    // How far from a prism a set may be, against its size, to be read as one.
    static constexpr float kSlackLimit = 1e-4f;
    // The shortest edge, against the polygon's size, whose normal is taken.
    static constexpr float kShortestEdge = 1e-2f;
    static constexpr float kExtentMargin = 1e-3f;
    static constexpr float kPlaceMargin = 1e-5f;

    alignas(16) float m_x[kMaxCorners];
    alignas(16) float m_z[kMaxCorners];
    alignas(16) float m_nx[kMaxCorners];
    alignas(16) float m_nz[kMaxCorners];
    alignas(16) float m_offset[kMaxCorners];
    alignas(16) float m_length[kMaxCorners];
    uint64_t m_corners = 0;
    float m_originX = 0.0f, m_originZ = 0.0f;
    float m_lo = 0.0f, m_hi = 0.0f, m_slack = 0.0f, m_magnitude = 0.0f;
    float m_minX = 0.0f, m_maxX = 0.0f, m_minZ = 0.0f, m_maxZ = 0.0f;
};
} // namespace SpatialGjk
