// The terrain editor's ground queries: where the ground is on a vertical line, whether ground near
// a point or under a box, sphere, capsule or footprint is level enough to build on, and how to move
// a sphere out of the terrain. They only read the grid of the entity's "VoxelTerrain" component,
// take no lock and, up to a fixed scratch budget, allocate nothing: every walk hands its records
// to a consumer on the caller's stack. The terrain editor component exposes them as its own static
// operations (it derives from this class).
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

struct fAABB;
struct fSphere;
struct fCapsule;

namespace Game::Terrain
{
class VoxelTerrainComponentManager;

// Script-visible values: the Terrain script class publishes them as they are.
enum GroundTestResult : int32_t
{
    GroundOk = 0,
    Failed_GroundNotOk = 1,
    Failed_NoGround = 2,
};

enum UnembedResult : int32_t
{
    NotEmbedded = 0,
    FoundUnembed = 1,
    Failed_NoUnembed = 2,
};

// One bit per column of a W x H column grid: column (i, j) is bit j·W + i of 32-bit words, least
// significant bit first. The words belong to the caller.
struct ColumnMask
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t* bits = nullptr;

    static uint64_t WordCount(uint32_t width, uint32_t height) { return (uint64_t(width) * height + 31) / 32; }
    uint64_t WordCount() const { return WordCount(width, height); }
    void Clear();
    bool Test(uint32_t i, uint32_t j) const
    {
        const uint64_t b = uint64_t(j) * width + i;
        return (bits[b >> 5] >> (b & 31)) & 1u;
    }
    void Set(uint32_t i, uint32_t j)
    {
        const uint64_t b = uint64_t(j) * width + i;
        bits[b >> 5] |= 1u << (b & 31);
    }
    // Every bit of other (a mask of the same size) is set in this one.
    bool ContainsAll(const ColumnMask& other) const;
};

class TerrainGroundQueries
{
public:
    // Ground within range (lane 0, metres) above or below the position: the nearest upward-facing
    // surface on the vertical line. On true, out = (ground height, p.y, p.y, p.y); on false out is
    // left as it was.
    static bool FindGroundInVerticalLocality(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                             const fVector4& position, const fVector4& range, fVector4& outGround);
    // The nearest upward-facing surface on the vertical line within the position's cell and the
    // cells directly below and above it; out as above.
    static bool FindGroundInCellColumn(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                       const fVector4& position, fVector4& outGround);
    // Flat ground around the voxel nearest the point: every surface crossing of the 3 x 5 x 3 edges
    // around it within twice the tolerance (lane 0) in height, no overhang, and their mid height
    // within one voxel of the point. out starts as NaN; on true it is (mid height, FLT_MAX, ...).
    static bool FindFlatGroundNearPoint(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                        const fVector4& point, const fVector4& tolerance, fVector4& outGround);

    // Whether every surface crossing in the shape lies within the tolerance of the ground height
    // (both lane 0) and none faces down.
    static GroundTestResult TestAABBForFlatGround(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                                  const fAABB& box, const fVector4& groundHeight,
                                                  const fVector4& tolerance);
    static GroundTestResult TestSphereForFlatGround(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                                    const fSphere& sphere, const fVector4& groundHeight,
                                                    const fVector4& tolerance);
    static GroundTestResult TestCapsuleForFlatGround(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                                     const fCapsule& capsule, const fVector4& groundHeight,
                                                     const fVector4& tolerance);

    // How to move a sphere (radius and maximum distance in lane 0) out of the terrain. For
    // FoundUnembed, out = (unit direction, distance to move); otherwise out is left as it was.
    static UnembedResult TryUnembed(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                    const fVector4& position, const fVector4& radius, const fVector4& maxDistance,
                                    fVector4& out);

    // Whether every vertical grid line under the footprint polygon (x and z of the corners, in
    // order) meets exactly one ground surface and neighbouring lines differ in height by no more
    // than the slope (radians, lane 0) allows. The corner arrays are plain four-float points.
    static GroundTestResult TestFootprintGround(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                                const fVector4* corners, uint32_t cornerCount,
                                                const fVector4& maxSlope);
    static GroundTestResult TestFootprintGround(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                                const fVector3* corners, uint32_t cornerCount,
                                                const fVector4& maxSlope);
    // Conservative scan-line fill of the footprint into the coverage mask (width and height set, at
    // least 2 each: the box gives the scale),
    // whose column (i, j) sits at gridMin + (i, j)·(gridMax − gridMin) / (W − 1, H − 1) in x and
    // z. True when any bit was set. scratch holds two records per corner (ScratchBytes).
    static bool RasteriseFootprint(const fVector4* corners, uint32_t cornerCount, const fVector4& gridMin,
                                   const fVector4& gridMax, ColumnMask& coverage, void* scratch);
    static uint64_t RasteriseScratchBytes(uint32_t cornerCount);
    // The slope test of the covered columns of voxel range r (columns r.min.x … r.max.x − 1 by
    // r.min.z … r.max.z − 1). heights and the seen/bad masks are the caller's W x H scratch.
    static GroundTestResult TestColumnSlopes(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                             const VoxelBox& r, const ColumnMask& coverage, const fVector4& maxSlope,
                                             float* heights, ColumnMask& valid, ColumnMask& bad);
    // Per column of r, the height of its one ground crossing (NaN where a column has none, an
    // overhang or more than one) and valid set for those that have one. bad is scratch of the same
    // size. True when any vertical crossing was recorded.
    static bool FindColumnGroundHeights(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                        const VoxelBox& r, float* heights, ColumnMask& valid, ColumnMask& bad);

    // Scratch kept on the stack by the footprint test; larger footprints take it from the heap.
    static constexpr uint64_t kFootprintStackScratchBytes = 16 * 1024;
};
} // namespace Game::Terrain
