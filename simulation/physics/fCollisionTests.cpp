// Closed-form collision tests.
#include "simulation/physics/fCollisionTests.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace fLane;

// Answers yes-or-no overlap questions and finds farthest points for boxes, capsules and spheres.
// Oriented boxes are handled by moving the ray or point into the box frame, where the axis-aligned
// slab test or a per-axis comparison suffices. The near-ray test also ends in that slab test,
// after a quick check of line points near the corners. Ray parameters are multiples of the given
// direction, which need not be unit length. The functions share no state and can be called in any
// order.
fVector3 AABBSupport(const fAABB& box, const fVector3& d)
{
    return fVector3(Select(_mm_cmpgt_ps(d.m, Zero()), box.max.m, box.min.m));
}

// Picks a sign per box axis from the direction's projection on it. A zero projection takes the
// negative side, which is equally far along d.
fVector3 OBBSupport(const fOBB& box, const fVector3& d)
{
    const float x = Dot3(d, box.axes.R) > 0.0f ? box.halfExtents.X() : -box.halfExtents.X();
    const float y = Dot3(d, box.axes.U) > 0.0f ? box.halfExtents.Y() : -box.halfExtents.Y();
    const float z = Dot3(d, box.axes.F) > 0.0f ? box.halfExtents.Z() : -box.halfExtents.Z();
    return fVector3(box.centre.m + Splat(x) * box.axes.R.m + Splat(y) * box.axes.U.m + Splat(z) * box.axes.F.m);
}

fAABB OBBBounds(const fOBB& box)
{
    const fVector3 px = OBBSupport(box, fVector3(1.0f, 0.0f, 0.0f)), nx = OBBSupport(box, fVector3(-1.0f, 0.0f, 0.0f));
    const fVector3 py = OBBSupport(box, fVector3(0.0f, 1.0f, 0.0f)), ny = OBBSupport(box, fVector3(0.0f, -1.0f, 0.0f));
    const fVector3 pz = OBBSupport(box, fVector3(0.0f, 0.0f, 1.0f)), nz = OBBSupport(box, fVector3(0.0f, 0.0f, -1.0f));
    return {fVector3(nx.X(), ny.Y(), nz.Z()), fVector3(px.X(), py.Y(), pz.Z())};
}

bool RayIntersectsAABB(const fVector3& o, const fVector3& d, const fVector3& min, const fVector3& max)
{
    // Intersects the parameter ranges in which the line is inside each slab. For x from 0 to 1,
    // origin x -2 and direction (1, 0, 0) give 2 to 3, a hit if y and z are inside; origin x 5
    // gives -5 to -4, behind the start.
    float tmin = -FLT_MAX, tmax = FLT_MAX;
    for (int i = 0; i < 3; ++i)
    {
        // A nearly parallel axis cannot bound t and would make the division blow up, so the origin
        // must already lie within that slab. A zero direction thus becomes a point-in-box test.
        if (std::fabs(d[i]) < 1e-4f)
        {
            if (o[i] < min[i] || o[i] > max[i])
                return false;
            continue;
        }
        const float inv = 1.0f / d[i];
        float t1 = (min[i] - o[i]) * inv, t2 = (max[i] - o[i]) * inv;
        if (t1 > t2)
            std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
    }
    return std::max(tmin, 0.0f) <= std::min(tmax, FLT_MAX);
}

namespace
{
// Projects on each axis; lengths carry over only when the axes are orthonormal.
__m128 IntoFrame(const fRotation& axes, __m128 v) { return fVector3(Dot3(v, axes.R), Dot3(v, axes.U), Dot3(v, axes.F)); }
} // namespace

bool RayIntersectsOBB(const fVector3& o, const fVector3& d, const fOBB& box)
{
    // Only the origin is shifted by the centre; the direction is just rotated, so t means the same
    // in both frames.
    const fVector3 lo(IntoFrame(box.axes, o.m - box.centre.m)), ld(IntoFrame(box.axes, d.m));
    return RayIntersectsAABB(lo, ld, fVector3(Zero() - box.halfExtents.m), box.halfExtents);
}

bool RayIntersectsCapsule(const fVector3& o, const fVector3& d, const fCapsule& c)
{
    // Closest approach of the segment start + s e (s in [0, 1]) and the half-line o + t d (t >= 0).
    const __m128 e = c.end.m - c.start.m, r = c.start.m - o.m;
    const float a = Dot3(e, e), b = Dot3(e, d), cc = Dot3(d, d), f = Dot3(e, r), g = Dot3(d, r);
    float s = 0.0f, t = 0.0f;
    // Zero-length cases come first to avoid dividing by zero: a zero direction tests the origin
    // against the segment, and a zero segment tests the ray against a sphere.
    if (cc <= 1e-20f)
        s = a > 1e-20f ? std::clamp(-f / a, 0.0f, 1.0f) : 0.0f;
    else if (a <= 1e-20f)
        t = std::max(g / cc, 0.0f);
    else
    {
        const float denom = a * cc - b * b;
        // Parallel lines make denom vanish, so s starts at 0. Otherwise a segment (0, 0, 0) to (0,
        // 2, 0) with o = (-3, 1, 0), d = (1, 0, 0) gives s = 2 / 4 = 0.5, then t = 3.
        s = denom > 1e-20f ? std::clamp((b * g - f * cc) / denom, 0.0f, 1.0f) : 0.0f;
        t = (b * s + g) / cc;
        if (t < 0.0f)
        {
            // The closest point lay behind the origin, so t is pinned to 0 and s must be solved
            // again for the origin itself.
            t = 0.0f;
            s = std::clamp(-f / a, 0.0f, 1.0f);
        }
    }
    const __m128 between = (c.start.m + Splat(s) * e) - (o.m + Splat(t) * d.m);
    return Dot3(between, between) <= c.radius * c.radius;
}

bool RayIntersectsSphere(const fVector3& o, const fVector3& d, const fVector3& centre, float radius)
{
    const __m128 m = o.m - centre.m;
    const float a = Dot3(d, d), b = Dot3(m, d), c = Dot3(m, m) - radius * radius;
    if (a <= 0.0f)
        return c <= 0.0f;
    // Quadratic with the factor 2 cancelled. Origin (-5, 0, 0), direction (2, 0, 0) and a unit
    // sphere at zero give a = 4, b = -10, c = 24, disc = 4, so t runs from 2 to 3.
    const float disc = b * b - a * c;
    if (disc < 0.0f)
        return false;
    const float root = std::sqrt(disc);
    const float t0 = (-b - root) / a, t1 = (-b + root) / a;
    // An origin inside has t0 below 0 and t1 above it and still hits; a sphere wholly behind has
    // both negative and fails.
    return std::max(t0, 0.0f) <= std::min(t1, FLT_MAX);
}

bool NearRayIntersectsAABB(const fVector3& o, float radius, const fVector3& d, const fVector3& min, const fVector3& max)
{
    // The line point closest to the nearest corner: when it lies within the box on every axis the
    // half-line passes through the box region and the box is entered at once.
    float best = FLT_MAX;
    __m128 offset = Zero();
    const float dd = Dot3(d, d);
    for (int k = 0; k < 8; ++k)
    {
        // The bits of k choose the corner: k = 5 is max x, min y, max z.
        const fVector3 corner((k & 4) ? max.X() : min.X(), (k & 2) ? max.Y() : min.Y(), (k & 1) ? max.Z() : min.Z());
        const float t = dd > 0.0f ? std::max(Dot3(corner.m - o.m, d) / dd, 0.0f) : 0.0f;
        const fVector3 onLine(o.m + Splat(t) * d.m);
        const __m128 off = onLine.m - corner.m;
        const float distSq = Dot3(off, off);
        // Strictly less, so the first of equally near corners decides.
        if (distSq < best)
        {
            best = distSq;
            fVector3 zeroed(off);
            // Axes on which the line point is within the box are cleared, leaving only those where
            // it lies outside.
            for (int i = 0; i < 3; ++i)
                if (onLine[i] >= min[i] && onLine[i] <= max[i])
                    zeroed[i] = 0.0f;
            offset = zeroed;
        }
    }
    if (LengthSq3(offset) == 0.0f)
        return true;
    const __m128 widen = Splat(radius);
    return RayIntersectsAABB(o, d, fVector3(min.m - widen), fVector3(max.m + widen));
}

bool OBBContainsPoint(const fOBB& box, const fVector3& p)
{
    const fVector3 local(IntoFrame(box.axes, p.m - box.centre.m));
    for (int i = 0; i < 3; ++i)
        if (std::fabs(local[i]) > box.halfExtents[i])
            return false;
    return true;
}

bool OverlapsByCorners(const fOBB& a, const fOBB& b)
{
    fVector3 corners[8];
    a.GetCorners(corners);
    for (const fVector3& c : corners)
        if (OBBContainsPoint(b, c))
            return true;
    // Both directions are needed: a small box wholly inside a large one contains none of the large
    // one's corners.
    b.GetCorners(corners);
    for (const fVector3& c : corners)
        if (OBBContainsPoint(a, c))
            return true;
    return false;
}
