// What an edit view holds of a box of its grid while it writes there (VoxelEditView's held box):
// the values, which voxels have stored leaves and which of those read outside, and the size-2
// nodes, all as the tree has them. The grid owns one (one edit view writes a grid at a time).
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "Src/Game/Terrain/VoxelOctree.h"

#include <cstdint>

namespace Game::Terrain
{
struct VoxelHeldBox
{
    static constexpr uint32_t kEdge = 32;
    static constexpr uint32_t kRows = kEdge * kEdge;
    static constexpr uint32_t kPairEdge = kEdge / 2 + 1;
    static constexpr uint32_t kPairs = kPairEdge * kPairEdge * kPairEdge;
    static constexpr uint32_t kEmptyNodes = 256;

    // The box: min corner and extents (each at most kEdge).
    int32_t min[3];
    uint32_t dim[3];
    // The size-2 nodes meeting the box, by pair coordinates from pairMin (the box's min corner
    // rounded down to a pair's min corner), x-major, z fastest; null where absent.
    int32_t pairMin[3];
    uint32_t pairDim[3];
    // Nodes without children the decode met inside the sparsification's keep box (they go when
    // the view closes, if still without children); emptyOverflow when more than the list holds.
    struct Empty
    {
        VoxelOctreeNode* node;
        int32_t o[3];
        uint32_t size;  // kept here: the close frees the node at its level and must not read it after
    };
    uint32_t emptyCount;
    bool emptyOverflow;
    Empty empty[kEmptyNodes];
    // The sparsification's keep box (the region grown by one, clamped to the bounds).
    VoxelBox keep;
    // The close's lists of nodes that lost their last child, one level and the next.
    struct Freed
    {
        uint64_t key;
        VoxelOctreeNode* node;
        int32_t o[3];
    };
    static constexpr uint32_t kFreedNodes = kPairs + kEmptyNodes;
    Freed freed[2][kFreedNodes];

    // Values x-major, z fastest; bits: bit x - min x of row (z - min z)·dim[1] + (y - min y).
    alignas(64) VoxelSample values[kEdge * kEdge * kEdge];
    uint64_t stored[kRows];
    uint64_t outside[kRows];
    VoxelOctreeNode* pairs[kPairs];

    uint32_t Row(int32_t y, int32_t z) const { return uint32_t(z - min[2]) * dim[1] + uint32_t(y - min[1]); }
    uint32_t At(const int32_t p[3]) const
    {
        return (uint32_t(p[0] - min[0]) * dim[1] + uint32_t(p[1] - min[1])) * dim[2] + uint32_t(p[2] - min[2]);
    }
    bool Contains(const int32_t p[3]) const
    {
        return uint32_t(p[0] - min[0]) < dim[0] && uint32_t(p[1] - min[1]) < dim[1] && uint32_t(p[2] - min[2]) < dim[2];
    }
    // The slot of the size-2 node holding p (p inside the box).
    uint32_t PairAt(const int32_t p[3]) const
    {
        return ((uint32_t(p[0] - pairMin[0]) >> 1) * pairDim[1] + (uint32_t(p[1] - pairMin[1]) >> 1)) * pairDim[2] +
               (uint32_t(p[2] - pairMin[2]) >> 1);
    }
    // p (inside the box) has a stored leaf of value s now.
    void Store(const int32_t p[3], VoxelSample s)
    {
        values[At(p)] = s;
        const uint32_t row = Row(p[1], p[2]);
        const uint64_t bit = uint64_t(1) << uint32_t(p[0] - min[0]);
        stored[row] |= bit;
        outside[row] = s > 0 ? outside[row] | bit : outside[row] & ~bit;
    }
};
} // namespace Game::Terrain
