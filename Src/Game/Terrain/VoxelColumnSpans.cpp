// Column spans: the cell table's nodes over the box are walked level by level, each level's nodes
// asked for before the first is read, so the misses of a level overlap. A node's children are
// picked by the chosen columns (two row reads per level) and the box's layers; an absent sub-tree
// writes its parent's fill over its columns' layers; the pair nodes' leaves are read without a
// branch on which are present.
#include "Src/Game/Terrain/VoxelColumnSpans.h"

#include "Src/Game/Terrain/VoxelColumnRows.h"
#include "Src/Game/Terrain/VoxelGrid.h"

#include <cstring>

#include <emmintrin.h>

namespace Game::Terrain
{
namespace
{
// What an absent voxel reads, as a byte a leaf-less slot can point at.
constexpr VoxelSample kFillSamples[2] = {kVoxelInside, kVoxelOutside};

// What an absent entry of the cell table reads as: the fill of the deepest node on the path from
// its block root (cell coordinates c); an absent block reads inside.
bool ColumnSpanAbsentCellOutside(const VoxelGrid& grid, const uint32_t c[3])
{
    uint32_t block;
    const VoxelOctreeNode* node = grid.DeepestNodeOverCell(c, block);
    return node && node->fill != 0;
}
} // namespace

struct VoxelColumnSpansWalk
{
    VoxelColumnSpans& s;
    int32_t hi[3];  // the box's max corner (exclusive)

    // An absent pair-node cube at o (meeting the box) reads `value`: like a pair node's leaves, its
    // four columns' two layers lie within the spare columns and layers, unclipped.
    void FillPair(const int32_t o[3], VoxelSample value) const
    {
        VoxelSample* corner = reinterpret_cast<VoxelSample*>(s.m_samples) +
                              VoxelColumnSpans::Index(o[0] - s.m_min[0], o[2] - s.m_min[2]) * VoxelColumnSpans::kSampleStride +
                              (o[1] - s.m_min[1] + VoxelColumnSpans::kLayerOffset);
        const uint16_t pair = uint16_t(uint8_t(value) * 0x0101u);
        constexpr int32_t kX = VoxelColumnSpans::kSampleStride, kZ = VoxelColumnSpans::kStride * VoxelColumnSpans::kSampleStride;
        std::memcpy(corner, &pair, sizeof pair);
        std::memcpy(corner + kX, &pair, sizeof pair);
        std::memcpy(corner + kZ, &pair, sizeof pair);
        std::memcpy(corner + kX + kZ, &pair, sizeof pair);
    }

    // An absent sub-tree [o, o + h) (meeting the box) reads `value`: its columns in the box take it
    // on its layers within the column's entries.
    void Fill(const int32_t o[3], int32_t h, VoxelSample value) const
    {
        const int32_t x0 = (o[0] > s.m_min[0] ? o[0] : s.m_min[0]) - s.m_min[0];
        const int32_t x1 = (o[0] + h < hi[0] ? o[0] + h : hi[0]) - s.m_min[0];
        const int32_t z0 = (o[2] > s.m_min[2] ? o[2] : s.m_min[2]) - s.m_min[2];
        const int32_t z1 = (o[2] + h < hi[2] ? o[2] + h : hi[2]) - s.m_min[2];
        int32_t lo = o[1] - s.m_min[1] + VoxelColumnSpans::kLayerOffset, up = lo + h;
        lo = lo < 0 ? 0 : lo;
        up = up > VoxelColumnSpans::kSampleStride ? VoxelColumnSpans::kSampleStride : up;
        // Entries lo … up − 1 of a column, as a byte mask of its two halves.
        const __m128i first = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m128i second = _mm_add_epi8(first, _mm_set1_epi8(16));
        const __m128i from = _mm_set1_epi8(char(lo - 1)), to = _mm_set1_epi8(char(up));
        const __m128i m0 = _mm_and_si128(_mm_cmpgt_epi8(first, from), _mm_cmplt_epi8(first, to));
        const __m128i m1 = _mm_and_si128(_mm_cmpgt_epi8(second, from), _mm_cmplt_epi8(second, to));
        const __m128i v = _mm_set1_epi8(char(value));
        const __m128i v0 = _mm_and_si128(v, m0), v1 = _mm_and_si128(v, m1);
        for (int32_t z = z0; z < z1; ++z)
            for (int32_t x = x0; x < x1; ++x)
            {
                __m128i* d = reinterpret_cast<__m128i*>(s.m_samples[VoxelColumnSpans::Index(x, z)]);
                _mm_store_si128(d, _mm_or_si128(_mm_andnot_si128(m0, _mm_load_si128(d)), v0));
                _mm_store_si128(d + 1, _mm_or_si128(_mm_andnot_si128(m1, _mm_load_si128(d + 1)), v1));
            }
    }
};

bool VoxelColumnSpans::Begin(const VoxelGrid& grid, const VoxelBox& box)
{
    VoxelOctreeNode* const* cells = grid.Cells();
    const VoxelBox& bounds = grid.Bounds();
    m_grid = nullptr;
    m_cur->count = 0;
    m_edge = 0;
    m_overflow = false;
    if (!cells || box.IsEmpty() || uint32_t(grid.BlockShift()) <= VoxelGrid::kCellShift)
        return false;
    for (int k = 0; k < 3; ++k)
    {
        if (box.min[k] < bounds.min[k] || box.max[k] > bounds.max[k] ||
            int64_t(box.max[k]) - box.min[k] > (k == 1 ? kMaxLayers : kMaxColumns))
            return false;
        m_min[k] = box.min[k];
        m_n[k] = box.max[k] - box.min[k];
        m_cells0[k] = uint32_t(box.min[k] - bounds.min[k]) >> VoxelGrid::kCellShift;
        m_cells1[k] = uint32_t(box.max[k] - 1 - bounds.min[k]) >> VoxelGrid::kCellShift;
    }
    constexpr int32_t kCellEdge = int32_t(1u << VoxelGrid::kCellShift);
    m_align[0] = bounds.min[0] + ((box.min[0] - bounds.min[0]) & ~(kCellEdge - 1));
    m_align[1] = bounds.min[2] + ((box.min[2] - bounds.min[2]) & ~(kCellEdge - 1));
    m_grid = &grid;
    // The table's entries of a row of cells lie side by side.
    for (uint32_t z = m_cells0[2]; z <= m_cells1[2]; ++z)
        for (uint32_t y = m_cells0[1]; y <= m_cells1[1]; ++y)
        {
            __builtin_prefetch(&cells[grid.CellIndex(m_cells0[0], y, z)]);
            __builtin_prefetch(&cells[grid.CellIndex(m_cells1[0], y, z)]);
        }
    return true;
}

bool VoxelColumnSpans::ReadCells(const uint64_t* levelRows)
{
    const VoxelGrid& grid = *m_grid;
    VoxelOctreeNode* const* cells = grid.Cells();
    const int32_t* g = grid.Bounds().min;
    const VoxelColumnSpansWalk walk{*this, {m_min[0] + m_n[0], m_min[1] + m_n[1], m_min[2] + m_n[2]}};
    constexpr int32_t kCellEdge = int32_t(1u << VoxelGrid::kCellShift);
    constexpr uint64_t kCellColumns = (uint64_t(1) << kCellEdge) - 1;
    Level& cur = *m_cur;
    cur.count = 0;
    for (uint32_t z = m_cells0[2]; z <= m_cells1[2]; ++z)
        for (uint32_t x = m_cells0[0]; x <= m_cells1[0]; ++x)
        {
            const int32_t ox = g[0] + int32_t(x << VoxelGrid::kCellShift);
            const int32_t oz = g[2] + int32_t(z << VoxelGrid::kCellShift);
            if (levelRows && !((levelRows[(oz - m_align[1]) >> VoxelGrid::kCellShift] >> (ox - m_align[0])) & kCellColumns))
                continue;
            for (uint32_t y = m_cells0[1]; y <= m_cells1[1]; ++y)
            {
                const int32_t origin[3] = {ox, g[1] + int32_t(y << VoxelGrid::kCellShift), oz};
                if (const VoxelOctreeNode* node = cells[grid.CellIndex(x, y, z)])
                {
                    if (cur.count == Level::kCapacity)
                        return false;
                    VoxelPrefetchNode(node);
                    cur.entries[cur.count++] = {node, {origin[0], origin[1], origin[2]}};
                }
                else
                {
                    const uint32_t c[3] = {x, y, z};
                    walk.Fill(origin, kCellEdge, ColumnSpanAbsentCellOutside(grid, c) ? kVoxelOutside : kVoxelInside);
                }
            }
        }
    m_edge = kCellEdge;
    return true;
}

void VoxelColumnSpans::AskForCellNodes()
{
    if (m_grid && m_edge == 0 && !m_overflow)
        m_overflow = !ReadCells(nullptr);
}

bool VoxelColumnSpans::Finish(const uint32_t columns[kMaxColumns])
{
    if (!m_grid || m_overflow)
        return false;
    const VoxelColumnSpansWalk walk{*this, {m_min[0] + m_n[0], m_min[1] + m_n[1], m_min[2] + m_n[2]}};
    const int32_t* hi = walk.hi;
    const VoxelBox box{{m_min[0], m_min[1], m_min[2]}, {hi[0], hi[1], hi[2]}};

    // The chosen columns, clipped to the box, from the aligned corner (ax, az).
    const int32_t ax = m_align[0], az = m_align[1];
    const int32_t sx = box.min[0] - ax, sz = box.min[2] - az;
    VoxelColumnRows levels;
    levels.Build(columns, m_n[0], m_n[2], sx, sz);
    if (m_edge == 0 && !ReadCells(levels.rows[VoxelColumnRows::kLevels - 1]))
        return false;
    Level* cur = m_cur;
    Level* next = m_next;

    // Level by level down to the pair nodes.
    if (!levels.WalkToPairs(ax, az, box.min[1], box.max[1], uint32_t(__builtin_ctz(uint32_t(m_edge))) - 1, cur, next,
                            [&](const int32_t co[3], int32_t h, const VoxelOctreeNode* node) {
                                h == 2 ? walk.FillPair(co, node->FillSample()) : walk.Fill(co, h, node->FillSample());
                            }))
        return false;

    // The pair nodes: their leaves are asked for, then read, every slot through its leaf where
    // present, else the node's fill. Slots over columns or layers that were not chosen are read the
    // same way (their entries are unspecified; the node lies within the spare columns and layers),
    // so no slot is picked by the columns.
    for (uint32_t i = 0; i < cur->count; ++i)
    {
        const VoxelOctreeNode* node = cur->entries[i].node;
        const VoxelSample* fill = &kFillSamples[node->fill != 0];
#pragma GCC unroll 8
        for (uint32_t oct = 0; oct < 8; ++oct)
            __builtin_prefetch(VoxelLeafSampleAt(node, oct, fill));
    }
    for (uint32_t i = 0; i < cur->count; ++i)
    {
        const VoxelOctreeNode* node = cur->entries[i].node;
        const int32_t* o = cur->entries[i].origin;
        const VoxelSample* fill = &kFillSamples[node->fill != 0];
        // The node's corner; x and z may be −1, and the layers reach one past the box on either
        // side (the spare columns and layers take what lies there). Column (dx, dz) holds octants
        // 4·dx + dz (low layer) and that + 2 (high), one pair of entries.
        VoxelSample* corner = reinterpret_cast<VoxelSample*>(m_samples) + Index(o[0] - m_min[0], o[2] - m_min[2]) * kSampleStride +
                              (o[1] - m_min[1] + kLayerOffset);
        constexpr int32_t kColumnOffset[4] = {0, kStride * kSampleStride, kSampleStride, kSampleStride + kStride * kSampleStride};
#pragma GCC unroll 4
        for (uint32_t q = 0; q < 4; ++q)
        {
            const uint32_t low = ((q >> 1) << 2) | (q & 1u);
            const uint16_t pair = uint16_t(uint8_t(*VoxelLeafSampleAt(node, low, fill)) |
                                           (uint32_t(uint8_t(*VoxelLeafSampleAt(node, low + 2, fill))) << 8));
            std::memcpy(corner + kColumnOffset[q], &pair, sizeof pair);
        }
    }
    return true;
}
} // namespace Game::Terrain
