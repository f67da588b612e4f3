// Dense surface-cell gather: the region's stored leaves go into per-row bit masks (stored, outside)
// and a sample block, whole rows of cells are classified at once, and the few surface cells are put
// in the walk's order by a key: the top tuple's lattice index, then the octant digits below it
// (x the high bit of each digit).
#include "Src/Game/Terrain/VoxelSurfaceCells.h"

#include "Src/Game/Terrain/VoxelGridView.h"

#include <atomic>
#include <cstring>

namespace Game::Terrain
{
// Copies the stored leaves of a node's subtree that lie in the dense box (min .. min + n per axis).
struct VoxelDenseLeafCopy
{
    VoxelDenseSurface& d;
    uint32_t extent[3];  // corners per axis

    void Copy(const VoxelOctreeNode* node, const int32_t origin[3]) const
    {
        if (node->size == 2)
        {
            // Leaves are records of their own: ask for all eight before the first is read.
            for (const VoxelLeafCell* leaf : node->leaf)
                __builtin_prefetch(leaf);
            for (uint32_t oct = 0; oct < 8; ++oct)
            {
                const VoxelLeafCell* leaf = node->leaf[oct];
                if (!leaf)
                    continue;
                const uint32_t x = uint32_t(origin[0] + int32_t((oct >> 2) & 1u) - d.m_min[0]);
                const uint32_t y = uint32_t(origin[1] + int32_t((oct >> 1) & 1u) - d.m_min[1]);
                const uint32_t z = uint32_t(origin[2] + int32_t(oct & 1u) - d.m_min[2]);
                if (x >= extent[0] || y >= extent[1] || z >= extent[2])
                    continue;
                const VoxelSample s = leaf->sample;
                d.m_stored[z][y] |= 1u << x;
                d.m_outside[z][y] |= uint32_t(s > 0) << x;
                d.m_samples[z][y][x] = s;
            }
            return;
        }
        const int32_t h = node->size >> 1;
        for (const VoxelOctreeNode* child : node->child)
            __builtin_prefetch(child);
        for (uint32_t oct = 0; oct < 8; ++oct)
        {
            const VoxelOctreeNode* child = node->child[oct];
            if (!child)
                continue;
            int32_t o[3];
            VoxelChildOrigin(origin, oct, h, o);
            bool meets = true;
            for (int k = 0; k < 3; ++k)
                meets &= o[k] < d.m_min[k] + int32_t(extent[k]) && d.m_min[k] < o[k] + h;
            if (meets)
                Copy(child, o);
        }
    }
};

namespace
{
// Spreads the low 21 bits of v to every third bit.
uint64_t DenseSpreadBits(uint64_t v)
{
    v &= 0x1FFFFFu;
    v = (v | v << 32) & 0x1F00000000FFFFull;
    v = (v | v << 16) & 0x1F0000FF0000FFull;
    v = (v | v << 8) & 0x100F00F00F00F00Full;
    v = (v | v << 4) & 0x10C30C30C30C30C3ull;
    v = (v | v << 2) & 0x1249249249249249ull;
    return v;
}

// The octant digits of offsets below 2^21 from the top down, x the high bit of each digit.
uint64_t DenseOctantDigits(uint32_t x, uint32_t y, uint32_t z)
{
    return DenseSpreadBits(x) << 2 | DenseSpreadBits(y) << 1 | DenseSpreadBits(z);
}

// Sorts the keys by their order part (above the 12 cell bits, unique per cell): least significant
// digit first, 8 bits a pass, over the bits in which the keys differ. Returns the array that holds
// the result (keys or scratch).
const uint64_t* DenseSortKeys(uint64_t* keys, uint64_t* scratch, uint32_t count)
{
    if (count < 2)
        return keys;
    uint64_t lo = keys[0], hi = keys[0];
    for (uint32_t i = 1; i < count; ++i)
    {
        lo = keys[i] < lo ? keys[i] : lo;
        hi = keys[i] > hi ? keys[i] : hi;
    }
    const uint64_t differ = (lo ^ hi) >> 12;
    if (!differ)
        return keys;
    const uint32_t bits = 64u - uint32_t(__builtin_clzll(differ));
    uint64_t* from = keys;
    uint64_t* to = scratch;
    for (uint32_t shift = 12; shift < 12 + bits; shift += 8)
    {
        uint32_t offsets[256] = {};
        for (uint32_t i = 0; i < count; ++i)
            ++offsets[(from[i] >> shift) & 255u];
        uint32_t sum = 0;
        for (uint32_t& o : offsets)
        {
            const uint32_t n = o;
            o = sum;
            sum += n;
        }
        for (uint32_t i = 0; i < count; ++i)
            to[offsets[(from[i] >> shift) & 255u]++] = from[i];
        uint64_t* t = from;
        from = to;
        to = t;
    }
    return from;
}
} // namespace

bool VoxelDenseSurface::Gather(const VoxelGridView& view, const VoxelBox& region)
{
    for (int k = 0; k < 3; ++k)
    {
        const int64_t ext = int64_t(region.max[k]) - region.min[k];
        if (ext <= 0 || ext > int64_t(kVoxelDenseCellsPerAxis))
            return false;
        m_n[k] = uint32_t(ext);
        m_min[k] = region.min[k];
    }
    // Keys hold 3 bits per level below a top tuple and 12 for the cell.
    if (!view.blocks || view.blockEdge < 2 || view.blockShift > 14)
        return false;
    m_view = &view;
    std::memset(m_stored, 0, sizeof(m_stored));
    std::memset(m_outside, 0, sizeof(m_outside));
    // The view's nodes that hold corners, as the view's own leaf gather finds them.
    const VoxelDenseLeafCopy copy{*this, {m_n[0] + 1, m_n[1] + 1, m_n[2] + 1}};
    const uint32_t counts[3] = {view.nx, view.ny, view.nz};
    int32_t lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
    {
        int64_t f = (int64_t(region.min[k]) - view.boxMin[k]) >> view.blockShift;
        int64_t t = (int64_t(region.max[k]) - view.boxMin[k]) >> view.blockShift;
        f = f < 0 ? 0 : f;
        t = t >= int64_t(counts[k]) ? int64_t(counts[k]) - 1 : t;
        if (f > t)
            return true;
        lo[k] = int32_t(f);
        hi[k] = int32_t(t);
    }
    for (int32_t z = lo[2]; z <= hi[2]; ++z)
        for (int32_t y = lo[1]; y <= hi[1]; ++y)
            for (int32_t x = lo[0]; x <= hi[0]; ++x)
                if (const VoxelOctreeNode* node = view.blocks[x * view.strides[0] + y * view.strides[1] + z * view.strides[2]])
                {
                    const int32_t origin[3] = {view.boxMin[0] + x * view.blockEdge, view.boxMin[1] + y * view.blockEdge,
                                               view.boxMin[2] + z * view.blockEdge};
                    copy.Copy(node, origin);
                }
    return true;
}

fVector3 VoxelDenseSurface::Gradient(const int32_t p[3]) const
{
    const VoxelGridView& view = *m_view;
    // The copy holds every corner of the region's cells, min .. min + n per axis: whether a voxel
    // there is stored, and its sample. Offsets from min below 0 wrap past n.
    uint32_t c[3];
    bool in[3];
    for (int k = 0; k < 3; ++k)
    {
        c[k] = uint32_t(p[k] - m_min[k]);
        in[k] = c[k] <= m_n[k];
    }
    const bool pCopied = in[0] && in[1] && in[2] && ((m_stored[c[2]][c[1]] >> c[0]) & 1u);
    const float centre = float(pCopied ? m_samples[c[2]][c[1]][c[0]] : view.ReadValue(p)) / 127.0f;
    int32_t lo[3], hi[3];
    view.GradientBox(lo, hi);
    bool inside[3];
    for (int a = 0; a < 3; ++a)
        inside[a] = p[a] >= lo[a] && p[a] < hi[a];
    VoxelSample sample[3][2] = {};
    bool stored[3][2] = {};
    for (int axis = 0; axis < 3; ++axis)
    {
        const int u = axis == 0 ? 1 : 0, w = axis == 2 ? 1 : 2;
        if (!(inside[u] && inside[w]))
            continue;
        for (int side = 0; side < 2; ++side)
        {
            const int64_t at = int64_t(p[axis]) + (side ? 1 : -1);
            if (at < lo[axis] || at >= hi[axis])
                continue;
            uint32_t q[3] = {c[0], c[1], c[2]};
            q[axis] += side ? 1u : ~0u;
            if (in[u] && in[w] && q[axis] <= m_n[axis])
            {
                stored[axis][side] = ((m_stored[q[2]][q[1]] >> q[0]) & 1u) != 0;
                sample[axis][side] = m_samples[q[2]][q[1]][q[0]];
                continue;
            }
            int32_t v[3] = {p[0], p[1], p[2]};
            v[axis] = int32_t(at);
            stored[axis][side] = view.SampleVoxel(v, sample[axis][side]);
        }
    }
    return VoxelGridView::GradientFromNeighbours(centre, sample, stored);
}

void VoxelDenseSurface::Deliver(VoxelRecordConsumer<VoxelCellRecord>& consumer) const
{
    // A cell is a surface cell when its eight corners are stored and not all on one side: per row of
    // cells, AND the four corner rows' stored bits at x and x + 1, and compare ORs and ANDs of signs.
    uint64_t keys[kVoxelDenseCellsPerAxis * kVoxelDenseCellsPerAxis * kVoxelDenseCellsPerAxis];
    uint64_t scratch[kVoxelDenseCellsPerAxis * kVoxelDenseCellsPerAxis * kVoxelDenseCellsPerAxis];
    uint32_t keyCount = 0;
    const VoxelGridView& view = *m_view;
    const uint32_t rowMask = (1u << m_n[0]) - 1u;
    const uint32_t levels = view.blockShift;
    for (uint32_t z = 0; z < m_n[2]; ++z)
        for (uint32_t y = 0; y < m_n[1]; ++y)
        {
            const uint32_t s = m_stored[z][y] & m_stored[z][y + 1] & m_stored[z + 1][y] & m_stored[z + 1][y + 1];
            uint32_t cells = s & (s >> 1) & rowMask;
            if (!cells)
                continue;
            const uint32_t o = m_outside[z][y] | m_outside[z][y + 1] | m_outside[z + 1][y] | m_outside[z + 1][y + 1];
            const uint32_t i = m_outside[z][y] & m_outside[z][y + 1] & m_outside[z + 1][y] & m_outside[z + 1][y + 1];
            cells &= (o | (o >> 1)) & ~(i & (i >> 1));
            while (cells)
            {
                const uint32_t x = uint32_t(__builtin_ctz(cells));
                cells &= cells - 1;
                // The walk's top tuples start one cell below each lattice point of the view.
                const uint32_t c[3] = {x, y, z};
                uint32_t top[3], off[3];
                for (int k = 0; k < 3; ++k)
                {
                    const uint32_t d = uint32_t(m_min[k] + int32_t(c[k]) - view.boxMin[k] + 1);
                    top[k] = d >> levels;
                    off[k] = d & ((1u << levels) - 1u);
                }
                const uint64_t lattice = (uint64_t(top[2]) * (view.ny + 1) + top[1]) * (view.nx + 1) + top[0];
                const uint64_t order = (lattice << (3 * levels)) | DenseOctantDigits(off[0], off[1], off[2]);
                keys[keyCount++] = (order << 12) | (z << 8) | (y << 4) | x;
            }
        }
    const uint64_t* sorted = DenseSortKeys(keys, scratch, keyCount);

    VoxelRecordBuffer<VoxelCellRecord> buffer(&consumer, 1);
    for (uint32_t k = 0; k < keyCount; ++k)
    {
        const uint64_t key = sorted[k];
        const uint32_t x = uint32_t(key & 15u), y = uint32_t((key >> 4) & 15u), z = uint32_t((key >> 8) & 15u);
        VoxelCellRecord r;
        r.caseBits = 0;
        for (uint32_t j = 0; j < 8; ++j)
        {
            const uint32_t cx = x + ((j >> 2) & 1u), cy = y + ((j >> 1) & 1u), cz = z + (j & 1u);
            r.caseBits |= ((m_outside[cz][cy] >> cx) & 1u) << j;
        }
        r.min[0] = m_min[0] + int32_t(x);
        r.min[1] = m_min[1] + int32_t(y);
        r.min[2] = m_min[2] + int32_t(z);
        for (int a = 0; a < 3; ++a)
            r.max[a] = r.min[a] + 1;
        buffer.Append(r);
    }
    buffer.Flush();
}

namespace
{
std::atomic<bool> g_denseExtraction{true};
} // namespace

void VoxelSetDenseExtraction(bool enabled) { g_denseExtraction.store(enabled, std::memory_order_relaxed); }
bool VoxelDenseExtractionEnabled() { return g_denseExtraction.load(std::memory_order_relaxed); }

bool VoxelCollectSurfaceCells(const VoxelGridView& view, const VoxelBox& region,
                              VoxelRecordConsumer<VoxelCellRecord>& consumer)
{
    VoxelDenseSurface dense;
    if (!dense.Gather(view, region))
        return false;
    dense.Deliver(consumer);
    return true;
}
} // namespace Game::Terrain
