// Views address a box of a grid as a small grid of their own: the whole grid, or the at most
// 2x2x2 nodes of one size that contain a region smaller than a block. Views live on their user's
// stack, own nothing and never allocate; a read view is valid until the grid's nodes change.
#pragma once

#include "Src/Game/Terrain/VoxelCellTuple.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelHeldBox.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelCellCornerTable;

struct VoxelEdgeHit
{
    int32_t a[3];  // the last voxel on the start's side
    int32_t b[3];  // the first voxel on the other side
    float t;       // fraction from a to b where the surface lies

    // The hit between neighbouring voxels a and b of samples va and vb (signs differing).
    void Set(const int32_t a[3], const int32_t b[3], int32_t va, int32_t vb);
};

class VoxelGridView
{
public:
    VoxelGridView() = default;
    virtual ~VoxelGridView() = default;
    // Blocks may point at this view's own inline array: views are never copied.
    VoxelGridView(const VoxelGridView&) = delete;
    VoxelGridView& operator=(const VoxelGridView&) = delete;

    // Sets the view to nothing: boxes the empty marker, blocks and counts cleared.
    void ResetToEmpty();

    // Reads through the view; the point must lie in the covered box. False when the block, a node
    // on the way or the leaf is absent.
    bool SampleVoxel(const int32_t p[3], VoxelSample& out) const
    {
        VoxelSample unused;
        uint32_t oct;
        const VoxelOctreeNode* pair = FindPairNode(p, oct, unused);
        if (!pair || !pair->leaf[oct])
            return false;
        out = pair->leaf[oct]->sample;
        return true;
    }

    // The voxel's value including what fills imply; the point must lie in the covered box.
    // Read views of small regions answer from the brick of the last decoded cube read when p is
    // in it (the brick table below); every other read goes down from the caches of the descent.
    // A read view first tests the brick's row (fixed x and y, z contiguous) of its last read in
    // the brick: two compares and one byte load for a reader that runs along z; then the brick
    // (its row becomes the row). The reads off the brick, and the descents of views that decode
    // nothing, are calls that take the point's coordinates as values, so that a reader's loop
    // stays small and keeps its point in registers instead of storing it for every read.
    __attribute__((always_inline)) VoxelSample ReadValue(const int32_t p[3]) const
    {
        if (m_decodesBricks)
        {
            const int32_t x = p[0], y = p[1], z = p[2];
            const uint64_t key = RowKey(x, y);
            const uint32_t bz = uint32_t(z) - uint32_t(m_lastBrickMin[2]);
            if ((key == m_rowKey) & (bz < m_lastBrickDim[2])) [[likely]]
                return m_row[bz];
            uint32_t at;
            if (InLastBrick(x, y, z, at))
            {
                m_rowKey = key;
                m_row = m_lastBrick + (at - bz);
                return m_lastBrick[at];
            }
            return ReadValueOffBrick(x, y, z);
        }
        return ReadValueByDescentAt(p[0], p[1], p[2]);
    }
    // How many 8-voxel cubes the view holds decoded (tests and profiling).
    uint32_t DecodedCubeCount() const
    {
        uint32_t n = 0;
        for (uint64_t key : m_brickKeys)
            n += key != kNoBrick;
        return n;
    }
    // Whether the view holds its whole region decoded (tests and profiling).
    bool HoldsDecodedRegion() const { return m_regionState == kRegionDecoded; }
    // The same read without the bricks: the size-2 node's leaf, or the fill above.
    VoxelSample ReadValueByDescent(const int32_t p[3]) const
    {
        VoxelSample absent;
        uint32_t oct;
        const VoxelOctreeNode* pair = FindPairNode(p, oct, absent);
        if (!pair)
            return absent;
        const VoxelLeafCell* leaf = pair->leaf[oct];
        return leaf ? leaf->sample : pair->FillSample();
    }

    // The size-2 node holding p and p's leaf octant in it; null, with the value p reads, when a
    // node on the way is absent. Coherent reads start from the last size-2 or size-8 node the view
    // passed through, or answer from the last absent cube they met (nodes stay valid while the
    // view is open: nothing frees them meanwhile; writes forget the absent cube).
    const VoxelOctreeNode* FindPairNode(const int32_t p[3], uint32_t& octant, VoxelSample& absentValue) const
    {
        return FindPairNodeCached<true>(p, octant, absentValue);
    }
    // FindPairNode's answer from the caches alone; CachesMissed() when none holds p.
    const VoxelOctreeNode* FindPairNodeInCaches(const int32_t p[3], uint32_t& octant, VoxelSample& absentValue) const
    {
        return FindPairNodeCached<false>(p, octant, absentValue);
    }
    const VoxelOctreeNode* CachesMissed() const { return reinterpret_cast<const VoxelOctreeNode*>(this); }
    template <bool kFromTop>
    __attribute__((always_inline)) const VoxelOctreeNode* FindPairNodeCached(const int32_t p[3], uint32_t& octant,
                                                                           VoxelSample& absentValue) const
    {
        const uint32_t dx = uint32_t(p[0] - m_pairMin[0]), dy = uint32_t(p[1] - m_pairMin[1]),
                       dz = uint32_t(p[2] - m_pairMin[2]);
        if ((dx | dy | dz) < m_pairSize)
        {
            octant = (dx << 2) | (dy << 1) | dz;
            return m_pair;
        }
        const uint32_t mx = uint32_t(p[0] - m_midMin[0]), my = uint32_t(p[1] - m_midMin[1]),
                       mz = uint32_t(p[2] - m_midMin[2]);
        if ((mx | my | mz) < m_midSize)
        {
            // Two steps down from the cached size-8 node.
            const VoxelOctreeNode* quad = m_mid->child[VoxelOctantAt(mx, my, mz, 2)];
            const VoxelOctreeNode* pair = quad ? quad->child[VoxelOctantAt(mx, my, mz, 1)] : nullptr;
            if (pair)
            {
                m_pair = pair;
                m_pairSize = 2;
                m_pairMin[0] = p[0] - int32_t(mx & 1u);
                m_pairMin[1] = p[1] - int32_t(my & 1u);
                m_pairMin[2] = p[2] - int32_t(mz & 1u);
                octant = VoxelOctantAt(mx, my, mz, 0);
                return pair;
            }
            absentValue = quad ? quad->FillSample() : m_mid->FillSample();
            return nullptr;
        }
        const uint32_t ax = uint32_t(p[0] - m_absentMin[0]), ay = uint32_t(p[1] - m_absentMin[1]),
                       az = uint32_t(p[2] - m_absentMin[2]);
        if ((ax | ay | az) < m_absentSize)
        {
            absentValue = m_absentValue;
            return nullptr;
        }
        if constexpr (kFromTop)
            return FindPairNodeFromTop(p, octant, absentValue);
        else
            return CachesMissed();
    }
    __attribute__((noinline)) const VoxelOctreeNode* FindPairNodeFromTop(const int32_t p[3], uint32_t& octant,
                                                                         VoxelSample& absentValue) const;

    // Forgets the nodes the reads started from (after nodes were freed).
    void ResetReadCache() const
    {
        ForgetBricks();
        m_pair = nullptr;
        m_pairSize = 0;
        m_mid = nullptr;
        m_midSize = 0;
        m_absentSize = 0;
        m_pathBlock = kNoPath;
    }
    // The deepest node of the last descent that holds p (p in block `index` of the view, l its
    // local coordinates there), with its level k (edge 2^(k+1)); the block's level when the last
    // descent went through another block.
    const VoxelOctreeNode* PathStart(uint32_t index, const uint32_t l[3], const VoxelOctreeNode* block, uint32_t& k) const
    {
        k = blockShift - 1;
        if (index != m_pathBlock)
            return block;
        // The nodes of levels at or above the highest bit in which the local coordinates differ
        // hold both points.
        const uint32_t differ = (l[0] ^ m_pathLocal[0]) | (l[1] ^ m_pathLocal[1]) | (l[2] ^ m_pathLocal[2]);
        const uint32_t high = differ ? 31u - uint32_t(__builtin_clz(differ)) : 0u;
        const uint32_t from = high > m_pathLow ? high : m_pathLow;
        if (from >= k)
            return block;
        k = from;
        return m_path[from];
    }
    // Forgets the absent cube when a write may make nodes in it: the box [lo, hi) meets it.
    void ForgetAbsentCubeIfMet(const int32_t lo[3], const int32_t hi[3]) const
    {
        for (int a = 0; a < 3; ++a)
            if (int64_t(hi[a]) <= m_absentMin[a] || int64_t(lo[a]) >= int64_t(m_absentMin[a]) + m_absentSize)
                return;
        m_absentSize = 0;
    }
    // Remembers a size-2 node whose min corner is pairMin, for the next reads.
    void CachePairNode(const VoxelOctreeNode* node, const int32_t pairMin[3]) const
    {
        m_pair = node;
        m_pairSize = 2;
        for (int a = 0; a < 3; ++a)
            m_pairMin[a] = pairMin[a];
    }

    // False when the block, a node or the leaf is absent; else the leaf's A and B.
    bool ReadCellAttributes(const int32_t p[3], uint16_t& a, int32_t& b) const;
    // s and e on one lattice line, e beyond s: the adjacent voxel pair where the sign changes.
    bool FindEdgeCrossing(const int32_t s[3], const int32_t e[3], VoxelEdgeHit& hit) const;
    // Central and one-sided differences of stored neighbours inside the region; out of the ground.
    fVector3 SampleGradient(const int32_t p[3]) const { return SampleGradient(p, nullptr); }
    // The same, and with attributeB non-null also ReadCellAttributes' B at p (all ones when p's
    // leaf is absent): both come from the one descent to p's size-2 node.
    fVector3 SampleGradient(const int32_t p[3], uint32_t* attributeB) const;
    // Where a gradient reads neighbours: the region and the covered box overlapped (a whole-grid
    // view's region may reach past the grid). A neighbour along an axis is read when it lies in
    // the box and the point lies in it on the other two axes.
    void GradientBox(int32_t lo[3], int32_t hi[3]) const
    {
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = region.min[a] > boxMin[a] ? region.min[a] : boxMin[a];
            hi[a] = region.max[a] < boxMax[a] ? region.max[a] : boxMax[a];
        }
    }
    // The gradient from the point's value c and the samples of its stored neighbours, per axis
    // the - side first (side 1 is +): their mean difference, 0 where none is stored.
    static fVector3 GradientFromNeighbours(float c, const VoxelSample sample[3][2], const bool stored[3][2]);

    // Region gathers: records reach the consumer in batches of at most 256; an empty region
    // delivers nothing. Cell size a is a power of two below the view's block edge.
    // Every stored leaf inside the region.
    void ForEachLeafInRegion(VoxelRecordConsumer<VoxelLeafRef>& consumer, const VoxelBox& region) const;
    // The cells of size a whose boxes overlap the region (cases 0 and 255 included); returns the
    // consumer's result of the last delivery, 0 when nothing was delivered at the end.
    uint32_t CollectBlocksInRegion(VoxelRecordConsumer<VoxelCellRecord>& consumer, const VoxelBox& region,
                                   uint32_t a) const;
    // The transition cells of one face of a region, at cell size a.
    void CollectTransitionCells(VoxelRecordConsumer<VoxelTransitionCellRecord>& consumer, const VoxelFaceRecord& face,
                                uint32_t a) const;
    // Every voxel edge with a sign change whose lower end lies in the region (bounds inclusive).
    void CollectEdgeCrossings(VoxelRecordConsumer<VoxelEdgeCrossing>& consumer, const VoxelBox& region) const;
    // The edge crossings on one face at cell size a; side set reads the top layer of the face's
    // nodes (a face on a max side, pulled inside), clear their bottom layer.
    void CollectFaceEdgeCrossings(VoxelRecordConsumer<VoxelEdgeCrossing>& consumer, const VoxelFaceRecord& face,
                                  uint32_t a, uint32_t side) const;

    // The top tuple of block lattice point X (view block coordinates, may lie outside the view).
    void MakeTopTuple(const int32_t X[3], int32_t a, VoxelCellTuple& t) const;

    // The block (node) holding p, with p's local coordinates inside it; null when absent.
    const VoxelOctreeNode* BlockAt(const int32_t p[3], uint32_t local[3], uint32_t* indexOut = nullptr) const
    {
        uint32_t b[3];
        for (int a = 0; a < 3; ++a)
        {
            const uint32_t d = uint32_t(p[a] - boxMin[a]);
            b[a] = d >> blockShift;
            local[a] = d - (b[a] << blockShift);
        }
        const uint32_t index = b[0] * uint32_t(strides[0]) + b[1] * uint32_t(strides[1]) + b[2] * uint32_t(strides[2]);
        if (indexOut)
            *indexOut = index;
        return blocks[index];
    }

    bool InCoveredBox(const int32_t p[3]) const
    {
        return p[0] >= boxMin[0] && p[0] < boxMax[0] && p[1] >= boxMin[1] && p[1] < boxMax[1] && p[2] >= boxMin[2] &&
               p[2] < boxMax[2];
    }
    bool CoversSubtrees() const { return blocks == inlineNodes; }

    int32_t strides[4] = {0, 0, 0, 0};
    int32_t boxMin[3] = {VoxelBox::kEmptyMin, VoxelBox::kEmptyMin, VoxelBox::kEmptyMin};
    int32_t boxMax[3] = {VoxelBox::kEmptyMax, VoxelBox::kEmptyMax, VoxelBox::kEmptyMax};
    VoxelBox region = VoxelBox::Empty();
    float voxelSize = 0.0f;
    VoxelOctreeNode** blocks = nullptr;
    uint32_t nx = 0, ny = 0, nz = 0;
    int32_t blockEdge = 0;
    uint32_t blockShift = 0;
    uint32_t blockCount = 0;
    VoxelOctreeNode* inlineNodes[9] = {};
    const VoxelCellCornerTable* cornerTable = nullptr;
    // Bit i: inline node i is absent and the deepest node above it has fill 1 (reads outside).
    uint8_t absentMask = 0;

protected:
    // The region brick. A read view whose region (clipped to the covered box) holds at most
    // sizeof(m_brickBytes) voxels counts the reads inside the region that left the last brick;
    // at kRegionDecodeAfter of them (a coherent reader, not a few probes) the whole region is
    // decoded in one walk of its nodes into the brick bytes, x-major, z fastest, and from then
    // on every read inside it is one bounds test and one byte load. The cube table below is then
    // off (its bytes hold the region); reads outside the region go down from the caches. Edit
    // views do the same in their own region bytes, and their sample writes store there too; those
    // whose sparsification's box fits decode that box instead (the held box, below).
    // Invariant: as for the cubes, the region brick holds what ReadValueByDescent answers.
    static constexpr uint32_t kRegionIneligible = 0, kRegionCounting = 1, kRegionDecoded = 2;
    static constexpr uint32_t kRegionDecodeAfter = 16;
    // How many pairs ahead of the one being decoded a region decode asks for leaves.
    static constexpr uint32_t kRegionLeavesAhead = 16;
    // Counts a read at p that left the last brick; decodes the region when the count is reached.
    // True, with the value, when p is read from the region brick.
    bool ReadFromRegion(const int32_t p[3], VoxelSample& value) const;
    // Counts reads towards decoding the region r (clipped to the covered box) when its voxels fit
    // `bytes` brick bytes: read views whose blocks are sub-trees, and edit views.
    void SetUpRegionBrick(const VoxelBox& r, size_t bytes);
    void DecodeRegion() const;
    void DecodeRegionNode(const VoxelOctreeNode* node, const int32_t origin[3], uint32_t size) const;
    void DecodePair(const VoxelOctreeNode* pair, const int32_t o[3]) const;
    // The cube of edge `edge` at o clipped to the region; false when they do not meet.
    bool ClipToRegion(const int32_t o[3], int32_t edge, int32_t lo[3], int32_t hi[3]) const
    {
        bool overlaps = true;
        for (int a = 0; a < 3; ++a)
        {
            const int32_t rmax = m_regionMin[a] + int32_t(m_regionDim[a]);
            lo[a] = o[a] > m_regionMin[a] ? o[a] : m_regionMin[a];
            hi[a] = o[a] + edge < rmax ? o[a] + edge : rmax;
            overlaps &= lo[a] < hi[a];
        }
        return overlaps;
    }
    // Writes value over the box of the region brick; outside values are already there (the decode
    // starts with every voxel outside).
    void FillRegionBox(const int32_t lo[3], const int32_t hi[3], VoxelSample value) const;
    void UseRegionBrick() const
    {
        for (int a = 0; a < 3; ++a)
        {
            m_lastBrickMin[a] = m_regionMin[a];
            m_lastBrickDim[a] = m_regionDim[a];
        }
        m_lastBrickStride[0] = m_regionDim[1] * m_regionDim[2];
        m_lastBrickStride[1] = m_regionDim[2];
        m_lastBrick = &m_bricks[0][0];
        m_rowKey = kNoRow;
    }
    mutable uint32_t m_regionState = kRegionIneligible;
    mutable uint32_t m_regionReads = 0;
    int32_t m_regionMin[3] = {0, 0, 0};
    uint32_t m_regionDim[3] = {0, 0, 0};

    // The brick table. Read views of small regions (read densely: brush boxes, scans of a region)
    // whose blocks are 8 voxels or more count, per 8-voxel cube aligned to the view's origin, the
    // reads that missed the caches and went down from the top, in 16 slots direct-mapped by cube
    // coordinates (z mod 4, y mod 4). A coherent reader enters a cube once per row (the size-8 cache serves the rest of
    // the row), so a cube counted kDecodeAfter times in a row of its slot is decoded whole into
    // the slot's brick: 512 values, x-major, z fastest, with what fills imply; its reads are then
    // one byte each. Whole-grid views (random points) never decode, nor do edit views, whose
    // writes start from the size-8 cache that brick reads would have to drop.
    // Invariant: a decoded brick holds what ReadValueByDescent answers for each of its voxels
    // (a read view is valid only while the grid does not change; every path that frees nodes
    // drops the bricks with the other caches).
    static constexpr uint32_t kBrickShift = 3;
    static constexpr uint32_t kBrickEdge = 1u << kBrickShift;
    static constexpr uint32_t kBrickSlots = 16;
    static constexpr uint32_t kDecodeAfter = 2;
    static constexpr uint64_t kNoBrick = ~uint64_t(0);  // bit 63 is never set in a key
    static uint32_t BrickSlotIndex(uint32_t, uint32_t dy, uint32_t dz)
    {
        return ((dz >> kBrickShift) & 3u) | (((dy >> kBrickShift) & 3u) << 2);
    }
    // Offsets from the view's origin stay below 2^21 per axis (the grid's voxel limit).
    static uint64_t BrickKey(uint32_t dx, uint32_t dy, uint32_t dz)
    {
        return uint64_t(dx >> kBrickShift) | (uint64_t(dy >> kBrickShift) << 21) | (uint64_t(dz >> kBrickShift) << 42);
    }
    static uint32_t BrickOffset(uint32_t dx, uint32_t dy, uint32_t dz)
    {
        return ((dx & (kBrickEdge - 1)) << 6) | ((dy & (kBrickEdge - 1)) << 3) | (dz & (kBrickEdge - 1));
    }
    // ReadValueByDescent of (x, y, z), out of line.
    __attribute__((noinline)) VoxelSample ReadValueByDescentAt(int32_t x, int32_t y, int32_t z) const;
    static uint64_t RowKey(int32_t x, int32_t y) { return uint64_t(uint32_t(x)) | (uint64_t(uint32_t(y)) << 32); }
    // A read view's read outside the last brick: the caches, else the table (a decoded cube, or a
    // count towards decoding it), else the descent from the top.
    __attribute__((noinline)) VoxelSample ReadValueOffBrick(int32_t x, int32_t y, int32_t z) const;
    // The table's part of a read that went down from the top: the value when the cube of d (p's
    // offsets from the origin) is decoded, or decoded now that its count reaches kDecodeAfter;
    // otherwise false.
    bool ReadFromBricks(const int32_t p[3], const uint32_t d[3], VoxelSample& value) const;
    // Makes slot i's brick the last brick; later entries into other decoded cubes must miss the
    // pair and size-8 caches to reach the table, so those are dropped.
    VoxelSample UseBrick(uint32_t i, const int32_t p[3], const uint32_t d[3]) const;
    // Decodes the cube whose min corner is at offsets cube from the view's origin into brick.
    void DecodeBrick(VoxelSample* brick, const uint32_t cube[3]) const;
    // Whether p lies in the last brick read, with its byte's index there.
    bool InLastBrick(int32_t x, int32_t y, int32_t z, uint32_t& at) const
    {
        const uint32_t bx = uint32_t(x) - uint32_t(m_lastBrickMin[0]), by = uint32_t(y) - uint32_t(m_lastBrickMin[1]),
                       bz = uint32_t(z) - uint32_t(m_lastBrickMin[2]);
        at = bx * m_lastBrickStride[0] + by * m_lastBrickStride[1] + bz;
        return (bx < m_lastBrickDim[0]) & (by < m_lastBrickDim[1]) & (bz < m_lastBrickDim[2]);
    }
    bool InLastBrick(const int32_t p[3], uint32_t& at) const { return InLastBrick(p[0], p[1], p[2], at); }
    void ForgetBricks() const
    {
        for (uint32_t i = 0; i < kBrickSlots; ++i)
            m_brickKeys[i] = m_countedKeys[i] = kNoBrick;
        m_lastBrickMin[0] = m_lastBrickMin[1] = m_lastBrickMin[2] = kNoLastBrick;
        m_lastBrickDim[0] = m_lastBrickDim[1] = m_lastBrickDim[2] = 0;
        m_lastBrick = nullptr;
        m_rowKey = kNoRow;
        if (m_regionState == kRegionDecoded)
            m_regionState = kRegionCounting;
        m_regionReads = 0;
    }

    static constexpr uint32_t kMidShift = 3;
    static constexpr uint32_t kMidSize = 1u << kMidShift;
    // The last size-2 and size-8 nodes a walk passed through, with their min corners.
    mutable const VoxelOctreeNode* m_pair = nullptr;
    mutable const VoxelOctreeNode* m_mid = nullptr;
    mutable int32_t m_pairMin[3] = {0, 0, 0};
    mutable uint32_t m_pairSize = 0;  // 2 while m_pair is set
    mutable int32_t m_midMin[3] = {0, 0, 0};
    mutable uint32_t m_midSize = 0;  // kMidSize while m_mid is set
    // The last cube without nodes a read met, and what it reads; size 0 when none.
    mutable int32_t m_absentMin[3] = {0, 0, 0};
    mutable uint32_t m_absentSize = 0;
    mutable VoxelSample m_absentValue = 0;
    // The nodes of the last descent from a block, by level (m_path[k] has edge 2^(k+1)), valid
    // from the block's level down to m_pathLow; m_pathBlock is the block's index in the view.
    // Nodes stay valid while the view is open (nothing frees them meanwhile).
    static constexpr uint32_t kNoPath = 0xFFFFFFFFu;
    mutable uint32_t m_pathBlock = kNoPath;
    mutable uint32_t m_pathLow = 0;
    mutable uint32_t m_pathLocal[3] = {0, 0, 0};
    mutable const VoxelOctreeNode* m_path[16];
    // The brick of the last read that found one (a cube or the region), by its min corner (voxel
    // coordinates), its extents (0 when none) and its x and y strides (z is contiguous).
    static constexpr int32_t kNoLastBrick = int32_t(1) << 30;  // beyond every grid's bounds
    mutable int32_t m_lastBrickMin[3] = {kNoLastBrick, kNoLastBrick, kNoLastBrick};
    mutable uint32_t m_lastBrickDim[3] = {0, 0, 0};
    mutable uint32_t m_lastBrickStride[2] = {0, 0};
    mutable const VoxelSample* m_lastBrick = nullptr;
    // The row of the last brick that the last read off the row landed in: its x and y (RowKey)
    // and its bytes (from the brick's min z, over the brick's z extent). Dropped (kNoRow, an x
    // and y no point has) whenever the last brick changes.
    static constexpr uint64_t kNoRow = (uint64_t(uint32_t(kNoLastBrick)) << 32) | uint32_t(kNoLastBrick);
    mutable uint64_t m_rowKey = kNoRow;
    mutable const VoxelSample* m_row = nullptr;
    // Per slot: the key of the decoded cube (kNoBrick when none), the key of the cube whose reads
    // are being counted and their count.
    mutable uint64_t m_brickKeys[kBrickSlots] = {kNoBrick, kNoBrick, kNoBrick, kNoBrick, kNoBrick, kNoBrick,
                                                 kNoBrick, kNoBrick, kNoBrick, kNoBrick, kNoBrick, kNoBrick,
                                                 kNoBrick, kNoBrick, kNoBrick, kNoBrick};
    mutable uint64_t m_countedKeys[kBrickSlots] = {kNoBrick, kNoBrick, kNoBrick, kNoBrick, kNoBrick, kNoBrick,
                                                   kNoBrick, kNoBrick, kNoBrick, kNoBrick, kNoBrick, kNoBrick,
                                                   kNoBrick, kNoBrick, kNoBrick, kNoBrick};
    mutable uint32_t m_countedReads[kBrickSlots] = {};
    bool m_decodesBricks = false;  // read views of small regions whose blocks hold whole cubes
    bool m_prefetchSiblings = true;  // descents ask for the small nodes' siblings ahead
    // The bricks' bytes: a read view's own array (views are never copied), null in other views.
    using Brick = VoxelSample[kBrickEdge * kBrickEdge * kBrickEdge];
    Brick* m_bricks = nullptr;
};

// A read view that keeps its grid.
class VoxelReadView : public VoxelGridView
{
public:
    VoxelReadView(const VoxelGrid& grid, const VoxelBox& region);

    // For readers whose reads come in small clusters far apart (a coarse chunk's vertices: a few
    // voxels around each lattice edge, edges a cell apart): a decoded cube or region would serve a
    // handful of reads for the hundreds of leaves it walks, so the view reads by descent only.
    void ReadSparsely()
    {
        ForgetBricks();
        m_decodesBricks = false;
        m_regionState = kRegionIneligible;
    }

    const VoxelGrid* grid;

private:
    // Written only when a cube is decoded: a view that never decodes never touches these bytes.
    alignas(64) Brick m_brickBytes[kBrickSlots];
};

// A view that writes. Closing it (its destructor) sparsifies the region when samples changed and
// tells the grid's listeners, exactly once. One edit view writes a grid at a time.
class VoxelEditView : public VoxelGridView
{
public:
    VoxelEditView(VoxelGrid& grid, const VoxelBox& region, uint64_t defaultAttributes);
    ~VoxelEditView() override;

    // Edit views decode no cubes, but a reader that keeps reading a region that fits the region
    // bytes (a brush's box) gets the region decoded as read views do, after kRegionDecodeAfter
    // reads inside it; writes store into the decoded copy too. Every other read goes down from
    // the caches the writes share.
    // As a read view's, the row of the last read in the decoded box (fixed x and y, z contiguous)
    // answers first: a brush reads along z.
    VoxelSample ReadValue(const int32_t p[3]) const
    {
        const uint64_t key = RowKey(p[0], p[1]);
        const uint32_t bz = uint32_t(p[2]) - uint32_t(m_lastBrickMin[2]);
        if ((key == m_rowKey) & (bz < m_lastBrickDim[2])) [[likely]]
            return m_row[bz];
        uint32_t at;
        if (InLastBrick(p, at))
        {
            m_rowKey = key;
            m_row = m_lastBrick + (at - bz);
            return m_lastBrick[at];
        }
        if (m_regionState == kRegionIneligible)
            return ReadValueByDescent(p);
        return ReadValueOffRegion(p[0], p[1], p[2]);
    }

    // Stores the sample; on a change of side completes the 3x3x3 neighbourhood. Sets change flag
    // bit 0 (also when the value did not change). False, storing nothing, when a pool cannot grow.
    // The common writes of a held box (those that keep the voxel's side, in a size-2 node the box
    // has) are made here: they make no node, so they neither touch nor forget anything.
    bool WriteSample(const int32_t p[3], VoxelSample sample, VoxelSample* oldSample = nullptr)
    {
        if (m_held && region.Contains(p)) [[likely]]
        {
            VoxelHeldBox& h = *m_heldBox;
            const uint32_t dx = uint32_t(p[0] - h.min[0]), dy = uint32_t(p[1] - h.min[1]), dz = uint32_t(p[2] - h.min[2]);
            const uint32_t at = (dx * h.dim[1] + dy) * h.dim[2] + dz;
            const VoxelSample old = h.values[at];
            const uint32_t pairAt = h.PairAt(p);
            // Writes go along z: the next pair's node is asked for ahead.
            if (pairAt + 1 < VoxelHeldBox::kPairs)
                VoxelPrefetchNode(h.pairs[pairAt + 1]);
            if ((old > 0) == (sample > 0))
            {
                const uint32_t row = dz * h.dim[1] + dy;
                const uint64_t bit = uint64_t(1) << dx;
                const uint32_t leafOctant = ((uint32_t(p[0] - boxMin[0]) & 1u) << 2) |
                                            ((uint32_t(p[1] - boxMin[1]) & 1u) << 1) | (uint32_t(p[2] - boxMin[2]) & 1u);
                VoxelOctreeNode* const pair = h.pairs[pairAt];
                if (h.stored[row] & bit) [[likely]]
                    pair->leaf[leafOctant]->sample = sample;
                else
                {
                    // A new leaf in a node the box has; its side is the voxel's (no completion).
                    VoxelLeafCell* const made = pair ? pools->TakeSpareLeaf() : nullptr;
                    if (!made)
                        return WriteHeldSample(p, sample, oldSample);
                    VoxelNodePools::InitLeaf(made, sample, kVoxelWriteAttributes);
                    pair->leaf[leafOctant] = made;
                    h.stored[row] |= bit;
                    h.outside[row] = sample > 0 ? h.outside[row] | bit : h.outside[row] & ~bit;
                }
                h.values[at] = sample;
                if (oldSample)
                    *oldSample = old;
                changeFlags |= kVoxelChangedSamples;
                return true;
            }
            return WriteHeldSample(p, sample, oldSample);
        }
        return WriteSampleOffHeld(p, sample, oldSample);
    }
    // Only where the voxel's leaf exists: old value B·2^32 + A out, A and B stored, flag bit 1.
    bool WriteCellAttributes(const int32_t p[3], uint16_t a, int32_t b, uint64_t* oldValue = nullptr);
    // Explicit leaves for every absent voxel of the box (clamped to the covered box), each with the
    // value it read before. False when a pool could not grow (the leaves made so far stay).
    bool CompleteNeighbourhood(const VoxelBox& box);

    VoxelNodePools* pools = nullptr;
    uint64_t defaultAttributes;

private:
    // A read outside the decoded region: a count towards decoding it (or its decode), else the
    // descent from the caches.
    __attribute__((noinline)) VoxelSample ReadValueOffRegion(int32_t x, int32_t y, int32_t z) const;
    // Keeps the decoded region (when there is one) holding what p reads after a write stored value.
    void StoreInRegion(const int32_t p[3], VoxelSample value)
    {
        uint32_t at;
        if (InLastBrick(p, at))
            (&m_bricks[0][0])[at] = value;
    }

    // The held box. An edit view whose sparsification's corner box (VoxelGrid::SparsifyCornerBox
    // of its region) is at most VoxelHeldBox::kEdge voxels on every axis decodes a box of up to
    // kEdge voxels around it instead of its region, after the same kRegionDecodeAfter reads, into
    // the grid's held box: the values (read as the region bytes are), which voxels have stored
    // leaves and which of those read outside, and the size-2 nodes. While the box is held the
    // writes keep all of it as the tree is: a write finds its node in the table, a side change
    // finds the neighbours it must complete in the bits (mostly none: the neighbouring writes
    // completed them), and the close sparsifies from the bits, visiting only the nodes that lose
    // leaves (VoxelGrid::SparsifyHeld). Invariant: while m_held, the held box is what the tree
    // holds over it. A write outside the region, a failed write or completion, a large completion
    // and every path that forgets the walks let the box go (the tree stays the truth). A close
    // that leaves the box as the tree is keeps it for the next view (the grid's other writers
    // forget it): a view whose corner box lies inside takes it as it is, another one's decode
    // (at once: a stroke's next dab reads its box) copies the part both boxes cover and walks the
    // tree for the rest.
    void DecodeHeldBox() const;
    // Takes the box the last view kept as this view's held box, without a decode (it holds the
    // sparsification's box of this view's region).
    void TakeKeptHeldBox();
    // WriteSample at a voxel of the region while the box is held: the old value and the leaf's
    // presence come from the box, new leaves from the pools' spare stack.
    bool WriteHeldSample(const int32_t p[3], VoxelSample sample, VoxelSample* oldSample);
    // WriteSample outside the held box (which it lets go when it is held).
    bool WriteSampleOffHeld(const int32_t p[3], VoxelSample sample, VoxelSample* oldSample);
    // The completion of a box of at most 4 voxels per axis inside the held box and the covered
    // box: the missing voxels from the bits, their leaves made pair by pair in the order of
    // CompleteNeighbourhood's walk; the bits follow.
    bool CompleteHeldNeighbourhood(const VoxelBox& box);
    // Its leaves for a box of at most 3 voxels per axis: the missing voxels' bits, bit
    // ux + 4 uy + 16 uz for the voxel at box.min + u.
    bool CompleteHeldPairs(const VoxelBox& box, uint64_t missing);
    // The held size-2 node holding p, made when absent; null when the node pool cannot grow.
    VoxelOctreeNode* HeldPairCreating(const int32_t p[3]);
    // Takes back a write whose neighbourhood could not be completed: the leaf it made goes, with
    // the nodes its walk created, or the leaf it changed reads its old sample again.
    void TakeBackWrite(VoxelOctreeNode* node, uint32_t leafOctant, VoxelLeafCell* made, VoxelGrid::VoxelPathUndo& undo,
                       VoxelSample old);
    // Lets the held box go: reads go down the tree again.
    void ReleaseHeldBox()
    {
        m_held = false;
        m_holds = false;
        ForgetBricks();
        m_regionState = kRegionIneligible;
        m_bricks = m_regionBytes;
    }

    // The size-2 node holding p, made (with the nodes above it) when absent; null when the node
    // pool cannot grow.
    VoxelOctreeNode* PairNodeCreating(const int32_t p[3]);
    // The size-2 node holding p when it exists, found as reads find it (the descent leaves its
    // caches for the writes after it, as a read's would); null when a node on the way is absent.
    VoxelOctreeNode* ExistingPairNode(const int32_t p[3])
    {
        uint32_t oct;
        VoxelSample absent;
        // Nodes of the grid being edited: the view only reads them through const pointers.
        VoxelOctreeNode* pair = const_cast<VoxelOctreeNode*>(FindPairNode(p, oct, absent));
        if (!pair)
            m_absentSize = 0;  // the caller makes nodes in the absent cube
        return pair;
    }
    // Where a creating walk to p starts: the cached size-8 node holding p, else p's block; l gets
    // p's coordinates local to it and shift its log2 size.
    VoxelOctreeNode* WalkStart(const int32_t p[3], uint32_t l[3], uint32_t& shift) const;
    // The creating walk to p's size-2 node from WalkStart (leafOctant: p's octant in it; undo: the
    // path the walk made); null when p's block has no root or the node pool cannot grow.
    VoxelOctreeNode* WalkCreatingTo(const int32_t p[3], uint32_t& leafOctant, VoxelGrid::VoxelPathUndo& undo);

    // The pair table: the size-2 nodes the writes and completions walked to, in 64 slots
    // direct-mapped by pair coordinates (x, y, z mod 4) from the view's origin. A sign change
    // completes the 2x2x2 pairs around the write, and the writes after it revisit most of them.
    // Pairs are never freed while the view writes (only the sparsification on close and a failed
    // write's undo free nodes, and both forget the table).
    static constexpr uint32_t kPairSlots = 64;
    static constexpr uint32_t kNoPair = 0xFFFFFFFFu;
    struct PairSlot
    {
        uint32_t at[3];  // pair coordinates: offsets from the view's origin, halved
        VoxelOctreeNode* node;
    };
    static uint32_t PairSlotOf(const uint32_t at[3]) { return (at[0] & 3u) | ((at[1] & 3u) << 2) | ((at[2] & 3u) << 4); }
    VoxelOctreeNode* TabledPair(const int32_t p[3]) const
    {
        const uint32_t at[3] = {uint32_t(p[0] - boxMin[0]) >> 1, uint32_t(p[1] - boxMin[1]) >> 1,
                                uint32_t(p[2] - boxMin[2]) >> 1};
        const PairSlot& s = m_pairSlots[PairSlotOf(at)];
        return s.at[0] == at[0] && s.at[1] == at[1] && s.at[2] == at[2] ? s.node : nullptr;
    }
    void TablePair(const int32_t p[3], VoxelOctreeNode* node)
    {
        const uint32_t at[3] = {uint32_t(p[0] - boxMin[0]) >> 1, uint32_t(p[1] - boxMin[1]) >> 1,
                                uint32_t(p[2] - boxMin[2]) >> 1};
        PairSlot& s = m_pairSlots[PairSlotOf(at)];
        s.at[0] = at[0];
        s.at[1] = at[1];
        s.at[2] = at[2];
        s.node = node;
    }
    PairSlot m_pairSlots[kPairSlots];
    // The region bytes: written only when the region is decoded (a held box decodes into the
    // grid's VoxelHeldBox instead).
    static constexpr uint32_t kRegionBricks = 24;
    alignas(64) Brick m_regionBytes[kRegionBricks];
    VoxelHeldBox* m_heldBox = nullptr;  // the grid's
    bool m_holds = false;         // the view decodes the held box rather than its region
    mutable bool m_held = false;  // the held box is decoded and kept
    // The decode takes over the box the last view kept (cleared by every write to the tree before
    // the decode); m_frame is the held box's frame the decode writes.
    bool m_reuses = false;
    uint32_t m_frame = 0;

public:
    // Forgets the nodes the reads and writes started from (after nodes were freed); a held box
    // is decoded again from the tree when reads come back to it.
    void ForgetWalks()
    {
        m_held = false;
        m_reuses = false;
        ResetReadCache();
        for (PairSlot& s : m_pairSlots)
            s.at[0] = kNoPair;
    }
    // The held box as the tree holds it, null while none is held.
    VoxelHeldBox* HeldBox() const { return m_held ? m_heldBox : nullptr; }
    // Whether the view holds the held box and its decode took part of it over from the box the
    // last view kept (tests and profiling).
    bool TookOverHeldBox() const;

public:
    uint32_t changeFlags = 0;
    VoxelGrid* grid;
    // What the writes and completions reached (each write's 3x3x3 neighbourhood included), and the
    // pools' count of large nodes when the view opened: the grid's cell table is brought up to
    // date over them when the view closes.
    VoxelBox touched = VoxelBox::Empty();
    uint64_t cellCountAtOpen = 0;

private:
    void Touch(const int32_t lo[3], const int32_t hi[3])
    {
        for (int a = 0; a < 3; ++a)
        {
            touched.min[a] = lo[a] < touched.min[a] ? lo[a] : touched.min[a];
            touched.max[a] = hi[a] > touched.max[a] ? hi[a] : touched.max[a];
        }
    }
};
} // namespace Game::Terrain
