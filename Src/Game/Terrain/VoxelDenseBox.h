// A dense copy of a small box of a view, made by one walk of the nodes that meet the box instead of
// one descent per voxel. Invariant: every voxel of the box holds exactly what the view's ReadValue
// gives there (the leaf's sample, else the fill that implies it), and its stored bit is set exactly
// when SampleVoxel finds a leaf. Valid while the grid's nodes stay as they were.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "Src/Game/Terrain/VoxelOctree.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelGrid;
class VoxelGridView;

class VoxelDenseBox
{
public:
    // Boxes of up to this many voxels per axis are copied (about 40 KB of stack for the copy).
    static constexpr int32_t kMaxExtent = 32;

    // Copies the box; false (nothing copied) when it is empty, exceeds kMaxExtent on an axis or
    // does not lie inside the view's covered box.
    bool Gather(const VoxelGridView& view, const VoxelBox& box);
    // The same copy of only some columns: bit x of columns[z] (offsets from the box's min) marks
    // the column at (x, z) wanted. Sub-trees and leaves over no wanted column are not visited; what
    // the copy holds for the other columns is unspecified.
    // A view of the whole grid whose cell table is current starts the walk at the table's nodes.
    bool GatherColumns(const VoxelGrid& grid, const VoxelGridView& view, const VoxelBox& box,
                       const uint32_t columns[kMaxExtent]);

    const int32_t* Min() const { return m_min; }
    const int32_t* Extent() const { return m_n; }
    bool Contains(const int32_t p[3]) const
    {
        for (int k = 0; k < 3; ++k)
            if (uint32_t(p[k] - m_min[k]) >= uint32_t(m_n[k]))
                return false;
        return true;
    }
    // p must lie in the box. A voxel without a stored leaf reads its fill: +127 or -127 by its
    // outside bit.
    VoxelSample Value(const int32_t p[3]) const
    {
        const int32_t x = p[0] - m_min[0], y = p[1] - m_min[1], z = p[2] - m_min[2];
        if ((m_stored[z][y] >> x) & 1u)
            return m_values[z][y][x];
        return ((m_outside[z][y] >> x) & 1u) ? kVoxelOutside : kVoxelInside;
    }
    bool Stored(const int32_t p[3]) const
    {
        return (m_stored[p[2] - m_min[2]][p[1] - m_min[1]] >> (p[0] - m_min[0])) & 1u;
    }
    // Bit x of row (y, z) (offsets from the box's min): the voxel's leaf is stored / it reads outside.
    uint32_t StoredRow(int32_t y, int32_t z) const { return m_stored[z][y]; }
    uint32_t OutsideRow(int32_t y, int32_t z) const { return m_outside[z][y]; }
    // The samples of row (y, z); bit x of StoredRow says whether entry x is one.
    const VoxelSample* ValueRow(int32_t y, int32_t z) const { return m_values[z][y]; }

private:
    // Takes the box (within the view and the box's largest extent) and clears its masks; false
    // when the box cannot be gathered.
    bool Begin(const VoxelGridView& view, const VoxelBox& box);
    bool GatherImpl(const VoxelGrid* grid, const VoxelGridView& view, const VoxelBox& box, const uint32_t* columns);
    // GatherColumns from a current cell table; false (nothing promised) when a level outgrows its
    // list, and GatherImpl then copies the box instead.
    bool GatherColumnsFromCells(const VoxelGrid& grid, const VoxelGridView& view, const VoxelBox& box,
                                const uint32_t* columns);
    friend struct VoxelDenseBoxCopy;
    int32_t m_min[3] = {0, 0, 0};
    int32_t m_n[3] = {0, 0, 0};
    uint32_t m_stored[kMaxExtent][kMaxExtent];
    uint32_t m_outside[kMaxExtent][kMaxExtent];
    VoxelSample m_values[kMaxExtent][kMaxExtent][kMaxExtent];  // set where the stored bit is
};
} // namespace Game::Terrain
