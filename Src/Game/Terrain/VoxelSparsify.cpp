// Sparsification: drops every leaf of a region that is not a corner of a surface cell and folds
// emptied nodes into their parent's fill. Sound because every cell whose corners differ in sign is
// complete (the writers keep it so): a dropped leaf's neighbours all share its sign, so the fill
// it leaves behind reads the same as the voxels around it. Three passes give the same result:
// marks for large regions, row bitmaps for small ones, and the held pass for an edit view that
// kept the small region's bitmaps (and its size-2 nodes) while it wrote.
#include "Src/Game/Terrain/VoxelCellTuple.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelHeldBox.h"

#include <algorithm>

namespace Game::Terrain
{
namespace
{
struct SparsifyPass
{
    VoxelNodePools* pools;
    VoxelBox keep;   // R: the region grown by one, clamped to the bounds
    VoxelBox cells;  // W: the cells that can have a corner in R
};

// A pass over a region of a grid with these bounds; false when nothing of it is kept (R empty).
bool StartSparsifyPass(SparsifyPass& pass, VoxelNodePools& pools, const VoxelBox& region, const VoxelBox& bounds)
{
    pass.pools = &pools;
    pass.keep = VoxelBox::Intersect(region.Grown(1), bounds);
    if (pass.keep.IsEmpty())
        return false;
    pass.cells = pass.keep.Grown(1);
    return true;
}

// The 3x3x3 voxels of a size-2 tuple around its lattice point P are voxel P - 1 + u, u in 0..2 per
// axis, bit 9·ux + 3·uy + uz of a 27-bit mask; the voxel's tuple node and leaf follow from u per
// axis (u + 1 halved, and its low bit). Cell i of the tuple has the 2x2x2 corners at offset i.
constexpr uint32_t kPairCellZeroCorners = 0x361Bu;  // bits 0, 1, 3, 4, 9, 10, 12, 13

uint32_t PairCellCorners(int i)
{
    return kPairCellZeroCorners << (9 * ((i >> 2) & 1) + 3 * ((i >> 1) & 1) + (i & 1));
}

// The octants of a size-2 node at o whose voxels lie in the box, as a mask (bit = octant).
uint32_t PairOctantsIn(const int32_t o[3], const VoxelBox& box)
{
    const uint32_t inX = (o[0] >= box.min[0] && o[0] < box.max[0] ? 0x0Fu : 0u) |
                         (o[0] + 1 >= box.min[0] && o[0] + 1 < box.max[0] ? 0xF0u : 0u);
    const uint32_t inY = (o[1] >= box.min[1] && o[1] < box.max[1] ? 0x33u : 0u) |
                         (o[1] + 1 >= box.min[1] && o[1] + 1 < box.max[1] ? 0xCCu : 0u);
    const uint32_t inZ = (o[2] >= box.min[2] && o[2] < box.max[2] ? 0x55u : 0u) |
                         (o[2] + 1 >= box.min[2] && o[2] + 1 < box.max[2] ? 0xAAu : 0u);
    return inX & inY & inZ;
}

// A size-2 node whose eight leaves are stored and not all of one sign: its own cell is a surface
// cell, so every leaf of it is kept. The mark pass flags such pairs instead of marking their
// leaves, and flags a node when every node below it that meets R is flagged; a tuple whose present
// nodes are all flagged can mark nothing, and the prune keeps a flagged pair whole.
bool IsSurfacePair(const VoxelOctreeNode* pair)
{
    uint32_t outside = 0;
    for (uint32_t i = 0; i < 8; ++i)
    {
        const VoxelLeafCell* l = pair->leaf[i];
        if (!l)
            return false;
        outside |= uint32_t(l->sample > 0) << i;
    }
    return outside != 0 && outside != 0xFFu;
}

// Marks the corner leaves inside R of every surface cell of the tuple that lies in W.
void MarkSurfaceCorners(const SparsifyPass& pass, const VoxelCellTuple& t)
{
    bool allFlagged = true;
    for (int d = 0; d < 8; ++d)
    {
        const VoxelOctreeNode* n = t.Node(d);
        allFlagged &= !n || n->mark != 0;
    }
    if (allFlagged)
        return;
    if (t.size == 2)
    {
        // The tuple's cells have their min corners at box min + (0 or 1); their corners are the
        // 27 voxels around the lattice point.
        VoxelLeafCell* leaves[27];
        uint32_t stored = 0, outside = 0, flagged = 0;
        for (int ux = 0; ux < 3; ++ux)
            for (int uy = 0; uy < 3; ++uy)
                for (int uz = 0; uz < 3; ++uz)
                {
                    const int u = 9 * ux + 3 * uy + uz;
                    const int hx = ux + 1, hy = uy + 1, hz = uz + 1;
                    const VoxelOctreeNode* n = t.Node(4 * (hx >> 1) + 2 * (hy >> 1) + (hz >> 1));
                    VoxelLeafCell* l = n ? n->leaf[4 * (hx & 1) + 2 * (hy & 1) + (hz & 1)] : nullptr;
                    leaves[u] = l;
                    flagged |= uint32_t(n && n->mark) << u;
                    if (l)
                    {
                        stored |= 1u << u;
                        if (l->sample > 0)
                            outside |= 1u << u;
                    }
                }
        uint32_t toMark = 0;
        for (int i = 0; i < 8; ++i)
        {
            const uint32_t corners = PairCellCorners(i);
            if ((stored & corners) != corners || (outside & corners) == 0 || (outside & corners) == corners)
                continue;
            const int32_t m[3] = {t.box.min[0] + ((i >> 2) & 1), t.box.min[1] + ((i >> 1) & 1), t.box.min[2] + (i & 1)};
            if (pass.cells.Contains(m))
                toMark |= corners;
        }
        toMark &= ~flagged;
        while (toMark)
        {
            const int u = __builtin_ctz(toMark);
            toMark &= toMark - 1;
            const int32_t v[3] = {t.box.min[0] + u / 9, t.box.min[1] + (u / 3) % 3, t.box.min[2] + u % 3};
            if (pass.keep.Contains(v))
                leaves[u]->mark = 1;
        }
        return;
    }
    // The children at half coordinates 1..3 of the tuple's nodes (half coordinate H is child H & 1
    // of node H >> 1 per axis): sub-tuple i takes those at i's bits + 1 + j's bits, as the corner
    // table's cell rows say.
    const VoxelOctreeNode* inner[27];
    bool anyInner = false;
    for (int X = 1; X < 4; ++X)
        for (int Y = 1; Y < 4; ++Y)
            for (int Z = 1; Z < 4; ++Z)
            {
                const VoxelOctreeNode* n = t.Node(4 * (X >> 1) + 2 * (Y >> 1) + (Z >> 1));
                const VoxelOctreeNode* c = n ? n->child[4 * (X & 1) + 2 * (Y & 1) + (Z & 1)] : nullptr;
                inner[9 * (X - 1) + 3 * (Y - 1) + (Z - 1)] = c;
                anyInner |= c != nullptr;
            }
    if (!anyInner)
        return;
    const int32_t h = int32_t(t.size >> 1);
    for (int i = 0; i < 8; ++i)
    {
        const int ix = (i >> 2) & 1, iy = (i >> 1) & 1, iz = i & 1;
        const int32_t o[3] = {t.box.min[0] + ix * h, t.box.min[1] + iy * h, t.box.min[2] + iz * h};
        const VoxelBox half{{o[0], o[1], o[2]}, {o[0] + h, o[1] + h, o[2] + h}};
        if (!half.Overlaps(pass.cells))
            continue;
        VoxelCellTuple sub;
        bool any = false;
        for (int j = 0; j < 8; ++j)
        {
            const VoxelOctreeNode* n = inner[9 * (ix + ((j >> 2) & 1)) + 3 * (iy + ((j >> 1) & 1)) + (iz + (j & 1))];
            sub.nodes[j] = const_cast<VoxelOctreeNode*>(n);
            any |= n != nullptr;
        }
        if (!any)
            continue;
        sub.box = half;
        sub.size = uint32_t(h);
        MarkSurfaceCorners(pass, sub);
    }
}

// The child of a node above size 2 in octant oct when it exists and meets the box, its min
// corner in o; else null.
VoxelOctreeNode* ChildMeeting(const VoxelOctreeNode* node, uint32_t oct, const int32_t origin[3], const VoxelBox& box,
                              int32_t o[3])
{
    VoxelOctreeNode* c = node->child[oct];
    if (!c)
        return nullptr;
    const int32_t h = node->size >> 1;
    VoxelChildOrigin(origin, oct, h, o);
    const VoxelBox cube{{o[0], o[1], o[2]}, {o[0] + h, o[1] + h, o[2] + h}};
    return cube.Overlaps(box) ? c : nullptr;
}

// Flags the surface pairs below node that meet R, and the nodes all of whose children that meet
// R are flagged; reports whether node is flagged.
bool FlagSurfacePairs(const SparsifyPass& pass, VoxelOctreeNode* node, const int32_t origin[3])
{
    bool all = true;
    if (node->size == 2)
        all = IsSurfacePair(node);
    else
    {
        for (uint32_t oct = 0; oct < 8; ++oct)
        {
            int32_t o[3];
            if (VoxelOctreeNode* c = ChildMeeting(node, oct, origin, pass.keep, o))
                all &= FlagSurfacePairs(pass, c, o);
        }
    }
    if (all)
        node->mark = 1;
    return all;
}

// Visits every size-2 node below node that meets R with dropLeaves(pair, origin), which drops the
// pair's leaves inside R that no surface cell needs (folding the side of each into the pair's
// fill, in octant order), then drops every node the drops empty, folding its fill into its
// parent's. Reports whether the node still has a child; a block root is never removed by its
// caller.
template <typename DropLeaves>
bool PruneLeaves(const SparsifyPass& pass, VoxelOctreeNode* node, const int32_t origin[3], const DropLeaves& dropLeaves)
{
    if (node->size == 2)
    {
        dropLeaves(node, origin);
        return node->HasChildren();
    }
    node->mark = 0;
    for (uint32_t oct = 0; oct < 8; ++oct)
    {
        int32_t o[3];
        VoxelOctreeNode* c = ChildMeeting(node, oct, origin, pass.keep, o);
        if (!c)
            continue;
        if (!PruneLeaves(pass, c, o, dropLeaves))
        {
            node->fill = c->fill;
            pass.pools->FreeNode(c);
            node->child[oct] = nullptr;
        }
    }
    return node->HasChildren();
}

// Drops the leaves of octants set in drop from a pair, in octant order.
void DropPairLeaves(const SparsifyPass& pass, VoxelOctreeNode* pair, uint32_t drop)
{
    for (uint32_t m = drop; m; m &= m - 1)
    {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        VoxelLeafCell* leaf = pair->leaf[i];
        pair->fill = leaf->sample > 0 ? 1 : 0;
        pass.pools->FreeLeaf(leaf);
        pair->leaf[i] = nullptr;
    }
}

// Small regions take a bitmap pass instead of marks: rows of at most 64 voxels along x hold the
// stored and outside bits of every corner the region's cells can have; a cell's bits come from
// four rows and two neighbouring bits, so whole rows of cells are tested at once. The leaves to
// keep are read from the keep bitmap, and no leaf's mark byte is touched.
struct DenseSurfaceBits
{
    static constexpr int32_t kMaxRows = 1024;
    int32_t min[3];
    int32_t ey, ez;
    // The gathered rows, or the held box's.
    const uint64_t* stored;
    const uint64_t* outside;
    uint64_t keep[kMaxRows];

    uint32_t Row(int32_t y, int32_t z) const { return uint32_t((z - min[2]) * ey + (y - min[1])); }
};

// The corners the cells of W can have, clamped to the bounds: [W.min, W.max + 1).
bool DenseBitsFit(const VoxelBox& corners)
{
    const int64_t ex = int64_t(corners.max[0]) - corners.min[0], ey = int64_t(corners.max[1]) - corners.min[1],
                  ez = int64_t(corners.max[2]) - corners.min[2];
    return ex > 0 && ey > 0 && ez > 0 && ex <= 64 && ey * ez <= DenseSurfaceBits::kMaxRows;
}

uint32_t PresentLeaves(const VoxelOctreeNode* pair)
{
    uint32_t present = 0;
    for (uint32_t oct = 0; oct < 8; ++oct)
        present |= uint32_t(pair->leaf[oct] != nullptr) << oct;
    return present;
}

void GatherDenseBits(const DenseSurfaceBits& d, uint64_t* stored, uint64_t* outside, const VoxelOctreeNode* node,
                     const int32_t origin[3], const VoxelBox& corners)
{
    const int32_t h = node->size >> 1;
    if (node->size == 2)
    {
        // Whole pairs at a time: the stored leaves inside the box, without a branch per leaf.
        for (uint32_t m = PairOctantsIn(origin, corners) & PresentLeaves(node); m; m &= m - 1)
        {
            const uint32_t i = uint32_t(__builtin_ctz(m));
            const uint32_t row = d.Row(origin[1] + int32_t((i >> 1) & 1u), origin[2] + int32_t(i & 1u));
            const uint64_t bit = uint64_t(1) << (origin[0] + int32_t((i >> 2) & 1u) - d.min[0]);
            stored[row] |= bit;
            outside[row] |= node->leaf[i]->sample > 0 ? bit : 0u;
        }
        return;
    }
    for (uint32_t i = 0; i < 8; ++i)
    {
        if (!node->child[i])
            continue;
        int32_t o[3];
        VoxelChildOrigin(origin, uint32_t(i), h, o);
        const VoxelBox cube{{o[0], o[1], o[2]}, {o[0] + h, o[1] + h, o[2] + h}};
        if (cube.Overlaps(corners))
            GatherDenseBits(d, stored, outside, node->child[i], o, corners);
    }
}

// The small-region pass's leaves to drop from a pair: those inside R whose bit in the keep rows is
// clear. R lies inside the rows' box, so every candidate has its row and bit.
uint32_t DenseDrops(const SparsifyPass& pass, const DenseSurfaceBits& d, const VoxelOctreeNode* pair, const int32_t origin[3])
{
    uint32_t drop = 0;
    for (uint32_t m = PairOctantsIn(origin, pass.keep) & PresentLeaves(pair); m; m &= m - 1)
    {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        const uint32_t row = d.Row(origin[1] + int32_t((i >> 1) & 1u), origin[2] + int32_t(i & 1u));
        const int32_t x = origin[0] + int32_t((i >> 2) & 1u) - d.min[0];
        drop |= uint32_t(((d.keep[row] >> x) & 1u) ^ 1u) << i;
    }
    return drop;
}
} // namespace

VoxelBox VoxelGrid::SparsifyCornerBox(const VoxelBox& region) const
{
    const VoxelBox keep = VoxelBox::Intersect(region.Grown(1), m_bounds);
    if (keep.IsEmpty())
        return VoxelBox::Empty();
    const VoxelBox cells = keep.Grown(1);
    return VoxelBox::Intersect(
        VoxelBox{{cells.min[0], cells.min[1], cells.min[2]}, {cells.max[0] + 1, cells.max[1] + 1, cells.max[2] + 1}}, m_bounds);
}

void VoxelGrid::Sparsify(const VoxelBox& region)
{
    ForgetKeptHeldBox();
    SparsifyPass pass;
    if (!StartSparsifyPass(pass, m_pools, region, m_bounds))
        return;
    const int32_t edge = int32_t(m_blockEdge);

    const VoxelBox corners = SparsifyCornerBox(region);
    if (DenseBitsFit(corners))
    {
        SparsifySmallRegion(&pass, corners);
        return;
    }
    const uint32_t n[3] = {m_nx, m_ny, m_nz};

    // Mark pass: the surface pairs are flagged first, then the block lattice points whose tuples
    // can hold a cell of W mark the rest.
    ForEachBlockIn(pass.keep, [&](VoxelOctreeNode* root, const int32_t o[3]) { FlagSurfacePairs(pass, root, o); });
    int32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
    {
        lo[a] = (pass.keep.min[a] - 1 - m_bounds.min[a]) >> m_blockShift;
        hi[a] = (pass.keep.max[a] - m_bounds.min[a]) >> m_blockShift;
        lo[a] = lo[a] < 0 ? 0 : lo[a];
        hi[a] = hi[a] > int32_t(n[a]) ? int32_t(n[a]) : hi[a];
    }
    for (int32_t z = lo[2]; z <= hi[2]; ++z)
        for (int32_t y = lo[1]; y <= hi[1]; ++y)
            for (int32_t x = lo[0]; x <= hi[0]; ++x)
            {
                VoxelCellTuple t;
                bool any = false;
                for (int d = 0; d < 8; ++d)
                {
                    const int32_t b[3] = {x - 1 + ((d >> 2) & 1), y - 1 + ((d >> 1) & 1), z - 1 + (d & 1)};
                    const bool inside = b[0] >= 0 && b[1] >= 0 && b[2] >= 0 && b[0] < int32_t(n[0]) &&
                                        b[1] < int32_t(n[1]) && b[2] < int32_t(n[2]);
                    t.nodes[d] = inside ? m_blocks[BlockIndex(uint32_t(b[0]), uint32_t(b[1]), uint32_t(b[2]))] : nullptr;
                    any |= t.nodes[d] != nullptr;
                }
                if (!any)
                    continue;
                int32_t origin[3];
                BlockOrigin(uint32_t(x), uint32_t(y), uint32_t(z), origin);
                t.box = VoxelBox{{origin[0] - 1, origin[1] - 1, origin[2] - 1},
                                 {origin[0] - 1 + edge, origin[1] - 1 + edge, origin[2] - 1 + edge}};
                t.size = m_blockEdge;
                MarkSurfaceCorners(pass, t);
            }

    // Prune pass over the blocks overlapping R; a block root is never removed.
    // Marks and flags live only inside R (the mark pass sets none elsewhere): the prune clears each
    // mark it keeps and the flag of every node it visits; a flagged pair keeps all its leaves.
    ForEachBlockIn(pass.keep, [&](VoxelOctreeNode* root, const int32_t o[3]) {
        PruneLeaves(pass, root, o, [&](VoxelOctreeNode* pair, const int32_t* origin) {
            if (pair->mark)
            {
                pair->mark = 0;
                return;
            }
            uint32_t drop = 0;
            for (uint32_t m = PairOctantsIn(origin, pass.keep) & PresentLeaves(pair); m; m &= m - 1)
            {
                const uint32_t i = uint32_t(__builtin_ctz(m));
                VoxelLeafCell& leaf = *pair->leaf[i];
                drop |= leaf.mark ? 0u : 1u << i;
                leaf.mark = 0;
            }
            DropPairLeaves(pass, pair, drop);
        });
    });
}

namespace
{
// The keep rows of a small region's pass: the corners of every surface cell whose min corner lies
// in W (and inside the corner box on y and z).
void MarkKeepRows(const SparsifyPass& pass, const VoxelBox& corners, DenseSurfaceBits& d)
{
    const uint32_t rows = uint32_t(d.ey * d.ez);
    for (uint32_t r = 0; r < rows; ++r)
        d.keep[r] = 0;
    const int32_t cy0 = pass.cells.min[1] > corners.min[1] ? pass.cells.min[1] : corners.min[1];
    const int32_t cz0 = pass.cells.min[2] > corners.min[2] ? pass.cells.min[2] : corners.min[2];
    const int32_t cy1 = pass.cells.max[1] < corners.max[1] - 1 ? pass.cells.max[1] : corners.max[1] - 1;
    const int32_t cz1 = pass.cells.max[2] < corners.max[2] - 1 ? pass.cells.max[2] : corners.max[2] - 1;
    const int32_t cx0 = (pass.cells.min[0] > corners.min[0] ? pass.cells.min[0] : corners.min[0]) - d.min[0];
    const int32_t cx1 = (pass.cells.max[0] < corners.max[0] ? pass.cells.max[0] : corners.max[0]) - d.min[0];
    uint64_t cellsX = 0;
    for (int32_t x = cx0; x < cx1; ++x)
        cellsX |= uint64_t(1) << x;
    for (int32_t z = cz0; z < cz1; ++z)
        for (int32_t y = cy0; y < cy1; ++y)
        {
            const uint32_t r00 = d.Row(y, z), r10 = d.Row(y + 1, z), r01 = d.Row(y, z + 1), r11 = d.Row(y + 1, z + 1);
            const uint64_t a = d.stored[r00] & d.stored[r10] & d.stored[r01] & d.stored[r11];
            // Most rows of cells have no complete cell: their sides are not needed.
            if (!(a & (a >> 1) & cellsX))
                continue;
            const uint64_t b = d.outside[r00] | d.outside[r10] | d.outside[r01] | d.outside[r11];
            const uint64_t c = d.outside[r00] & d.outside[r10] & d.outside[r01] & d.outside[r11];
            const uint64_t surface = (a & (a >> 1)) & (b | (b >> 1)) & ~(c & (c >> 1)) & cellsX;
            if (!surface)
                continue;
            const uint64_t cornerBits = surface | (surface << 1);
            d.keep[r00] |= cornerBits;
            d.keep[r10] |= cornerBits;
            d.keep[r01] |= cornerBits;
            d.keep[r11] |= cornerBits;
        }
}

void SetUpDenseBits(const VoxelBox& corners, DenseSurfaceBits& d)
{
    for (int a = 0; a < 3; ++a)
        d.min[a] = corners.min[a];
    d.ey = corners.max[1] - corners.min[1];
    d.ez = corners.max[2] - corners.min[2];
}

using EmptiedNode = VoxelHeldBox::Freed;

// Orders nodes x-major, z fastest (for the children of one node: by octant), from their offsets
// to the bounds' min corner (below 2^21 on every axis).
uint64_t OrderKey(const int32_t o[3], const VoxelBox& bounds)
{
    return (uint64_t(uint32_t(o[0] - bounds.min[0])) << 42) | (uint64_t(uint32_t(o[1] - bounds.min[1])) << 21) |
           uint64_t(uint32_t(o[2] - bounds.min[2]));
}
} // namespace

void VoxelGrid::SparsifySmallRegion(const void* passData, const VoxelBox& corners)
{
    const SparsifyPass& pass = *static_cast<const SparsifyPass*>(passData);
    DenseSurfaceBits d;
    SetUpDenseBits(corners, d);
    uint64_t gathered[2][DenseSurfaceBits::kMaxRows];
    const uint32_t rows = uint32_t(d.ey * d.ez);
    for (uint32_t r = 0; r < rows; ++r)
        gathered[0][r] = gathered[1][r] = 0;
    ForEachBlockIn(corners, [&](VoxelOctreeNode* root, const int32_t o[3]) {
        GatherDenseBits(d, gathered[0], gathered[1], root, o, corners);
    });
    d.stored = gathered[0];
    d.outside = gathered[1];
    MarkKeepRows(pass, corners, d);
    ForEachBlockIn(pass.keep, [&](VoxelOctreeNode* root, const int32_t o[3]) {
        PruneLeaves(pass, root, o, [&](VoxelOctreeNode* pair, const int32_t* origin) {
            DropPairLeaves(pass, pair, DenseDrops(pass, d, pair, origin));
        });
    });
}

// A held box's rows are rows of this pass.
static_assert(VoxelHeldBox::kEdge <= 64 && VoxelHeldBox::kRows <= uint32_t(DenseSurfaceBits::kMaxRows));

bool VoxelGrid::SparsifyHeld(const VoxelBox& region, VoxelHeldBox& held)
{
    SparsifyPass pass;
    if (!StartSparsifyPass(pass, m_pools, region, m_bounds))
        return false;
    const VoxelBox corners = SparsifyCornerBox(region);
    bool inside = !held.emptyOverflow;
    for (int a = 0; a < 3; ++a)
        inside &= corners.min[a] >= held.min[a] && corners.max[a] <= held.min[a] + int32_t(held.dim[a]);
    if (!inside)
    {
        Sparsify(region);
        return false;
    }
    // The keep rows in the held box's rows (the box may reach past the corners).
    DenseSurfaceBits d;
    const VoxelBox box{{held.min[0], held.min[1], held.min[2]},
                       {held.min[0] + int32_t(held.dim[0]), held.min[1] + int32_t(held.dim[1]), held.min[2] + int32_t(held.dim[2])}};
    SetUpDenseBits(box, d);
    d.stored = held.stored;
    d.outside = held.outside;
    MarkKeepRows(pass, corners, d);

    // The walk of the other passes visits every node that meets R; here only the pairs with a
    // stored leaf in R that no surface cell keeps, and the nodes that had no children or lose
    // their last. Drops within a pair go in octant order as there (the fill is the side of the
    // last), and the nodes that lose their last child go level by level from the pairs up, each
    // level x-major, z fastest: the children of one node in octant order, as the walk frees them,
    // so that each node is left with the fill of its last child freed. The held box follows: the
    // voxels of dropped leaves, and of every absent child of a node whose fill changes, read the
    // fill now.
    const uint32_t x0 = uint32_t(pass.keep.min[0] - held.min[0]), x1 = uint32_t(pass.keep.max[0] - held.min[0]);
    const uint64_t keepX = ((uint64_t(1) << x1) - 1) & ~((uint64_t(1) << x0) - 1);
    EmptiedNode* emptied = held.freed[0];
    EmptiedNode* next = held.freed[1];
    uint32_t count = 0;
    // The pairs that lose leaves from the bits, a row of pairs along x at a time: the four rows of
    // voxels of the pairs' y and z, their stored bits in R that no surface cell keeps (listed in
    // the next level's list, with their drops as keys). A dropped leaf's side is its value in the
    // box (the leaf itself is not read).
    EmptiedNode* losing = next;
    uint32_t losers = 0;
    int32_t first[3];
    for (int a = 0; a < 3; ++a)
        first[a] = pass.keep.min[a] - ((pass.keep.min[a] - m_bounds.min[a]) & 1);
    const uint64_t starts = ((first[0] - held.min[0]) & 1) ? 0xAAAAAAAAAAAAAAAAull : 0x5555555555555555ull;
    for (int32_t z = first[2]; z < pass.keep.max[2]; z += 2)
        for (int32_t y = first[1]; y < pass.keep.max[1]; y += 2)
        {
            uint64_t drops[4];  // by 2 (y - pair y) + (z - pair z)
            uint64_t any = 0;
            for (uint32_t k = 0; k < 4; ++k)
            {
                const int32_t ry = y + int32_t(k >> 1), rz = z + int32_t(k & 1u);
                const bool inKeep = ry >= pass.keep.min[1] && ry < pass.keep.max[1] && rz >= pass.keep.min[2] &&
                                    rz < pass.keep.max[2];
                const uint32_t row = inKeep ? held.Row(ry, rz) : 0;
                drops[k] = inKeep ? held.stored[row] & ~d.keep[row] & keepX : 0;
                any |= drops[k];
            }
            for (uint64_t m = (any | (any >> 1)) & starts; m; m &= m - 1)
            {
                const uint32_t bx = uint32_t(__builtin_ctzll(m));
                const int32_t o[3] = {held.min[0] + int32_t(bx), y, z};
                // Octant i takes bit x + (i >> 2) of row i & 3: each row gives two octants.
                uint32_t drop = 0;
                for (uint32_t k = 0; k < 4; ++k)
                {
                    const uint32_t two = uint32_t(drops[k] >> bx) & 3u;
                    drop |= ((two & 1u) << k) | ((two >> 1) << (k + 4));
                }
                if (!drop)
                    continue;
                VoxelOctreeNode* pair = held.pairs[held.PairAt(o)];
                VoxelPrefetchNode(pair);
                losing[losers++] = EmptiedNode{drop, pair, {o[0], o[1], o[2]}};
            }
        }
    // Then the pairs, their nodes asked for while the bits were read.
    for (uint32_t k = 0; k < losers; ++k)
    {
        const EmptiedNode& e = losing[k];
        VoxelOctreeNode* pair = e.node;
        const uint32_t drop = uint32_t(e.key);
        const uint32_t last = 31u - uint32_t(__builtin_clz(drop));
        int32_t v[3];
        VoxelChildOrigin(e.o, last, 1, v);
        const uint8_t side = held.values[held.At(v)] > 0 ? 1 : 0;
        for (uint32_t dm = drop; dm; dm &= dm - 1)
        {
            const uint32_t i = uint32_t(__builtin_ctz(dm));
            m_pools.GiveSpareLeaf(pair->leaf[i]);
            pair->leaf[i] = nullptr;
        }
        const bool fillChanged = pair->fill != side;
        pair->fill = side;
        held.ShowDroppedLeaves(pair, e.o, drop, fillChanged);
        if (!pair->HasChildren())
            emptied[count++] = EmptiedNode{OrderKey(e.o, m_bounds), pair, {e.o[0], e.o[1], e.o[2]}};
    }
    for (uint32_t size = 2; size < m_blockEdge; size <<= 1)
    {
        // The nodes of this size the decode found without children, unless they have some now.
        for (uint32_t i = 0; i < held.emptyCount; ++i)
        {
            const VoxelHeldBox::Empty& e = held.empty[i];
            if (e.size == size && !e.node->HasChildren())
                emptied[count++] = EmptiedNode{OrderKey(e.o, m_bounds), e.node, {e.o[0], e.o[1], e.o[2]}};
        }
        if (count == 0)
            continue;
        std::sort(emptied, emptied + count, [](const EmptiedNode& a, const EmptiedNode& b) { return a.key < b.key; });
        uint32_t made = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (i > 0 && emptied[i].node == emptied[i - 1].node)
                continue;
            const EmptiedNode& e = emptied[i];
            // The parent: down from the node of the cell table over it while the table is current,
            // else from the block root, to the node of twice this size.
            const uint32_t l[3] = {uint32_t(e.o[0] - m_bounds.min[0]), uint32_t(e.o[1] - m_bounds.min[1]),
                                   uint32_t(e.o[2] - m_bounds.min[2])};
            VoxelOctreeNode* const* cells = 2 * size <= (1u << kCellShift) ? Cells() : nullptr;
            VoxelOctreeNode* parent =
                cells ? cells[CellIndex(l[0] >> kCellShift, l[1] >> kCellShift, l[2] >> kCellShift)] : nullptr;
            uint32_t k = kCellShift - 1;
            if (!parent)
            {
                uint32_t b[3];
                BlockOf(e.o, b);
                parent = m_blocks[BlockIndex(b[0], b[1], b[2])];
                k = uint32_t(m_blockShift) - 1;
            }
            while (parent->size > 2 * size)
            {
                parent = parent->child[VoxelOctantAt(l[0], l[1], l[2], k)];
                --k;
            }
            const uint32_t oct = VoxelOctantAt(l[0], l[1], l[2], k);
            const uint8_t fillBefore = parent->fill;
            parent->fill = e.node->fill;
            m_pools.FreeSpareNode(e.node);
            parent->child[oct] = nullptr;
            if (size == 2 && held.Meets(e.o, 2))
                held.pairs[held.PairAt(e.o)] = nullptr;
            int32_t po[3];
            for (int a = 0; a < 3; ++a)
                po[a] = e.o[a] - int32_t(l[a] & (2 * size - 1));
            if (parent->fill != fillBefore)
                held.ShowNewFill(parent, po, int32_t(2 * size));
            if (parent->size < m_blockEdge && !parent->HasChildren())
                next[made++] = EmptiedNode{OrderKey(po, m_bounds), parent, {po[0], po[1], po[2]}};
        }
        EmptiedNode* t = emptied;
        emptied = next;
        next = t;
        count = made;
    }
    return !held.outerOverflow;
}
} // namespace Game::Terrain
