// What an edit view holds of a box of its grid while it writes there (VoxelEditView's held box):
// the values, which voxels have stored leaves and which of those read outside, and the size-2
// nodes, all as the tree has them. The grid owns one (one edit view writes a grid at a time).
// The close keeps it as the tree is after the sparsification, so that the next view (a stroke's
// next dab) takes the part of its own box that this one covers instead of walking the tree there.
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
    // The box is what the tree holds over it, and every node without children that meets it is
    // in outer: set by the close of the view that held it, cleared by every other writer of the
    // grid (and by a view that opens, until its own decode holds the box again).
    bool kept;
    // The last decode took part of the box over from the kept one (tests and profiling).
    bool tookOver;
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
    // The nodes without children that meet the box but not the keep box: the close leaves them,
    // and the next decode takes those it does not walk to from here. The box cannot be kept when
    // more than the list holds.
    uint32_t outerCount;
    bool outerOverflow;
    Empty outer[kEmptyNodes];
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

    // Values x-major, z fastest; bits: bit x - min x of row (z - min z)·dim[1] + (y - min y). The
    // arrays of the current frame: a decode that takes part of the last box from the current
    // frame writes the other one and makes it current.
    struct Frame
    {
        alignas(64) VoxelSample values[kEdge * kEdge * kEdge];
        uint64_t stored[kRows];
        uint64_t outside[kRows];
        VoxelOctreeNode* pairs[kPairs];
    };
    VoxelSample* values;
    uint64_t* stored;
    uint64_t* outside;
    VoxelOctreeNode** pairs;
    uint32_t frame;
    Frame frames[2];

    // A new box: nothing kept, frame 0 current.
    void Init()
    {
        kept = false;
        tookOver = false;
        outerCount = 0;
        outerOverflow = false;
        UseFrame(0);
    }
    void UseFrame(uint32_t f)
    {
        frame = f;
        values = frames[f].values;
        stored = frames[f].stored;
        outside = frames[f].outside;
        pairs = frames[f].pairs;
    }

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
    bool Meets(const int32_t o[3], int32_t size) const
    {
        for (int a = 0; a < 3; ++a)
            if (o[a] + size <= min[a] || o[a] >= min[a] + int32_t(dim[a]))
                return false;
        return true;
    }
    // Every voxel of the cube of edge `size` at o that lies in the box reads value.
    void FillCube(const int32_t o[3], int32_t size, VoxelSample value)
    {
        int32_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = o[a] > min[a] ? o[a] : min[a];
            hi[a] = o[a] + size < min[a] + int32_t(dim[a]) ? o[a] + size : min[a] + int32_t(dim[a]);
            if (lo[a] >= hi[a])
                return;
        }
        for (int32_t x = lo[0]; x < hi[0]; ++x)
            for (int32_t y = lo[1]; y < hi[1]; ++y)
            {
                const int32_t p[3] = {x, y, lo[2]};
                VoxelSample* at = values + At(p);
                for (int32_t z = lo[2]; z < hi[2]; ++z)
                    *at++ = value;
            }
    }
    // After the leaves of octants `dropped` of the size-2 node at o were dropped: those voxels in
    // the box read the pair's fill and have no stored bits, and when the drops changed the fill,
    // so do the voxels that had no leaf before.
    void ShowDroppedLeaves(const VoxelOctreeNode* pair, const int32_t o[3], uint32_t dropped, bool fillChanged)
    {
        uint32_t shown = dropped;
        if (fillChanged)
            for (uint32_t oct = 0; oct < 8; ++oct)
                shown |= uint32_t(pair->leaf[oct] == nullptr) << oct;
        const VoxelSample fill = pair->FillSample();
        const int32_t top[3] = {o[0] + 1, o[1] + 1, o[2] + 1};
        if (!Contains(o) || !Contains(top))
        {
            for (uint32_t m = shown; m; m &= m - 1)
            {
                const uint32_t oct = uint32_t(__builtin_ctz(m));
                const int32_t v[3] = {o[0] + int32_t(oct >> 2), o[1] + int32_t((oct >> 1) & 1u), o[2] + int32_t(oct & 1u)};
                if (Contains(v))
                    Clear(v, fill);
            }
            return;
        }
        // The whole pair lies in the box (as every pair that meets a keep box does).
        const uint32_t d1 = dim[1], d2 = dim[2];
        const uint32_t x = uint32_t(o[0] - min[0]);
        VoxelSample* at = values + At(o);
        for (uint32_t m = shown; m; m &= m - 1)
        {
            const uint32_t oct = uint32_t(__builtin_ctz(m));
            at[(oct >> 2) * d1 * d2 + ((oct >> 1) & 1u) * d2 + (oct & 1u)] = fill;
        }
        uint64_t* const s = stored + Row(o[1], o[2]);
        uint64_t* const u = outside + Row(o[1], o[2]);
        for (uint32_t m = dropped; m; m &= m - 1)
        {
            const uint32_t oct = uint32_t(__builtin_ctz(m));
            const uint32_t r = (oct & 1u) * d1 + ((oct >> 1) & 1u);
            const uint64_t keepBits = ~(uint64_t(1) << (x + (oct >> 2)));
            s[r] &= keepBits;
            u[r] &= keepBits;
        }
    }
    // p (inside the box) has no stored leaf and reads value.
    void Clear(const int32_t p[3], VoxelSample value)
    {
        values[At(p)] = value;
        const uint32_t row = Row(p[1], p[2]);
        const uint64_t bit = uint64_t(1) << uint32_t(p[0] - min[0]);
        stored[row] &= ~bit;
        outside[row] &= ~bit;
    }
    // After a child of the node at o (edge `size`, above 2) was freed and the node's fill changed:
    // its absent children's voxels in the box read the new fill.
    void ShowNewFill(const VoxelOctreeNode* node, const int32_t o[3], int32_t size)
    {
        const int32_t h = size >> 1;
        for (uint32_t oct = 0; oct < 8; ++oct)
            if (!node->child[oct])
            {
                const int32_t c[3] = {o[0] + int32_t(oct >> 2) * h, o[1] + int32_t((oct >> 1) & 1u) * h,
                                      o[2] + int32_t(oct & 1u) * h};
                FillCube(c, h, node->FillSample());
            }
    }

    // For a close that sparsifies nothing: the empty nodes that still have no children stay, and
    // join outer; false when they do not fit.
    bool KeepUnchanged()
    {
        if (emptyOverflow)
            return false;
        for (uint32_t i = 0; i < emptyCount; ++i)
        {
            if (empty[i].node->HasChildren())
                continue;
            if (outerCount == kEmptyNodes)
                return false;
            outer[outerCount++] = empty[i];
        }
        return !outerOverflow;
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
