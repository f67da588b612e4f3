// Overlap tests, ray casts, closest points of segments and box bounds. Tolerances are absolute
// (1e-12 on squared lengths, 1e-5 on the segment determinant) as the callers' scales expect.
#include "kestro/src/core/kestromath/fShapes.h"

#include <algorithm>
#include <cmath>

using namespace fLane;

// Answers overlap questions for spheres, capsules, boxes and flat rectangles, casts rays, and
// builds triangle planes and box bounds, keeping no state between calls. Tests against a box work
// in its own frame, where it is the range -h..h on each axis. The capsule-box test takes
// separating axes from the segment solver, and the capsule ray cast uses the sphere cast for its
// caps. Touching counts as overlap. Ray directions must be unit length, and a ray that starts
// inside a solid shape hits at distance 0.
const uint8_t fOBB::kEdges[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 2}, {4, 6},
                                     {1, 3}, {5, 7}, {0, 1}, {2, 3}, {4, 5}, {6, 7}};
// Corner indices hold one sign bit per axis, so edges 0-3 above run along R, 4-7 along U and 8-11
// along F. Faces go -R, -U, -F, +R, +U, +F. With R x U = F, crossing successive sides of a loop
// points into the box, so the index order matters.
const uint8_t fOBB::kFaces[6][4] = {{0, 2, 3, 1}, {0, 1, 5, 4}, {0, 4, 6, 2}, {4, 5, 7, 6}, {3, 2, 6, 7}, {1, 3, 7, 5}};

namespace
{
inline __m128 S(float x) { return Splat(x); }
inline float Clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// Point of the segment at parameter s, exactly an end when s is clamped to 0 or 1.
inline fVector3 PointAt(const fVector3& p0, const fVector3& p1, __m128 d, float s)
{
    if (s <= 0.0f)
        return p0;
    if (s >= 1.0f)
        return p1;
    return fVector3(p0.m + S(s) * d);
}

inline bool IntervalsMeet(float aMin, float aMax, float bMin, float bMax) { return aMin <= bMax && bMin <= aMax; }

// The box-frame coordinates of a point relative to the box centre.
inline fVector3 ToBoxFrame(const fOBB& box, const fVector3& p)
{
    __m128 o = p.m - box.centre.m;
    return fVector3(Dot3(o, box.axes.R), Dot3(o, box.axes.U), Dot3(o, box.axes.F), 0.0f);
}

// Perpendicular of d built from its largest component; ties go to x, then y.
fVector3 PerpendicularOf(const fVector3& d)
{
    const float ax = std::fabs(d.X()), ay = std::fabs(d.Y()), az = std::fabs(d.Z());
    fVector3 e;
    // Swapping two components and negating one cancels the dot with d: (1, 2, 0) gives (2, -1, 0),
    // and 2 - 2 = 0. Keeping the largest component means the vector is zero only when d is.
    if (ax >= ay && ax >= az)
        e = fVector3(-d.Z(), 0.0f, d.X(), 0.0f);
    else if (ay >= az)
        e = fVector3(d.Y(), -d.X(), 0.0f, 0.0f);
    else
        e = fVector3(0.0f, d.Z(), -d.Y(), 0.0f);
    return fSafeNormalise(e);
}
} // namespace

fVector3 fCapsulePerpendicular(const fVector3& d) { return PerpendicularOf(d); }

void fOBB::GetCorners(fVector3 corners[8]) const
{
    const __m128 r = axes.R.m * S(halfExtents.X()), u = axes.U.m * S(halfExtents.Y()), f = axes.F.m * S(halfExtents.Z());
    for (int k = 0; k < 8; ++k)
        corners[k] = fVector3(centre.m + ((k & 4) ? r : Zero() - r) + ((k & 2) ? u : Zero() - u) + ((k & 1) ? f : Zero() - f));
}

void fOBB::ProjectCorners(fVector1& outMin, fVector1& outMax, const fVector3& axis, const fVector3 points[8])
{
    // The axis may have any length, but the interval scales with it, so compare it only with
    // projections on the same axis.
    float lo = Dot3(axis, points[0]), hi = lo;
    for (int k = 1; k < 8; ++k)
    {
        float p = Dot3(axis, points[k]);
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
    outMin = fVector1(lo);
    outMax = fVector1(hi);
}

void fSegmentClosestPoints(const fVector3& p0, const fVector3& p1, const fVector3& q0, const fVector3& q1, fVector3& onFirst,
                           fVector3& onSecond)
{
    const __m128 d1 = p1.m - p0.m, d2 = q1.m - q0.m, r = p0.m - q0.m;
    const float a = Dot3(d1, d1), e = Dot3(d2, d2), b = Dot3(d1, d2), c = Dot3(d1, r), f = Dot3(d2, r);
    const float D = a * e - b * b;
    // D is the determinant of the 2x2 system for the free minimum in s and t. It falls to 0 as the
    // segments become parallel or one shrinks to a point, so those cases are handled further down.
    if (D > 1e-5f)
    {
        const float s = (b * f - c * e) / D, t = (a * f - b * c) / D;
        if (s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f)
        {
            onFirst = fVector3(p0.m + S(s) * d1);
            onSecond = fVector3(q0.m + S(t) * d2);
            return;
        }
        // The minimum over the unit square lies on one of its sides; each side is a clamped 1D problem.
        float bestDist = INFINITY;
        // Sides 0 and 1 fix s, sides 2 and 3 fix t. For (0,0,0)-(2,0,0) against (3,1,0)-(3,3,0)
        // the free solution is s = 1.5, t = -0.5; side 1 then gives (2,0,0) and (3,1,0) at squared
        // distance 2. Side 2 ties, and the strict comparison keeps the earlier pair.
        for (int side = 0; side < 4; ++side)
        {
            float ss, tt;
            if (side < 2)
            {
                ss = float(side);
                tt = Clamp01((b * ss + f) / e);
            }
            else
            {
                tt = float(side - 2);
                ss = Clamp01((b * tt - c) / a);
            }
            fVector3 pa = PointAt(p0, p1, d1, ss), pb = PointAt(q0, q1, d2, tt);
            __m128 diff = pa.m - pb.m;
            float dist = Dot3(diff, diff);
            if (dist < bestDist)
            {
                bestDist = dist;
                onFirst = pa;
                onSecond = pb;
            }
        }
        return;
    }
    if (a > 1e-12f)
    {
        if (e > 1e-6f)
        {
            // Segments taken as parallel are compared by their ranges along d1. If the ranges are
            // apart or just touch, the facing ends are returned; the exact == tests work because
            // min and max return one of their inputs unchanged.
            const float pp0 = Dot3(p0, d1), pp1 = Dot3(p1, d1), qq0 = Dot3(q0, d1), qq1 = Dot3(q1, d1);
            const float lo1 = std::min(pp0, pp1), hi1 = std::max(pp0, pp1), lo2 = std::min(qq0, qq1), hi2 = std::max(qq0, qq1);
            if (hi1 <= lo2)
            {
                onFirst = pp0 == hi1 ? p0 : p1;
                onSecond = qq0 == lo2 ? q0 : q1;
            }
            else if (hi2 <= lo1)
            {
                onFirst = pp0 == lo1 ? p0 : p1;
                onSecond = qq0 == hi2 ? q0 : q1;
            }
            else
            {
                // Overlapping ranges use the middle of the shared part. For x from 0 to 4 and 2 to
                // 6, a = 16 and the projections are 0..16 and 8..24, so m = 12 and both points
                // land on x = 3.
                const float m = (std::max(lo1, lo2) + std::min(hi1, hi2)) * 0.5f;
                onFirst = fVector3(p0.m + S((m - pp0) / a) * d1);
                onSecond = fVector3(q0.m + S((m - qq0) / a) * d1);
            }
            return;
        }
        onSecond = q0;
        onFirst = PointAt(p0, p1, d1, Clamp01(Dot3(q0.m - p0.m, d1) / a));
        return;
    }
    // Here the first segment is a point, and f / e is where p0 projects on the second. If both are
    // points, their starts are returned.
    onFirst = p0;
    onSecond = e > 1e-12f ? PointAt(q0, q1, d2, Clamp01(f / e)) : q0;
}

bool fSphere::IntersectsCapsule(const fSphere& sphere, const fCapsule& capsule)
{
    const __m128 d = capsule.end.m - capsule.start.m;
    const float dd = Dot3(d, d);
    __m128 nearest = capsule.start;
    if (dd > 1e-12f)
        nearest = capsule.start.m + S(Clamp01(Dot3(sphere.centre.m - capsule.start.m, d) / dd)) * d;
    const __m128 off = sphere.centre.m - nearest;
    const float reach = sphere.radius + capsule.radius;
    return Dot3(off, off) <= reach * reach;
}

bool fSphere::IntersectsOBB(const fSphere& sphere, const fOBB& box)
{
    const fVector3 local = ToBoxFrame(box, sphere.centre);
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float c = local[i], h = box.halfExtents[i];
        // The excess is the distance beyond the slab, so the sum is the squared distance from
        // centre to box. With h = 1, c = 3 adds 4 and c = -0.5 adds 0; a centre inside the box
        // sums to 0.
        const float excess = c > h ? c - h : (c < -h ? c + h : 0.0f);
        sum += excess * excess;
    }
    return sum <= sphere.radius * sphere.radius;
}

bool fCapsule::IntersectsOBB(const fCapsule& capsule, const fOBB& box)
{
    const __m128 d = capsule.end.m - capsule.start.m;
    const float dd = Dot3(d, d);
    if (dd <= 1e-12f)
        return fSphere::IntersectsOBB({capsule.start, capsule.radius}, box);
    // This sphere contains the whole capsule, so a miss is final and spares the costlier axis
    // tests, while a hit decides nothing.
    const fSphere bound{fVector3((capsule.start.m + capsule.end.m) * S(0.5f)), capsule.radius + 0.5f * std::sqrt(dd)};
    if (!fSphere::IntersectsOBB(bound, box))
        return false;

    const float r = capsule.radius;
    const fVector3 s = ToBoxFrame(box, capsule.start), e = ToBoxFrame(box, capsule.end);
    for (int i = 0; i < 3; ++i)
    {
        const float h = box.halfExtents[i];
        if (!IntervalsMeet(std::min(s[i], e[i]) - r, std::max(s[i], e[i]) + r, -h, h))
            return false;
    }

    fOBB local{fVector3(0, 0, 0, 0), fRotation::Identity(), box.halfExtents};
    fVector3 corners[8];
    local.GetCorners(corners);
    const __m128 segDir = e.m - s.m;
    for (const auto& edge : fOBB::kEdges)
    {
        const fVector3& c0 = corners[edge[0]];
        const fVector3& c1 = corners[edge[1]];
        fVector3 onSeg, onEdge;
        fSegmentClosestPoints(s, e, c0, c1, onSeg, onEdge);
        __m128 axis = onEdge.m - onSeg.m;
        // The line between the closest points is the candidate separating axis. When segment and
        // edge meet there is no such line, so the cross product of their directions stands in; if
        // they are parallel as well, this edge offers no axis.
        if (Dot3(axis, axis) <= 1e-12f)
        {
            axis = Cross3(segDir, c1.m - c0.m);
            if (Dot3(axis, axis) <= 1e-12f)
                continue;
        }
        const fVector3 n(axis * S(1.0f / std::sqrt(Dot3(axis, axis))));
        const float ps = Dot3(n, s), pe = Dot3(n, e);
        fVector1 bMin, bMax;
        fOBB::ProjectCorners(bMin, bMax, n, corners);
        // Widening the segment's range by r is right only because n is unit length. One gap proves
        // separation; with no gap on any candidate the answer is overlap.
        if (!IntervalsMeet(std::min(ps, pe) - r, std::max(ps, pe) + r, bMin.X(), bMax.X()))
            return false;
    }
    return true;
}

bool fRay::IntersectSphere(const fRay& ray, const fSphere& sphere, float* distance, fVector3* normal)
{
    const __m128 b = sphere.centre.m - ray.origin.m;
    const float p = Dot3(b, ray.direction);
    // p is the distance along the ray to the point nearest the centre, and the ray is inside the
    // sphere from p - w to p + w. A centre 5 ahead with radius 1 is entered at 4; an origin inside
    // gives a negative entry, clamped to 0.
    const __m128 across = b - S(p) * ray.direction.m;
    const float q = Dot3(across, across), rr = sphere.radius * sphere.radius;
    if (q > rr)
        return false;
    const float w = std::sqrt(rr - q);
    if (p < -w)
        return false;
    const float t = std::max(p - w, 0.0f);
    if (t > ray.length)
        return false;
    if (distance)
        *distance = t;
    if (normal)
    {
        if (t > 0.0f)
            *normal = fVector3((ray.origin.m + S(t) * ray.direction.m - sphere.centre.m) / S(sphere.radius));
        else
            *normal = fVector3(Zero() - ray.direction.m);
    }
    return true;
}

bool fRay::IntersectCapsule(const fRay& ray, const fCapsule& capsule, float* distance, fVector3* normal)
{
    const __m128 d = capsule.end.m - capsule.start.m;
    const float dd = Dot3(d, d);
    if (dd <= 1e-12f)
        return IntersectSphere(ray, {capsule.start, capsule.radius}, distance, normal);

    // e1 and e2 span the plane across the axis. In that plane the endless cylinder around the body
    // is a circle of radius r and the ray a point moving at (C1, C2), so entry and exit are the
    // roots of a quadratic.
    const fVector3 e1 = PerpendicularOf(fVector3(d));
    const fVector3 e2 = fSafeNormalise(fVector3(Cross3(d, e1)));
    const float r = capsule.radius;
    bool hit = false;
    float best = 0.0f;
    __m128 axisPoint = Zero();

    const __m128 k = capsule.start.m - ray.origin.m;
    const float C1 = Dot3(ray.direction, e1), C2 = Dot3(ray.direction, e2);
    const float M = C1 * C1 + C2 * C2;
    if (M > 1e-12f)
    {
        const float R = Dot3(k, e1), Sv = Dot3(k, e2);
        const float C = 2.0f * (C1 * R + C2 * Sv);
        const float disc = C * C - 4.0f * M * ((R * R + Sv * Sv) - r * r);
        // Both caps lie inside the endless cylinder, so a ray that misses it, has already left it,
        // or enters it past the ray's length cannot hit a cap. These early returns rely on that.
        if (disc < 0.0f)
            return false;
        const float root = std::sqrt(disc);
        if ((C + root) / (2.0f * M) < 0.0f)
            return false;
        const float t = std::max((C - root) / (2.0f * M), 0.0f);
        if (t > ray.length)
            return false;
        const float n = t * Dot3(ray.direction, d) - Dot3(k, d);
        if (n >= 0.0f && n <= dd)
        {
            // Without a distance to report any hit settles the answer, so the normal is left
            // unwritten.
            if (!distance)
                return true;
            hit = true;
            best = t;
            axisPoint = capsule.start.m + S(n / dd) * d;
        }
    }
    else
    {
        // A ray along the axis has no body crossing, but one that starts inside the body is
        // inside the capsule at t = 0 (the caps alone would report the far cap).
        const float R = Dot3(k, e1), Sv = Dot3(k, e2), n = -Dot3(k, d);
        if (R * R + Sv * Sv <= r * r && n >= 0.0f && n <= dd)
        {
            if (!distance)
                return true;
            hit = true;
            best = 0.0f;
            axisPoint = capsule.start.m + S(n / dd) * d;
        }
    }
    const fVector3* caps[2] = {&capsule.start, &capsule.end};
    for (const fVector3* cap : caps)
    {
        float t;
        if (IntersectSphere(ray, {*cap, r}, &t, nullptr))
        {
            if (!distance)
                return true;
            if (!hit || t < best)
            {
                hit = true;
                best = t;
                axisPoint = *cap;
            }
        }
    }
    // Hits with a null distance have returned by now, so distance can be written below without a
    // test.
    if (!hit)
        return false;
    *distance = best;
    if (normal)
    {
        if (best > 0.0f)
        {
            const __m128 out = ray.origin.m + S(best) * ray.direction.m - axisPoint;
            const float len2 = Dot3(out, out);
            *normal = len2 <= 1e-12f ? e1 : fVector3(out * S(1.0f / std::sqrt(len2)));
        }
        else
            *normal = fVector3(Zero() - ray.direction.m);
    }
    return true;
}

bool fRay::IntersectOBB(const fRay& ray, const fOBB& box, float* distance, fVector3* normal)
{
    const fVector3 o = ToBoxFrame(box, ray.origin);
    const fVector3* axes[3] = {&box.axes.R, &box.axes.U, &box.axes.F};
    float tmin = 0.0f, tmax = ray.length;
    int entryAxis = -1;
    bool entryPlus = false;
    for (int i = 0; i < 3; ++i)
    {
        const float h = box.halfExtents[i], oi = o[i], v = Dot3(ray.direction, *axes[i]);
        if (std::fabs(v) > 1e-12f)
        {
            // These are the crossing times of the slab's two faces: origin -3, h = 1, v = 1 gives
            // 2 and 4. A negative v meets the + face first, hence the swap. The box is hit if the
            // latest entry is not after the earliest exit.
            float enter = (-h - oi) / v, leave = (h - oi) / v;
            bool plus = false;
            if (v < 0.0f)
            {
                std::swap(enter, leave);
                plus = true;
            }
            if (enter > tmin)
            {
                tmin = enter;
                entryAxis = i;
                entryPlus = plus;
            }
            tmax = std::min(tmax, leave);
        }
        else if (oi < -h || oi > h)
            return false;
    }
    if (tmin > tmax)
        return false;
    if (distance)
        *distance = tmin;
    if (normal)
    {
        if (tmin > 0.0f && entryAxis >= 0)
            *normal = entryPlus ? *axes[entryAxis] : fVector3(Zero() - axes[entryAxis]->m);
        else
            *normal = fVector3(Zero() - ray.direction.m);
    }
    return true;
}

bool fRay::IntersectTriangle(const fRay& ray, const fTriangle& triangle, float& distance, fVector3& normal)
{
    const __m128 n = triangle.plane;
    // The origin's signed height is h and e is its rate of change along the ray, so the plane is
    // met at -h / e. Rays going along the normal are rejected, and a ray lying in the plane hits
    // only if its origin is inside the triangle.
    const float e = Dot3(n, ray.direction), h = Dot3(n, ray.origin) + triangle.Offset();
    const bool parallel = std::fabs(e) <= 1e-12f;
    const float t = parallel ? 0.0f : -h / e;
    if (e > 0.0f || t < 0.0f || t > ray.length || (parallel && std::fabs(h) > 1e-6f))
        return false;
    const __m128 x = ray.origin.m + S(t) * ray.direction.m;
    for (int i = 0; i < 3; ++i)
    {
        const __m128 start = triangle.c[i], end = triangle.c[(i + 1) % 3];
        // For corners wound as in Make, n x edge points inwards and is as long as the edge. The
        // tolerance therefore depends on size: 0.001 allows 0.0001 outside an edge of length 10.
        if (Dot3(Cross3(n, end - start), x - start) < -0.001f)
            return false;
    }
    distance = t;
    normal = h >= 0.0f ? fVector3(n) : fVector3(Zero() - n);
    return true;
}

fTriangle fTriangle::Make(const fVector3& c0, const fVector3& c1, const fVector3& c2)
{
    fTriangle t{{c0, c1, c2}, fVector4()};
    fVector3 n = fSafeNormalise(fVector3(Cross3(c1.m - c0.m, c2.m - c0.m)));
    // The normal follows the winding c0, c1, c2 by the right-hand rule, so swapping two corners
    // also flips the side from which IntersectTriangle accepts rays.
    t.plane = fVector4(n.X(), n.Y(), n.Z(), -Dot3(n, c0));
    return t;
}

fAABB& fAABB::Transform(const fAABB& box, fAABB& out, const fTransform& transform)
{
    const fVector3 centre = transform.TransformPoint(fVector3((box.min.m + box.max.m) * S(0.5f)));
    const fLaneValue h((box.max.m - box.min.m) * S(0.5f));
    // Absolute rows give the farthest reach on each world axis. A half size of (1, 1, 0) turned 45
    // degrees about z becomes about 1.414 in x and y, so repeated transforms can grow the box.
    const __m128 half = Abs(transform.R) * S(h.f[0]) + Abs(transform.U) * S(h.f[1]) + Abs(transform.F) * S(h.f[2]);
    out.min = fVector3(centre.m - half);
    out.max = fVector3(centre.m + half);
    return out;
}

fAABB& fAABB::ExpandByTransformedPoints(const fAABB& start, fAABB& out, const fVector3* points, uint32_t count,
                                        const fTransform& transform)
{
    // The start box is not transformed, so it must already be in the space the points are moved
    // to. A count of 0 returns it unchanged.
    __m128 lo = start.min, hi = start.max;
    for (uint32_t i = 0; i < count; ++i)
    {
        const __m128 p = transform.TransformPoint(points[i]);
        lo = Min(lo, p);
        hi = Max(hi, p);
    }
    out.min = fVector3(lo);
    out.max = fVector3(hi);
    return out;
}

bool fOrientedRect2::Intersects(const fOrientedRect2& rect, const fOrientedRect2& other)
{
    const float ax = other.axis.X(), ay = other.axis.Y();
    const float e0 = other.halfExtents.X(), e1 = other.halfExtents.Y();
    const float cx = other.centre.X() - rect.centre.X(), cy = other.centre.Y() - rect.centre.Y();
    float px[4], py[4];
    for (int k = 0; k < 4; ++k)
    {
        const float s0 = (k & 1) ? e0 : -e0, s1 = (k & 2) ? e1 : -e1;
        px[k] = cx + s0 * ax + s1 * ay;
        py[k] = cy + s0 * ay - s1 * ax;
    }
    const float axes[2][2] = {{rect.axis.X(), rect.axis.Y()}, {rect.axis.Y(), -rect.axis.X()}};
    for (int a = 0; a < 2; ++a)
    {
        const float h = rect.halfExtents[a];
        int above = 0, below = 0;
        for (int k = 0; k < 4; ++k)
        {
            const float dot = px[k] * axes[a][0] + py[k] * axes[a][1];
            above += dot > h;
            below += dot < -h;
        }
        // A gap needs all four corners strictly beyond the same side. To prove overlap, call again
        // with the arguments swapped, which tests the other rectangle's axes; both calls must
        // return true.
        if (above == 4 || below == 4)
            return false;
    }
    return true;
}
