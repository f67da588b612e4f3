// Shared helpers of the voxel core's tests: grids over the one corner table, a dense copy of a
// grid's values, a walk over stored leaves and a listener that records what it was told.
#pragma once

#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelTerrainMeshRequests.h"
#include "kestro/src/core/memory/fParentAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <memory>
#include <vector>

namespace TerrainTest
{
using namespace Game::Terrain;

inline const VoxelCellCornerTable& Table()
{
    static const VoxelCellCornerTable table = [] {
        VoxelCellCornerTable t;
        VoxelCellCornerTable::Build(t);
        return t;
    }();
    return table;
}

struct GridDeleter
{
    void operator()(VoxelGrid* g) const { delete g; }
};
using GridPtr = std::unique_ptr<VoxelGrid, GridDeleter>;

inline GridPtr MakeGrid(uint32_t nx, uint32_t ny, uint32_t nz, uint32_t edge, float voxelSize = 1.0f)
{
    return GridPtr(VoxelGrid::Create(VoxelGridDesc{nx, ny, nz, edge, voxelSize}, &Table()));
}

// Fills the grid from a height (metres) per voxel column, height(column x, column z) counting
// columns from the grid's minimum corner.
template <typename Height>
void FillColumns(VoxelGrid& g, Height&& height)
{
    const VoxelBox& b = g.Bounds();
    const uint64_t w = uint64_t(b.max[0] - b.min[0]), d = uint64_t(b.max[2] - b.min[2]);
    std::vector<float> heights(w * d);
    std::vector<uint64_t> attributes(w * d, 0);
    for (uint64_t z = 0; z < d; ++z)
        for (uint64_t x = 0; x < w; ++x)
            heights[z * w + x] = height(x, z);
    g.FillFromHeights(heights.data(), attributes.data());
}


// Every voxel's value, x fastest, over the grid's bounds.
struct DenseGrid
{
    VoxelBox bounds;
    std::vector<int8_t> values;

    explicit DenseGrid(const VoxelBox& b, int8_t fill = 127) : bounds(b)
    {
        values.assign(size_t(Ext(0)) * Ext(1) * Ext(2), fill);
    }
    int32_t Ext(int a) const { return bounds.max[a] - bounds.min[a]; }
    size_t Index(int32_t x, int32_t y, int32_t z) const
    {
        return size_t(x - bounds.min[0]) + size_t(Ext(0)) * (size_t(y - bounds.min[1]) + size_t(Ext(1)) * size_t(z - bounds.min[2]));
    }
    int8_t& At(int32_t x, int32_t y, int32_t z) { return values[Index(x, y, z)]; }
    int8_t At(int32_t x, int32_t y, int32_t z) const { return values[Index(x, y, z)]; }
    bool Inside(int32_t x, int32_t y, int32_t z) const
    {
        const int32_t p[3] = {x, y, z};
        return bounds.Contains(p);
    }
};

inline DenseGrid DenseCopy(const VoxelGrid& g)
{
    DenseGrid d(g.Bounds());
    const VoxelBox& b = g.Bounds();
    for (int32_t z = b.min[2]; z < b.max[2]; ++z)
        for (int32_t y = b.min[1]; y < b.max[1]; ++y)
            for (int32_t x = b.min[0]; x < b.max[0]; ++x)
            {
                const int32_t p[3] = {x, y, z};
                d.At(x, y, z) = g.ReadSample(p);
            }
    return d;
}

// The values sparsification leaves in a region: a voxel on no cell whose corners differ in sign
// keeps only its side (every such cell is complete, so these are exactly the leaves it drops).
inline void DenseSparsify(DenseGrid& d, const VoxelBox& r)
{
    const DenseGrid before = d;
    for (int32_t z = r.min[2]; z < r.max[2]; ++z)
        for (int32_t y = r.min[1]; y < r.max[1]; ++y)
            for (int32_t x = r.min[0]; x < r.max[0]; ++x)
            {
                bool onSurface = false;
                for (int c = 0; c < 8 && !onSurface; ++c)
                {
                    const int32_t m[3] = {x - ((c >> 2) & 1), y - ((c >> 1) & 1), z - (c & 1)};
                    if (!before.Inside(m[0], m[1], m[2]) || !before.Inside(m[0] + 1, m[1] + 1, m[2] + 1))
                        continue;
                    int outside = 0;
                    for (int j = 0; j < 8; ++j)
                        outside += before.At(m[0] + ((j >> 2) & 1), m[1] + ((j >> 1) & 1), m[2] + (j & 1)) > 0;
                    onSurface = outside != 0 && outside != 8;
                }
                if (!onSurface)
                    d.At(x, y, z) = before.At(x, y, z) > 0 ? 127 : -127;
            }
}

// Calls f(leaf, x, y, z) for every stored leaf of the grid.
inline void ForEachStoredLeaf(const VoxelGrid& g, const std::function<void(const VoxelLeafCell&, int32_t, int32_t, int32_t)>& f)
{
    std::function<void(const VoxelOctreeNode*, int32_t, int32_t, int32_t)> visit =
        [&](const VoxelOctreeNode* n, int32_t x, int32_t y, int32_t z) {
            const int32_t h = n->size / 2;
            for (int i = 0; i < 8; ++i)
            {
                const int32_t cx = x + ((i >> 2) & 1) * h, cy = y + ((i >> 1) & 1) * h, cz = z + (i & 1) * h;
                if (n->size == 2)
                {
                    if (n->leaf[i])
                        f(*n->leaf[i], cx, cy, cz);
                }
                else if (n->child[i])
                    visit(n->child[i], cx, cy, cz);
            }
        };
    for (uint32_t bz = 0; bz < g.BlockCountZ(); ++bz)
        for (uint32_t by = 0; by < g.BlockCountY(); ++by)
            for (uint32_t bx = 0; bx < g.BlockCountX(); ++bx)
                if (const VoxelOctreeNode* root = g.Blocks()[g.BlockIndex(bx, by, bz)])
                {
                    int32_t o[3];
                    g.BlockOrigin(bx, by, bz, o);
                    visit(root, o[0], o[1], o[2]);
                }
}

inline size_t CountLeaves(const VoxelGrid& g)
{
    size_t n = 0;
    ForEachStoredLeaf(g, [&](const VoxelLeafCell&, int32_t, int32_t, int32_t) { ++n; });
    return n;
}

// True when the voxel is stored as a leaf.
inline bool IsStored(const VoxelGrid& g, int32_t x, int32_t y, int32_t z)
{
    VoxelReadView v(g, g.Bounds());
    const int32_t p[3] = {x, y, z};
    VoxelSample s;
    return v.SampleVoxel(p, s);
}

// A leaf at v is a corner of a surface cell: some cell around it has all eight corners stored
// and not all of one sign. The point reads are sampleVoxel(q, s)'s: a view's SampleVoxel (below),
// or its answers taken once per voxel.
template <typename SampleVoxel>
bool OnSurfaceCellOf(const VoxelBox& b, SampleVoxel&& sampleVoxel, int32_t x, int32_t y, int32_t z)
{
    for (int c = 0; c < 8; ++c)
    {
        const int32_t m[3] = {x - ((c >> 2) & 1), y - ((c >> 1) & 1), z - (c & 1)};
        bool complete = true;
        int outside = 0;
        for (int j = 0; j < 8 && complete; ++j)
        {
            const int32_t q[3] = {m[0] + ((j >> 2) & 1), m[1] + ((j >> 1) & 1), m[2] + (j & 1)};
            VoxelSample s = 0;
            complete = b.Contains(q) && sampleVoxel(q, s);
            outside += complete && s > 0;
        }
        if (complete && outside != 0 && outside != 8)
            return true;
    }
    return false;
}
inline bool OnSurfaceCell(const VoxelGrid& g, const VoxelGridView& whole, int32_t x, int32_t y, int32_t z)
{
    return OnSurfaceCellOf(g.Bounds(), [&](const int32_t q[3], VoxelSample& s) { return whole.SampleVoxel(q, s); }, x, y, z);
}

// Raises and lowers random spheres through edit views: a grid shaped the way brushes shape it
// (every cell whose corners differ in sign is complete).
inline void SculptRandomly(VoxelGrid& g, uint32_t seed, int strokes, int32_t maxRadius)
{
    std::mt19937 rng(seed);
    const VoxelBox& b = g.Bounds();
    auto uniform = [&](int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo)); };
    for (int i = 0; i < strokes; ++i)
    {
        const bool raise = i < strokes / 2 || rng() % 3 != 0;
        const int32_t r = uniform(1, maxRadius + 1);
        const int32_t c[3] = {uniform(b.min[0], b.max[0]), uniform(b.min[1], b.max[1]), uniform(b.min[2], b.max[2])};
        const VoxelBox region = VoxelBox::Intersect(
            VoxelBox::Make(c[0] - r - 1, c[1] - r - 1, c[2] - r - 1, c[0] + r + 2, c[1] + r + 2, c[2] + r + 2), b);
        VoxelEditView e(g, region, 0);
        for (int32_t z = region.min[2]; z < region.max[2]; ++z)
            for (int32_t y = region.min[1]; y < region.max[1]; ++y)
                for (int32_t x = region.min[0]; x < region.max[0]; ++x)
                {
                    const int32_t p[3] = {x, y, z};
                    const float d = std::sqrt(float((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2])));
                    float s = std::nearbyint((d - float(r)) * 63.5f);
                    s = s > 127.0f ? 127.0f : (s < -127.0f ? -127.0f : s);
                    const VoxelSample old = e.ReadValue(p);
                    const VoxelSample next = raise ? (VoxelSample(s) < old ? VoxelSample(s) : old)
                                                   : (VoxelSample(-s) > old ? VoxelSample(-s) : old);
                    if (next != old)
                        e.WriteSample(p, next);
                }
    }
}

// A voxel of the box drawn from rng, x first.
inline void RandomVoxelIn(std::mt19937& rng, const VoxelBox& b, int32_t p[3])
{
    for (int k = 0; k < 3; ++k)
        p[k] = b.min[k] + int32_t(rng() % uint32_t(b.max[k] - b.min[k]));
}

// Stores loose leaves with SetCell (no neighbourhood completion) and flips the fills of the nodes
// above some of them: a grid no edit view would leave, with sign changes between voxels that
// only fills imply. Fast paths must read it exactly as the plain walks do.
inline void ScatterFillIslands(VoxelGrid& g, uint32_t seed, int count)
{
    std::mt19937 rng(seed);
    const VoxelBox& b = g.Bounds();
    for (int i = 0; i < count; ++i)
    {
        int32_t p[3];
        RandomVoxelIn(rng, b, p);
        const VoxelLeafCell leaf{VoxelSample(int32_t(rng() % 255u) - 127), 0, 0, -1};
        if (!g.SetCell(p, leaf))
            continue;
        const uint32_t size = 2u << (rng() % 3u);
        if (VoxelOctreeNode* n = g.FindNode(p, size); n && n->size == size)
            n->fill ^= 1u;
    }
}

// Collects every record of a gather and the size of every batch.
template <typename Record>
struct CollectingConsumer : VoxelRecordConsumer<Record>
{
    std::vector<Record> records;
    std::vector<uint32_t> batches;
    uint32_t Consume(const Record* r, uint32_t count, uint32_t) override
    {
        records.insert(records.end(), r, r + count);
        batches.push_back(count);
        return count;
    }
};

struct RecordingListener : VoxelGridListener
{
    struct Call
    {
        VoxelBox box;
        uint32_t flags;
    };
    std::vector<Call> calls;
    void OnRegionChanged(const VoxelBox& box, uint32_t flags) override { calls.push_back({box, flags}); }
};

// A mesh manager that hands out ids and builds nothing.
struct NullMeshRequests : VoxelTerrainMeshRequests
{
    int64_t next = 1;
    int64_t NewMeshId() override { return next++; }
    void RequestSurface(int64_t, const VoxelBox&, int32_t) override {}
    void ReleaseMesh(int64_t) override {}
    int64_t NewTransitionMeshId() override { return next++; }
    void RequestTransition(int64_t, const VoxelBox&, int32_t, uint8_t) override {}
    void ReleaseTransitionMesh(int64_t) override {}
};

// Gives a set number of chunks, then refuses, as an exhausted heap would.
struct RationedChunkParent : fParentAllocator
{
    int chunksLeft;
    explicit RationedChunkParent(int chunks) : chunksLeft(chunks) {}
    void* Alloc(size_t size) override { return chunksLeft-- > 0 ? fParentAllocator::Alloc(size) : nullptr; }
    void* AllocAligned(size_t alignment, size_t size) override
    {
        return chunksLeft-- > 0 ? fParentAllocator::AllocAligned(alignment, size) : nullptr;
    }
};
} // namespace TerrainTest
