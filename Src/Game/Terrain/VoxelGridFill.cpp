// FillBox: makes a box solid or empty top-down. Whole nodes inside the box become one fill flag;
// explicit leaves appear only on the box's outer layer and just outside it where a node's fill
// changes. Adjacent voxels differ in box depth by at most one, so a node never holds a voxel deep
// inside the box next to one outside it, and changing a node's fill never changes a voxel outside.
#include "Src/Game/Terrain/VoxelGrid.h"

namespace Game::Terrain
{
namespace
{
// Box depth of v: negative inside (-1 one layer in), 0 on the outermost layer, positive outside.
int64_t BoxDepth(const int32_t v[3], const VoxelBox& b)
{
    int64_t d = INT64_MIN;
    for (int a = 0; a < 3; ++a)
    {
        const int64_t lo = int64_t(b.min[a]) - v[a];
        const int64_t hi = int64_t(v[a]) - b.max[a] + 1;
        const int64_t m = lo > hi ? lo : hi;
        d = m > d ? m : d;
    }
    return d;
}

VoxelBox GrownWide(const VoxelBox& b)
{
    return b.Grown(1);
}

struct BoxFill
{
    VoxelGrid* grid;
    VoxelBox F;
    VoxelBox Fgrown;
    uint8_t c;
    VoxelSample value;
    uint64_t attributes;

    bool Visit(VoxelOctreeNode* node, const int32_t origin[3]) const
    {
        const uint8_t b = node->fill;
        const int32_t h = node->size >> 1;
        for (uint32_t i = 0; i < 8; ++i)
        {
            const int32_t o[3] = {origin[0] + int32_t((i >> 2) & 1) * h, origin[1] + int32_t((i >> 1) & 1) * h,
                                  origin[2] + int32_t(i & 1) * h};
            if (node->size == 2)
            {
                const int64_t e = BoxDepth(o, F);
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
                        VoxelLeafCell* made = grid->Pools().NewLeaf(s, attributes);
                        if (!made)
                            return false;
                        node->leaf[i] = made;
                    }
                }
                continue;
            }
            const VoxelBox K{{o[0], o[1], o[2]}, {o[0] + h, o[1] + h, o[2] + h}};
            if (F.ContainsBox(GrownWide(K)))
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
};
} // namespace

void VoxelGrid::FillBox(const VoxelBox& box, uint16_t attributeA, int32_t attributeB, VoxelSample value)
{
    if (box.IsEmpty())
        return;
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
    fill.c = value > 0 ? 1 : 0;
    fill.value = value < -127 ? kVoxelInside : value;
    fill.attributes = VoxelPackAttributes(attributeA, attributeB);

    const VoxelBox reach = VoxelBox::Intersect(fill.Fgrown, m_bounds);
    if (!reach.IsEmpty())
    {
        uint32_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = uint32_t(reach.min[a] - m_bounds.min[a]) >> m_blockShift;
            hi[a] = uint32_t(reach.max[a] - 1 - m_bounds.min[a]) >> m_blockShift;
        }
        for (uint32_t z = lo[2]; z <= hi[2]; ++z)
            for (uint32_t y = lo[1]; y <= hi[1]; ++y)
                for (uint32_t x = lo[0]; x <= hi[0]; ++x)
                {
                    VoxelOctreeNode* root = m_blocks[BlockIndex(x, y, z)];
                    if (!root)
                        continue;
                    int32_t o[3];
                    BlockOrigin(x, y, z, o);
                    const int32_t e = int32_t(m_blockEdge);
                    const VoxelBox cube{{o[0], o[1], o[2]}, {o[0] + e, o[1] + e, o[2] + e}};
                    if (fill.F.ContainsBox(cube.Grown(1)))
                    {
                        FreeSubtree(root);
                        root->fill = fill.c;
                    }
                    else
                        fill.Visit(root, o);
                }
    }
    Sparsify(box);
    NotifyListeners(box.Grown(1), kVoxelChangedSamples);
}
} // namespace Game::Terrain
