// The terrain's skirt: a height field around the voxel grid, stored as a quadtree of 32x32 height
// tiles with links to the voxel terrain where the grid lies, and a second quadtree that picks the
// resolution each part is meshed at. The data quadtree's shape is fixed after creation; the LOD
// quadtree changes only in UpdateLOD. Extraction tasks read both while no update runs.
// A pool that cannot supply a block leaves a null slot, which every reader takes as holding nothing.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/memory/fLockFreePool.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelGridBorderStrips;
class VoxelLODDistanceTable;
class VoxelScratchMesh;

struct SkirtDesc
{
    uint32_t cols;
    uint32_t rows;
    uint32_t rootEdge;  // voxels
    int32_t minY;
    int32_t maxY;
    float scale;  // metres per voxel
};

// The terrain's generated or image height field.
class TerrainHeightSource
{
public:
    virtual ~TerrainHeightSource() = default;
    // Height in metres and attribute at (x, z) in metres.
    virtual void Sample(float x, float z, float& height, int32_t& attribute) = 0;
};

// The skirt slots of the terrain's mesh manager (1..4). Called from the LOD task and at creation
// and destruction; the manager queues the work.
class VoxelTerrainSkirtRequests
{
public:
    virtual ~VoxelTerrainSkirtRequests() = default;
    virtual int64_t NewSkirtMeshId() = 0;
    virtual void RequestSkirtTile(int64_t id, const VoxelBox& box, int32_t scale) = 0;
    virtual void RequestSkirtBorder(int64_t id, const VoxelGridBorderStrips* strips, uint32_t side) = 0;
    virtual void ReleaseSkirtMesh(int64_t id) = 0;
};

// The link between the skirt and one voxel terrain's border: the border meshes' ids and which
// sides need rebuilding. Sides: 0 -x, 1 -z, 2 +x, 3 +z. Owned by the skirt.
class SkirtBorderSource
{
public:
    // Appends itself to the strips' sources, takes four ids, all sides dirty.
    SkirtBorderSource(VoxelGridBorderStrips* strips, VoxelTerrainSkirtRequests* meshes);
    // Releases the four ids and leaves the strips' sources.
    virtual ~SkirtBorderSource();
    SkirtBorderSource(const SkirtBorderSource&) = delete;
    SkirtBorderSource& operator=(const SkirtBorderSource&) = delete;
    virtual void MarkSideDirty(uint32_t side) { sideDirty[side & 3] = 1; }

    VoxelGridBorderStrips* strips;
    VoxelTerrainSkirtRequests* meshes;
    int64_t borderMeshIds[4];
    uint8_t sideDirty[4];
};

enum SkirtDataKind : uint8_t
{
    kSkirtInternal = 0,
    kSkirtHeightTile = 1,
    kSkirtVoxelLink = 2,
};

struct SkirtDataNode
{
    uint8_t kind;
};

struct SkirtDataInternal : SkirtDataNode
{
    SkirtDataNode* children[4];  // by quadrant 2x + z; null = nothing there
    uint32_t size;               // edge in voxels
    uint32_t linkCount;
};

struct SkirtHeightTile : SkirtDataNode
{
    static constexpr uint32_t kSamples = 32;
    float heights[kSamples * kSamples];  // 32 z + x, metres
    int32_t attributes[kSamples * kSamples];
    uint32_t step;  // voxels between samples
};

struct SkirtVoxelLink : SkirtDataNode
{
    SkirtBorderSource* source;
};

enum SkirtLODFlags : uint8_t
{
    kSkirtChanged = 1u << 0,
    kSkirtMeshDirty = 1u << 1,
};

struct SkirtLODNode
{
    uint8_t kind;  // 0 internal, 1 mesh tile
    bool IsInternal() const { return kind == 0; }
};

struct SkirtLODInternal : SkirtLODNode
{
    SkirtLODNode* children[4];  // never null
    uint8_t flags;
    uint8_t depth;  // levels below, as of the last flush
};

struct SkirtMeshTile : SkirtLODNode
{
    VoxelBox box;
    int64_t meshId;
    int32_t scale;
    uint8_t flags;
};

// A node of the LOD quadtree with its eight neighbours: self, then (x-1, z-1), (x-1, z),
// (x-1, z+1), (x, z-1), (x, z+1), (x+1, z-1), (x+1, z), (x+1, z+1) in units of the node's edge.
struct SkirtNeighbourhood
{
    SkirtLODNode* nodes[9];
    SkirtDataNode* data;
    VoxelBox box;
    int32_t level;
    uint8_t absentBits;
    int8_t depths[9];
};

struct SkirtExtractionEntry
{
    SkirtLODNode* lod;
    SkirtDataNode* data;
    VoxelBox box;
};

class VoxelTerrainSkirt
{
public:
    // Neither the manager nor the table is owned. Pool chunks come from parent (the engine heap
    // when null).
    VoxelTerrainSkirt(const SkirtDesc& desc, VoxelTerrainSkirtRequests* meshes, const VoxelLODDistanceTable* distances,
                      fParentAllocator* parent = nullptr);
    ~VoxelTerrainSkirt();
    VoxelTerrainSkirt(const VoxelTerrainSkirt&) = delete;
    VoxelTerrainSkirt& operator=(const VoxelTerrainSkirt&) = delete;

    // Whether a description can carry a grid: a root edge that is a power of two of at least 128
    // and an area that contains the grid's in x and z. Logs one line when it cannot.
    static bool DescriptionFits(const SkirtDesc& desc, const VoxelBox& gridBounds);

    void AttachVoxelRegion(VoxelGridBorderStrips* strips);
    void DetachVoxelRegion(VoxelGridBorderStrips* strips);
    void AddBorderTiles(const VoxelGridBorderStrips* strips);
    void FillEmptyQuadrants();
    void SampleHeights(TerrainHeightSource& source);
    // Every data and LOD node back to its pool, the LOD leaves' ids released.
    void Release();

    // One frame of the LOD quadtree: refinement, flush, border requests.
    void UpdateLOD(const fVector4* focusPoints, uint32_t focusCount);
    SkirtNeighbourhood RootNeighbourhood(uint32_t col, uint32_t row) const;
    SkirtNeighbourhood ChildNeighbourhood(const SkirtNeighbourhood& parent, uint32_t quadrant) const;
    float FocusDistanceSq(const SkirtNeighbourhood& nb) const;
    SkirtLODNode* RefineInternal(const SkirtNeighbourhood& nb, float merge, bool& changed);
    SkirtLODNode* RefineLeaf(const SkirtNeighbourhood& nb, float split, bool& changed);
    uint8_t FlushNode(SkirtLODInternal* node, SkirtDataNode* data);
    void MarkNeighbourTiles(const SkirtNeighbourhood& nb);
    static void MarkBorderSources(const SkirtDataNode* data);

    // Meshes: the tile whose box contains the box's centre; one side of a border source.
    void ExtractTile(VoxelScratchMesh& mesh, const VoxelBox& box, int32_t step) const;
    void ExtractBorder(VoxelScratchMesh& mesh, const VoxelGridBorderStrips& strips, uint32_t side) const;

    SkirtDataNode* DataRoot(uint32_t index) const { return m_dataRoots ? m_dataRoots[index] : nullptr; }
    SkirtLODNode* LODRoot(uint32_t index) const { return m_lodRoots ? m_lodRoots[index] : nullptr; }
    uint32_t Cols() const { return m_cols; }
    uint32_t Rows() const { return m_rows; }
    uint32_t RootEdge() const { return m_rootEdge; }
    uint32_t RootCount() const { return m_rootCount; }
    uint32_t LevelCount() const { return m_levelCount; }
    const VoxelBox& Bounds() const { return m_bounds; }
    float Scale() const { return m_scale; }
    const fArray<SkirtBorderSource*>& BorderSources() const { return m_borderSources; }
    VoxelBox RootBox(int64_t col, int64_t row) const;
    // {source entry, child index} of child quadrant c's entry e.
    const uint8_t* NeighbourEntry(uint32_t c, uint32_t e) const { return m_neighbourTable[c][e]; }

private:
    SkirtDataInternal* NewDataInternal(uint32_t size);
    SkirtHeightTile* NewHeightTile(uint32_t step);
    SkirtMeshTile* NewMeshTile(const VoxelBox& box, int32_t scale);
    void FreeData(SkirtDataNode* node);
    void FreeLOD(SkirtLODNode* node);
    void LinkRegion(SkirtDataInternal* node, const VoxelBox& box, const VoxelBox& grid, SkirtBorderSource* source);
    void UnlinkRegion(SkirtDataInternal* node, const VoxelBox& box, const VoxelBox& grid);
    void AddBorderTilesBelow(SkirtDataInternal* node, const VoxelBox& box, const VoxelBox& grown);
    void FillBelow(SkirtDataInternal* node, const VoxelBox& box);
    void SampleBelow(SkirtDataNode* node, const VoxelBox& box, TerrainHeightSource& source);
    void RootRange(const VoxelBox& grid, uint32_t& c0, uint32_t& c1, uint32_t& r0, uint32_t& r1) const;
    void BuildNeighbourTable();

    SkirtDataNode** m_dataRoots = nullptr;
    SkirtLODNode** m_lodRoots = nullptr;
    uint32_t m_cols;
    uint32_t m_rows;
    uint32_t m_rootEdge;
    uint32_t m_rootCount;
    uint32_t m_levelCount;
    VoxelBox m_bounds;
    int32_t m_minY;
    int32_t m_maxY;
    float m_scale;
    fLockFreePool m_internalPool;
    fLockFreePool m_tilePool;
    fLockFreePool m_linkPool;
    fLockFreePool m_lodInternalPool;
    fLockFreePool m_lodLeafPool;
    VoxelTerrainSkirtRequests* m_meshes;
    const VoxelLODDistanceTable* m_distances;
    fArray<SkirtBorderSource*> m_borderSources;
    fArray<fVector4> m_focusPoints;
    uint8_t m_neighbourTable[4][9][2] = {};
};
} // namespace Game::Terrain
