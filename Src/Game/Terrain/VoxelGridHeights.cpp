// FillFromHeights: rebuilds the grid from one height per voxel column, top-down by x/z quadrants.
// Leaves are made only along the surface: each voxel column stores the span that its own and its
// eight neighbours' surface crossings need, so every cell whose corners differ in sign is complete
// and every absent sub-tree is uniform (its fill is the sign at its min corner).
#include "Src/Game/Terrain/VoxelGrid.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cmath>
#include <cstring>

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
    // Per column, FirstStoredY; null when it could not be allocated. Every column's span reads its
    // own and its eight neighbours'.
    const int64_t* firstStored;
    VoxelBox bounds;
    int32_t columnsX;
    double voxelSize;
    double sampleScale;

    size_t ColumnIndex(int32_t x, int32_t z) const
    {
        return size_t(z - bounds.min[2]) * size_t(columnsX) + size_t(x - bounds.min[0]);
    }
    double HeightInVoxels(int32_t x, int32_t z) const { return double(heights[ColumnIndex(x, z)]) / voxelSize; }

    // The top voxel of column (x, z) whose sample is not positive: the column's sign changes
    // between it and the voxel above.
    int64_t FirstStoredY(int32_t x, int32_t z) const
    {
        if (firstStored)
            return firstStored[ColumnIndex(x, z)];
        const double t = HeightInVoxels(x, z);
        const int64_t v = SaturatingFloor(t);
        const VoxelSample q = DistanceSample(double(v) + 1.0 - t, sampleScale);
        return v + (q <= 0 ? 1 : 0);
    }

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

    // The span of column (x, z) that its own and its eight neighbours' surface crossings need,
    // clipped to [y0, y1 - 1]; empty when from > to.
    void ColumnSpan(int32_t x, int32_t z, int32_t y0, int32_t y1, int64_t& from, int64_t& to) const
    {
        int64_t low = INT64_MAX, high = INT64_MIN;
        for (int32_t j = -1; j <= 1; ++j)
            for (int32_t i = -1; i <= 1; ++i)
            {
                int32_t cx = x + i, cz = z + j;
                cx = cx < bounds.min[0] ? bounds.min[0] : (cx >= bounds.max[0] ? bounds.max[0] - 1 : cx);
                cz = cz < bounds.min[2] ? bounds.min[2] : (cz >= bounds.max[2] ? bounds.max[2] - 1 : cz);
                const int64_t first = FirstStoredY(cx, cz);
                low = first < low ? first : low;
                high = first + 1 > high ? first + 1 : high;
            }
        from = low > y0 ? low : y0;
        to = high < int64_t(y1) - 1 ? high : int64_t(y1) - 1;
    }

    // The leaves of the four voxel columns [cx, cx + 2) x [cz, cz + 2) over [y0, y1) go into the
    // stack of size-2 nodes; the stack entries it linked into widen [lo, hi). Each node's leaves
    // are taken from the pool together (one pool call) in octant order, so that a node's leaves
    // sit side by side: region walks read them node by node.
    bool RasteriseColumns(int32_t cx, int32_t cz, int32_t y0, int32_t y1, int32_t stackMinY, VoxelOctreeNode** stack,
                          uint32_t& lo, uint32_t& hi) const
    {
        // Column c = 2·xh + zh: its span, height and attributes.
        int64_t from[4], to[4];
        double height[4];
        uint64_t attr[4];
        int64_t first = INT64_MAX, last = INT64_MIN;
        for (uint32_t c = 0; c < 4; ++c)
        {
            const int32_t x = cx + int32_t(c >> 1), z = cz + int32_t(c & 1);
            ColumnSpan(x, z, y0, y1, from[c], to[c]);
            height[c] = HeightInVoxels(x, z);
            attr[c] = attributes ? attributes[ColumnIndex(x, z)] : kVoxelWriteAttributes;
            if (from[c] > to[c])
                continue;
            first = from[c] < first ? from[c] : first;
            last = to[c] > last ? to[c] : last;
        }
        if (first > last)
            return true;
        const uint32_t firstSlot = uint32_t(first - stackMinY) >> 1, lastSlot = uint32_t(last - stackMinY) >> 1;
        lo = firstSlot < lo ? firstSlot : lo;
        hi = lastSlot + 1 > hi ? lastSlot + 1 : hi;
        for (uint32_t slot = firstSlot; slot <= lastSlot; ++slot)
        {
            const int64_t ys = int64_t(stackMinY) + 2 * int64_t(slot);
            // Octant 4·xh + 2·(y - ys) + zh holds column 2·xh + zh at y.
            uint32_t octants[8];
            uint32_t n = 0;
            for (uint32_t oct = 0; oct < 8; ++oct)
            {
                const uint32_t c = ((oct >> 1) & 2u) | (oct & 1u);
                const int64_t y = ys + int64_t((oct >> 1) & 1u);
                if (y >= from[c] && y <= to[c])
                    octants[n++] = oct;
            }
            if (n == 0)
                continue;
            VoxelLeafCell* made[8];
            const uint32_t got = grid->Pools().NewLeafBlocks(made, n);
            VoxelOctreeNode*& node = stack[slot];
            if (got == n && !node)
                node = grid->Pools().NewNode(2, 1);
            if (got < n || !node)
            {
                for (uint32_t j = 0; j < got; ++j)
                    grid->Pools().FreeLeaf(made[j]);
                return false;
            }
            for (uint32_t j = 0; j < n; ++j)
            {
                const uint32_t oct = octants[j], c = ((oct >> 1) & 2u) | (oct & 1u);
                const int64_t y = ys + int64_t((oct >> 1) & 1u);
                VoxelNodePools::InitLeaf(made[j], DistanceSample(double(y) - height[c], sampleScale), attr[c]);
                node->leaf[oct] = made[j];
            }
        }
        return true;
    }

    // Builds a stack of k nodes of size a over the column [cx, cx + a) x [cz, cz + a) from stack
    // min y; entries of `stack` are made when something is linked into them, and [lo, hi) gets
    // the range of the entries this call linked (lo >= hi: none). scratch holds the half-size
    // stacks of the levels below (2k + 4k + ... < the block edge entries); it is null throughout
    // on entry and again on a successful return, so each level visits only the entries the
    // surface reached, not every node of the column.
    bool BuildColumn(int32_t cx, int32_t cz, int32_t minY, uint32_t k, int32_t a, VoxelOctreeNode** stack,
                     VoxelOctreeNode** scratch, uint32_t& lo, uint32_t& hi) const
    {
        lo = k;
        hi = 0;
        if (a == 2)
        {
            if (!RasteriseColumns(cx, cz, minY, minY + int32_t(k) * 2, minY, stack, lo, hi))
                return false;
        }
        else
        {
            const int32_t half = a >> 1;
            VoxelOctreeNode** sub = scratch;
            for (uint32_t q = 0; q < 4; ++q)
            {
                const uint32_t xh = q >> 1, zh = q & 1;
                uint32_t subLo, subHi;
                if (!BuildColumn(cx + int32_t(xh) * half, cz + int32_t(zh) * half, minY, 2 * k, half, sub, scratch + 2 * k,
                                 subLo, subHi))
                    return false;
                for (uint32_t j = subLo; j < subHi; ++j)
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
                    sub[j] = nullptr;
                }
                if (subLo < subHi)
                {
                    lo = (subLo >> 1) < lo ? (subLo >> 1) : lo;
                    hi = ((subHi - 1) >> 1) + 1 > hi ? ((subHi - 1) >> 1) + 1 : hi;
                }
            }
        }
        for (uint32_t j = lo; j < hi; ++j)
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
    import.firstStored = nullptr;
    const int32_t edge = int32_t(m_blockEdge);
    // The stacks of half-size nodes of every level, one block column at a time.
    const size_t scratchBytes = sizeof(VoxelOctreeNode*) * m_blockEdge;
    VoxelOctreeNode** scratch = static_cast<VoxelOctreeNode**>(MemAllocAligned(16, scratchBytes));
    if (!scratch)
        return;
    std::memset(static_cast<void*>(scratch), 0, scratchBytes);
    // Each column's first stored y, once: every column's span reads its own and its eight
    // neighbours'. Without the table each read works it out again.
    const size_t columns = size_t(m_bounds.max[2] - m_bounds.min[2]) * size_t(import.columnsX);
    int64_t* firstStored = static_cast<int64_t*>(MemAllocAligned(16, sizeof(int64_t) * columns));
    if (firstStored)
    {
        for (int32_t z = m_bounds.min[2]; z < m_bounds.max[2]; ++z)
            for (int32_t x = m_bounds.min[0]; x < m_bounds.max[0]; ++x)
                firstStored[import.ColumnIndex(x, z)] = import.FirstStoredY(x, z);
        import.firstStored = firstStored;
    }
    for (uint32_t z = 0; z < m_nz; ++z)
        for (uint32_t y = 0; y < m_ny; ++y)
            for (uint32_t x = 0; x < m_nx; ++x)
            {
                VoxelOctreeNode* root = m_blocks[BlockIndex(x, y, z)];
                if (!root)
                    continue;
                int32_t o[3];
                BlockOrigin(x, y, z, o);
                // The root is a stack of one node over its own column; it gets its fill also when
                // nothing was linked into it.
                VoxelOctreeNode* stack[1] = {root};
                uint32_t lo, hi;
                if (!import.BuildColumn(o[0], o[2], o[1], 1, edge, stack, scratch, lo, hi))
                {
                    // A pool could not grow: what the failed build left in the scratch is not ours.
                    std::memset(static_cast<void*>(scratch), 0, scratchBytes);
                    continue;
                }
                if (lo >= hi)
                    import.SetFill(root, o);
            }
    MemFree(firstStored);
    MemFree(scratch);
    RefreshCells(m_bounds, m_cellsAt);
    NotifyListeners(m_bounds, kVoxelChangedSamples);
}
} // namespace Game::Terrain
