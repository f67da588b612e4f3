// Per-level split and merge distances of the terrain's level-of-detail trees, squared metres.
// Level i's ring sits at first + interval * (2^i - 1); a node splits inside (ring - band/2)^2 and
// merges beyond (ring + band/2)^2. Level 0 never splits and the last level never merges.
#pragma once

#include <cstdint>

namespace Game::Terrain
{
class VoxelLODDistanceTable
{
public:
    // A failed allocation leaves both arrays null (nothing is reported); readers check Valid().
    VoxelLODDistanceTable(float firstDistance, float interval, float hysteresisBand, uint32_t levelCount);
    ~VoxelLODDistanceTable();
    VoxelLODDistanceTable(const VoxelLODDistanceTable&) = delete;
    VoxelLODDistanceTable& operator=(const VoxelLODDistanceTable&) = delete;

    bool Valid() const { return split != nullptr && merge != nullptr; }

    float* split = nullptr;  // 16-byte aligned, levelCount entries
    float* merge = nullptr;
    uint32_t levelCount = 0;
};
} // namespace Game::Terrain
