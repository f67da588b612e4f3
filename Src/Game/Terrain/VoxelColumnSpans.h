// The chosen columns of a small box of a grid, column by column: which of a column's voxels read
// outside and the samples under its pair nodes, from one breadth-first walk of the grid's cell
// table down to the leaves. Invariant: for every chosen column, bit l + 1 of Outside() is set
// exactly when the voxel on layer l of the box reads above zero, and where bit l + 1 of Known() is
// set, Samples()[l + 1] is the sample the grid's point read gives there; elsewhere the voxel reads
// its fill (+127 or -127, as its outside bit says). Valid while the grid's nodes stay as they were.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "Src/Game/Terrain/VoxelOctree.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelGrid;

class VoxelColumnSpans
{
public:
    // Boxes of up to this many columns per side and this many layers are walked.
    static constexpr int32_t kMaxColumns = 32;
    static constexpr int32_t kMaxLayers = 30;

    // Bit x of columns[z] (offsets from the box's min) chooses the column at (x, z); what the spans
    // hold for the other columns is unspecified. False (nothing promised) when the grid's cell
    // table is not current, the box is empty, too large or not inside the grid, or more nodes of
    // one level meet it than the walk's lists hold (a box of 12 x 8 x 12 always fits).
    bool Gather(const VoxelGrid& grid, const VoxelBox& box, const uint32_t columns[kMaxColumns]);

    const int32_t* Min() const { return m_min; }
    const int32_t* Extent() const { return m_n; }
    // Column (x, z) as offsets from the box's min; bit l + 1 stands for layer l.
    uint32_t Outside(int32_t x, int32_t z) const { return m_outside[Index(x, z)]; }
    uint32_t Known(int32_t x, int32_t z) const { return m_known[Index(x, z)]; }
    // Entry l + 1: the sample on layer l, where the Known bit is set.
    const VoxelSample* Samples(int32_t x, int32_t z) const { return m_samples[Index(x, z)]; }

private:
    // One spare column and layer on every side: a pair node that reaches one voxel past the box
    // writes there without a clip test.
    static constexpr int32_t kStride = kMaxColumns + 2;
    static constexpr int32_t kSampleStride = 32;
    static int32_t Index(int32_t x, int32_t z) { return (z + 1) * kStride + (x + 1); }
    friend struct VoxelColumnSpansWalk;

    int32_t m_min[3] = {0, 0, 0};
    int32_t m_n[3] = {0, 0, 0};
    uint32_t m_outside[kStride * kStride];
    uint32_t m_known[kStride * kStride];
    VoxelSample m_samples[kStride * kStride][kSampleStride];
};
} // namespace Game::Terrain
