// A convex point set with its face planes and edges. Invariant: `centre` is the mean of the
// points; cached bounds are valid only while `boundsValid` is set (every point change clears it).
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/kestromath/fShapes.h"

#include <cstdint>

struct fHullEdge
{
    uint32_t a, b;
};

class fConvexHull
{
public:
    fConvexHull() = default;
    fConvexHull(const fConvexHull& other) = default;
    fConvexHull& operator=(const fConvexHull& other) = default;
    fConvexHull(fConvexHull&&) noexcept = default;
    fConvexHull& operator=(fConvexHull&&) noexcept = default;

    // Copies the points and sets the centre; faces and edges wait for Build.
    void SetPoints(const fVector3* points, uint64_t count);
    // Faces (outward unit normal, offset in lane 3: n.p = w on the face) and edges of the hull of
    // the points, by brute force over point triples: hulls here are small.
    void Build();
    // Points as positions and face normals as directions, then the centre again.
    void Transform(const fTransform& t);
    const fAABB& GetBounds();
    // Largest dot product; the first such point wins ties; zero for an empty hull.
    fVector3 Support(const fVector3& direction) const;
    // Releases the three arrays' storage.
    void Release();

    uint64_t PointCount() const { return points.Count(); }

    fVector3 centre = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    fVector3 extra = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    fArray<fVector3> points;
    fArray<fVector4> faces;
    fArray<fHullEdge> edges;
    fAABB bounds = {fVector3(0.0f, 0.0f, 0.0f, 0.0f), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    uint8_t boundsValid = 0;

private:
    void UpdateCentre();
};
