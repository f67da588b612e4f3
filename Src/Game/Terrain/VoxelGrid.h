// The voxel storage of one terrain: a fixed lattice of cubic blocks, each a sparse octree down to
// single voxels. Invariants: every block has a root (null only when its allocation failed, which
// reads as absent); a child's size is half its parent's; a voxel reads as its leaf's sample when the
// path exists, else as the fill of the deepest node on the path; after any edit every stored leaf
// inside the touched region is a corner of a surface cell (a 2x2x2 cube of stored voxels whose
// samples do not all share a sign).
// Threading: the octree has no lock. One edit writes a grid at a time; readers are ordered against
// edits by their owners. The pools alone may be used from several threads at once.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "Src/Game/Terrain/VoxelOctree.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

struct fCapsule;

namespace Game::Terrain
{
class VoxelCellCornerTable;
class VoxelGridView;
class VoxelEditView;
class VoxelValueReader;
class VoxelValueWriter;
struct VoxelMeshOutput;
struct VoxelCellRecord;
template <typename Record>
class VoxelRecordConsumer;
struct VoxelMeshTables;
struct VoxelHeldBox;

struct VoxelGridDesc
{
    uint32_t nx, ny, nz;
    uint32_t blockEdge;
    float voxelSize;
};

// Told about changed regions when an edit view closes or a bulk writer finishes. Called on the
// thread that closes the edit: listeners only record the box and flags for their own tasks.
class VoxelGridListener
{
public:
    virtual ~VoxelGridListener() = default;
    // flags: bit 0 samples changed, bit 1 cell attributes changed.
    virtual void OnRegionChanged(const VoxelBox& box, uint32_t flags) = 0;
};

enum : uint32_t
{
    kVoxelChangedSamples = 1,
    kVoxelChangedAttributes = 2,
};

// Result of the coarse ray cast.
struct VoxelCoarseHit
{
    float distance;    // metres along the ray
    int32_t voxel[3];
};

class VoxelGrid
{
public:
    // General bounds of a grid, for grids made from a description and for saved headers alike:
    // an edge that is a power of two from 2 to 32768 (node sizes are 16-bit; every depth test
    // compares with 2), at most 65536 blocks, at most 2^20 voxels along an axis and 2^34 in all,
    // and a finite positive voxel size.
    static constexpr uint32_t kMinBlockEdge = 2;
    static constexpr uint32_t kMaxBlockEdge = 32768;
    static constexpr uint64_t kMaxBlockCount = 65536;
    static constexpr uint64_t kMaxAxisVoxels = uint64_t(1) << 20;
    static constexpr uint64_t kMaxVoxels = uint64_t(1) << 34;

    static bool IsValidDesc(const VoxelGridDesc& desc);

    // A new grid, all outside; null for a description outside the general bounds or when the block
    // array cannot be had. The corner table is shared and not owned; parent feeds the pools (null:
    // the large-page arena of VoxelNodeArena.h).
    static VoxelGrid* Create(const VoxelGridDesc& desc, const VoxelCellCornerTable* table,
                             fParentAllocator* parent = nullptr);
    ~VoxelGrid();
    VoxelGrid(const VoxelGrid&) = delete;
    VoxelGrid& operator=(const VoxelGrid&) = delete;

    // --- storage ---
    // Every block gets a new root {size edge, fill 1, no children}; a block whose node cannot be
    // had stays null.
    void ResetBlocks();
    // Detaches every node and leaf, then frees every block of both pools at once. Memory stays
    // with the pools; ResetBlocks follows wherever the grid is refilled.
    void Clear();
    VoxelOctreeNode* NewChild(VoxelOctreeNode* parent, uint32_t octant, uint8_t fill);
    void FreeChild(VoxelOctreeNode* node, uint32_t octant);
    void FreeSubtree(VoxelOctreeNode* node);
    // The point must lie inside the bounds.
    VoxelOctreeNode* FindNode(const int32_t p[3], uint32_t wantedSize) const;
    VoxelOctreeNode* FindNodeOrFill(const int32_t p[3], uint32_t wantedSize, uint8_t& mask, uint32_t bit) const;
    // True when the voxel is outside.
    bool ReadSign(const int32_t p[3]) const;
    // The voxel's value (leaf sample, else the deepest fill); the point must lie inside the bounds.
    VoxelSample ReadSample(const int32_t p[3]) const;
    // The same, and in lowestY the lowest y at or below p's of the run of voxels down p's column
    // that hold that same value for sure (a fill without children covers its whole octant), so a
    // scan down a column skips each uniform octant in one read.
    VoxelSample ReadSampleRun(const int32_t p[3], int32_t& lowestY) const;
    // Walks to the voxel creating missing nodes and stores the whole leaf. False (and the structure
    // as it was) when a pool cannot grow.
    bool SetCell(const int32_t p[3], const VoxelLeafCell& value);

    // --- save stream (version 1) ---
    void Save(VoxelValueWriter& writer) const;
    // Reads the stream after its version (the caller read it and found 1). Null for a header
    // outside the general bounds, a stream that ends early or is malformed, or when memory runs out:
    // the terrain is then built as new.
    static VoxelGrid* Load(VoxelValueReader& reader, const VoxelCellCornerTable* table,
                           fParentAllocator* parent = nullptr);

    // --- views and listeners ---
    void MakeReadView(VoxelGridView& view, const VoxelBox& region) const;
    void MakeEditView(VoxelEditView& view, const VoxelBox& region);
    void FinishEdit(VoxelEditView& view);
    void NotifyListeners(const VoxelBox& box, uint32_t flags);
    void AddListener(VoxelGridListener* listener) { m_listeners.PushBack(listener); }
    void RemoveListener(VoxelGridListener* listener) { m_listeners.RemoveAll(listener); }
    VoxelBox WorldBoxToVoxelBox(const fVector3& worldMin, const fVector3& worldMax) const;
    VoxelBox WorldBoxToCellBox(const fVector3& worldMin, const fVector3& worldMax) const;

    // --- sparsification ---
    // Drops every leaf and node of the region grown by one that no surface cell needs.
    void Sparsify(const VoxelBox& region);
    // The voxels whose leaves the sparsification of region reads: the corners of every cell that
    // can have a corner in the region grown by one, clamped to the bounds; empty when that grown
    // region misses the grid.
    VoxelBox SparsifyCornerBox(const VoxelBox& region) const;
    // Sparsify(region) for an edit view that holds a box around the region's corner box as the
    // tree has it (VoxelHeldBox): the same leaves and nodes go, with the same fills left behind,
    // but the bits are not gathered again and only the nodes that lose leaves are visited. True
    // when the held box is left as the tree is after it (the next edit view may take it over).
    bool SparsifyHeld(const VoxelBox& region, VoxelHeldBox& held);
    // The grid's writers keep the held box of the last edit view only while nothing else changes
    // the tree: every writer here forgets it, and so must code that changes nodes it found itself
    // (FindNode's nodes) before the next edit view opens.
    void ForgetKeptHeldBox();

    // --- bulk writers (listeners get flags 1) ---
    void FillBox(const VoxelBox& box, uint16_t attributeA, int32_t attributeB, VoxelSample value);
    void CopyRegion(const VoxelGrid& source, const int32_t sourceMin[3], const int32_t destMin[3], const int32_t size[3]);
    // heights: metres per voxel column at (z - bounds min z)·(x extent) + (x - bounds min x);
    // attributes the same indexing. A voxel d voxels above its column's height stores
    // round-half-even(d · sampleScale) clamped to ±127 (63.5: two voxels from -127 to 127; the
    // height-map import's 127: one voxel).
    void FillFromHeights(const float* heights, const uint64_t* attributes, double sampleScale = 63.5);

    // --- mesh extraction (cell size a, a power of two; region aligned to a, at most 255 cells per
    // axis) ---
    // The iso-surface of the region's cells, appended to out.
    void ExtractSurface(const VoxelMeshTables& tables, VoxelMeshOutput& out, const VoxelBox& region, uint32_t a) const;
    // Transition cells on the region's faces in faceMask (bit 0 -x, 1 -y, 2 -z, 3 +x, 4 +y, 5 +z),
    // whose fine side follows cells of a/2; a >= 2 and at most 127 cells per axis.
    void ExtractTransition(const VoxelMeshTables& tables, VoxelMeshOutput& out, const VoxelBox& region, uint32_t a,
                           uint8_t faceMask) const;
    // --- broad phases of the exact queries ---
    // The full-resolution cells whose tuples the segment origin + s·direction·length (world units,
    // s in [0, 1]) passes, within the block lattice of the region; the consumer's result of the
    // last delivery, 0 when nothing was left to deliver.
    uint32_t CollectCellsAlongRay(VoxelRecordConsumer<VoxelCellRecord>& consumer, const VoxelBox& region,
                                  const fVector3& origin, const fVector3& direction, float length) const;
    // The same along a capsule in voxel units (the path of a swept sphere).
    uint32_t CollectCellsAlongCapsule(VoxelRecordConsumer<VoxelCellRecord>& consumer, const VoxelBox& region,
                                      const fCapsule& capsule) const;
    // --- coarse queries (world units) ---
    bool CoarseRayCast(const fVector3& origin, const fVector3& direction, float length, VoxelCoarseHit& hit) const;
    // Class: -1 outside (air), 0 intersecting, 1 inside (ground). False when nothing was tested.
    bool CoarseSphereTest(const fVector3& centre, float radius, int32_t& shapeClass) const;
    bool CoarseCapsuleTest(const fVector3& p0, const fVector3& p1, float radius, int32_t& shapeClass) const;
    bool HasDetailInRegion(const VoxelBox& region) const;

    // --- cell table ---
    // The node of edge 16 over every 16-voxel cell of the lattice (null where the path to it is
    // absent), so that walks to small boxes can start four levels below a 256-voxel block root.
    // Cells() is null while the table is not current: a node of edge 16 or more was made or given
    // back since the table was last brought up to date (an edit still open, or a change nothing
    // brought it up to date after), or the table could not be had; walks then start at the roots.
    // Grids whose blocks are 16 voxels or less have no table.
    static constexpr uint32_t kCellShift = 4;
    VoxelOctreeNode* const* Cells() const
    {
        return m_cells && m_cellsAt == m_pools.CountedNodeChanges() ? m_cells : nullptr;
    }
    uint32_t CellIndex(uint32_t cx, uint32_t cy, uint32_t cz) const { return cx + m_cellCounts[0] * (cy + m_cellCounts[1] * cz); }
    // The deepest node on the path from its block root to the cell at cell coordinates c (an
    // absent table entry reads as its fill); null when the block (index `block`) has no root.
    const VoxelOctreeNode* DeepestNodeOverCell(const uint32_t c[3], uint32_t& block) const
    {
        const uint32_t shift = uint32_t(m_blockShift) - kCellShift;
        block = BlockIndex(c[0] >> shift, c[1] >> shift, c[2] >> shift);
        const VoxelOctreeNode* node = m_blocks[block];
        if (!node)
            return nullptr;
        const uint32_t mask = (1u << shift) - 1;
        const uint32_t l[3] = {(c[0] & mask) << kCellShift, (c[1] & mask) << kCellShift, (c[2] & mask) << kCellShift};
        for (uint32_t k = uint32_t(m_blockShift) - 1; k >= kCellShift; --k)
        {
            const VoxelOctreeNode* child = node->child[VoxelOctantAt(l[0], l[1], l[2], k)];
            if (!child)
                break;
            node = child;
        }
        return node;
    }
    // Brings the table up to date after a change whose nodes all lie in blocks that meet `changed`;
    // countBefore is the pools' CountedNodeChanges() before the change began. When the table was
    // not current then, or the box misses the grid, every block's cells are made again.
    void RefreshCells(const VoxelBox& changed, uint64_t countBefore);
    // True when the table is current and every entry is the node a walk from its block root finds
    // (tests).
    bool CellsMatchTree() const;

    // --- fields ---
    VoxelOctreeNode** Blocks() const { return m_blocks; }
    uint32_t BlockCountX() const { return m_nx; }
    uint32_t BlockCountY() const { return m_ny; }
    uint32_t BlockCountZ() const { return m_nz; }
    uint32_t BlockCount() const { return m_blockCount; }
    uint32_t BlockEdge() const { return m_blockEdge; }
    int32_t BlockShift() const { return m_blockShift; }
    int32_t RootLevel() const { return m_rootLevel; }
    const VoxelBox& Bounds() const { return m_bounds; }
    float VoxelSize() const { return m_voxelSize; }
    VoxelNodePools& Pools() { return m_pools; }
    const VoxelCellCornerTable* CornerTable() const { return m_cornerTable; }
    const fArray<VoxelGridListener*>& Listeners() const { return m_listeners; }
    uint32_t BlockIndex(uint32_t bx, uint32_t by, uint32_t bz) const { return bx + m_nx * (by + m_ny * bz); }
    // Block coordinates of a point inside the bounds.
    void BlockOf(const int32_t p[3], uint32_t b[3]) const
    {
        for (int a = 0; a < 3; ++a)
            b[a] = uint32_t(p[a] - m_bounds.min[a]) >> m_blockShift;
    }
    // Calls f(x, y, z) for every cube of edge 2^shift aligned to the bounds' min corner that
    // overlaps the box (clipped to the bounds), by cube coordinates, z outermost, x fastest.
    template <typename F>
    void ForEachLatticeCubeIn(const VoxelBox& box, uint32_t shift, F&& f) const
    {
        const VoxelBox r = VoxelBox::Intersect(box, m_bounds);
        if (r.IsEmpty())
            return;
        uint32_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = uint32_t(r.min[a] - m_bounds.min[a]) >> shift;
            hi[a] = uint32_t(r.max[a] - 1 - m_bounds.min[a]) >> shift;
        }
        for (uint32_t z = lo[2]; z <= hi[2]; ++z)
            for (uint32_t y = lo[1]; y <= hi[1]; ++y)
                for (uint32_t x = lo[0]; x <= hi[0]; ++x)
                    f(x, y, z);
    }
    // The blocks that overlap the box, by block coordinates.
    template <typename F>
    void ForEachBlockCoordinateIn(const VoxelBox& box, F&& f) const
    {
        ForEachLatticeCubeIn(box, uint32_t(m_blockShift), static_cast<F&&>(f));
    }
    // Calls f(root, origin) for every block root that exists and overlaps the box (clipped to the
    // bounds), in the same order.
    template <typename F>
    void ForEachBlockIn(const VoxelBox& box, F&& f) const
    {
        ForEachBlockCoordinateIn(box, [&](uint32_t x, uint32_t y, uint32_t z) {
            if (VoxelOctreeNode* root = m_blocks[BlockIndex(x, y, z)])
            {
                int32_t o[3];
                BlockOrigin(x, y, z, o);
                f(root, o);
            }
        });
    }
    void BlockOrigin(uint32_t bx, uint32_t by, uint32_t bz, int32_t out[3]) const
    {
        out[0] = m_bounds.min[0] + int32_t(bx << m_blockShift);
        out[1] = m_bounds.min[1] + int32_t(by << m_blockShift);
        out[2] = m_bounds.min[2] + int32_t(bz << m_blockShift);
    }

private:
    VoxelGrid(const VoxelGridDesc& desc, const VoxelCellCornerTable* table, fParentAllocator* parent);
    // The first slot a creating walk filled: freeing it undoes the whole path the walk made.
    struct VoxelPathUndo
    {
        VoxelOctreeNode* parent = nullptr;
        uint32_t octant = 0;
    };
    // Descends from a node of size 2^startShift to the size-2 node of the local point, creating
    // missing nodes (fill copied from the parent). Null, with its own nodes undone, when the node
    // pool cannot grow.
    VoxelOctreeNode* WalkCreating(VoxelOctreeNode* start, uint32_t startShift, uint32_t lx, uint32_t ly, uint32_t lz,
                                  uint32_t& leafOctant, VoxelPathUndo& undo);
    void UndoPath(VoxelPathUndo& undo);
    // The sparsification of a region whose cells' corners fit rows of 64 voxels (pass: the
    // sparsifier's own state).
    void SparsifySmallRegion(const void* pass, const VoxelBox& corners);
    // The grid's held box for an edit view, made on first use, until the view gives it back; null
    // when it cannot be had or another open view has it.
    VoxelHeldBox* TakeHeldBox();
    void GiveBackHeldBox() { m_heldBoxTaken = false; }
    VoxelHeldBox* m_heldBox = nullptr;
    bool m_heldBoxTaken = false;

    VoxelOctreeNode** m_blocks = nullptr;
    uint32_t m_nx = 0, m_ny = 0, m_nz = 0;
    uint32_t m_blockEdge = 0;
    int32_t m_blockShift = -1;
    uint32_t m_blockCount = 0;
    int32_t m_rootLevel = 0;
    VoxelBox m_bounds;
    float m_voxelSize = 1.0f;
    VoxelNodePools m_pools;
    const VoxelCellCornerTable* m_cornerTable = nullptr;
    fArray<VoxelGridListener*> m_listeners;
    // The cell table, x fastest; m_cellsAt is the pools' count it was last brought up to date at.
    VoxelOctreeNode** m_cells = nullptr;
    uint32_t m_cellCounts[3] = {0, 0, 0};
    uint64_t m_cellsAt = ~uint64_t(0);
    // The cells of block (bx, by, bz), made again from its root.
    void RefreshBlockCells(uint32_t bx, uint32_t by, uint32_t bz);

    friend class VoxelEditView;
};
} // namespace Game::Terrain
