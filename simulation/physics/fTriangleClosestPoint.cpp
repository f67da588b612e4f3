// Voronoi regions of the corners, then the edges, then the face, by barycentric tests.
#include "simulation/physics/fTriangleClosestPoint.h"

namespace
{
// Computes the nearest point of a triangle in plain float triples, converted from vectors on entry
// and back on return. The tests run in a fixed order and the first region that matches returns.
// They share dot products of the two edges leaving c0 with the offsets from each corner to the
// point. When no region matches and the weights have no positive sum, the three edges are compared
// as segments.
struct TriPoint
{
    float x, y, z;
};
TriPoint TriSub(const TriPoint& a, const TriPoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float TriDot(const TriPoint& a, const TriPoint& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
TriPoint TriMad(const TriPoint& a, const TriPoint& d, float t) { return {a.x + d.x * t, a.y + d.y * t, a.z + d.z * t}; }
TriPoint TriOf(const fVector3& v) { return {v.X(), v.Y(), v.Z()}; }
fVector3 VecOf(const TriPoint& p) { return fVector3(p.x, p.y, p.z); }

TriPoint SegmentClosest(const TriPoint& p, const TriPoint& a, const TriPoint& b)
{
    const TriPoint ab = TriSub(b, a);
    const float len = TriDot(ab, ab);
    // A segment of zero length has no direction, and the division below would fail.
    if (len <= 0.0f)
        return a;
    float t = TriDot(TriSub(p, a), ab) / len;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return TriMad(a, ab, t);
}
} // namespace

fVector3 fTriangleClosestPoint(const fVector3& point, const fVector3& c0, const fVector3& c1, const fVector3& c2)
{
    const TriPoint p = TriOf(point), a = TriOf(c0), b = TriOf(c1), c = TriOf(c2);
    const TriPoint ab = TriSub(b, a), ac = TriSub(c, a), ap = TriSub(p, a);
    const float d1 = TriDot(ab, ap), d2 = TriDot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
        return c0;
    const TriPoint bp = TriSub(p, b);
    const float d3 = TriDot(ab, bp), d4 = TriDot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
        return c1;
    // vc is the unscaled weight of c2; zero or less puts the point on the outer side of edge c0
    // c1. For corners (0,0,0), (4,0,0), (0,4,0) and point (1,-2,0), d1 = 4, d3 = -12 and vc =
    // -128, so the step is 4 / 16 and the result (1,0,0).
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f && d1 - d3 > 0.0f)
        return VecOf(TriMad(a, ab, d1 / (d1 - d3)));
    const TriPoint cp = TriSub(p, c);
    const float d5 = TriDot(ab, cp), d6 = TriDot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
        return c2;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f && d2 - d6 > 0.0f)
        return VecOf(TriMad(a, ac, d2 / (d2 - d6)));
    const float va = d3 * d6 - d5 * d4;
    // d4 - d3 and d5 - d6 are the point's offsets from c1 and c2 projected on the edge between
    // them, each measured inwards.
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f && (d4 - d3) + (d5 - d6) > 0.0f)
        return VecOf(TriMad(b, TriSub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    const float sum = va + vb + vc;
    // The negated test also takes NaN into this branch.
    if (!(sum > 0.0f))
    {
        // Degenerate: the nearest of the three edges.
        const TriPoint e[3] = {SegmentClosest(p, a, b), SegmentClosest(p, b, c), SegmentClosest(p, c, a)};
        int best = 0;
        float bestD = 3.4028235e38f;
        for (int i = 0; i < 3; ++i)
        {
            const TriPoint d = TriSub(p, e[i]);
            if (TriDot(d, d) < bestD)
            {
                bestD = TriDot(d, d);
                best = i;
            }
        }
        return VecOf(e[best]);
    }
    // With the same triangle and point (1,1,3), va = 128 and vb = vc = 64, so both weights are
    // 0.25 and the result is (1,1,0).
    const float v = vb / sum, w = vc / sum;
    return VecOf(TriMad(TriMad(a, ab, v), ac, w));
}
