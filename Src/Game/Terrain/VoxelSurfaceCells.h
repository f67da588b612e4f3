// The surface cells of a small region at cell size 1, found from a dense copy of its stored
// leaves instead of the dual walk. Invariant: the records and their order are the walk's own
// (CollectBlocksInRegion at a = 1, cases 0 and 255 left out), so meshes built from them are the
// same to the bit.
#pragma once

#include "Src/Game/Terrain/VoxelCellTuple.h"

namespace Game::Terrain
{
class VoxelGridView;

// Regions of up to this many cells per axis take the dense path.
constexpr uint32_t kVoxelDenseCellsPerAxis = 16;

// Delivers the region's cells of size 1 whose eight corner leaves are stored and whose signs
// differ, in the walk's order (top tuples z, y, x; octants 0 to 7 below them). False, delivering
// nothing, when the region is empty or larger than the dense path takes.
bool VoxelCollectSurfaceCells(const VoxelGridView& view, const VoxelBox& region,
                              VoxelRecordConsumer<VoxelCellRecord>& consumer);
} // namespace Game::Terrain
