// The chosen columns of a small box as rows of column bits at every level below the cell table's
// nodes, and the octants of a node whose children stand over chosen columns: what the column walks
// of the dense box and of the column spans pick a node's children by, two row reads a node.
#pragma once

#include "Src/Game/Terrain/VoxelOctree.h"

#include <cstdint>

namespace Game::Terrain
{
// The octants in the lower and the upper half of a node along y (y is corner bit 2).
constexpr uint32_t kVoxelLowYOctants = 0x33u, kVoxelHighYOctants = 0xCCu;

// Rows of column bits from a corner aligned to the cells, so that the children of a node (edge
// 2^(k+1), relative corner x, z) find theirs as bits [x, x + 2^k) and [x + 2^k, x + 2^(k+1)) of rows
// z >> k and (z >> k) + 1 of level k. A box of up to 32 columns lies within 48 of the aligned corner.
struct VoxelColumnRows
{
    static constexpr int32_t kRows = 48, kLevels = 5;
    uint64_t rows[kLevels][kRows];

    // From bit x of columns[z] (x < width, z < depth) of a box whose min lies (sx, sz) past the
    // aligned corner; bits past the width are dropped.
    void Build(const uint32_t* columns, int32_t width, int32_t depth, int32_t sx, int32_t sz)
    {
        const uint64_t inBox = (uint64_t(1) << width) - 1;
        for (int32_t j = 0; j < kRows; ++j)
        {
            const int32_t z = j - sz;
            rows[0][j] = uint32_t(z) < uint32_t(depth) ? (uint64_t(columns[z]) & inBox) << sx : 0;
        }
        for (int32_t k = 1; k < kLevels; ++k)
            for (int32_t j = 0; j < (kRows >> k); ++j)
                rows[k][j] = rows[k - 1][2 * j] | rows[k - 1][2 * j + 1];
    }

    // The octants of a node at relative corner (rx, rz) whose children (half edge 1 << k) stand over
    // chosen columns: the two octants over each quarter of its columns (x half dx, z half dz).
    uint32_t Quarters(int32_t rx, int32_t rz, uint32_t k) const
    {
        constexpr uint32_t kQuarterOctants[2][2] = {{0x05u, 0x0Au}, {0x50u, 0xA0u}};
        const int32_t h = int32_t(1u << k);
        const uint64_t half = (uint64_t(1) << h) - 1;
        const uint64_t r0 = rows[k][rz >> k], r1 = rows[k][(rz >> k) + 1];
        return (((r0 >> rx) & half) ? kQuarterOctants[0][0] : 0u) | (((r1 >> rx) & half) ? kQuarterOctants[0][1] : 0u) |
               (((r0 >> (rx + h)) & half) ? kQuarterOctants[1][0] : 0u) | (((r1 >> (rx + h)) & half) ? kQuarterOctants[1][1] : 0u);
    }

    // The octants of a node at o (the aligned corner at ax, az) whose children (edge 1 << k) stand
    // over chosen columns and meet the box's layers [y0, y1).
    uint32_t ChildOctants(const int32_t o[3], int32_t ax, int32_t az, uint32_t k, int32_t y0, int32_t y1) const
    {
        const int32_t h = int32_t(1u << k);
        const uint32_t ys = (y0 < o[1] + h ? kVoxelLowYOctants : 0u) | (o[1] + h < y1 ? kVoxelHighYOctants : 0u);
        return Quarters(o[0] - ax, o[2] - az, k) & ys;
    }

    // Level by level from the nodes of edge 2^(top + 1) in *cur down to the pair nodes, each
    // level's nodes asked for before the first is read, so that the misses of a level overlap: a
    // node's children over chosen columns and the layers [y0, y1) go to the next level, its absent
    // ones to absent(origin, edge, node). *cur ends holding the pair nodes (next is the spare
    // list); false when a level could run out of room.
    template <typename Level, typename Absent>
    [[gnu::always_inline]] bool WalkToPairs(int32_t ax, int32_t az, int32_t y0, int32_t y1, uint32_t top, Level*& cur,
                                            Level*& next, Absent&& absent) const
    {
        for (uint32_t k = top; k >= 1 && cur->count > 0; --k)
        {
            const int32_t h = int32_t(1u << k);
            next->count = 0;
            for (uint32_t i = 0; i < cur->count; ++i)
            {
                if (next->count + 8 > Level::kCapacity)
                    return false;
                const VoxelOctreeNode* node = cur->entries[i].node;
                const int32_t* o = cur->entries[i].origin;
                for (uint32_t m = ChildOctants(o, ax, az, k, y0, y1); m; m &= m - 1)
                {
                    const uint32_t oct = uint32_t(__builtin_ctz(m));
                    int32_t co[3];
                    VoxelChildOrigin(o, oct, h, co);
                    if (const VoxelOctreeNode* child = node->child[oct])
                    {
                        VoxelPrefetchNode(child);
                        next->entries[next->count++] = {child, {co[0], co[1], co[2]}};
                    }
                    else
                        absent(co, h, node);
                }
            }
            Level* t = cur;
            cur = next;
            next = t;
        }
        return true;
    }
};
} // namespace Game::Terrain
