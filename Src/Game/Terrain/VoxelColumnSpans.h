// The chosen columns of a small box of a grid, column by column: every voxel's sample on each chosen
// column, from one breadth-first walk of the grid's cell table down to the leaves. Invariant: for
// every chosen column, entry l of Samples() is what the grid's point read gives on layer l of the
// box (a voxel without a leaf reads its fill, +127 or -127). Valid while the grid's nodes stay as
// they were.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "Src/Game/Terrain/VoxelOctree.h"

#include <cstdint>

#include <emmintrin.h>

namespace Game::Terrain
{
class VoxelGrid;

class VoxelColumnSpans
{
public:
    // Boxes of up to this many columns per side and this many layers are walked.
    static constexpr int32_t kMaxColumns = 24;
    static constexpr int32_t kMaxLayers = 30;

    // Bit x of columns[z] (offsets from the box's min) chooses the column at (x, z); what the spans
    // hold for the other columns is unspecified. False (nothing promised) when the grid's cell
    // table is not current, the box is empty, too large or not inside the grid, or more nodes of
    // one level meet it than the walk's lists hold (a box of 12 x 8 x 12 always fits).
    bool Gather(const VoxelGrid& grid, const VoxelBox& box, const uint32_t columns[kMaxColumns])
    {
        return Begin(grid, box) && Finish(columns);
    }
    // The same walk in steps, so that a caller can work out its columns while the first nodes
    // arrive: Begin asks for the cell table's entries over the box, AskForCellNodes (optional, once)
    // reads them and asks for their nodes, and Finish walks the rest over the chosen columns only.
    // The grid must not change in between. Begin's false is Gather's; Finish's false says only that
    // a list ran out of room.
    bool Begin(const VoxelGrid& grid, const VoxelBox& box);
    void AskForCellNodes();
    bool Finish(const uint32_t columns[kMaxColumns]);

    const int32_t* Min() const { return m_min; }
    const int32_t* Extent() const { return m_n; }
    // Column (x, z) as offsets from the box's min: entry l is the sample on layer l.
    const VoxelSample* Samples(int32_t x, int32_t z) const { return m_samples[Index(x, z)] + kLayerOffset; }
    // Bit l: the voxel on layer l of column (x, z) reads above zero.
    uint32_t Outside(int32_t x, int32_t z) const
    {
        const VoxelSample* column = m_samples[Index(x, z)];
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(column));
        const __m128i up = _mm_load_si128(reinterpret_cast<const __m128i*>(column + 16));
        return (uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(lo, zero))) |
                (uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(up, zero))) << 16)) >>
               kLayerOffset;
    }

private:
    // One spare column on every side and one spare layer below and above the box: a pair node that
    // reaches one voxel past the box writes there without a clip test. A column is half a line.
    static constexpr int32_t kStride = kMaxColumns + 2;
    static constexpr int32_t kLayerOffset = 1;
    static constexpr int32_t kSampleStride = 32;
    static_assert(kLayerOffset + kMaxLayers + 1 <= kSampleStride);
    static int32_t Index(int32_t x, int32_t z) { return (z + 1) * kStride + (x + 1); }
    friend struct VoxelColumnSpansWalk;

    // One level of the walk: the present nodes that meet the box, all of edge m_edge.
    using Level = VoxelWalkLevel<256>;
    // The cell table's nodes over the box (into m_cur), those over chosen columns only when
    // `levelRows` (VoxelColumnRows' coarsest level) is given; false when the list is full.
    bool ReadCells(const uint64_t* levelRows);

    const VoxelGrid* m_grid = nullptr;
    Level m_lists[2];
    Level* m_cur = &m_lists[0];
    Level* m_next = &m_lists[1];
    int32_t m_edge = 0;           // the edge of m_cur's nodes; 0 before the cells are read
    int32_t m_align[2] = {0, 0};  // x and z of the cell corner at or before the box's min
    uint32_t m_cells0[3] = {0, 0, 0}, m_cells1[3] = {0, 0, 0};  // the cells over the box, inclusive
    bool m_overflow = false;      // a list ran out of room

    int32_t m_min[3] = {0, 0, 0};
    int32_t m_n[3] = {0, 0, 0};
    alignas(64) VoxelSample m_samples[kStride * kStride][kSampleStride];
};
} // namespace Game::Terrain
