// Decal meshes of one block of the decal set: the block's surface (or transition cells) extracted
// again at its level of detail, each triangle found through a grid of cells by its centroid and
// clipped to every convex part and curve hull of every decal that asks for the part. Invariant:
// every emitted triangle lies inside its shape's planes and its decal's height slab, on the
// extracted surface; a batch of at most 4096 indices shares vertices that are equal in all words.
#pragma once

#include "Src/Game/Terrain/TerrainDecal.h"
#include "Src/Game/Terrain/VoxelBox.h"
#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelGrid;
struct VoxelMeshTables;

// The decal vertex layout: position (metres), normal bytes B, G, R, A = z, y, x, w and the curve
// coordinates k, l, m and 0 as half floats.
struct TerrainDecalVertex
{
    float position[3];
    uint32_t normal;
    uint16_t klm[4];
};
static_assert(sizeof(TerrainDecalVertex) == 24, "the decal vertex is 24 bytes");

struct TerrainDecalMesh
{
    fArray<TerrainDecalVertex> vertices;
    fArray<uint16_t> indices;  // three per triangle
};

// A mesh the extraction made: positions in metres, normals as the extraction packs them.
struct DecalExtractedMesh
{
    const float* positions;
    const uint32_t* normals;
    const uint16_t* indices;
    uint64_t vertexCount;
    uint64_t indexCount;
};

// One source of a block: the decals whose shapes it clips to, and its rebuild bytes.
struct DecalBuildSource
{
    TerrainDecal* const* decals;
    uint32_t decalCount;
    uint8_t rebuildSurface;
    uint8_t rebuildTransition;
};

// What one source gets: its bounds and the two parts' meshes (owned; null when none was built).
struct DecalBuildResult
{
    float boundsMin[4];
    float boundsMax[4];
    TerrainDecalMesh* surface;
    TerrainDecalMesh* transition;

    static DecalBuildResult Empty();
};

// A block as the decal set hands it over.
struct DecalBuildRegion
{
    VoxelBox box;
    uint32_t faceMask;  // bit 0 -x, 1 -y, 2 -z, 3 +x, 4 +y, 5 +z: faces that join a coarser block
    int32_t step;       // cell edge in voxels
    uint8_t hasGeometry;
};

// The scratch of one block's build: extraction buffers, the triangle grid, the vertex table and
// the batch. Kept between builds (one per worker) so a build allocates only its meshes.
class DecalBuildScratch
{
public:
    static constexpr uint32_t kBuckets = 1024;
    static constexpr uint32_t kBatchIndices = 4096;

    fArray<float> positions;
    fArray<uint32_t> normals;
    fArray<uint16_t> indices;
    fArray<int32_t> cellHeads;
    fArray<int32_t> next;
    // Bounds-first search: per triangle its x range then its z range (4 floats).
    fArray<float> triangleBounds;
    int32_t buckets[kBuckets];
    TerrainDecalVertex batchVertices[kBatchIndices];
    int32_t batchNext[kBatchIndices];
    uint16_t batchIndices[kBatchIndices];
    uint32_t batchVertexCount = 0;
    uint32_t batchIndexCount = 0;
    // Batches dropped because they would have taken a mesh past 65,536 vertices.
    uint64_t droppedBatches = 0;
};

// How a shape finds the triangles it may cover: through the triangle grid (cells under the shape),
// by testing every triangle's box against the shape's rectangle before clipping it, or by clipping
// every triangle. The last two are the plain forms the grid improves on; all three give the same
// meshes.
enum class DecalTriangleSearch : uint8_t
{
    Grid,
    BoundsFirst,
    Every,
};

// Meshes of one part from an extracted mesh, for the sources that ask for the part (surface:
// their rebuild-surface byte; transition: their rebuild-transition byte). box is the widened box
// the extraction covered; results[i] takes source i's mesh.
void BuildDecalPart(const DecalExtractedMesh& mesh, const VoxelBox& box, int32_t step, float voxelSize, bool transition,
                    const DecalBuildSource* sources, uint32_t sourceCount, DecalBuildResult* results, DecalBuildScratch& scratch,
                    DecalTriangleSearch search = DecalTriangleSearch::Grid);

// The whole block: bounds, the union of the decals' boxes, widening, extraction and both parts.
void BuildDecalRegion(const VoxelGrid& grid, const VoxelMeshTables& tables, const DecalBuildRegion& region,
                      const DecalBuildSource* sources, uint32_t sourceCount, DecalBuildResult* results, DecalBuildScratch& scratch);

} // namespace Game::Terrain
