// Voronoi-region closest points on segments, triangles and tetrahedra.
#include "simulation/physics/GjkSimplex.h"

#include <cfloat>
#include <cmath>

using namespace fLane;

namespace GjkDetail
{
namespace
{
// Finds the point of a simplex closest to the origin and cuts the simplex down to the vertices
// that carry that point. ClosestToOrigin dispatches on the vertex count, and a tetrahedron is
// solved as up to four triangles. Vertices travel with their caller's indices, so the keep mask
// refers to the caller's numbering at every level. The two Solve methods then compact their stored
// points by that mask, the ray version after shifting the points relative to x.
void Segment(const fVector3& a, const fVector3& b, fVector3& closest, uint32_t& keep, uint32_t ia, uint32_t ib)
{
    const __m128 ab = b.m - a.m;
    // t is the origin's projection on ab, left unscaled until the interior case needs the
    // division. For a = (-1,1,0) and b = (3,1,0), t is 4 and len 16, so the closest point lies a
    // quarter along, at (0,1,0). A zero-length segment ends at a before any division.
    const float t = -Dot3(a, ab), len = Dot3(ab, ab);
    if (t <= 0.0f || len <= 0.0f)
    {
        closest = a;
        keep = 1u << ia;
    }
    else if (t >= len)
    {
        closest = b;
        keep = 1u << ib;
    }
    else
    {
        closest = fVector3(a.m + Splat(t / len) * ab);
        keep = (1u << ia) | (1u << ib);
    }
}

// Closest point of triangle abc to the origin (Ericson's region walk).
void Triangle(const fVector3& a, const fVector3& b, const fVector3& c, fVector3& closest, uint32_t& keep, uint32_t ia,
              uint32_t ib, uint32_t ic)
{
    const __m128 ab = b.m - a.m, ac = c.m - a.m, ap = Zero() - a.m;
    // d1, d3 and d5 project the origin on ab as seen from a, b and c; d2, d4 and d6 do the same on
    // ac. The vertex and edge tests below reuse these six values, so each test relies on those
    // before it.
    const float d1 = Dot3(ab, ap), d2 = Dot3(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
    {
        closest = a;
        keep = 1u << ia;
        return;
    }
    const __m128 bp = Zero() - b.m;
    const float d3 = Dot3(ab, bp), d4 = Dot3(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
    {
        closest = b;
        keep = 1u << ib;
        return;
    }
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
    {
        // d1 - d3 equals the squared length of ab, so v is the fraction along the edge: d1 = 3 and
        // d3 = -1 give 0.75.
        const float v = d1 / (d1 - d3);
        closest = fVector3(a.m + Splat(v) * ab);
        keep = (1u << ia) | (1u << ib);
        return;
    }
    const __m128 cp = Zero() - c.m;
    const float d5 = Dot3(ab, cp), d6 = Dot3(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
    {
        closest = c;
        keep = 1u << ic;
        return;
    }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
    {
        const float w = d2 / (d2 - d6);
        closest = fVector3(a.m + Splat(w) * ac);
        keep = (1u << ia) | (1u << ic);
        return;
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
    {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        closest = fVector3(b.m + Splat(w) * (c.m - b.m));
        keep = (1u << ib) | (1u << ic);
        return;
    }
    // va, vb and vc are the unscaled barycentric weights of a, b and c. For a = (-1,-1,2), b =
    // (3,-1,2), c = (-1,3,2) they are 128, 64 and 64, and the closest point comes out as (0,0,2).
    const float sum = va + vb + vc;
    // The negated test also keeps a NaN sum away from the division below.
    if (!(sum > 0.0f))
    {
        // Degenerate (flat) triangle: the best of its edges.
        fVector3 p;
        uint32_t k;
        float best = FLT_MAX;
        const fVector3* pts[3] = {&a, &b, &c};
        const uint32_t ids[3] = {ia, ib, ic};
        for (int e = 0; e < 3; ++e)
        {
            Segment(*pts[e], *pts[(e + 1) % 3], p, k, ids[e], ids[(e + 1) % 3]);
            if (LengthSq3(p) < best)
            {
                best = LengthSq3(p);
                closest = p;
                keep = k;
            }
        }
        return;
    }
    const float denom = 1.0f / sum;
    closest = fVector3(a.m + Splat(vb * denom) * ab + Splat(vc * denom) * ac);
    keep = (1u << ia) | (1u << ib) | (1u << ic);
}

// Signed side of the origin against face (a, b, c), positive on the side away from d.
bool OriginOutsideFace(const fVector3& a, const fVector3& b, const fVector3& c, const fVector3& d)
{
    const __m128 n = Cross3(b.m - a.m, c.m - a.m);
    // Both values use the same normal, so the winding of the face does not matter. Opposite signs
    // put the origin beyond the face as seen from d, and an origin in the face's plane counts as
    // outside too.
    const float signO = Dot3(Zero() - a.m, n), signD = Dot3(d.m - a.m, n);
    // A nearly flat tetrahedron has no reliable inside: every face is a candidate then.
    return signO * signD <= 0.0f || signD * signD <= 1e-10f * (LengthSq3(n) * LengthSq3(d.m - a.m));
}
} // namespace

// count must be 1 to 4, since the default branch reads four vertices.
bool ClosestToOrigin(const fVector3* v, uint32_t count, fVector3& closest, uint32_t& keep)
{
    switch (count)
    {
    case 1:
        closest = v[0];
        keep = 1;
        return true;
    case 2:
        Segment(v[0], v[1], closest, keep, 0, 1);
        return true;
    case 3:
        Triangle(v[0], v[1], v[2], closest, keep, 0, 1, 2);
        return true;
    default:
        break;
    }
    // Each row is a face followed by the opposite vertex. The row's indices go to Triangle as bit
    // numbers, so an edge between the first and third vertex of {0, 2, 3, 1} gives keep = 9.
    static const uint32_t kFaces[4][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 3, 1}, {1, 2, 3, 0}};
    float best = FLT_MAX;
    bool outside = false;
    for (const auto& f : kFaces)
    {
        if (!OriginOutsideFace(v[f[0]], v[f[1]], v[f[2]], v[f[3]]))
            continue;
        outside = true;
        fVector3 p;
        uint32_t k;
        Triangle(v[f[0]], v[f[1]], v[f[2]], p, k, f[0], f[1], f[2]);
        if (LengthSq3(p) < best)
        {
            best = LengthSq3(p);
            closest = p;
            keep = k;
        }
    }
    if (outside)
        return true;
    closest = fVector3(Zero());
    keep = 15;
    return false;
}
} // namespace GjkDetail

bool GjkSimplex::Solve(fVector3& closest)
{
    // Add appends, so the last entry is the newest; at least one entry must be present.
    const fVector3& newest = entries[count - 1].w;
    for (uint32_t i = 0; i + 1 < count; ++i)
    {
        const __m128 d = entries[i].w.m - newest.m;
        // The limit grows with the newest point's length; near the origin it treats points within
        // about 1e-7 as repeats. closest is not written on this path.
        if (Dot3(d, d) <= 1e-14f * (1.0f + LengthSq3(newest)))
        {
            --count;
            return false;
        }
    }
    fVector3 pts[4];
    for (uint32_t i = 0; i < count; ++i)
        pts[i] = entries[i].w;
    uint32_t keep = 0;
    // All four slots stay filled here, so nothing more may be added before a Clear.
    if (!GjkDetail::ClosestToOrigin(pts, count, closest, keep))
        return true;  // origin enclosed: the full tetrahedron stays
    // A closest feature without the newest point: it brought no progress. When that feature
    // already touches the origin to float precision the shapes touch; otherwise the solve failed.
    if (!(keep & (1u << (count - 1))))
    {
        // Measured against the farthest vertex: a closest distance of up to 1e-5 of that length
        // counts as touching.
        if (LengthSq3(closest) <= 1e-10f * MaxLengthSq())
        {
            closest = fVector3(Zero());
            return true;
        }
        --count;
        return false;
    }
    // Compacting in place is sound because n never passes i. Order is kept, so the newest point
    // remains last: keep = 10 moves entries 1 and 3 to slots 0 and 1.
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (keep & (1u << i))
            entries[n++] = entries[i];
    count = n;
    return true;
}

float GjkSimplex::MaxLengthSq() const
{
    float m = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        m = m > LengthSq3(entries[i].w) ? m : LengthSq3(entries[i].w);
    return m;
}

bool GjkRaySimplex::Contains(const fVector3& p) const
{
    // Exact comparison: a point that differs in the last bit counts as new.
    for (uint32_t i = 0; i < count; ++i)
        if (points[i].X() == p.X() && points[i].Y() == p.Y() && points[i].Z() == p.Z())
            return true;
    return false;
}

bool GjkRaySimplex::Solve(const fVector3& x, fVector3& direction)
{
    if (count == 0)
        return false;
    fVector3 rel[4];
    // Points are stored unshifted and made relative on each call, so they remain valid when x
    // moves along the ray.
    for (uint32_t i = 0; i < count; ++i)
        rel[i] = fVector3(x.m - points[i].m);
    // A local result, so direction and the stored points are unchanged when the origin is
    // enclosed.
    fVector3 closest;
    uint32_t keep = 0;
    if (!GjkDetail::ClosestToOrigin(rel, count, closest, keep))
        return false;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (keep & (1u << i))
            points[n++] = points[i];
    count = n;
    direction = closest;
    return true;
}

float GjkRaySimplex::MaxLengthSq(const fVector3& x) const
{
    float m = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float l = LengthSq3(x.m - points[i].m);
        m = m > l ? m : l;
    }
    return m;
}
