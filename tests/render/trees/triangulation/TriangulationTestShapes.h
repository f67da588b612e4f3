// Shapes and mesh checks shared by the triangulation tests.
#pragma once

#include "render/trees/triangulation/Triangulator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace TriangulationTest
{
// The triangles of a result in a canonical order: each as its corner triple rotated to start
// at the least index (or sorted, where the winding is not defined), the triples sorted.
inline std::vector<std::array<uint64_t, 3>> CanonicalTriangles(const TriangulationResult& r, bool keepWinding)
{
    std::vector<std::array<uint64_t, 3>> tris;
    for (uint64_t i = 0; i + 2 < r.indices.Count(); i += 3)
    {
        std::array<uint64_t, 3> t{r.indices[i], r.indices[i + 1], r.indices[i + 2]};
        if (keepWinding)
            std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        else
            std::sort(t.begin(), t.end());
        tris.push_back(t);
    }
    std::sort(tris.begin(), tris.end());
    return tris;
}

struct Point2
{
    double x, z;
};

struct Outline
{
    std::vector<Point2> outer;
    std::vector<std::vector<Point2>> holes;
    std::vector<Point2> holeSeeds;
};

// A star-shaped simple polygon around (cx, cz): sorted random angles, radii in [rMin, rMax].
inline std::vector<Point2> StarPolygon(std::mt19937& rng, int n, double cx, double cz, double rMin, double rMax)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> angles(n);
    for (int i = 0; i < n; ++i)
        angles[i] = (i + 0.1 + 0.8 * unit(rng)) * 2.0 * M_PI / n;
    std::vector<Point2> out;
    for (int i = 0; i < n; ++i)
    {
        const double r = rMin + (rMax - rMin) * unit(rng);
        out.push_back({float(cx + r * std::cos(angles[i])), float(cz + r * std::sin(angles[i]))});
    }
    return out;
}

// An outline of about n points: an outer star of radius 80..100 and up to `holes` star holes
// of radius 4..9 on a ring of radius 45, each with a seed at its centre.
inline Outline RandomOutline(std::mt19937& rng, int n, int holes)
{
    Outline o;
    const int holePoints = holes ? std::max(6, n / (4 * holes)) : 0;
    o.outer = StarPolygon(rng, n - holes * holePoints, 0.0, 0.0, 80.0, 100.0);
    for (int h = 0; h < holes; ++h)
    {
        const double a = 2.0 * M_PI * h / holes;
        const double cx = 45.0 * std::cos(a), cz = 45.0 * std::sin(a);
        o.holes.push_back(StarPolygon(rng, holePoints, cx, cz, 4.0, 9.0));
        o.holeSeeds.push_back({cx, cz});
    }
    return o;
}

inline void AddLoop(TriangulationInput& in, const std::vector<Point2>& loop)
{
    const uint64_t base = in.points.Count();
    for (const Point2& p : loop)
        in.points.PushBack(fVector4(float(p.x), 0.0f, float(p.z), 1.0f));
    for (uint64_t i = 0; i < loop.size(); ++i)
        in.constraints.PushBack({base + i, base + (i + 1) % loop.size()});
}

inline double SignedArea(const std::vector<Point2>& loop)
{
    double a = 0.0;
    for (size_t i = 0; i < loop.size(); ++i)
    {
        const Point2& p = loop[i];
        const Point2& q = loop[(i + 1) % loop.size()];
        a += p.x * q.z - q.x * p.z;
    }
    return 0.5 * a;
}

inline bool InsideLoop(const std::vector<Point2>& loop, double x, double z)
{
    // Through a plain pointer: the unoptimised sanitizer build pays a call per vector index.
    const Point2* points = loop.data();
    const size_t n = loop.size();
    bool in = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++)
    {
        const Point2& a = points[i];
        const Point2& b = points[j];
        if ((a.z > z) != (b.z > z) && x < (b.x - a.x) * (z - a.z) / (b.z - a.z) + a.x)
            in = !in;
    }
    return in;
}

// Signed area of result triangle t in the x-z plane (positive: counter-clockwise seen from +y... 
// by the (Q - P) x (R - P) y component).
inline double TriangleYNormal(const TriangulationResult& r, uint64_t t)
{
    const fVector4& p = r.vertices[r.indices[3 * t]];
    const fVector4& q = r.vertices[r.indices[3 * t + 1]];
    const fVector4& s = r.vertices[r.indices[3 * t + 2]];
    const double qx = q.X() - p.X(), qz = q.Z() - p.Z(), rx = s.X() - p.X(), rz = s.Z() - p.Z();
    return qz * rx - qx * rz;
}

inline uint64_t TriangleCount(const TriangulationResult& r) { return r.indices.Count() / 3; }

inline std::unique_ptr<TriangulationResult> TriangulateOnce(const TriangulationInput& in, const TriangulationOptions& options)
{
    return std::unique_ptr<TriangulationResult>(Triangulate(in, options));
}
} // namespace TriangulationTest
