// Planar constrained triangulation in the x-z plane: Delaunay insertion of the points (with a
// splitting insertion as the fallback), constraint edges forced into the mesh, the outside and
// seeded holes cut away, triangles wound against an up vector. One call, one result that the
// caller owns; a failure is success false with an empty mesh, never a partial one.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

struct TriangulationEdgeInput
{
    uint64_t first;
    uint64_t second;
};

struct TriangulationInput
{
    // The position of a point in the array is its vertex index; only x and z are triangulated.
    fArray<fVector4> points;
    fArray<TriangulationEdgeInput> constraints;
};

struct TriangulationOptions
{
    bool orient = false;
    fVector4 up = fVector4(0.0f, 1.0f, 0.0f, 0.0f);  // used when orient is set
    fArray<fVector4> holeSeeds;
    bool removeOutside = false;
};

struct TriangulationResult
{
    // One per input point, in input order: (x, y, z, 0).
    fArray<fVector4> vertices;
    // Three vertex indices per triangle.
    fArray<uint64_t> indices;
    bool success = false;
};

// Never null; the caller frees the result with delete.
TriangulationResult* Triangulate(const TriangulationInput& input, const TriangulationOptions& options);
