// GJK overlap of two convex supports and the GJK ray cast against one, as the narrow phase runs
// them. A support type offers Centre() and Support(direction).
#pragma once

#include "kestro/src/core/kestromath/fShapes.h"
#include "simulation/physics/GjkSimplex.h"
#include "simulation/physics/fCollisionTests.h"
#include "simulation/physics/fConvexHull.h"

#include <cfloat>
#include <cmath>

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
