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
    static constexpr int32_t kMaxLayers = 32;

    // Bit x of columns[z] (offsets from the box's min) chooses the column at (x, z); what the spans
    // hold for the other columns is unspecified. False (nothing promised) when the grid's cell
    // table is not current, the box is empty, too large or not inside the grid, or more nodes of
    // one level meet it than the walk's lists hold (a box of 12 x 8 x 12 always fits).
    bool Gather(const VoxelGrid& grid, const VoxelBox& box, const uint32_t columns[kMaxColumns]);

    const int32_t* Min() const { return m_min; }
    const int32_t* Extent() const { return m_n; }
    // Column (x, z) as offsets from the box's min: entry l is the sample on layer l.
    const VoxelSample* Samples(int32_t x, int32_t z) const { return m_samples[Index(x, z)] + kLayerOffset; }
    // Bit l: the voxel on layer l of column (x, z) reads above zero.
    uint32_t Outside(int32_t x, int32_t z) const
    {
        const VoxelSample* column = Samples(x, z);
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column));
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + 16));
        return uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(lo, zero))) |
               (uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(up, zero))) << 16);
    }

private:
    // One spare column on every side, and room for whole nodes of up to 16 layers on either side of
    // the box: a node that reaches past the box writes there without a clip test.
    static constexpr int32_t kStride = kMaxColumns + 2;
    static constexpr int32_t kLayerOffset = 16;
    static constexpr int32_t kSampleStride = kLayerOffset + kMaxLayers + 16;
    static int32_t Index(int32_t x, int32_t z) { return (z + 1) * kStride + (x + 1); }
    friend struct VoxelColumnSpansWalk;

    int32_t m_min[3] = {0, 0, 0};
    int32_t m_n[3] = {0, 0, 0};
    alignas(16) VoxelSample m_samples[kStride * kStride][kSampleStride];
};
} // namespace Game::Terrain
