// The shared table of the dual octree walks: for a sub-cell (or sub-face, or transition sample)
// of a tuple of nodes, which node of the tuple and which child of it holds each corner. Built once
// by the terrain component manager and read-only afterwards; every grid and walk shares it.
#pragma once

#include <cstdint>

namespace Game::Terrain
{
struct VoxelCornerEntry
{
    uint8_t node;
    uint8_t child;
};

class VoxelCellCornerTable
{
public:
    static constexpr int kEntryCount = 187;
    static constexpr int kFaceBase = 64;
    static constexpr int kTransitionBase = 160;

    // Sets every entry to {255, 255}, then fills the cell, face and transition sections.
    static void Build(VoxelCellCornerTable& table);

    // Cell section: sub-cell octant i, corner j.
    const VoxelCornerEntry& Cell(int i, int j) const { return entries[i * 8 + j]; }
    // Face section: axis code n (0 = z, 1 = y, 2 = x), sub-face s, corner k = 2·p + q.
    const VoxelCornerEntry& Face(int n, int s, int k) const { return entries[kFaceBase + 32 * n + 4 * s + k]; }
    // Transition section: axis code n, sample k = 3·a + b.
    const VoxelCornerEntry& Transition(int n, int k) const { return entries[kTransitionBase + 9 * n + k]; }

    VoxelCornerEntry entries[kEntryCount];
};
} // namespace Game::Terrain
