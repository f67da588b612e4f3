// The curve and clipping helpers of terrain decals: loop splitting of outline cubics, the control
// polygon and its convex parts, Loop and Blinn's implicit curve coordinates, and the clip and
// append steps the decal mesh builder runs per terrain triangle. Pure functions of their inputs.
#pragma once

#include "Src/Game/Terrain/TerrainDecal.h"
#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

namespace Game::Terrain
{
constexpr float kDecalEpsilon = 1.1920929e-7f;

struct DecalPoint3
{
    float x, y, z;
};

// Implicit-function coordinates of one control point; the curve is k^3 - l*m = 0.
struct DecalCurveCoord
{
    float k, l, m;
};

struct DecalPlane
{
    // A point p is inside when n.p - w < 0.
    float nx, ny, nz, w;
};

// The double-point parameter of the cubic's loop when it lies strictly inside (0, 1).
bool FindLoopSplit(const DecalPoint2 b[4], float& t);
// Appends the segment {b0, b1, b2}, or its two halves at the loop's double point.
void SplitCubicAtLoop(const DecalPoint2 b[4], fArray<DecalCubicSegment>& out);
void LoopBlinnCoordinates(const DecalPoint2 b[4], DecalCurveCoord out[4]);

// The hull of the four control points counter-clockwise (positive turns in x-z), 2, 3 or 4
// points; startAt and endAt are the hull positions of b0 and b3, -1 when not on the hull.
struct DecalControlHull
{
    DecalPoint2 points[4];
    uint32_t count;
    int32_t startAt;
    int32_t endAt;
};
DecalControlHull ControlPointHull(const DecalPoint2 b[4]);

struct DecalControlTriangle
{
    DecalPoint2 points[3];
    DecalCurveCoord coords[3];
};
DecalControlTriangle LargestControlTriangle(const DecalPoint2 b[4], const DecalCurveCoord coords[4]);

// Weights of p in the triangle (a, b, c) with normal n; all 0 for a degenerate triangle.
void Barycentric(const DecalPoint3 tri[3], const DecalPoint3& normal, const DecalPoint3& p, float weights[3]);

// Clips the triangle by each plane in turn (the inside is n.p - w < 0). The result goes to out
// (room for 3 + planeCount points); fewer than three points is an empty result (count 0).
uint32_t ClipPolygonToPlanes(const DecalPoint3 tri[3], const DecalPlane* planes, uint32_t planeCount,
                             DecalPoint3* scratch, DecalPoint3* out);

// The outline of AddDecal: loop-split segments, the control polygon and its convex parts. False
// when the polygon would need more points than a 16-bit index reaches.
bool BuildDecalOutline(const DecalCubicSegment* entries, uint32_t count, TerrainDecalOutline& outline);

// A vertex of a decal mesh: terrain position, packed terrain normal, curve coordinates.
struct DecalMeshVertex
{
    float position[3];
    uint32_t normal;
    DecalCurveCoord coord;
};

struct DecalOutputMesh
{
    fArray<DecalMeshVertex> vertices;
    fArray<uint16_t> indices;
};

// Appends count vertices made from the three parallel arrays and the indices, offset by the
// mesh's vertex count before the append. False (nothing appended) when an index would pass 65535.
bool AppendDecalGeometry(DecalOutputMesh& mesh, const DecalPoint3* positions, const uint32_t* normals,
                         const DecalCurveCoord* coords, uint32_t count, const uint16_t* indices, uint32_t indexCount);
} // namespace Game::Terrain
