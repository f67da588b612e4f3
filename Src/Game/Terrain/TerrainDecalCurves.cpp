// Decal outline geometry. Cubics are taken in the power basis P0 + P1 t + P2 t^2 + P3 t^3; with
// d1 = P2 x P3, d2 = P3 x P1, d3 = P1 x P2 the inflections solve 3 d1 t^2 - 3 d2 t + d3 = 0 and a
// loop's double point solves d1 t^2 - d2 t + (d2^2 - d1 d3) / d1 = 0 (Loop and Blinn's terms).
#include "Src/Game/Terrain/TerrainDecalCurves.h"

#include <cmath>

namespace Game::Terrain
{
namespace
{
float Cross2(DecalPoint2 a, DecalPoint2 b)
{
    return a.x * b.z - a.z * b.x;
}

DecalPoint2 Sub2(DecalPoint2 a, DecalPoint2 b)
{
    return {a.x - b.x, a.z - b.z};
}

DecalPoint2 Lerp2(DecalPoint2 a, DecalPoint2 b, float t)
{
    return {a.x + (b.x - a.x) * t, a.z + (b.z - a.z) * t};
}

// Turn at b going a -> b -> c: positive counter-clockwise.
float Turn(DecalPoint2 a, DecalPoint2 b, DecalPoint2 c)
{
    return Cross2(Sub2(b, a), Sub2(c, b));
}

struct CurveTerms
{
    float d1, d2, d3;
};

// The d terms normalised to unit length, so that the zero threshold does not depend on the size
// of the outline (all zero for a degenerate curve).
CurveTerms TermsOf(const DecalPoint2 b[4])
{
    const DecalPoint2 p1 = {3.0f * (b[1].x - b[0].x), 3.0f * (b[1].z - b[0].z)};
    const DecalPoint2 p2 = {3.0f * (b[2].x - 2.0f * b[1].x + b[0].x), 3.0f * (b[2].z - 2.0f * b[1].z + b[0].z)};
    const DecalPoint2 p3 = {b[3].x - 3.0f * b[2].x + 3.0f * b[1].x - b[0].x,
                            b[3].z - 3.0f * b[2].z + 3.0f * b[1].z - b[0].z};
    CurveTerms d{Cross2(p2, p3), Cross2(p3, p1), Cross2(p1, p2)};
    const float len = std::sqrt(d.d1 * d.d1 + d.d2 * d.d2 + d.d3 * d.d3);
    if (len > 0.0f && std::isfinite(len))
    {
        d.d1 /= len;
        d.d2 /= len;
        d.d3 /= len;
    }
    else
        d = {0.0f, 0.0f, 0.0f};
    return d;
}

// Power-basis polynomial (constant, linear, quadratic, cubic) to its four Bezier values.
void ToControlValues(const float p[4], float out[4])
{
    out[0] = p[0];
    out[1] = p[0] + p[1] / 3.0f;
    out[2] = p[0] + 2.0f * p[1] / 3.0f + p[2] / 3.0f;
    out[3] = p[0] + p[1] + p[2] + p[3];
}

// (s0 - s1 t)(r0 - r1 t) in the power basis.
void MulLinear(float s0, float s1, float r0, float r1, float out[3])
{
    out[0] = s0 * r0;
    out[1] = -(s0 * r1 + s1 * r0);
    out[2] = s1 * r1;
}

void MulByLinear(const float q[3], float s0, float s1, float out[4])
{
    out[0] = q[0] * s0;
    out[1] = q[1] * s0 - q[0] * s1;
    out[2] = q[2] * s0 - q[1] * s1;
    out[3] = -q[2] * s1;
}

// k = L M, l = L^a M^b, m = L^c M^d with L = ls - lt t, M = ms - mt t (cubic products only).
void CoordsFromLines(float ls, float lt, float ms, float mt, bool loop, float sign, DecalCurveCoord out[4])
{
    float k[4] = {0, 0, 0, 0};
    float lm[3];
    MulLinear(ls, lt, ms, mt, lm);
    k[0] = lm[0];
    k[1] = lm[1];
    k[2] = lm[2];
    float l[4];
    float m[4];
    if (loop)
    {
        MulByLinear(lm, ls, lt, l);  // L^2 M
        MulByLinear(lm, ms, mt, m);  // L M^2
    }
    else
    {
        float ll[3];
        float mm[3];
        MulLinear(ls, lt, ls, lt, ll);
        MulLinear(ms, mt, ms, mt, mm);
        MulByLinear(ll, ls, lt, l);  // L^3
        MulByLinear(mm, ms, mt, m);  // M^3
    }
    float kc[4], lc[4], mc[4];
    ToControlValues(k, kc);
    ToControlValues(l, lc);
    ToControlValues(m, mc);
    for (int i = 0; i < 4; ++i)
        out[i] = {kc[i] * sign, lc[i] * sign, mc[i]};
}

bool InsideFan(const DecalPoint2* pts, const uint16_t* fan, uint32_t n, DecalPoint2 p)
{
    // Fans are clockwise: strictly inside means strictly right of every edge.
    for (uint32_t i = 0; i < n; ++i)
        if (Cross2(Sub2(pts[fan[(i + 1) % n]], pts[fan[i]]), Sub2(p, pts[fan[i]])) >= 0.0f)
            return false;
    return true;
}

bool FanIsConvex(const DecalPoint2* pts, const uint16_t* fan, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (Turn(pts[fan[(i + n - 1) % n]], pts[fan[i]], pts[fan[(i + 1) % n]]) > 0.0f)
            return false;
    return true;
}

float DoubledArea(const DecalPoint2* pts, const uint16_t* poly, uint32_t n)
{
    float a = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
        a += Cross2(pts[poly[i]], pts[poly[(i + 1) % n]]);
    return a;
}

// Appends the part of the n corners (in the order given) to the outline.
void RecordPart(TerrainDecalOutline& o, const uint16_t* corners, uint32_t n)
{
    DecalConvexPart part{{INFINITY, INFINITY}, {-INFINITY, -INFINITY}, uint16_t(o.indices.Count()), 0};
    for (uint32_t i = 0; i < n; ++i)
    {
        const DecalPoint2 p = o.polygonPoints[corners[i]];
        part.boxMin = {std::fmin(part.boxMin.x, p.x), std::fmin(part.boxMin.z, p.z)};
        part.boxMax = {std::fmax(part.boxMax.x, p.x), std::fmax(part.boxMax.z, p.z)};
        o.indices.PushBack(corners[i]);
    }
    part.endIndex = uint16_t(o.indices.Count());
    o.convexParts.PushBack(part);
    if (n > o.largestPartIndexCount)
        o.largestPartIndexCount = n;
}

// Cuts convex parts off the clockwise polygon `poly` (indices into the outline's points) until it
// is convex itself. Convex corners turn negatively (a straight corner counts as convex), reflex
// ones positively; a fan grown from a reflex corner over convex ones, convex itself and holding no
// other corner, is a part whose inner corners then leave the polygon.
void CutConvexParts(TerrainDecalOutline& o, fArray<uint16_t>& poly)
{
    const DecalPoint2* pts = o.polygonPoints.Data();
    fArray<uint16_t> fan;
    for (;;)
    {
        const uint32_t n = uint32_t(poly.Count());
        if (n < 3)
            return;
        bool anyPositive = false;
        bool anyNegative = false;
        for (uint32_t i = 0; i < n; ++i)
        {
            const float t = Turn(pts[poly[(i + n - 1) % n]], pts[poly[i]], pts[poly[(i + 1) % n]]);
            (t > 0.0f ? anyPositive : anyNegative) = true;
        }
        if (!(anyPositive && anyNegative))
        {
            if (anyPositive)
            {
                fArray<uint16_t> reversed;
                for (uint32_t i = n; i-- > 0;)
                    reversed.PushBack(poly[i]);
                poly = reversed;
            }
            RecordPart(o, poly.Data(), n);
            return;
        }
        auto fanHoldsNoCorner = [&](uint32_t start, uint32_t len) {
            for (uint32_t i = len; i < n; ++i)
                if (InsideFan(pts, fan.Data(), len, pts[poly[(start + i) % n]]))
                    return false;
            return true;
        };
        bool cut = false;
        for (uint32_t s = 0; s < n && !cut; ++s)
        {
            if (Turn(pts[poly[(s + n - 1) % n]], pts[poly[s]], pts[poly[(s + 1) % n]]) <= 0.0f)
                continue;
            // The fan grows a triangle (s, last, next) at a time: only the turns at its joints
            // change, and a corner inside the grown fan lies inside the old one or the new triangle.
            fan = fArray<uint16_t>();
            for (uint32_t i = 0; i < 3; ++i)
                fan.PushBack(poly[(s + i) % n]);
            if (!FanIsConvex(pts, fan.Data(), 3) || !fanHoldsNoCorner(s, 3))
                continue;
            uint32_t best = 3;
            for (uint32_t len = 4; len < n; ++len)
            {
                const uint16_t first = fan[0], second = fan[1], before = fan[len - 3], last = fan[len - 2];
                const uint16_t next = poly[(s + len - 1) % n];
                if (Turn(pts[before], pts[last], pts[next]) > 0.0f || Turn(pts[last], pts[next], pts[first]) > 0.0f ||
                    Turn(pts[next], pts[first], pts[second]) > 0.0f)
                    break;
                const uint16_t triangle[3] = {first, last, next};
                bool holds = false;
                for (uint32_t i = len; i < n && !holds; ++i)
                    holds = InsideFan(pts, triangle, 3, pts[poly[(s + i) % n]]);
                if (holds)
                    break;
                fan.PushBack(next);
                best = len;
            }
            // A fan of no area is a run of straight corners: they leave without making a part.
            if (-DoubledArea(pts, fan.Data(), best) > kDecalEpsilon)
                RecordPart(o, fan.Data(), best);
            fArray<uint16_t> rest;
            for (uint32_t i = 0; i < n; ++i)
            {
                const uint32_t rel = (i + n - s) % n;
                if (rel == 0 || rel >= best - 1)
                    rest.PushBack(poly[i]);
            }
            poly = rest;
            cut = true;
        }
        if (cut)
            continue;
        // No reflex corner starts a fan (a self-touching polygon): clip one ear at a convex corner.
        for (uint32_t i = 0; i < n && !cut; ++i)
        {
            const uint32_t a = (i + n - 1) % n;
            const uint32_t c = (i + 1) % n;
            if (Turn(pts[poly[a]], pts[poly[i]], pts[poly[c]]) > 0.0f)
                continue;
            fan = fArray<uint16_t>();
            fan.PushBack(poly[a]);
            fan.PushBack(poly[i]);
            fan.PushBack(poly[c]);
            if (!fanHoldsNoCorner(a, 3))
                continue;
            if (-DoubledArea(pts, fan.Data(), 3) > kDecalEpsilon)
                RecordPart(o, fan.Data(), 3);
            poly.Erase(poly.begin() + i, poly.begin() + i + 1);
            cut = true;
        }
        if (!cut)
        {
            // Nothing can be cut from a self-crossing polygon: it stays whole as the last part.
            RecordPart(o, poly.Data(), n);
            return;
        }
    }
}
} // namespace

bool FindLoopSplit(const DecalPoint2 b[4], float& t)
{
    const CurveTerms d = TermsOf(b);
    if (std::fabs(d.d1) < kDecalEpsilon)
        return false;
    const float disc = 4.0f * d.d1 * d.d3 - 3.0f * d.d2 * d.d2;
    if (!(disc > 0.0f))
        return false;
    const float root = std::sqrt(disc);
    const float ts[2] = {(d.d2 - root) / (2.0f * d.d1), (d.d2 + root) / (2.0f * d.d1)};
    for (float v : ts)
        if (v > 0.0f && v < 1.0f)
        {
            t = v;
            return true;
        }
    return false;
}

void SplitCubicAtLoop(const DecalPoint2 b[4], fArray<DecalCubicSegment>& out)
{
    float t = 0.0f;
    if (!FindLoopSplit(b, t))
    {
        out.PushBack({b[0], b[1], b[2]});
        return;
    }
    const DecalPoint2 b01 = Lerp2(b[0], b[1], t);
    const DecalPoint2 b12 = Lerp2(b[1], b[2], t);
    const DecalPoint2 b23 = Lerp2(b[2], b[3], t);
    const DecalPoint2 b012 = Lerp2(b01, b12, t);
    const DecalPoint2 b123 = Lerp2(b12, b23, t);
    const DecalPoint2 b0123 = Lerp2(b012, b123, t);
    out.PushBack({b[0], b01, b012});
    out.PushBack({b0123, b123, b23});
}

void LoopBlinnCoordinates(const DecalPoint2 b[4], DecalCurveCoord out[4])
{
    const CurveTerms d = TermsOf(b);
    const bool z1 = std::fabs(d.d1) < kDecalEpsilon;
    const bool z2 = std::fabs(d.d2) < kDecalEpsilon;
    const bool z3 = std::fabs(d.d3) < kDecalEpsilon;
    if (z1 && z2 && z3)
    {
        for (int i = 0; i < 4; ++i)
            out[i] = {0.0f, 0.0f, 0.0f};
        return;
    }
    if (z1 && z2)
    {
        // Quadratic: k = t, l = t^2, m = t.
        const float sign = d.d3 < 0.0f ? -1.0f : 1.0f;
        const DecalCurveCoord q[4] = {{0.0f, 0.0f, 0.0f}, {1.0f / 3.0f, 0.0f, 1.0f / 3.0f},
                                      {2.0f / 3.0f, 1.0f / 3.0f, 2.0f / 3.0f}, {1.0f, 1.0f, 1.0f}};
        for (int i = 0; i < 4; ++i)
            out[i] = {q[i].k * sign, q[i].l * sign, q[i].m};
        return;
    }
    if (z1)
    {
        // Cusp at infinity: k = L, l = L^3, m = 1 with L = d3 - 3 d2 t.
        const float ls = d.d3;
        const float lt = 3.0f * d.d2;
        const float k[4] = {ls, -lt, 0.0f, 0.0f};
        const float l[4] = {ls * ls * ls, -3.0f * ls * ls * lt, 3.0f * ls * lt * lt, -lt * lt * lt};
        const float m[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        float kc[4], lc[4], mc[4];
        ToControlValues(k, kc);
        ToControlValues(l, lc);
        ToControlValues(m, mc);
        for (int i = 0; i < 4; ++i)
            out[i] = {kc[i], lc[i], mc[i]};
        return;
    }
    const float disc = 3.0f * d.d2 * d.d2 - 4.0f * d.d1 * d.d3;
    if (disc >= 0.0f)
    {
        // Serpentine (a cusp when disc is 0): the two inflection lines.
        const float root = std::sqrt(disc) * 0.57735026f;
        CoordsFromLines(d.d2 - root, 2.0f * d.d1, d.d2 + root, 2.0f * d.d1, false, d.d1 < 0.0f ? -1.0f : 1.0f, out);
        return;
    }
    const float root = std::sqrt(-disc);
    CoordsFromLines(d.d2 - root, 2.0f * d.d1, d.d2 + root, 2.0f * d.d1, true, d.d1 < 0.0f ? -1.0f : 1.0f, out);
}

DecalControlHull ControlPointHull(const DecalPoint2 b[4])
{
    DecalControlHull h{};
    float areaSum = 0.0f;
    for (int i = 1; i < 3; ++i)
        areaSum += std::fabs(Turn(b[0], b[i], b[i + 1])) + std::fabs(Turn(b[0], b[i], b[3]));
    if (areaSum <= kDecalEpsilon)
    {
        h.points[0] = b[0];
        h.points[1] = b[3];
        h.count = 2;
        h.startAt = 0;
        h.endAt = 1;
        return h;
    }
    // Gift wrapping over four points, counter-clockwise from the lowest-x (then lowest-z) point;
    // a point on a hull edge between two others is not a hull point.
    int first = 0;
    for (int i = 1; i < 4; ++i)
        if (b[i].x < b[first].x || (b[i].x == b[first].x && b[i].z < b[first].z))
            first = i;
    int order[4];
    uint32_t count = 0;
    int cur = first;
    do
    {
        order[count++] = cur;
        int next = cur == 0 ? 1 : 0;
        for (int i = 0; i < 4; ++i)
        {
            if (i == cur || i == next)
                continue;
            const float c = Cross2(Sub2(b[next], b[cur]), Sub2(b[i], b[cur]));
            const DecalPoint2 dn = Sub2(b[next], b[cur]);
            const DecalPoint2 di = Sub2(b[i], b[cur]);
            // i lies right of cur->next, or on the line and further away: it wraps tighter.
            if (c < 0.0f || (c == 0.0f && di.x * di.x + di.z * di.z > dn.x * dn.x + dn.z * dn.z))
                next = i;
        }
        cur = next;
    } while (cur != first && count < 4);
    h.count = count;
    h.startAt = -1;
    h.endAt = -1;
    for (uint32_t i = 0; i < count; ++i)
    {
        h.points[i] = b[order[i]];
        if (order[i] == 0)
            h.startAt = int32_t(i);
        if (order[i] == 3)
            h.endAt = int32_t(i);
    }
    return h;
}

DecalControlTriangle LargestControlTriangle(const DecalPoint2 b[4], const DecalCurveCoord coords[4])
{
    static constexpr int kTriangles[4][3] = {{3, 0, 1}, {0, 1, 2}, {1, 2, 3}, {2, 3, 0}};
    int best = 0;
    float bestArea = -1.0f;
    for (int t = 0; t < 4; ++t)
    {
        const float a = std::fabs(Turn(b[kTriangles[t][0]], b[kTriangles[t][1]], b[kTriangles[t][2]]));
        if (a > bestArea)
        {
            bestArea = a;
            best = t;
        }
    }
    DecalControlTriangle out;
    for (int i = 0; i < 3; ++i)
    {
        out.points[i] = b[kTriangles[best][i]];
        out.coords[i] = coords[kTriangles[best][i]];
    }
    return out;
}

void Barycentric(const DecalPoint3 tri[3], const DecalPoint3& n, const DecalPoint3& p, float weights[3])
{
    auto sub = [](const DecalPoint3& a, const DecalPoint3& b) { return DecalPoint3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto triple = [&](const DecalPoint3& u, const DecalPoint3& v) {
        return n.x * (u.y * v.z - u.z * v.y) + n.y * (u.z * v.x - u.x * v.z) + n.z * (u.x * v.y - u.y * v.x);
    };
    const DecalPoint3 a = sub(tri[0], p);
    const DecalPoint3 b = sub(tri[1], p);
    const DecalPoint3 c = sub(tri[2], p);
    const float w[3] = {triple(b, c), triple(c, a), triple(a, b)};
    const float sum = w[0] + w[1] + w[2];
    if (!(std::fabs(sum) > kDecalEpsilon))
    {
        weights[0] = weights[1] = weights[2] = 0.0f;
        return;
    }
    for (int i = 0; i < 3; ++i)
        weights[i] = w[i] / sum;
}

uint32_t ClipPolygonToPlanes(const DecalPoint3 tri[3], const DecalPlane* planes, uint32_t planeCount,
                             DecalPoint3* scratch, DecalPoint3* out)
{
    uint32_t n = 3;
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = tri[i];
    for (uint32_t p = 0; p < planeCount; ++p)
    {
        const DecalPlane& pl = planes[p];
        auto dist = [&](uint32_t i) { return pl.nx * out[i].x + pl.ny * out[i].y + pl.nz * out[i].z - pl.w; };
        auto inside = [&](uint32_t i) { return dist(i) < 0.0f; };
        uint32_t insideCount = 0;
        for (uint32_t i = 0; i < n; ++i)
            insideCount += inside(i);
        if (insideCount == n)
            continue;
        if (insideCount == 0)
            return 0;
        // From the inside vertex a to the outside vertex b.
        auto crossing = [&](uint32_t a, uint32_t b) {
            const float da = std::fabs(dist(a));
            const float db = std::fabs(dist(b));
            const float r = 1.0f / (da + db);
            float wa = db * r;
            float wb = da * r;
            if (!std::isfinite(r))
                wa = wb = 0.5f;
            return DecalPoint3{out[a].x * wa + out[b].x * wb, out[a].y * wa + out[b].y * wb,
                               out[a].z * wa + out[b].z * wb};
        };
        // The run of inside vertices starts after an outside one (the polygon is convex: one run).
        uint32_t first = 0;
        while (!(inside(first) && !inside((first + n - 1) % n)))
            ++first;
        uint32_t m = 0;
        scratch[m++] = crossing(first, (first + n - 1) % n);
        uint32_t last = first;
        for (uint32_t k = 0; k < n && inside((first + k) % n); ++k)
        {
            last = (first + k) % n;
            scratch[m++] = out[last];
        }
        scratch[m++] = crossing(last, (last + 1) % n);
        n = m;
        for (uint32_t i = 0; i < n; ++i)
            out[i] = scratch[i];
    }
    return n >= 3 ? n : 0;
}

bool BuildDecalOutline(const DecalCubicSegment* entries, uint32_t count, TerrainDecalOutline& o)
{
    for (uint32_t k = 0; k < count; ++k)
    {
        const DecalPoint2 b[4] = {entries[k].start, entries[k].control1, entries[k].control2,
                                  entries[(k + 1) % count].start};
        SplitCubicAtLoop(b, o.segments);
    }
    const uint64_t segCount = o.segments.Count();
    for (uint64_t s = 0; s < segCount; ++s)
    {
        const DecalCubicSegment& seg = o.segments[s];
        const DecalPoint2 b[4] = {seg.start, seg.control1, seg.control2, o.segments[(s + 1) % segCount].start};
        const DecalControlHull h = ControlPointHull(b);
        if (h.startAt < 0 || h.endAt < 0)
            o.polygonPoints.PushBack(b[0]);
        else if (h.startAt != h.endAt)
            for (int32_t p = h.startAt; p != h.endAt; p = (p + int32_t(h.count) - 1) % int32_t(h.count))
                o.polygonPoints.PushBack(h.points[p]);
        if (o.polygonPoints.Count() > 65535)
            return false;
    }
    fArray<uint16_t> poly;
    for (uint64_t i = 0; i < o.polygonPoints.Count(); ++i)
        poly.PushBack(uint16_t(i));
    // Parts are cut from the clockwise polygon: reverse a counter-clockwise one first.
    if (DoubledArea(o.polygonPoints.Data(), poly.Data(), uint32_t(poly.Count())) > 0.0f)
    {
        fArray<uint16_t> reversed;
        for (uint64_t i = poly.Count(); i-- > 0;)
            reversed.PushBack(poly[i]);
        poly = reversed;
    }
    CutConvexParts(o, poly);
    return true;
}

bool AppendDecalGeometry(DecalOutputMesh& mesh, const DecalPoint3* positions, const uint32_t* normals,
                         const DecalCurveCoord* coords, uint32_t count, const uint16_t* indices, uint32_t indexCount)
{
    const uint64_t base = mesh.vertices.Count();
    if (base + count > 65536)
        return false;
    for (uint32_t i = 0; i < indexCount; ++i)
        if (indices[i] >= count)
            return false;
    for (uint32_t i = 0; i < count; ++i)
        mesh.vertices.PushBack(DecalMeshVertex{{positions[i].x, positions[i].y, positions[i].z}, normals[i], coords[i]});
    for (uint32_t i = 0; i < indexCount; ++i)
        mesh.indices.PushBack(uint16_t(base + indices[i]));
    return true;
}
} // namespace Game::Terrain
