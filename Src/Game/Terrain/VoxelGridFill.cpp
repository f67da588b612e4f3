// FillBox: makes a box solid or empty top-down. Whole nodes inside the box become one fill flag;
// explicit leaves appear only on the box's outer layer and just outside it where a node's fill
// changes. Adjacent voxels differ in box depth by at most one, so a node never holds a voxel deep
// inside the box next to one outside it, and changing a node's fill never changes a voxel outside.
#include "Src/Game/Terrain/VoxelGrid.h"

namespace Game::Terrain
{
namespace
{
struct BoxFill
{
    VoxelGrid* grid;
    VoxelBox F;
    VoxelBox Fgrown;
    VoxelBox Finner;  // F shrunk by one: a node inside it lies in F with all its neighbours
    uint8_t c;
    VoxelSample value;
    uint64_t attributes;

    // Box depth of coordinate v on one axis (VoxelBox::Depth is the largest over the axes).
    int64_t AxisDepth(int a, int32_t v) const
    {
        const int64_t lo = int64_t(F.min[a]) - v;
        const int64_t hi = int64_t(v) - F.max[a] + 1;
        return lo > hi ? lo : hi;
    }

    bool Visit(VoxelOctreeNode* node, const int32_t origin[3]) const
    {
        if (node->size == 2)
            return VisitPair(node, origin);
        const uint8_t b = node->fill;
        const int32_t h = node->size >> 1;
        for (uint32_t i = 0; i < 8; ++i)
        {
            int32_t o[3];
            VoxelChildOrigin(origin, uint32_t(i), h, o);
            const VoxelBox K{{o[0], o[1], o[2]}, {o[0] + h, o[1] + h, o[2] + h}};
            if (Finner.ContainsBox(K))
            {
                grid->FreeChild(node, i);
                node->fill = c;
                continue;
            }
            if (!K.Overlaps(Fgrown))
                continue;
            VoxelOctreeNode* child = node->child[i];
            if (!child)
            {
                if (b == c)
                    continue;
                child = grid->NewChild(node, i, b);
                if (!child)
                    return false;
            }
            if (!Visit(child, o))
                return false;
        }
        return true;
    }

    // The leaves of a size-2 node, each voxel's depth taken from two coordinates per axis. The
    // leaves it makes come from the pool in one call; should the pool fall short, each missing
    // one is asked for where it is stored, as if made one by one.
    bool VisitPair(VoxelOctreeNode* node, const int32_t o[3]) const
    {
        const uint8_t b = node->fill;
        int64_t d[3][2];
        for (int a = 0; a < 3; ++a)
        {
            d[a][0] = AxisDepth(a, o[a]);
            d[a][1] = AxisDepth(a, o[a] + 1);
        }
        int64_t depth[8];
        uint32_t wanted = 0;
        for (uint32_t i = 0; i < 8; ++i)
        {
            const int64_t dx = d[0][(i >> 2) & 1u], dy = d[1][(i >> 1) & 1u], dz = d[2][i & 1u];
            const int64_t dxy = dx > dy ? dx : dy;
            depth[i] = dxy > dz ? dxy : dz;
            wanted += depth[i] >= 0 && depth[i] <= 1 && b != c && !node->leaf[i];
        }
        VoxelNodePools& pools = grid->Pools();
        VoxelLeafCell* made[8];
        const uint32_t got = wanted ? pools.NewLeafBlocks(made, wanted) : 0;
        uint32_t used = 0;
        for (uint32_t i = 0; i < 8; ++i)
        {
            const int64_t e = depth[i];
            if (e < 0)
            {
                grid->FreeChild(node, i);
                node->fill = c;
            }
            else if (e <= 1)
            {
                if (VoxelLeafCell* leaf = node->leaf[i])
                {
                    if (e == 0)
                        leaf->sample = value;
                }
                else if (b != c)
                {
                    const VoxelSample s = e == 0 ? value : (value > 0 ? kVoxelInside : kVoxelOutside);
                    VoxelLeafCell* l = used < got ? made[used++] : pools.NewLeaf(s, attributes);
                    if (!l)
                        return false;
                    VoxelNodePools::InitLeaf(l, s, attributes);
                    node->leaf[i] = l;
                }
            }
        }
        return true;
    }
};
} // namespace

void VoxelGrid::FillBox(const VoxelBox& box, uint16_t attributeA, int32_t attributeB, VoxelSample value)
{
    ForgetKeptHeldBox();
    if (box.IsEmpty())
        return;
    const uint64_t countBefore = m_pools.CountedNodeChanges();
    BoxFill fill;
    fill.grid = this;
    fill.F = box;
    for (int a = 0; a < 3; ++a)
    {
        // The grid's faces are not the box's faces.
        if (box.min[a] == m_bounds.min[a])
            fill.F.min[a] = box.min[a] - 1;
        if (box.max[a] == m_bounds.max[a])
            fill.F.max[a] = box.max[a] + 1;
    }
    fill.Fgrown = fill.F.Grown(1);
    fill.Finner = VoxelBox{{fill.F.min[0] + 1, fill.F.min[1] + 1, fill.F.min[2] + 1},
                           {fill.F.max[0] - 1, fill.F.max[1] - 1, fill.F.max[2] - 1}};
    fill.c = value > 0 ? 1 : 0;
    fill.value = value < -127 ? kVoxelInside : value;
    fill.attributes = VoxelPackAttributes(attributeA, attributeB);

    const int32_t e = int32_t(m_blockEdge);
    ForEachBlockIn(fill.Fgrown, [&](VoxelOctreeNode* root, const int32_t o[3]) {
        const VoxelBox cube{{o[0], o[1], o[2]}, {o[0] + e, o[1] + e, o[2] + e}};
        if (fill.F.ContainsBox(cube.Grown(1)))
        {
            FreeSubtree(root);
            root->fill = fill.c;
        }
        else
            fill.Visit(root, o);
    });
    Sparsify(box);
    // The fill visits the blocks that meet Fgrown; the sparsification reaches two voxels past the box.
    RefreshCells(fill.Fgrown.Grown(2), countBefore);
    NotifyListeners(box.Grown(1), kVoxelChangedSamples);
}
} // namespace Game::Terrain
