// Contact generation: separating-axis tests keep every tested axis with both intervals; the
// contact axis is the one of least overlap (earlier wins ties). Points come from each shape's
// feature in the contact direction, clipped against each other; nothing allocates.
#include "kestro/src/core/kestromath/fContact.h"

#include <algorithm>
#include <cmath>

using namespace fLane;

namespace
{
// Intervals are closed, so shapes that just touch on an axis count as overlapping here; callers
// that fill a contact reject tiny depths later.
inline bool AxisProjectionsOverlap(float aMin, float aMax, float bMin, float bMax) { return aMin <= bMax && bMin <= aMax; }

// One tested axis with the first shape's interval a0..a1 and the second shape's b0..b1. The tag
// means whatever the collision routine that added it decides, and is read back only there.
struct AxisRecord
{
    fVector3 axis;
    float a0, a1, b0, b1;
    int tag;
};

// Add does not check the bound, so a new test must keep its axis count within 16. The largest user
// is the box pair with 6 face axes and 9 edge crosses, 15 in all.
struct AxisList
{
    AxisRecord records[16];
    int count = 0;
    void Add(const fVector3& axis, float a0, float a1, float b0, float b1, int tag)
    {
        records[count++] = {axis, a0, a1, b0, b1, tag};
    }
    // Least-overlap record; writes normal and depth, returns the record's index.
    int ContactAxis(fVector3& normal, float& depth) const
    {
        int best = -1;
        float bestOverlap = 0.0f;
        fVector3 bestNormal(Zero());
        for (int i = 0; i < count; ++i)
        {
            const AxisRecord& r = records[i];
            // These are the distances the second shape must move along -axis or +axis to get
            // clear. With a = 0..4 and b = 3..9 they are 9 and 1, so the overlap is 1 and the axis
            // keeps its sign: the normal points from the first shape to the second.
            const float towardsMinus = r.b1 - r.a0, towardsPlus = r.a1 - r.b0;
            const bool minus = towardsMinus < towardsPlus;
            const float overlap = minus ? towardsMinus : towardsPlus;
            // The strict comparison lets the earlier axis win a tie, so the order of the Add calls
            // is a priority order.
            if (best < 0 || overlap < bestOverlap)
            {
                best = i;
                bestOverlap = overlap;
                bestNormal = minus ? fVector3(Zero() - r.axis.m) : r.axis;
            }
        }
        normal = bestNormal;
        depth = bestOverlap;
        return best;
    }
};

// Reads points[0] before the loop, so count must be at least 1.
void Project(const fVector3& axis, const fVector3* points, int count, float& lo, float& hi)
{
    lo = hi = Dot3(axis, points[0]);
    for (int i = 1; i < count; ++i)
    {
        const float p = Dot3(axis, points[i]);
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
}

// Has no guard against zero length; callers first check that the squared length exceeds 1e-12.
inline fVector3 Normalised(__m128 v) { return fVector3(v * Splat(1.0f / std::sqrt(Dot3(v, v)))); }

// Capsule feature along direction n with each point moved by offset x n.
int CapsuleFeature(const fVector3& a, const fVector3& b, const fVector3& n, float offset, fVector3* points)
{
    const __m128 d = b.m - a.m;
    const float dd = Dot3(d, d), nd = Dot3(n, d);
    const __m128 move = Splat(offset) * n.m;
    // The side counts as the feature when the segment is within about 10.5 degrees of
    // perpendicular to n, as the squared cosine is at most 1/30. Two points let a lying capsule
    // rest on a line instead of one end. A segment of almost no length is treated as a point.
    if (dd > 1e-12f && nd * nd <= dd / 30.0f)
    {
        points[0] = fVector3(a.m + move);
        points[1] = fVector3(b.m + move);
        return 1;
    }
    // Otherwise the end farther along n is the feature.
    points[0] = fVector3((nd > 0.0f ? b.m : a.m) + move);
    return 0;
}

// Feature of a box in world points.
int BoxFeaturePoints(const fOBB& box, const fVector3& direction, const fVector3 corners[8], fVector3* points)
{
    uint8_t indices[4];
    const int code = fOBB::ContactFeature(box, direction, indices);
    // Feature codes used throughout: 0 is one point, 1 is an edge with two points, and 3 or 4 is a
    // polygon with that many points. The code is thus the last index for points and edges, but the
    // count for polygons.
    const int count = code == 4 ? 4 : code + 1;
    for (int i = 0; i < count; ++i)
        points[i] = corners[indices[i]];
    return code;
}

// Same code scheme as the box version, with 3 for the whole face; points needs room for three.
int TriangleFeaturePoints(const fTriangle& triangle, const fVector3& direction, fVector3* points)
{
    uint8_t indices[3];
    const int code = fTriangle::ContactFeature(triangle, direction, indices);
    const int count = code == 3 ? 3 : code + 1;
    for (int i = 0; i < count; ++i)
        points[i] = triangle.c[indices[i]];
    return code;
}

// Relies on polygon codes being their point counts, so fContactPoints can pass the code on as the
// count.
inline bool IsPolygon(int code) { return code >= 3; }
} // namespace

// Expects a unit direction, since the components along the box axes are compared with fixed
// cosines. It tries face, then edge, then corner, so the widest feature that fits wins.
int fOBB::ContactFeature(const fOBB& box, const fVector3& d, uint8_t (&indices)[4])
{
    const float c[3] = {Dot3(box.axes.R, d), Dot3(box.axes.U, d), Dot3(box.axes.F, d)};
    for (int i = 0; i < 3; ++i)
        if (std::fabs(c[i]) >= 0.999f)
        {
            // Rows 0 to 2 of kFaces serve the negative sides of R, U and F, rows 3 to 5 the
            // positive ones. The limit 0.999 accepts about 2.6 degrees of tilt.
            const uint8_t* face = kFaces[c[i] > 0.0f ? i + 3 : i];
            std::copy(face, face + 4, indices);
            return 4;
        }
    // The signs tell which side of the box the direction leans to; a component of exactly 0 counts
    // as negative.
    const int pr = c[0] > 0.0f, pu = c[1] > 0.0f, pf = c[2] > 0.0f;
    int edge = -1;
    // Almost no component along an axis means an edge parallel to that axis faces the direction.
    // The other two signs choose among the four parallel edges, in groups starting at rows 0, 4
    // and 8 of kEdges.
    if (std::fabs(c[0]) <= 0.001f)
        edge = 2 * pu + pf;
    else if (std::fabs(c[1]) <= 0.001f)
        edge = 4 + 2 * pf + pr;
    else if (std::fabs(c[2]) <= 0.001f)
        edge = 8 + 2 * pr + pu;
    if (edge >= 0)
    {
        indices[0] = kEdges[edge][0];
        indices[1] = kEdges[edge][1];
        return 1;
    }
    // Corner numbers are sign bits, R worth 4, U worth 2 and F worth 1: a direction with R and F
    // positive and U negative picks corner 5.
    indices[0] = uint8_t(4 * pr + 2 * pu + pf);
    return 0;
}

// Expects a unit direction, and tries face, edge and corner in that order.
int fTriangle::ContactFeature(const fTriangle& triangle, const fVector3& d, uint8_t (&indices)[3])
{
    const float nd = Dot3(triangle.plane, d);
    if (nd <= -0.999f || nd >= 0.999f)
    {
        indices[0] = 0;
        // Corners 1 and 2 swap with the side the direction points to, so the polygon has the same
        // winding relative to d either way. The clipping code depends on this to tell inside from
        // outside.
        indices[1] = nd < 0.0f ? 1 : 2;
        indices[2] = nd < 0.0f ? 2 : 1;
        return 3;
    }
    for (int i = 0; i < 3; ++i)
    {
        const __m128 e = triangle.c[(i + 1) % 3].m - triangle.c[i].m;
        const float de = Dot3(d, e);
        // An edge qualifies when d is within about 1.8 degrees of perpendicular to it and leans
        // outward across it; Cross3(e, plane) points out of the triangle. Without the second test
        // the edge on the far side could be chosen.
        if (de * de <= 0.001f * Dot3(e, e) && Dot3(Cross3(e, triangle.plane), d) > 0.0f)
        {
            indices[0] = uint8_t(i);
            indices[1] = uint8_t((i + 1) % 3);
            return 1;
        }
    }
    const float p0 = Dot3(d, triangle.c[0]), p1 = Dot3(d, triangle.c[1]), p2 = Dot3(d, triangle.c[2]);
    // On a tie for farthest the later corner wins, because both comparisons are strict.
    indices[0] = (p0 > p1 && p0 > p2) ? 0 : (p1 > p2 ? 1 : 2);
    return 0;
}

// Edge i runs from corner i to corner i + 1, so the edge opposite corner 2 is 0, opposite corner 0
// is 1, and opposite corner 1 is 2.
int fTriangle::EdgeOppositeLowestCorner(const fVector3 corners[3], const fVector3& direction)
{
    const float p0 = Dot3(corners[0], direction), p1 = Dot3(corners[1], direction), p2 = Dot3(corners[2], direction);
    if (p2 < std::min(p0, p1))
        return 0;
    return p0 < p1 ? 1 : 2;
}

// Reads contact.normal, so the contact must be filled first. points needs room for two entries,
// and the result is the index of the last one written.
int fCapsule::ContactFeature(const fCapsule& capsule, const fVector1& radius, const fContact& contact, fVector3* points)
{
    return CapsuleFeature(capsule.start, capsule.end, contact.normal, radius.X(), points);
}

// Cuts the segment by the planes that stand on the polygon's edges along n. Returns the last index
// in out: 1 for a clipped piece, 0 for a single fallback point. The winding must make Cross3(n,
// edge) point outward, which is why callers pass n or its negative.
int fClipSegmentToPolygon(const fVector3& n, float depth, const fVector3& s0, const fVector3& s1, const fVector3* polygon, int count,
                          fVector3* out)
{
    float tmin = 0.0f, tmax = 1.0f;
    for (int i = 0; i < count; ++i)
    {
        const fVector3& p = polygon[i];
        const __m128 w = Cross3(n, polygon[(i + 1) % count].m - p.m);
        const float h = Dot3(w, p), u = Dot3(w, s0), v = Dot3(w, s1);
        // Parameter where the segment crosses this edge's plane: h = 4, u = 6, v = 2 gives 0.5, so
        // the first half is cut off. If u equals v the quotient is not finite, but it is used only
        // when both ends are outside; it is then minus infinity, which drives tmax below tmin and
        // reports a miss.
        const float t = (h - u) / (v - u);
        // s0 outside means the segment enters here, so the start moves up; s1 outside, tested
        // below, means it leaves here, so the end moves down.
        if (u > h)
            tmin = std::max(tmin, t);
        if (v > h)
            tmax = std::min(tmax, t);
    }
    const __m128 d = s1.m - s0.m;
    if (tmin < tmax)
    {
        out[0] = fVector3(s0.m + Splat(tmin) * d);
        out[1] = fVector3(s0.m + Splat(tmax) * d);
        return 1;
    }
    // The segment misses the polygon's prism: take the polygon-edge point nearest the segment.
    float best = INFINITY;
    fVector3 bestPoint = polygon[0];
    for (int i = 0; i < count; ++i)
    {
        fVector3 onEdge, onSegment;
        fSegmentClosestPoints(polygon[i], polygon[(i + 1) % count], s0, s1, onEdge, onSegment);
        const __m128 gap = onEdge.m - onSegment.m;
        const float dist = Dot3(gap, gap);
        if (dist < best)
        {
            best = dist;
            bestPoint = onEdge;
        }
    }
    // Shifts the polygon point by depth against n, to the level of the segment. For a polygon on
    // the first shape, fContactPoints adds the same shift back; for one on the second shape, n
    // arrives negated and the shift lands the point on the first shape.
    out[0] = fVector3(bestPoint.m - Splat(depth) * n.m);
    return 0;
}

// Clips the first polygon by each edge of the second in turn, keeping the points in the first
// one's plane. Returns the index of the last entry, which repeats the first point: a four-sided
// result gives 4. Returns -1 when nothing is left.
int fClipPolygonToPolygon(const fVector3& n, const fVector3* first, int firstCount, const fVector3* second, int secondCount,
                          fVector3* out)
{
    if (firstCount <= 0 || secondCount <= 0)
        return -1;
    // Clipping a convex polygon by a half-plane adds at most one point, so the lists never hold
    // more than firstCount + secondCount points plus the repeated first one: the size of out. The
    // work lists, on the stack and sized from the counts, have room for twice that, and every write
    // is checked, so rounding on a near-degenerate input cannot run past either.
    const int capacity = 2 * (firstCount + secondCount) + 2;
    const int outCapacity = firstCount + secondCount + 1;
    // The builtin takes its alignment in bits, hence the factor 8. The memory lasts until this
    // function returns, so neither buffer may be handed out.
    auto* bufferA = static_cast<fVector3*>(__builtin_alloca_with_align(sizeof(fVector3) * capacity, 8 * alignof(fVector3)));
    auto* bufferB = static_cast<fVector3*>(__builtin_alloca_with_align(sizeof(fVector3) * capacity, 8 * alignof(fVector3)));
    fVector3* current = bufferA;
    int length = 0;
    for (int i = 0; i < firstCount; ++i)
        current[length++] = first[i];
    // The list is kept closed, so the loop below meets the last side like any other without
    // wrapping its index.
    current[length++] = first[0];

    for (int j = 0; j < secondCount; ++j)
    {
        const bool last = j == secondCount - 1;
        // The two buffers alternate so that a pass never writes over the list it reads. The last
        // pass writes straight to out and is held to the smaller room there.
        fVector3* next = last ? out : (current == bufferA ? bufferB : bufferA);
        const int room = last ? outCapacity : capacity;
        int written = 0;
        bool overflow = false;
        auto put = [&](const fVector3& p) {
            if (written < room)
                next[written++] = p;
            else
                overflow = true;
        };
        const fVector3& b = second[j];
        const __m128 w = Cross3(n, second[(j + 1) % secondCount].m - b.m);
        const float h = Dot3(w, b);
        // w points out of the second polygon, so values up to h are inside and points on the
        // boundary are kept.
        bool prevInside = Dot3(w, current[0]) <= h;
        if (prevInside)
            put(current[0]);
        bool inside = prevInside;
        for (int k = 1; k < length; ++k)
        {
            inside = Dot3(w, current[k]) <= h;
            if (inside != prevInside)
            {
                const __m128 step = current[k].m - current[k - 1].m;
                const float denom = Dot3(w, step);
                // A side almost parallel to the cutting edge has no reliable crossing point. Its
                // end is then given the side of its start, so no point is divided out of a tiny
                // number.
                if (std::fabs(denom) > 1e-6f)
                    put(fVector3(current[k - 1].m + Splat((h - Dot3(w, current[k - 1])) / denom) * step));
                else
                    inside = prevInside;
            }
            if (inside)
                put(current[k]);
            prevInside = inside;
        }
        if (written == 0)
            return -1;
        // If the first point was inside, its repeat at the end of the list has already closed the
        // result. If it was cut off, the new first point has to be repeated here.
        if (!inside)
            put(next[0]);
        // Only a non-convex polygon needs more room than that; it has no contact polygon here.
        if (overflow)
            return -1;
        current = next;
        length = written;
    }
    return length - 1;
}

// Turns the two features into contact points on the first shape's side, with n pointing from the
// first shape to the second. Returns the last index in out, or -1 if clipping leaves nothing.
// Single points are handled first, so below them both features are edges or polygons.
int fContactPoints(const fVector3& n, float depth, const fVector3* a, int codeA, const fVector3* b, int codeB, fVector3* out)
{
    if (codeA == 0)
    {
        out[0] = a[0];
        return 0;
    }
    if (codeB == 0)
    {
        // The second shape's point lies depth short of the first shape's surface along n, so it is
        // moved there.
        out[0] = fVector3(b[0].m + Splat(depth) * n.m);
        return 0;
    }
    const fVector3 minusN(Zero() - n.m);
    if (IsPolygon(codeA) && codeB == 1)
    {
        const int last = fClipSegmentToPolygon(n, depth, b[0], b[1], a, codeA, out);
        // The clipped points lie on the second shape's edge and are moved to the first shape's
        // surface like the single point above.
        for (int i = 0; i <= last; ++i)
            out[i] = fVector3(out[i].m + Splat(depth) * n.m);
        return last;
    }
    // The clipping polygon now belongs to the second shape, whose feature was taken along -n, so
    // the negated normal keeps Cross3 pointing outward.
    if (IsPolygon(codeA) && IsPolygon(codeB))
        return fClipPolygonToPolygon(minusN, a, codeA, b, codeB, out);
    if (codeA == 1 && IsPolygon(codeB))
        return fClipSegmentToPolygon(minusN, depth, a[0], a[1], b, codeB, out);

    const __m128 d = a[1].m - a[0].m, o = b[1].m - b[0].m;
    const float dd = Dot3(d, d), dot = Dot3(d, o);
    // Edges within about 0.08 degrees of parallel touch along a stretch, so two points are wanted.
    // The lengths are multiplied in because d and o are not unit vectors.
    if (0.999999f * std::sqrt(dd) * std::sqrt(Dot3(o, o)) < std::fabs(dot))
    {
        const float pa0 = Dot3(a[0], d), pa1 = Dot3(a[1], d), pb0 = Dot3(b[0], d), pb1 = Dot3(b[1], d);
        const float aMin = std::min(pa0, pa1), aMax = std::max(pa0, pa1), bMin = std::min(pb0, pb1), bMax = std::max(pb0, pb1);
        if (bMin <= aMax && aMin <= bMax)
        {
            const float lo = std::max(aMin, bMin), hi = std::min(aMax, bMax);
            // Projections onto d are scaled by its length, so dividing by dd gives a parameter
            // along a. With a from 0 to 4 and b from 3 to 6 on one line, lo is 12, hi is 16 and dd
            // is 16: parameters 0.75 and 1.
            out[0] = fVector3(a[0].m + Splat((lo - pa0) / dd) * d);
            out[1] = fVector3(a[0].m + Splat((hi - pa0) / dd) * d);
            return 1;
        }
    }
    fVector3 onB;
    // Crossing edges, and parallel ones whose spans do not meet, give the single point of a
    // nearest to b.
    fSegmentClosestPoints(a[0], a[1], b[0], b[1], out[0], onB);
    return 0;
}

// Finds whether the face, an edge or a corner is nearest to the centre and takes the normal from
// the centre towards it. The unnamed flag is ignored, so both sides of the triangle collide.
bool fSphere::CollideTriangle(const fSphere& sphere, const fTriangle& tri, fContact* contact, bool, fTriangleFeature* feature)
{
    const fVector3& C = sphere.centre;
    const float r = sphere.radius;
    const fVector3 n(tri.plane.m);
    const float s = Dot3(n, C) + tri.Offset();
    if (std::fabs(s) > r)
        return false;
    fVector3 v[3];
    // Corners are taken relative to the centre, so the centre is the origin in the tests below.
    for (int i = 0; i < 3; ++i)
        v[i] = fVector3(tri.c[i].m - C.m);
    float t[3] = {0, 0, 0};
    bool overFace = true;
    fVector3 normal;
    float depth = 0.0f;
    fTriangleFeature found{0, 0, 0};
    bool decided = false;
    for (int i = 0; i < 3 && !decided; ++i)
    {
        const __m128 e = v[(i + 1) % 3].m - v[i].m;
        // Where the centre projects onto edge i, not clamped: 0 is its first corner and 1 its
        // second. The corner case below reads these values again.
        t[i] = -Dot3(v[i], e) / Dot3(e, e);
        if (Dot3(Cross3(n, e), v[i]) > 0.0f)
        {
            overFace = false;
            // The centre is outside this edge and projects onto it, so the nearest point lies on
            // the edge. The small margin keeps a projection right at a corner from falling between
            // the edge and corner cases.
            if (t[i] > -1e-6f && t[i] < 1.0f + 1e-6f)
            {
                const __m128 q = v[i].m + Splat(t[i]) * e;
                const float qq = Dot3(q, q);
                if (qq >= r * r)
                    return false;
                if (!contact)
                    return true;
                if (qq > 1e-12f)
                {
                    const float len = std::sqrt(qq);
                    normal = fVector3(q / Splat(len));
                    depth = r - len;
                }
                else
                {
                    // With the centre on the edge there is no direction to normalise, so the plane
                    // normal and the full radius are used.
                    normal = n;
                    depth = r;
                }
                found = {1, uint8_t(i), 0};
                decided = true;
            }
        }
    }
    if (!decided && overFace)
    {
        depth = r - std::fabs(s);
        // Points from the centre to the plane. With r = 2 and s = 0.5 the depth is 1.5 and the
        // normal is -n.
        normal = s <= 0.0f ? n : fVector3(Zero() - n.m);
        found = {0, 0, 0};
    }
    else if (!decided)
    {
        int k = 2;
        // Corner k is nearest when the centre projects before the start of edge k and past the end
        // of the edge before it. Corner 2 is what remains.
        if (t[0] < 1e-6f && t[2] > 1.0f - 1e-6f)
            k = 0;
        else if (t[1] < 1e-6f && t[0] > 1.0f - 1e-6f)
            k = 1;
        const float vv = Dot3(v[k], v[k]);
        if (vv >= r * r)
            return false;
        if (vv > 1e-12f)
        {
            const float len = std::sqrt(vv);
            normal = fVector3(v[k].m / Splat(len));
            depth = r - len;
        }
        else
        {
            const __m128 centroid = (tri.c[0].m + tri.c[1].m + tri.c[2].m) * Splat(1.0f / 3.0f);
            // The centre sits on the corner, so the direction towards the middle of the triangle
            // stands in for the missing normal.
            normal = fSafeNormalise(fVector3(centroid - C.m));
            depth = r;
        }
        // A corner is reported as the two edges that meet there: corner 0 gives edges 2 and 0.
        found = {2, uint8_t((k + 2) % 3), uint8_t(k)};
    }
    if (contact)
    {
        contact->normal = normal;
        contact->depth = depth;
        if (contact->points)
        {
            contact->points[0] = fVector3(C.m + Splat(r) * normal.m);
            contact->lastPoint = 0;
        }
    }
    if (feature)
        *feature = found;
    return true;
}

bool fCapsule::CollideCapsule(const fCapsule& a, const fCapsule& b, fContact* contact)
{
    fVector3 p, q;
    fSegmentClosestPoints(a.start, a.end, b.start, b.end, p, q);
    const __m128 c = q.m - p.m;
    const float cc = Dot3(c, c), rho = a.radius + b.radius;
    // Compares squares to avoid a root on a miss. Capsules that exactly touch pass this test.
    if (rho * rho < cc)
        return false;
    if (!contact)
        return true;
    const __m128 dA = a.end.m - a.start.m, dB = b.end.m - b.start.m;
    fVector3 n;
    float depth;
    if (cc > 1e-12f)
    {
        const float len = std::sqrt(cc);
        depth = rho - len;
        n = fVector3(c / Splat(len));
    }
    else
    {
        depth = rho;
        const __m128 across = Cross3(dA, dB);
        // The core segments meet, so the normal is perpendicular to both. If they are also
        // parallel, a perpendicular to the longer one is used, because the other may have no
        // length and so no direction.
        if (Dot3(across, across) > 1e-12f)
            n = Normalised(across);
        else
            n = fCapsulePerpendicular(fVector3(Dot3(dA, dA) > Dot3(dB, dB) ? dA : dB));
    }
    contact->normal = n;
    contact->depth = depth;
    if (!contact->points)
        return true;
    // Only a request for points rejects a grazing hit; normal and depth are already written by
    // then.
    if (depth <= 1e-6f)
        return false;
    fVector3 featureA[2], featureB[2];
    const int codeA = CapsuleFeature(a.start, a.end, n, a.radius, featureA);
    const int codeB = CapsuleFeature(b.start, b.end, fVector3(Zero() - n.m), b.radius, featureB);
    contact->lastPoint = fContactPoints(n, depth, featureA, codeA, featureB, codeB, contact->points);
    return contact->lastPoint >= 0;
}

bool fCapsule::CollideTriangle(const fCapsule& capsule, const fTriangle& tri, fContact* contact, uint8_t backFaceCull,
                               fTriangleFeature* feature)
{
    const fVector3 n(tri.plane.m);
    const float d = tri.Offset();
    const __m128 seg = capsule.end.m - capsule.start.m;
    // Culling judges by the middle of the segment, so a capsule that crosses the plane is dropped
    // only if its midpoint is behind it.
    if (backFaceCull && Dot3(n, (capsule.start.m + capsule.end.m) * Splat(0.5f)) + d < 0.0f)
        return false;
    // A capsule of no length has no segment direction for the axes below, so it is tested as a
    // sphere.
    if (Dot3(seg, seg) <= 1e-12f)
        return fSphere::CollideTriangle({capsule.start, capsule.radius}, tri, contact, backFaceCull != 0, feature);

    const float r = capsule.radius;
    AxisList axes;
    {
        const float pa = Dot3(n, capsule.start), pb = Dot3(n, capsule.end);
        const float lo = std::min(pa, pb) - r, hi = std::max(pa, pb) + r;
        if (!(lo <= -d && -d <= hi))
            return false;
        // The triangle is flat along its own normal, so its interval is the single value -d. This
        // axis goes first and wins ties, favouring a face contact; the negative tag marks it as
        // the face.
        axes.Add(n, lo, hi, -d, -d, -1);
    }
    int edgeAxes = 0;
    for (int i = 0; i < 3; ++i)
    {
        const fVector3& e0 = tri.c[i];
        const fVector3& e1 = tri.c[(i + 1) % 3];
        fVector3 onSeg, onEdge;
        fSegmentClosestPoints(capsule.start, capsule.end, e0, e1, onSeg, onEdge);
        // The axis joins the nearest points of segment and edge. If they meet it has no length and
        // the cross product replaces it; if the two are parallel as well, the edge adds no axis.
        __m128 axis = onEdge.m - onSeg.m;
        if (Dot3(axis, axis) <= 1e-12f)
        {
            axis = Cross3(seg, e1.m - e0.m);
            if (Dot3(axis, axis) <= 1e-12f)
                continue;
        }
        const fVector3 unit = Normalised(axis);
        const float pa = Dot3(unit, capsule.start), pb = Dot3(unit, capsule.end);
        float tLo, tHi;
        Project(unit, tri.c, 3, tLo, tHi);
        const float lo = std::min(pa, pb) - r, hi = std::max(pa, pb) + r;
        if (!AxisProjectionsOverlap(lo, hi, tLo, tHi))
            return false;
        axes.Add(unit, lo, hi, tLo, tHi, edgeAxes++);
    }
    if (!contact && !feature)
        return true;
    fVector3 normal;
    float depth;
    const int winner = axes.ContactAxis(normal, depth);
    if (contact)
    {
        contact->normal = normal;
        contact->depth = depth;
        // Touching without real depth is no hit once a contact is asked for, although normal and
        // depth have been written.
        if (depth <= 1e-6f)
            return false;
        if (contact->points)
        {
            fVector3 featureA[2], featureB[3];
            const int codeA = CapsuleFeature(capsule.start, capsule.end, normal, r, featureA);
            const int codeB = TriangleFeaturePoints(tri, fVector3(Zero() - normal.m), featureB);
            contact->lastPoint = fContactPoints(normal, depth, featureA, codeA, featureB, codeB, contact->points);
            if (contact->lastPoint < 0)
                return false;
        }
    }
    if (feature)
    {
        const int tag = axes.records[winner].tag;
        *feature = tag < 0 ? fTriangleFeature{0, 0, 0} : fTriangleFeature{1, uint8_t(tag), 0};
    }
    return true;
}

bool fOBB::IntersectsOBB(const fOBB& a, const fOBB& b, fContact* contact)
{
    const __m128 between = b.centre.m - a.centre.m;
    // Cheap first test with the spheres around both boxes; it skips building the corners when they
    // are too far apart.
    if (std::sqrt(Dot3(a.halfExtents, a.halfExtents)) + std::sqrt(Dot3(b.halfExtents, b.halfExtents)) <= std::sqrt(Dot3(between, between)))
        return false;
    fVector3 cornersA[8], cornersB[8];
    a.GetCorners(cornersA);
    b.GetCorners(cornersB);
    // Indexing from R reads U and F as elements 1 and 2, so the three axes must stay next to each
    // other in this order.
    const fVector3* axesA = &a.axes.R;
    const fVector3* axesB = &b.axes.R;
    AxisList axes;
    for (int i = 0; i < 6; ++i)
    {
        const bool ofA = i < 3;
        const fVector3& axis = ofA ? axesA[i] : axesB[i - 3];
        const fOBB& owner = ofA ? a : b;
        // A box projects on its own axis as centre plus or minus half extent, so only the other
        // box's corners need projecting. The first box's interval still goes first in Add, which
        // sets the sign of the normal.
        const float c = Dot3(axis, owner.centre), h = owner.halfExtents[i % 3];
        float lo, hi;
        Project(axis, ofA ? cornersB : cornersA, 8, lo, hi);
        if (ofA ? !AxisProjectionsOverlap(c - h, c + h, lo, hi) : !AxisProjectionsOverlap(lo, hi, c - h, c + h))
            return false;
        if (ofA)
            axes.Add(axis, c - h, c + h, lo, hi, i);
        else
            axes.Add(axis, lo, hi, c - h, c + h, i);
    }
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
        {
            const __m128 cross = Cross3(axesA[j], axesB[k]);
            // Parallel edges give no usable cross product; the face axes already cover that
            // direction.
            if (Dot3(cross, cross) <= 1e-12f)
                continue;
            const fVector3 axis = Normalised(cross);
            fVector3 faceA[4], faceB[4];
            for (int c = 0; c < 4; ++c)
            {
                // The axis is perpendicular to the box axis it was built from, so opposite faces
                // along that box axis project alike and four corners give the full interval.
                faceA[c] = cornersA[kFaces[j][c]];
                faceB[c] = cornersB[kFaces[k][c]];
            }
            float a0, a1, b0, b1;
            Project(axis, faceA, 4, a0, a1);
            Project(axis, faceB, 4, b0, b1);
            if (!AxisProjectionsOverlap(a0, a1, b0, b1))
                return false;
            axes.Add(axis, a0, a1, b0, b1, 6 + 3 * j + k);
        }
    if (!contact)
        return true;
    fVector3 normal;
    float depth;
    axes.ContactAxis(normal, depth);
    contact->normal = normal;
    contact->depth = depth;
    if (depth <= 1e-6f)
        return false;
    if (contact->points)
    {
        fVector3 featureA[4], featureB[4];
        const int codeA = BoxFeaturePoints(a, normal, cornersA, featureA);
        const int codeB = BoxFeaturePoints(b, fVector3(Zero() - normal.m), cornersB, featureB);
        contact->lastPoint = fContactPoints(normal, depth, featureA, codeA, featureB, codeB, contact->points);
        if (contact->lastPoint < 0)
            return false;
    }
    return true;
}

// Tests three box axes, the plane normal and nine edge crosses. The tag later names the triangle
// feature: -1 to -3 for a box axis, 100 for the plane, 0 to 2 for the triangle edge used.
bool fOBB::CollideTriangle(const fOBB& box, const fTriangle& tri, fContact* contact, fTriangleFeature* feature)
{
    fVector3 corners[8];
    box.GetCorners(corners);
    const fVector3* boxAxes = &box.axes.R;
    AxisList axes;
    for (int k = 0; k < 3; ++k)
    {
        const float c = Dot3(boxAxes[k], box.centre), h = box.halfExtents[k];
        float lo, hi;
        Project(boxAxes[k], tri.c, 3, lo, hi);
        if (!AxisProjectionsOverlap(c - h, c + h, lo, hi))
            return false;
        axes.Add(boxAxes[k], c - h, c + h, lo, hi, -1 - k);
    }
    {
        const fVector3 n(tri.plane.m);
        const float value = -tri.Offset();
        float lo, hi;
        Project(n, corners, 8, lo, hi);
        if (!AxisProjectionsOverlap(lo, hi, value, value))
            return false;
        axes.Add(n, lo, hi, value, value, 100);
    }
    for (int i = 0; i < 3; ++i)
    {
        const __m128 edge = tri.c[(i + 1) % 3].m - tri.c[i].m;
        for (int k = 0; k < 3; ++k)
        {
            const __m128 cross = Cross3(boxAxes[k], edge);
            if (Dot3(cross, cross) <= 1e-12f)
                continue;
            const fVector3 axis = Normalised(cross);
            fVector3 face[4];
            for (int c = 0; c < 4; ++c)
                face[c] = corners[kFaces[k][c]];
            // Both ends of edge i project to the same value on an axis perpendicular to it, so one
            // end and the opposite corner give the whole interval.
            const fVector3 triPoints[2] = {tri.c[i], tri.c[(i + 2) % 3]};
            float a0, a1, b0, b1;
            Project(axis, face, 4, a0, a1);
            Project(axis, triPoints, 2, b0, b1);
            if (!AxisProjectionsOverlap(a0, a1, b0, b1))
                return false;
            axes.Add(axis, a0, a1, b0, b1, i);
        }
    }
    if (!contact && !feature)
        return true;
    fVector3 normal;
    float depth;
    const int winner = axes.ContactAxis(normal, depth);
    if (contact)
    {
        contact->normal = normal;
        contact->depth = depth;
        // The least depth is 0.001 here, larger than the 1e-6 used for capsules and box pairs.
        if (depth <= 0.001f)
            return false;
        if (contact->points)
        {
            fVector3 featureA[4], featureB[3];
            const int codeA = BoxFeaturePoints(box, normal, corners, featureA);
            const int codeB = TriangleFeaturePoints(tri, fVector3(Zero() - normal.m), featureB);
            contact->lastPoint = fContactPoints(normal, depth, featureA, codeA, featureB, codeB, contact->points);
            if (contact->lastPoint < 0)
                return false;
        }
    }
    if (feature)
    {
        const AxisRecord& rec = axes.records[winner];
        if (rec.tag == 100)
            *feature = {0, 0, 0};
        else if (rec.tag < 0)
        {
            // A box face won, so the edge deepest in the box is reported by leaving out the corner
            // farthest from it. With the box at 0..4 and the triangle at 3..9 the axis is flipped,
            // the corner at 9 becomes the lowest, and the edge opposite it is named.
            const bool flip = !(rec.b1 < rec.a1);
            const fVector3 direction = flip ? fVector3(Zero() - rec.axis.m) : rec.axis;
            *feature = {1, uint8_t(fTriangle::EdgeOppositeLowestCorner(tri.c, direction)), 0};
        }
        else
            *feature = {1, uint8_t(rec.tag), 0};
    }
    return true;
}
