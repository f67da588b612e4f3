// FillFromHeights: rebuilds the grid from one height per voxel column, top-down by x/z quadrants.
// Leaves are made only along the surface: each voxel column stores the span that its own and its
// eight neighbours' surface crossings need, so every cell whose corners differ in sign is complete
// and every absent sub-tree is uniform (its fill is the sign at its min corner).
#include "Src/Game/Terrain/VoxelGrid.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cmath>

namespace Game::Terrain
{
namespace
{
// Content values: saturating, NaN as 0.
int64_t SaturatingFloor(double v)
{
    if (v != v)
        return 0;
    if (v >= 4.0e18)
        return int64_t(4000000000000000000);
    if (v <= -4.0e18)
        return -int64_t(4000000000000000000);
    return int64_t(std::floor(v));
}

// round-half-even(d · scale) clamped to -127..127; NaN reads as 0.
VoxelSample DistanceSample(double d, double scale)
{
    const double s = std::nearbyint(d * scale);
    if (s != s)
        return 0;
    return VoxelSample(s > 127.0 ? 127 : (s < -127.0 ? -127 : int(s)));
}

struct HeightImport
{
    VoxelGrid* grid;
    const float* heights;
    const uint64_t* attributes;
    VoxelBox bounds;
    int32_t columnsX;
    double voxelSize;
    double sampleScale;

    size_t ColumnIndex(int32_t x, int32_t z) const
    {
        return size_t(z - bounds.min[2]) * size_t(columnsX) + size_t(x - bounds.min[0]);
    }
    double HeightInVoxels(int32_t x, int32_t z) const { return double(heights[ColumnIndex(x, z)]) / voxelSize; }

    uint8_t SideAt(int32_t x, int32_t y, int32_t z) const
    {
        return DistanceSample(double(y) - HeightInVoxels(x, z), 127.0) > 0 ? 1 : 0;
    }

    // Fill of a node with an absent child: the side of the first absent child's min corner.
    void SetFill(VoxelOctreeNode* node, const int32_t origin[3]) const
    {
        const int32_t h = node->size >> 1;
        for (uint32_t i = 0; i < 8; ++i)
            if (!node->child[i])
            {
                node->fill = SideAt(origin[0] + int32_t((i >> 2) & 1) * h, origin[1] + int32_t((i >> 1) & 1) * h,
                                    origin[2] + int32_t(i & 1) * h);
                return;
            }
    }

    // The leaves of voxel column (x, z) over [y0, y1) go into the stack of size-2 nodes.
    bool RasteriseColumn(int32_t x, int32_t z, int32_t y0, int32_t y1, int32_t stackMinY, VoxelOctreeNode** stack,
                         uint32_t xHalf, uint32_t zHalf) const
    {
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int32_t j = -1; j <= 1; ++j)
            for (int32_t i = -1; i <= 1; ++i)
            {
                int32_t cx = x + i, cz = z + j;
                cx = cx < bounds.min[0] ? bounds.min[0] : (cx >= bounds.max[0] ? bounds.max[0] - 1 : cx);
                cz = cz < bounds.min[2] ? bounds.min[2] : (cz >= bounds.max[2] ? bounds.max[2] - 1 : cz);
                const double t = HeightInVoxels(cx, cz);
                const int64_t v = SaturatingFloor(t);
                const VoxelSample q = DistanceSample(double(v) + 1.0 - t, sampleScale);
                const int64_t first = v + (q <= 0 ? 1 : 0);
                lo = first < lo ? first : lo;
                hi = first + 1 > hi ? first + 1 : hi;
            }
        const int64_t from = lo > y0 ? lo : y0;
        const int64_t to = hi < int64_t(y1) - 1 ? hi : int64_t(y1) - 1;
        const double h = HeightInVoxels(x, z);
        const uint64_t attr = attributes ? attributes[ColumnIndex(x, z)] : kVoxelWriteAttributes;
        for (int64_t y = from; y <= to; ++y)
        {
            const uint32_t slot = uint32_t(y - stackMinY) >> 1;
            VoxelOctreeNode*& node = stack[slot];
            if (!node)
            {
                node = grid->Pools().NewNode(2, 1);
                if (!node)
                    return false;
            }
            VoxelLeafCell* leaf = grid->Pools().NewLeaf(DistanceSample(double(y) - h, sampleScale), attr);
            if (!leaf)
                return false;
            node->leaf[4 * xHalf + 2 * uint32_t((y - stackMinY) & 1) + zHalf] = leaf;
        }
        return true;
    }

    // Builds a stack of k nodes of size a over the column [cx, cx + a) x [cz, cz + a) from stack
    // min y; entries of `stack` are made when something is linked into them. scratch holds the
    // half-size stacks of the levels below (2k + 4k + ... < the block edge entries).
    bool BuildColumn(int32_t cx, int32_t cz, int32_t minY, uint32_t k, int32_t a, VoxelOctreeNode** stack,
                     VoxelOctreeNode** scratch) const
    {
        if (a == 2)
        {
            for (uint32_t xh = 0; xh < 2; ++xh)
                for (uint32_t zh = 0; zh < 2; ++zh)
                    if (!RasteriseColumn(cx + int32_t(xh), cz + int32_t(zh), minY, minY + int32_t(k) * 2, minY, stack, xh, zh))
                        return false;
        }
        else
        {
            const int32_t half = a >> 1;
            VoxelOctreeNode** sub = scratch;
            for (uint32_t q = 0; q < 4; ++q)
            {
                const uint32_t xh = q >> 1, zh = q & 1;
                for (uint32_t j = 0; j < 2 * k; ++j)
                    sub[j] = nullptr;
                if (!BuildColumn(cx + int32_t(xh) * half, cz + int32_t(zh) * half, minY, 2 * k, half, sub, scratch + 2 * k))
                    return false;
                for (uint32_t j = 0; j < 2 * k; ++j)
                {
                    if (!sub[j])
                        continue;
                    VoxelOctreeNode*& node = stack[j >> 1];
                    if (!node)
                    {
                        node = grid->Pools().NewNode(uint16_t(a), 1);
                        if (!node)
                            return false;
                    }
                    node->child[4 * xh + 2 * (j & 1) + zh] = sub[j];
                }
            }
        }
        for (uint32_t j = 0; j < k; ++j)
            if (stack[j])
            {
                const int32_t origin[3] = {cx, minY + int32_t(j) * a, cz};
                SetFill(stack[j], origin);
            }
        return true;
    }
};
} // namespace

void VoxelGrid::FillFromHeights(const float* heights, const uint64_t* attributes, double sampleScale)
{
    Clear();
    ResetBlocks();
    if (!heights)
        return;
    HeightImport import;
    import.grid = this;
    import.heights = heights;
    import.attributes = attributes;
    import.bounds = m_bounds;
    import.columnsX = m_bounds.max[0] - m_bounds.min[0];
    import.voxelSize = double(m_voxelSize);
    import.sampleScale = sampleScale;
    const int32_t edge = int32_t(m_blockEdge);
    // The stacks of half-size nodes of every level, one block column at a time.
    VoxelOctreeNode** scratch = static_cast<VoxelOctreeNode**>(MemAllocAligned(16, sizeof(VoxelOctreeNode*) * m_blockEdge));
    if (!scratch)
        return;
    for (uint32_t z = 0; z < m_nz; ++z)
        for (uint32_t y = 0; y < m_ny; ++y)
            for (uint32_t x = 0; x < m_nx; ++x)
            {
                VoxelOctreeNode* root = m_blocks[BlockIndex(x, y, z)];
                if (!root)
                    continue;
                int32_t o[3];
                BlockOrigin(x, y, z, o);
                // The root is a stack of one node over its own column.
                VoxelOctreeNode* stack[1] = {root};
                import.BuildColumn(o[0], o[2], o[1], 1, edge, stack, scratch);
            }
    MemFree(scratch);
    NotifyListeners(m_bounds, kVoxelChangedSamples);
}
} // namespace Game::Terrain
