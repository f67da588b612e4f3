// Storage of the voxel grid: construction within the general bounds, the block roots, node and
// leaf bookkeeping through the pools, point walks and the version-1 save stream.
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelHeldBox.h"

#include "Src/Game/Terrain/VoxelNodeArena.h"
#include "Src/Game/Terrain/VoxelValueStream.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cmath>
#include <new>

namespace Game::Terrain
{
namespace
{
// Chunk size for kBlocksPerChunk blocks, each rounded up to 8 bytes: a 20-byte block counts as 24.
constexpr size_t PoolChunkBytes(size_t blockBytes)
{
    return fLockFreePool::kChunkHeaderBytes + VoxelNodePools::kBlocksPerChunk * ((blockBytes + 7) & ~size_t(7));
}

// For 32 there are 26 leading zeros, so the result is 31 - 26 = 5. Zero is answered separately
// because __builtin_clz is undefined for it.
uint32_t Log2OfPowerOfTwo(uint32_t v)
{
    return v ? 31u - uint32_t(__builtin_clz(v)) : 0u;
}

// Writes a subtree parent first, in octant order. LoadNode reads the same fields in the same order
// and widths, so the two must change together.
void SaveNode(VoxelValueWriter& w, const VoxelOctreeNode* node)
{
    // One bit per occupied octant. The test on child also serves size-2 nodes, whose slots hold
    // leaves. With octants 0 and 3 occupied the mask is 1 + 8 = 9.
    uint32_t present = 0;
    for (uint32_t i = 0; i < 8; ++i)
        if (node->child[i])
            present |= 1u << i;
    w.WriteUInt(present, 8);
    if (node->size == 2)
    {
        for (uint32_t i = 0; i < 8; ++i)
            if (const VoxelLeafCell* l = node->leaf[i])
            {
                // Sample and both attributes take 56 bits per leaf; the leaf's mark is not part of
                // the stream.
                w.WriteInt(l->sample, 8);
                w.WriteUInt(l->attributeA, 16);
                w.WriteUInt(uint32_t(l->attributeB), 32);
            }
        return;
    }
    // A child's fill is stored here by its parent, because the child's own record holds no fill. A
    // root has no parent, so Save writes its fill as a separate bit.
    uint32_t fills = 0;
    for (uint32_t i = 0; i < 8; ++i)
        if (node->child[i] && node->child[i]->fill == 1)
            fills |= 1u << i;
    w.WriteUInt(fills, 8);
    for (uint32_t i = 0; i < 8; ++i)
        if (node->child[i])
            SaveNode(w, node->child[i]);
}

// False when the stream failed or a pool could not grow. Depth is bounded by the edge (at most 15
// levels), and every stored node or leaf costs stream bytes, so a stream cannot ask for more
// memory than its own length implies.
bool LoadNode(VoxelValueReader& r, VoxelGrid& grid, VoxelOctreeNode* node)
{
    // Nodes and leaves read before a failure stay linked; Load then deletes the whole grid, so
    // nothing is undone at this level.
    const uint32_t present = r.ReadUInt(8);
    if (r.HasFailed())
        return false;
    if (node->size == 2)
    {
        for (uint32_t i = 0; i < 8; ++i)
        {
            if (!(present & (1u << i)))
                continue;
            const int32_t sample = r.ReadInt(8);
            const uint32_t a = r.ReadUInt(16);
            const uint32_t b = r.ReadUInt(32);
            if (r.HasFailed())
                return false;
            // -128 is never stored: it would read below -1 and break negation.
            const VoxelSample s = VoxelSample(sample < -127 ? -127 : (sample > 127 ? 127 : sample));
            VoxelLeafCell* leaf = grid.Pools().NewLeaf(s, VoxelPackAttributes(uint16_t(a), int32_t(b)));
            if (!leaf)
                return false;
            node->leaf[i] = leaf;
        }
        return true;
    }
    const uint32_t fills = r.ReadUInt(8);
    if (r.HasFailed())
        return false;
    for (uint32_t i = 0; i < 8; ++i)
    {
        if (!(present & (1u << i)))
            continue;
        // NewChild links the child before the recursion fills it, and gives it half the parent's
        // size, which is what ends the descent at size 2.
        VoxelOctreeNode* child = grid.NewChild(node, i, uint8_t((fills >> i) & 1u));
        if (!child || !LoadNode(r, grid, child))
            return false;
    }
    return true;
}
} // namespace

VoxelNodePools::VoxelNodePools(fParentAllocator* parent)
    : m_nodes(parent ? parent : &VoxelNodeArena::Get(), sizeof(VoxelOctreeNode), PoolChunkBytes(sizeof(VoxelOctreeNode))),
      m_leaves(parent ? parent : &VoxelNodeArena::Get(), sizeof(VoxelLeafCell), PoolChunkBytes(sizeof(VoxelLeafCell)))
{
}

void VoxelNodePools::FreeAll()
{
    // Moves the count away from the one the grid's cell table was brought up to date at, so
    // Cells() returns null instead of a table of freed nodes.
    m_countedNodeChanges += kWideNodeChange;
    m_spareCount = 0;
    m_spareNodeCount = 0;
    m_nodes.FreeAll();
    m_leaves.FreeAll();
}

void VoxelNodePools::Release()
{
    m_spareCount = 0;
    m_spareNodeCount = 0;
    m_nodes.ReleaseChunks();
    m_leaves.ReleaseChunks();
}

bool VoxelGrid::IsValidDesc(const VoxelGridDesc& d)
{
    // A power of two shares no bit with its predecessor: 32 & 31 is 0, while 48 & 47 is 32 and is
    // refused.
    if (d.blockEdge < kMinBlockEdge || d.blockEdge > kMaxBlockEdge || (d.blockEdge & (d.blockEdge - 1)) != 0)
        return false;
    if (d.nx == 0 || d.ny == 0 || d.nz == 0)
        return false;
    // Each factor is below 2^32, so every product below is checked before the next one can wrap.
    const uint64_t blocks = uint64_t(d.nx) * d.ny;
    if (blocks > kMaxBlockCount || blocks * d.nz > kMaxBlockCount)
        return false;
    // With at most 65536 blocks and an edge of at most 32768, an extent is at most 2^31. The
    // volume is multiplied only once each axis is known to be within 2^20, so it stays within 2^60
    // and cannot wrap.
    const uint64_t ex = uint64_t(d.nx) * d.blockEdge, ey = uint64_t(d.ny) * d.blockEdge, ez = uint64_t(d.nz) * d.blockEdge;
    if (ex > kMaxAxisVoxels || ey > kMaxAxisVoxels || ez > kMaxAxisVoxels || ex * ey * ez > kMaxVoxels)
        return false;
    return std::isfinite(d.voxelSize) && d.voxelSize > 0.0f;
}

// Only a bad description or a missing block array gives null. A grid whose roots could not all be
// allocated is still returned, with null entries for those blocks.
VoxelGrid* VoxelGrid::Create(const VoxelGridDesc& desc, const VoxelCellCornerTable* table, fParentAllocator* parent)
{
    if (!IsValidDesc(desc))
        return nullptr;
    VoxelGrid* grid = new (std::nothrow) VoxelGrid(desc, table, parent);
    if (!grid)
        return nullptr;
    if (!grid->m_blocks)
    {
        delete grid;
        return nullptr;
    }
    grid->ResetBlocks();
    // The box is the whole grid, so the cells of every block are made from the new roots.
    grid->RefreshCells(grid->m_bounds, grid->m_cellsAt);
    return grid;
}

// Expects a description that passed IsValidDesc: the block count is a 32-bit product and the
// extents are narrowed to int32_t without a check here. An edge of 32 gives block shift 5 and root
// level 6.
VoxelGrid::VoxelGrid(const VoxelGridDesc& d, const VoxelCellCornerTable* table, fParentAllocator* parent)
    : m_nx(d.nx), m_ny(d.ny), m_nz(d.nz), m_blockEdge(d.blockEdge),
      m_blockShift(d.blockEdge ? int32_t(Log2OfPowerOfTwo(d.blockEdge)) : -1), m_blockCount(d.nx * d.ny * d.nz),
      m_rootLevel(d.blockEdge > 1 ? int32_t(Log2OfPowerOfTwo(d.blockEdge)) + 1 : 1), m_voxelSize(d.voxelSize),
      m_pools(parent), m_cornerTable(table)
{
    const uint32_t n[3] = {d.nx, d.ny, d.nz};
    for (int a = 0; a < 3; ++a)
    {
        const int32_t extent = int32_t(uint64_t(d.blockEdge) * n[a]);
        // The lattice is centred on the origin with an exclusive maximum: three blocks of 32 make
        // an extent of 96 and bounds from -48 to 48. The edge is at least 2, so the extent is even
        // and halves exactly.
        m_bounds.min[a] = -(extent >> 1);
        m_bounds.max[a] = extent >> 1;
    }
    m_blocks = static_cast<VoxelOctreeNode**>(MemAllocAligned(16, sizeof(VoxelOctreeNode*) * m_blockCount));
    // Only blocks larger than 16 voxels get a cell table. Its entries are not set here: Create
    // fills them through RefreshCells. Failing to get the table does not fail the grid, since
    // Cells() then returns null and walks start at the roots.
    if (m_blockShift > int32_t(kCellShift))
    {
        for (int a = 0; a < 3; ++a)
            m_cellCounts[a] = uint32_t(m_bounds.max[a] - m_bounds.min[a]) >> kCellShift;
        const uint64_t cells = uint64_t(m_cellCounts[0]) * m_cellCounts[1] * m_cellCounts[2];
        m_cells = static_cast<VoxelOctreeNode**>(MemAllocAligned(16, sizeof(VoxelOctreeNode*) * cells));
    }
    if (m_blocks)
        for (uint32_t i = 0; i < m_blockCount; ++i)
            m_blocks[i] = nullptr;
}

VoxelGrid::~VoxelGrid()
{
    // Releasing the chunks takes every node and leaf with them, so the tree is not walked.
    m_pools.Release();
    MemFree(m_blocks);
    MemFree(m_cells);
    MemFree(m_heldBox);
}

// The box is allocated and initialised once, then lent again to later views with the contents the
// last one left. While it is lent out, a second caller gets null.
VoxelHeldBox* VoxelGrid::TakeHeldBox()
{
    if (m_heldBoxTaken)
        return nullptr;
    if (!m_heldBox)
    {
        m_heldBox = static_cast<VoxelHeldBox*>(MemAllocAligned(64, sizeof(VoxelHeldBox)));
        if (m_heldBox)
            m_heldBox->Init();
    }
    // Stays false when the allocation failed, so the next call tries again.
    m_heldBoxTaken = m_heldBox != nullptr;
    return m_heldBox;
}

void VoxelGrid::ForgetKeptHeldBox()
{
    // Drops only the claim that the contents match the tree; the memory stays for the next view.
    if (m_heldBox)
        m_heldBox->kept = false;
}

// Overwrites the root pointers without freeing what they pointed to, so a grid that already holds
// nodes must go through Clear first.
void VoxelGrid::ResetBlocks()
{
    ForgetKeptHeldBox();
    for (uint32_t i = 0; i < m_blockCount; ++i)
        m_blocks[i] = m_pools.NewNode(uint16_t(m_blockEdge), 1);
}

void VoxelGrid::Clear()
{
    // Child links need no clearing: every block of both pools becomes free at once, and a node is
    // initialised whole when it is handed out again.
    ForgetKeptHeldBox();
    // From here until ResetBlocks every block is rootless: ReadSample gives kVoxelInside and
    // SetCell returns false.
    for (uint32_t i = 0; i < m_blockCount; ++i)
        m_blocks[i] = nullptr;
    m_pools.FreeAll();
}

// The parent must be larger than 2, since the slots of a size-2 node hold leaves. The octant
// should be empty: a subtree already there would be unlinked without being freed. On failure the
// parent is unchanged.
VoxelOctreeNode* VoxelGrid::NewChild(VoxelOctreeNode* parent, uint32_t octant, uint8_t fill)
{
    ForgetKeptHeldBox();
    VoxelOctreeNode* c = m_pools.NewNode(uint16_t(parent->size >> 1), fill);
    if (c)
        parent->child[octant] = c;
    return c;
}

// Empties the node but does not free it. Afterwards it has no children, so its whole cube reads as
// its fill.
void VoxelGrid::FreeSubtree(VoxelOctreeNode* node)
{
    ForgetKeptHeldBox();
    if (node->size == 2)
    {
        for (VoxelLeafCell*& l : node->leaf)
            if (l)
            {
                m_pools.FreeLeaf(l);
                l = nullptr;
            }
        return;
    }
    for (VoxelOctreeNode*& c : node->child)
        if (c)
        {
            // The child's descendants go first, because they are reached through the child's own
            // links.
            FreeSubtree(c);
            m_pools.FreeNode(c);
            c = nullptr;
        }
}

void VoxelGrid::FreeChild(VoxelOctreeNode* node, uint32_t octant)
{
    ForgetKeptHeldBox();
    // Covers both kinds of node, as a size-2 node's leaves occupy the same slots as children.
    if (!node->child[octant])
        return;
    if (node->size == 2)
    {
        m_pools.FreeLeaf(node->leaf[octant]);
        node->leaf[octant] = nullptr;
        return;
    }
    VoxelOctreeNode* c = node->child[octant];
    FreeSubtree(c);
    m_pools.FreeNode(c);
    node->child[octant] = nullptr;
}

VoxelOctreeNode* VoxelGrid::FindNode(const int32_t p[3], uint32_t wantedSize) const
{
    // The fill of an absent path is of no interest here, so bit 0 of a throwaway mask receives it.
    uint8_t unused = 0;
    return FindNodeOrFill(p, wantedSize, unused, 0);
}

// Reports a missing path through one bit of the mask: set when the deepest node's fill is 1
// (outside), cleared when it is inside or the block has no root. The bit is left alone when a node
// is found, so callers can gather several points into one mask.
VoxelOctreeNode* VoxelGrid::FindNodeOrFill(const int32_t p[3], uint32_t wantedSize, uint8_t& mask, uint32_t bit) const
{
    uint32_t b[3];
    BlockOf(p, b);
    VoxelOctreeNode* node = m_blocks[BlockIndex(b[0], b[1], b[2])];
    if (!node)
    {
        mask &= uint8_t(~(1u << bit));
        return nullptr;
    }
    // Coordinates are relative to the grid's minimum corner, which is also a block corner, so
    // their low m_blockShift bits are the position within the block.
    const uint32_t lx = uint32_t(p[0] - m_bounds.min[0]), ly = uint32_t(p[1] - m_bounds.min[1]),
                   lz = uint32_t(p[2] - m_bounds.min[2]);
    // A size-2 node's children are leaves: nothing smaller than 2 is a node.
    const uint32_t wanted = wantedSize < 2 ? 2 : wantedSize;
    // Bit k of each coordinate picks the half of a node of edge 2^(k+1). With a root of 32 and 8
    // wanted, k = 4 leads to the node of 16 and k = 3 to the node of 8, where the loop stops. A
    // wanted size at or above the block edge gives the root.
    for (uint32_t k = uint32_t(m_blockShift) - 1; node->size > wanted; --k)
    {
        VoxelOctreeNode* c = node->child[VoxelOctantAt(lx, ly, lz, k)];
        if (!c)
        {
            if (node->fill == 1)
                mask |= uint8_t(1u << bit);
            else
                mask &= uint8_t(~(1u << bit));
            return nullptr;
        }
        node = c;
    }
    return node;
}

VoxelSample VoxelGrid::ReadSample(const int32_t p[3]) const
{
    uint32_t b[3];
    BlockOf(p, b);
    const VoxelOctreeNode* node = m_blocks[BlockIndex(b[0], b[1], b[2])];
    if (!node)
        return kVoxelInside;
    const uint32_t lx = uint32_t(p[0] - m_bounds.min[0]), ly = uint32_t(p[1] - m_bounds.min[1]),
                   lz = uint32_t(p[2] - m_bounds.min[2]);
    // Needs no bound on k: sizes halve as k falls, so the size-2 node that ends the walk is met at
    // k = 0.
    for (uint32_t k = uint32_t(m_blockShift) - 1;; --k)
    {
        const uint32_t oct = VoxelOctantAt(lx, ly, lz, k);
        if (node->size == 2)
        {
            const VoxelLeafCell* l = node->leaf[oct];
            return l ? l->sample : node->FillSample();
        }
        const VoxelOctreeNode* c = node->child[oct];
        if (!c)
            return node->FillSample();
        node = c;
    }
}

// Follows the same path as ReadSample, so both give the same value. If the walk ends at a missing
// octant of edge 8 and the point's local y is 45, the run reaches down to local y 40 and a scan
// can go on at 39.
VoxelSample VoxelGrid::ReadSampleRun(const int32_t p[3], int32_t& lowestY) const
{
    uint32_t b[3];
    BlockOf(p, b);
    const VoxelOctreeNode* node = m_blocks[BlockIndex(b[0], b[1], b[2])];
    const uint32_t lx = uint32_t(p[0] - m_bounds.min[0]), ly = uint32_t(p[1] - m_bounds.min[1]),
                   lz = uint32_t(p[2] - m_bounds.min[2]);
    if (!node)
    {
        // A block without a root reads inside throughout.
        lowestY = m_bounds.min[1] + int32_t(ly & ~(m_blockEdge - 1));
        return kVoxelInside;
    }
    for (uint32_t k = uint32_t(m_blockShift) - 1;; --k)
    {
        const uint32_t oct = VoxelOctantAt(lx, ly, lz, k);
        if (node->size == 2)
        {
            // At this depth neighbours may hold leaves of their own, so the run is one voxel even
            // when this leaf is absent.
            lowestY = p[1];
            const VoxelLeafCell* l = node->leaf[oct];
            return l ? l->sample : node->FillSample();
        }
        const VoxelOctreeNode* c = node->child[oct];
        if (!c)
        {
            // The missing child's octant, 2^k voxels on a side, holds the node's fill throughout.
            lowestY = m_bounds.min[1] + int32_t(ly & ~((1u << k) - 1u));
            return node->FillSample();
        }
        node = c;
    }
}

bool VoxelGrid::ReadSign(const int32_t p[3]) const
{
    uint32_t b[3];
    BlockOf(p, b);
    if (!m_blocks[BlockIndex(b[0], b[1], b[2])])
        return false;
    // A sample of exactly 0 counts as inside.
    return ReadSample(p) > 0;
}

// Records only the first slot it fills, since every later node hangs below that one. With nodes of
// 32 and 16 present, it makes those of 8, 4 and 2, and the undo names the 16 node's slot.
VoxelOctreeNode* VoxelGrid::WalkCreating(VoxelOctreeNode* node, uint32_t startShift, uint32_t lx, uint32_t ly,
                                         uint32_t lz, uint32_t& leafOctant, VoxelPathUndo& undo)
{
    undo.parent = nullptr;
    for (uint32_t k = startShift - 1;; --k)
    {
        // The node of level k has edge 2^(k+1): its size field (on the record's second cache line)
        // is only read for the fill of a child it makes.
        const uint32_t oct = VoxelOctantAt(lx, ly, lz, k);
        if (k == 0)
        {
            leafOctant = oct;
            return node;
        }
        VoxelOctreeNode* c = node->child[oct];
        if (!c)
        {
            // Copying the fill keeps every voxel under the new node reading as it did before the
            // node existed.
            c = m_pools.NewSpareNode(uint16_t(1u << k), node->fill);
            if (!c)
            {
                UndoPath(undo);
                return nullptr;
            }
            // Linked before the descent goes on, so that a failure further down can free the whole
            // new path through its first slot.
            node->child[oct] = c;
            if (!undo.parent)
            {
                undo.parent = node;
                undo.octant = oct;
            }
        }
        node = c;
    }
}

void VoxelGrid::UndoPath(VoxelPathUndo& undo)
{
    if (undo.parent)
        FreeChild(undo.parent, undo.octant);
    // Makes a second call do nothing. The parent is also null when the walk found the path
    // complete, so existing nodes are not freed.
    undo.parent = nullptr;
}

bool VoxelGrid::SetCell(const int32_t p[3], const VoxelLeafCell& value)
{
    ForgetKeptHeldBox();
    // The walk makes and undoes nodes on p's path only: a current cell table is brought up to
    // date over p's block (a table that is not current waits for the bulk writer's refresh).
    struct CellsAfterSetCell
    {
        VoxelGrid& grid;
        const int32_t* p;
        // Node change count taken before the walk; if it equals m_cellsAt, the table was current
        // when the call began.
        uint64_t before;
        // Runs on every return below, including the failing ones, because making and undoing nodes
        // can both move the count.
        ~CellsAfterSetCell()
        {
            if (before == grid.m_cellsAt)
                grid.RefreshCells(VoxelBox{{p[0], p[1], p[2]}, {p[0] + 1, p[1] + 1, p[2] + 1}}, before);
        }
    } cells{*this, p, m_pools.CountedNodeChanges()};
    uint32_t b[3];
    BlockOf(p, b);
    VoxelOctreeNode* root = m_blocks[BlockIndex(b[0], b[1], b[2])];
    if (!root)
        return false;
    const uint32_t lx = uint32_t(p[0] - m_bounds.min[0]), ly = uint32_t(p[1] - m_bounds.min[1]),
                   lz = uint32_t(p[2] - m_bounds.min[2]);
    uint32_t leafOctant;
    VoxelPathUndo undo;
    VoxelOctreeNode* node = WalkCreating(root, uint32_t(m_blockShift), lx, ly, lz, leafOctant, undo);
    if (!node)
        return false;
    // The whole leaf is replaced, its mark included. The path already existed in this case, so
    // there is nothing to undo.
    if (VoxelLeafCell* leaf = node->leaf[leafOctant])
    {
        *leaf = value;
        return true;
    }
    VoxelLeafCell* leaf = m_pools.NewLeaf(value.sample, value.Attributes());
    if (!leaf)
    {
        // Without this the new nodes would stay behind with no leaf under them.
        UndoPath(undo);
        return false;
    }
    // NewLeaf takes only the sample and attributes, so the mark is set separately to match the
    // overwriting case above.
    leaf->mark = value.mark;
    node->leaf[leafOctant] = leaf;
    return true;
}

void VoxelGrid::Save(VoxelValueWriter& w) const
{
    // The version is read by the caller of Load, which itself starts at nx.
    w.WriteUInt(1, 32);
    w.WriteUInt(m_nx, 32);
    w.WriteUInt(m_ny, 32);
    w.WriteUInt(m_nz, 32);
    w.WriteUInt(m_blockEdge, 32);
    w.WriteFloat(m_voxelSize);
    for (uint32_t bz = 0; bz < m_nz; ++bz)
        for (uint32_t by = 0; by < m_ny; ++by)
            for (uint32_t bx = 0; bx < m_nx; ++bx)
            {
                const VoxelOctreeNode* root = m_blocks[BlockIndex(bx, by, bz)];
                if (!root)
                {
                    // A root that could not be had saves as an empty all-outside block.
                    w.WriteUInt(1, 1);
                    w.WriteUInt(0, 8);
                    // SaveNode writes no fill byte for a size-2 node, so neither does this. An
                    // empty block takes 9 bits at edge 2 and 17 bits otherwise; an extra or
                    // missing byte would shift all later blocks.
                    if (m_blockEdge != 2)
                        w.WriteUInt(0, 8);
                    continue;
                }
                w.WriteUInt(root->fill == 1 ? 1u : 0u, 1);
                SaveNode(w, root);
            }
}

VoxelGrid* VoxelGrid::Load(VoxelValueReader& r, const VoxelCellCornerTable* table, fParentAllocator* parent)
{
    VoxelGridDesc desc;
    desc.nx = r.ReadUInt(32);
    desc.ny = r.ReadUInt(32);
    desc.nz = r.ReadUInt(32);
    desc.blockEdge = r.ReadUInt(32);
    desc.voxelSize = r.ReadFloat();
    if (r.HasFailed())
        return nullptr;
    // Create checks the header against the general bounds before allocating, so a damaged size is
    // refused here.
    VoxelGrid* grid = Create(desc, table, parent);
    if (!grid)
        return nullptr;
    for (uint32_t bz = 0; bz < grid->m_nz; ++bz)
        for (uint32_t by = 0; by < grid->m_ny; ++by)
            for (uint32_t bx = 0; bx < grid->m_nx; ++bx)
            {
                VoxelOctreeNode* root = grid->m_blocks[grid->BlockIndex(bx, by, bz)];
                const uint32_t fill = r.ReadUInt(1);
                // A null root is an error on loading, because there would be no node to hang the
                // block's stored content on.
                if (!root || r.HasFailed())
                {
                    delete grid;
                    return nullptr;
                }
                // Replaces the fill of 1 that ResetBlocks gave the root.
                root->fill = uint8_t(fill);
                if (!LoadNode(r, *grid, root))
                {
                    delete grid;
                    return nullptr;
                }
            }
    // Loading made nodes after Create refreshed the cell table, so it is made again over the whole
    // grid.
    grid->RefreshCells(grid->m_bounds, grid->m_cellsAt);
    return grid;
}

void VoxelGrid::NotifyListeners(const VoxelBox& box, uint32_t flags)
{
    // Listeners receive only the part of the box within the bounds, and hear nothing of a change
    // wholly outside.
    const VoxelBox clipped = VoxelBox::Intersect(box, m_bounds);
    if (clipped.IsEmpty())
        return;
    // By index: a listener may remove itself while it is told.
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
        m_listeners[i]->OnRegionChanged(clipped, flags);
}

VoxelBox VoxelGrid::WorldBoxToVoxelBox(const fVector3& worldMin, const fVector3& worldMax) const
{
    VoxelBox b;
    for (int a = 0; a < 3; ++a)
    {
        b.min[a] = VoxelSaturatingToInt32(std::floor(double(worldMin[a] / m_voxelSize)));
        b.max[a] = VoxelSaturatingToInt32(std::ceil(double(worldMax[a] / m_voxelSize)));
    }
    return b;
}

VoxelBox VoxelGrid::WorldBoxToCellBox(const fVector3& worldMin, const fVector3& worldMax) const
{
    VoxelBox b = WorldBoxToVoxelBox(worldMin, worldMax);
    // A maximum already saturated at 2147483647 stays put, since adding one would overflow a
    // signed integer; a maximum of 5 becomes 6.
    for (int a = 0; a < 3; ++a)
        b.max[a] = b.max[a] == 2147483647 ? b.max[a] : b.max[a] + 1;
    return b;
}
} // namespace Game::Terrain
