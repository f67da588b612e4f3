// The surface cells of a small region at cell size 1, found from a dense copy of its stored
// leaves instead of the dual walk. Invariant: the records and their order are the walk's own
// (CollectBlocksInRegion at a = 1, cases 0 and 255 left out), so meshes built from them are the
// same to the bit.
#pragma once

#include "Src/Game/Terrain/VoxelCellTuple.h"
#include "kestro/src/core/kestromath/fVector.h"

namespace Game::Terrain
{
class VoxelGridView;

// Regions of up to this many cells per axis take the dense path.
constexpr uint32_t kVoxelDenseCellsPerAxis = 16;

// The stored leaves of a region's cell corners, copied once: which are stored, their signs and
// samples. Lives on its user's stack (about 7 KB; Deliver takes 64 KB more for its keys while it
// runs); valid while the grid's nodes stay as they were.
class VoxelDenseSurface
{
public:
    static constexpr uint32_t kCorners = kVoxelDenseCellsPerAxis + 1;

    // Copies the leaves at the corners of the region's cells of size 1; false when the region is
    // empty or larger than the dense path takes.
    bool Gather(const VoxelGridView& view, const VoxelBox& region);
    // Delivers the cells whose eight corner leaves are stored and whose signs differ, in the walk's
    // order (top tuples z, y, x; octants 0 to 7 below them).
    void Deliver(VoxelRecordConsumer<VoxelCellRecord>& consumer) const;
    // The stored leaf's sample at p; false when p is no stored corner of the region.
    bool StoredSample(const int32_t p[3], VoxelSample& out) const
    {
        uint32_t c[3];
        for (int k = 0; k < 3; ++k)
        {
            c[k] = uint32_t(p[k] - m_min[k]);
            if (c[k] >= kCorners)
                return false;
        }
        if (!((m_stored[c[2]][c[1]] >> c[0]) & 1u))
            return false;
        out = m_samples[c[2]][c[1]][c[0]];
        return true;
    }
    // The gathered view's SampleGradient(p) (same value to the bit), reading the region's corners
    // from the copy and only the neighbours beyond them through the view.
    fVector3 Gradient(const int32_t p[3]) const;

private:
    friend struct VoxelDenseLeafCopy;
    const VoxelGridView* m_view = nullptr;
    int32_t m_min[3] = {0, 0, 0};
    uint32_t m_n[3] = {0, 0, 0};
    // Bit x of row (y, z): the leaf at min + (x, y, z) is stored / reads outside.
    uint32_t m_stored[kCorners][kCorners];
    uint32_t m_outside[kCorners][kCorners];
    VoxelSample m_samples[kCorners][kCorners][kCorners];
};

// Whether extraction may take the dense path (on by default). Tests and profiling switch it off
// to compare with the walk; not meant to change while extractions run.
void VoxelSetDenseExtraction(bool enabled);
bool VoxelDenseExtractionEnabled();

// Gather and Deliver in one call (what the dual walk at cell size 1 would deliver, cases 0 and 255
// left out); false, delivering nothing, when the dense path does not take the region.
bool VoxelCollectSurfaceCells(const VoxelGridView& view, const VoxelBox& region,
                              VoxelRecordConsumer<VoxelCellRecord>& consumer);
} // namespace Game::Terrain
