// Convex hull points, faces and supports.
#include "simulation/physics/fConvexHull.h"

#include <cfloat>
#include <cmath>

// Stores a point set, derives face planes and edges from it, moves the result and answers bounds
// and support queries. Build reads only the stored points, so SetPoints comes first; it empties
// faces and edges so that new points are never paired with old planes. Transform carries points
// and planes along without a rebuild, and edges need no change because they hold point indices.
// GetBounds computes the box on demand and keeps it until the points change.
void fConvexHull::SetPoints(const fVector3* p, uint64_t count)
{
    points.Clear();
    faces.Clear();
    edges.Clear();
    points.Reserve(count);
    for (uint64_t i = 0; i < count; ++i)
        points.PushBack(fVector3(fLane::WithW(p[i], 0.0f)));
    boundsValid = 0;
    UpdateCentre();
}

void fConvexHull::UpdateCentre()
{
    __m128 sum = fLane::Zero();
    for (const fVector3& p : points)
        sum = sum + p.m;
    // The mean needs a division by the count, so an empty set gets a zero centre instead.
    centre = points.Count() ? fVector3(sum * fLane::Splat(1.0f / float(points.Count()))) : fVector3(fLane::Zero());
}

void fConvexHull::Build()
{
    faces.Clear();
    edges.Clear();
    const uint64_t n = points.Count();
    auto addEdge = [&](uint32_t a, uint32_t b) {
        // Ordering the two indices makes (5, 2) and (2, 5) the same edge, so neighbouring triples
        // that share an edge store it once.
        if (a > b)
            std::swap(a, b);
        for (const fHullEdge& e : edges)
            if (e.a == a && e.b == b)
                return;
        edges.PushBack({a, b});
    };
    for (uint64_t i = 0; i < n; ++i)
        for (uint64_t j = i + 1; j < n; ++j)
            for (uint64_t k = j + 1; k < n; ++k)
            {
                __m128 nrm = fLane::Cross3(points[j].m - points[i].m, points[k].m - points[i].m);
                float len = std::sqrt(fLane::LengthSq3(nrm));
                // The cross product's length is twice the triangle's area; a near zero value means
                // coincident or collinear points without a usable normal. The negated test also
                // drops NaN.
                if (!(len > 1e-9f))
                    continue;
                nrm = nrm * fLane::Splat(1.0f / len);
                float d = fLane::Dot3(nrm, points[i].m);
                // The tolerance grows with the plane's distance from the origin, as float rounding
                // does: for d = 99 it is 0.001.
                float scale = 1e-5f * (1.0f + std::fabs(d));
                bool above = false, below = false;
                for (uint64_t m = 0; m < n && !(above && below); ++m)
                {
                    float s = fLane::Dot3(nrm, points[m].m) - d;
                    above |= s > scale;
                    below |= s < -scale;
                }
                // Points on both sides mean that the plane cuts through the set and is no face.
                if (above && below)
                    continue;
                // The points must lie behind the face, so a normal that looks at them is turned
                // round together with its offset. For a flat set neither flag is set and the
                // normal keeps the sign given by the triple's order.
                if (above)
                {
                    nrm = fLane::Zero() - nrm;
                    d = -d;
                }
                // A face with more than three corners is found by several triples; only the first
                // adds its plane.
                bool known = false;
                for (const fVector4& f : faces)
                    known |= fLane::Dot3(f.m, nrm) > 0.9999f && std::fabs(f.W() - d) <= scale;
                if (!known)
                    faces.PushBack(fVector4(fLane::WithW(nrm, d)));
                addEdge(uint32_t(i), uint32_t(j));
                addEdge(uint32_t(j), uint32_t(k));
                addEdge(uint32_t(i), uint32_t(k));
            }
}

void fConvexHull::Transform(const fTransform& t)
{
    for (fVector3& p : points)
        p = fVector3(fLane::WithW(t.TransformPoint(p), 0.0f));
    for (fVector4& f : faces)
    {
        fVector3 nrm = t.TransformDirection(fVector3(f.m));
        // Normal times offset is a point on the plane, since the normal has unit length. With
        // normal (0, 0, 1) and offset 2, a move by 5 along z takes (0, 0, 2) to (0, 0, 7), which
        // gives the new offset 7.
        fVector3 onFace = t.TransformPoint(fVector3(f.m * fLane::Splat(f.W())));
        f = fVector4(fLane::WithW(nrm, fLane::Dot3(nrm, onFace)));
    }
    boundsValid = 0;
    UpdateCentre();
}

const fAABB& fConvexHull::GetBounds()
{
    if (!boundsValid)
    {
        // The start box is inside out, so the first point replaces both corners. An empty hull
        // keeps this inverted box.
        __m128 lo = fLane::Splat(FLT_MAX), hi = fLane::Splat(-FLT_MAX);
        for (const fVector3& p : points)
        {
            lo = fLane::Min(lo, p.m);
            hi = fLane::Max(hi, p.m);
        }
        bounds = {fVector3(lo), fVector3(hi)};
        boundsValid = 1;
    }
    return bounds;
}

fVector3 fConvexHull::Support(const fVector3& d) const
{
    if (points.IsEmpty())
        return fVector3(fLane::Zero());
    uint64_t best = 0;
    float bestDot = fLane::Dot3(points[0].m, d.m);
    for (uint64_t i = 1; i < points.Count(); ++i)
    {
        float s = fLane::Dot3(points[i].m, d.m);
        if (s > bestDot)
        {
            bestDot = s;
            best = i;
        }
    }
    return points[best];
}

void fConvexHull::Release()
{
    points.Destroy();
    faces.Destroy();
    edges.Destroy();
    boundsValid = 0;
}
