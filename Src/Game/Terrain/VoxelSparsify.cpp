// Sparsification: drops every leaf of a region that is not a corner of a surface cell and folds
// emptied nodes into their parent's fill. Sound because every cell whose corners differ in sign is
// complete (the writers keep it so): a dropped leaf's neighbours all share its sign, so the fill
// it leaves behind reads the same as the voxels around it.
#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelCellTuple.h"
#include "Src/Game/Terrain/VoxelGrid.h"

namespace Game::Terrain
{
namespace
{
struct SparsifyPass
{
    const VoxelCellCornerTable* table;
    VoxelNodePools* pools;
    VoxelBox keep;   // R: the region grown by one, clamped to the bounds
    VoxelBox cells;  // W: the cells that can have a corner in R
};

// Marks the corner leaves inside R of every surface cell of the tuple that lies in W.
void MarkSurfaceCorners(const SparsifyPass& pass, const VoxelCellTuple& t)
{
    const int32_t h = int32_t(t.size >> 1);
    for (int i = 0; i < 8; ++i)
    {
        const int32_t o[3] = {t.box.min[0] + ((i >> 2) & 1) * h, t.box.min[1] + ((i >> 1) & 1) * h,
                              t.box.min[2] + (i & 1) * h};
        const VoxelBox half{{o[0], o[1], o[2]}, {o[0] + h, o[1] + h, o[2] + h}};
        if (!half.Overlaps(pass.cells))
            continue;
        if (t.size == 2)
        {
            VoxelLeafCell* corner[8];
            uint32_t mask = 0;
            bool complete = true;
            for (int j = 0; j < 8 && complete; ++j)
            {
                const VoxelCornerEntry& e = pass.table->Cell(i, j);
                const VoxelOctreeNode* n = t.Node(e.node);
                corner[j] = n ? n->leaf[e.child] : nullptr;
                complete = corner[j] != nullptr;
                if (complete && corner[j]->sample > 0)
                    mask |= 1u << j;
            }
            if (!complete || mask == 0 || mask == 255)
                continue;
            for (int j = 0; j < 8; ++j)
            {
                const int32_t v[3] = {o[0] + ((j >> 2) & 1), o[1] + ((j >> 1) & 1), o[2] + (j & 1)};
                if (pass.keep.Contains(v))
                    corner[j]->mark = 1;
            }
            continue;
        }
        VoxelCellTuple sub;
        bool any = false;
        for (int j = 0; j < 8; ++j)
        {
            const VoxelCornerEntry& e = pass.table->Cell(i, j);
            const VoxelOctreeNode* n = t.Node(e.node);
            sub.nodes[j] = n ? n->child[e.child] : nullptr;
            any |= sub.nodes[j] != nullptr;
        }
        if (!any)
            continue;
        sub.box = half;
        sub.size = uint32_t(h);
        MarkSurfaceCorners(pass, sub);
    }
}

// Drops unmarked leaves inside R and emptied nodes; clears every mark it meets. Reports whether
// the node still has a child.
bool PruneUnmarked(const SparsifyPass& pass, VoxelOctreeNode* node, const int32_t origin[3])
{
    const int32_t h = node->size >> 1;
    for (uint32_t oct = 0; oct < 8; ++oct)
    {
        if (!node->child[oct])
            continue;
        const int32_t o[3] = {origin[0] + int32_t((oct >> 2) & 1) * h, origin[1] + int32_t((oct >> 1) & 1) * h,
                              origin[2] + int32_t(oct & 1) * h};
        if (node->size == 2)
        {
            VoxelLeafCell* leaf = node->leaf[oct];
            if (leaf->mark || !pass.keep.Contains(o))
            {
                leaf->mark = 0;
                continue;
            }
            node->fill = leaf->sample > 0 ? 1 : 0;
            pass.pools->FreeLeaf(leaf);
            node->leaf[oct] = nullptr;
            continue;
        }
        VoxelOctreeNode* c = node->child[oct];
        const VoxelBox cube{{o[0], o[1], o[2]}, {o[0] + h, o[1] + h, o[2] + h}};
        if (!cube.Overlaps(pass.keep))
            continue;
        if (!PruneUnmarked(pass, c, o))
        {
            node->fill = c->fill;
            pass.pools->FreeNode(c);
            node->child[oct] = nullptr;
        }
    }
    return node->HasChildren();
}
} // namespace

void VoxelGrid::Sparsify(const VoxelBox& region)
{
    SparsifyPass pass;
    pass.table = m_cornerTable;
    pass.pools = &m_pools;
    pass.keep = VoxelBox::Intersect(region.Grown(1), m_bounds);
    if (pass.keep.IsEmpty())
        return;
    pass.cells = pass.keep.Grown(1);
    const int32_t edge = int32_t(m_blockEdge);
    const uint32_t n[3] = {m_nx, m_ny, m_nz};

    // Mark pass over the block lattice points whose tuples can hold a cell of W.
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
    for (int a = 0; a < 3; ++a)
    {
        lo[a] = (pass.keep.min[a] - m_bounds.min[a]) >> m_blockShift;
        hi[a] = (pass.keep.max[a] - 1 - m_bounds.min[a]) >> m_blockShift;
    }
    for (int32_t z = lo[2]; z <= hi[2]; ++z)
        for (int32_t y = lo[1]; y <= hi[1]; ++y)
            for (int32_t x = lo[0]; x <= hi[0]; ++x)
            {
                VoxelOctreeNode* root = m_blocks[BlockIndex(uint32_t(x), uint32_t(y), uint32_t(z))];
                if (!root)
                    continue;
                int32_t origin[3];
                BlockOrigin(uint32_t(x), uint32_t(y), uint32_t(z), origin);
                PruneUnmarked(pass, root, origin);
            }
}
} // namespace Game::Terrain
