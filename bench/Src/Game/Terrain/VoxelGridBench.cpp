// The voxel grid against OpenVDB's FloatGrid on a park-size terrain (2x1x2 blocks of 256 over
// hills, voxel size 1). Both hold the same samples: the VDB grid gets every stored leaf of ours as
// an active voxel, the rest of space by signed flood fill (inside -127, outside +127), and the two
// are cross-checked voxel for voxel before timing.
// - Strokes: 1,000 sphere dabs of radius 4 to 8 voxels along a path over the hills. Ours opens one
//   edit view per dab (writes, sparsification on close, listeners); the peer writes the same
//   values through one value accessor, voxels beyond the band set inactive, pruned once per
//   stroke. Each run starts from a fresh copy of the hills (untimed).
// - Reads: random points over the grid and coherent scans of 16^3 boxes at the surface, ours
//   through read views, the peer through its value accessor.
#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "TerrainBenchEngine.h"
#include "common/PairedRatio.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/memory/fSmallBlock.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/Prune.h>
#include <openvdb/tools/SignedFloodFill.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <new>
#include <random>
#include <vector>

using namespace Game::Terrain;

namespace
{
const VoxelCellCornerTable& Table()
{
    static VoxelCellCornerTable table = [] {
        VoxelCellCornerTable t;
        VoxelCellCornerTable::Build(t);
        return t;
    }();
    return table;
}

struct Terrain
{
    std::vector<float> heights;
    VoxelGrid* grid = nullptr;
};

constexpr VoxelGridDesc kPark{2, 1, 2, 256, 1.0f};

std::vector<float> Hills(const VoxelBox& b)
{
    const int32_t w = b.max[0] - b.min[0], d = b.max[2] - b.min[2];
    std::vector<float> h(size_t(w) * size_t(d));
    for (int32_t z = 0; z < d; ++z)
        for (int32_t x = 0; x < w; ++x)
        {
            const float fx = float(x + b.min[0]), fz = float(z + b.min[2]);
            h[size_t(z) * size_t(w) + size_t(x)] =
                10.0f + 12.0f * std::sin(fx / 23.0f) * std::cos(fz / 31.0f) + 6.0f * std::sin((fx + fz) / 17.0f);
        }
    return h;
}

// The peer's grid from ours: stored leaves active, the rest by the sign of the nearest active values.
openvdb::FloatGrid::Ptr ToVdb(const VoxelGrid& g)
{
    openvdb::FloatGrid::Ptr vdb = openvdb::FloatGrid::create(127.0f);
    auto acc = vdb->getAccessor();
    VoxelReadView v(g, g.Bounds());
    struct Leaves : VoxelRecordConsumer<VoxelLeafRef>
    {
        openvdb::FloatGrid::Accessor* acc;
        uint32_t Consume(const VoxelLeafRef* r, uint32_t n, uint32_t) override
        {
            for (uint32_t i = 0; i < n; ++i)
                acc->setValueOn(openvdb::Coord(r[i].x, r[i].y, r[i].z), float(r[i].leaf->sample));
            return n;
        }
    } leaves;
    leaves.acc = &acc;
    v.ForEachLeafInRegion(leaves, g.Bounds());
    openvdb::tools::signedFloodFill(vdb->tree());
    return vdb;
}

struct Dab
{
    int32_t c[3];
    int32_t r;
    bool raise;
};

std::vector<Dab> Stroke(const Terrain& t, uint32_t seed)
{
    std::mt19937 rng(seed);
    const VoxelBox& b = t.grid->Bounds();
    const int32_t w = b.max[0] - b.min[0];
    std::vector<Dab> dabs;
    float x = -150.0f, z = -150.0f, dir = 0.3f;
    for (int i = 0; i < 1000; ++i)
    {
        dir += (float(rng() % 1000) / 1000.0f - 0.5f) * 0.4f;
        x += 2.0f * std::cos(dir);
        z += 2.0f * std::sin(dir);
        x = x < -240.0f ? -240.0f : (x > 240.0f ? 240.0f : x);
        z = z < -240.0f ? -240.0f : (z > 240.0f ? 240.0f : z);
        const int32_t ix = int32_t(x), iz = int32_t(z);
        const float h = t.heights[size_t(iz - b.min[2]) * size_t(w) + size_t(ix - b.min[0])];
        dabs.push_back(Dab{{ix, int32_t(h) + int32_t(rng() % 5) - 2, iz}, 4 + int32_t(rng() % 5), (i / 100) % 2 == 0});
    }
    return dabs;
}

inline int8_t DabSample(const Dab& d, int32_t x, int32_t y, int32_t z)
{
    const float dist = std::sqrt(float((x - d.c[0]) * (x - d.c[0]) + (y - d.c[1]) * (y - d.c[1]) + (z - d.c[2]) * (z - d.c[2])));
    float s = std::nearbyint((dist - float(d.r)) * 63.5f);
    s = s > 127.0f ? 127.0f : (s < -127.0f ? -127.0f : s);
    return int8_t(d.raise ? s : -s);
}

inline int8_t Combine(const Dab& d, int8_t old, int8_t s) { return d.raise ? (s < old ? s : old) : (s > old ? s : old); }

struct CountingListener : VoxelGridListener
{
    uint64_t calls = 0;
    void OnRegionChanged(const VoxelBox&, uint32_t) override { ++calls; }
};

void OurStroke(VoxelGrid& g, const std::vector<Dab>& dabs)
{
    for (const Dab& d : dabs)
    {
        const VoxelBox box = VoxelBox::Make(d.c[0] - d.r - 2, d.c[1] - d.r - 2, d.c[2] - d.r - 2, d.c[0] + d.r + 3,
                                            d.c[1] + d.r + 3, d.c[2] + d.r + 3);
        VoxelEditView e(g, box, 0);
        for (int32_t x = box.min[0]; x < box.max[0]; ++x)
            for (int32_t y = box.min[1]; y < box.max[1]; ++y)
                for (int32_t z = box.min[2]; z < box.max[2]; ++z)
                {
                    const int32_t p[3] = {x, y, z};
                    const int8_t old = e.ReadValue(p);
                    const int8_t next = Combine(d, old, DabSample(d, x, y, z));
                    if (next != old)
                        e.WriteSample(p, next);
                }
    }
}

void PeerStroke(openvdb::FloatGrid& vdb, const std::vector<Dab>& dabs)
{
    auto acc = vdb.getAccessor();
    for (const Dab& d : dabs)
    {
        const int32_t lo[3] = {d.c[0] - d.r - 2, d.c[1] - d.r - 2, d.c[2] - d.r - 2};
        const int32_t hi[3] = {d.c[0] + d.r + 3, d.c[1] + d.r + 3, d.c[2] + d.r + 3};
        for (int32_t x = lo[0]; x < hi[0]; ++x)
            for (int32_t y = lo[1]; y < hi[1]; ++y)
                for (int32_t z = lo[2]; z < hi[2]; ++z)
                {
                    const openvdb::Coord c(x, y, z);
                    const int8_t old = int8_t(acc.getValue(c));
                    const int8_t next = Combine(d, old, DabSample(d, x, y, z));
                    if (next == old)
                        continue;
                    if (next >= 127 || next <= -127)
                        acc.setValueOff(c, float(next));
                    else
                        acc.setValueOn(c, float(next));
                }
    }
    openvdb::tools::pruneLevelSet(vdb.tree());
}

// The same surface: the same side everywhere in the stroke's reach. (Magnitudes may differ: our
// sparsification folds values that sit on no surface cell to +-127, so a later dab can keep a
// different magnitude there; sides only depend on sides under the min/max combination.)
bool SameAfterStroke(const VoxelGrid& g, const openvdb::FloatGrid& vdb, const std::vector<Dab>& dabs)
{
    auto acc = vdb.getConstAccessor();
    VoxelReadView v(g, g.Bounds());
    for (const Dab& d : dabs)
        for (int32_t x = d.c[0] - d.r - 3; x <= d.c[0] + d.r + 3; ++x)
            for (int32_t y = d.c[1] - d.r - 3; y <= d.c[1] + d.r + 3; ++y)
                for (int32_t z = d.c[2] - d.r - 3; z <= d.c[2] + d.r + 3; ++z)
                {
                    const int32_t p[3] = {x, y, z};
                    const float peer = acc.getValue(openvdb::Coord(x, y, z));
                    if ((v.ReadValue(p) > 0) != (peer > 0.0f))
                        return false;
                }
    return true;
}

KESTRO_BENCH_GROUP(VoxelGrid)
{
    StartTerrainBenchEngine();
    Terrain t;
    t.grid = VoxelGrid::Create(kPark, &Table());
    t.heights = Hills(t.grid->Bounds());
    t.grid->FillFromHeights(t.heights.data(), nullptr);
    CountingListener listener;
    t.grid->AddListener(&listener);
    openvdb::FloatGrid::Ptr hills = ToVdb(*t.grid);
    const VoxelBox& b = t.grid->Bounds();

    // Cross-check the starting state: every voxel of a band of columns reads the same.
    {
        auto acc = hills->getConstAccessor();
        VoxelReadView v(*t.grid, b);
        bool same = true;
        for (int32_t x = b.min[0]; x < b.max[0] && same; x += 3)
            for (int32_t z = b.min[2]; z < b.max[2] && same; z += 5)
                for (int32_t y = b.min[1]; y < b.max[1]; ++y)
                {
                    const int32_t p[3] = {x, y, z};
                    if (float(v.ReadValue(p)) != acc.getValue(openvdb::Coord(x, y, z)))
                    {
                        same = false;
                        break;
                    }
                }
        Bench::Check(same, "the peer's grid reads differently from ours before the runs");
    }

    const std::vector<Dab> dabs = Stroke(t, 2024);
    {
        OurStroke(*t.grid, dabs);
        openvdb::FloatGrid::Ptr peer = hills->deepCopy();
        PeerStroke(*peer, dabs);
        Bench::Check(SameAfterStroke(*t.grid, *peer, dabs), "the stroke left different terrains");
        Bench::Check(listener.calls > 0 && listener.calls <= dabs.size(), "the listener was not told of the dabs");
    }
    Bench::Pair("stroke of 1000 dabs: edit views vs FloatGrid accessor + prune", 0.8,
                [&] {
                    t.grid->FillFromHeights(t.heights.data(), nullptr);
                    return Bench::Time([&] { OurStroke(*t.grid, dabs); });
                },
                [&] {
                    openvdb::FloatGrid::Ptr peer = hills->deepCopy();
                    return Bench::Time([&] { PeerStroke(*peer, dabs); });
                });
    t.grid->FillFromHeights(t.heights.data(), nullptr);

    // Reads: random points over the whole grid, and 16^3 scans at the surface.
    std::mt19937 rng(99);
    std::vector<int32_t> points;
    for (int i = 0; i < 1 << 20; ++i)
        for (int k = 0; k < 3; ++k)
            points.push_back(b.min[k] + int32_t(rng() % uint32_t(b.max[k] - b.min[k])));
    std::vector<VoxelBox> boxes;
    const int32_t w = b.max[0] - b.min[0];
    for (int i = 0; i < 2000; ++i)
    {
        const int32_t x = b.min[0] + int32_t(rng() % uint32_t(w - 16)), z = b.min[2] + int32_t(rng() % uint32_t(w - 16));
        const int32_t y = int32_t(t.heights[size_t(z - b.min[2]) * size_t(w) + size_t(x - b.min[0])]) - 8;
        boxes.push_back(VoxelBox::Make(x, y, z, x + 16, y + 16, z + 16));
    }
    auto ourRandom = [&] {
        VoxelReadView v(*t.grid, b);
        int64_t sum = 0;
        for (size_t i = 0; i < points.size(); i += 3)
            sum += v.ReadValue(&points[i]);
        return sum;
    };
    auto peerRandom = [&] {
        auto acc = hills->getConstAccessor();
        int64_t sum = 0;
        for (size_t i = 0; i < points.size(); i += 3)
            sum += int64_t(acc.getValue(openvdb::Coord(points[i], points[i + 1], points[i + 2])));
        return sum;
    };
    auto ourScan = [&] {
        int64_t sum = 0;
        for (const VoxelBox& box : boxes)
        {
            VoxelReadView v(*t.grid, box);
            for (int32_t x = box.min[0]; x < box.max[0]; ++x)
                for (int32_t y = box.min[1]; y < box.max[1]; ++y)
                    for (int32_t z = box.min[2]; z < box.max[2]; ++z)
                    {
                        const int32_t p[3] = {x, y, z};
                        sum += v.ReadValue(p);
                    }
        }
        return sum;
    };
    auto peerScan = [&] {
        auto acc = hills->getConstAccessor();
        int64_t sum = 0;
        for (const VoxelBox& box : boxes)
            for (int32_t x = box.min[0]; x < box.max[0]; ++x)
                for (int32_t y = box.min[1]; y < box.max[1]; ++y)
                    for (int32_t z = box.min[2]; z < box.max[2]; ++z)
                        sum += int64_t(acc.getValue(openvdb::Coord(x, y, z)));
        return sum;
    };
    Bench::Check(ourRandom() == peerRandom(), "random reads differ");
    Bench::Check(ourScan() == peerScan(), "coherent reads differ");
    Bench::Pair("random ReadValue: read view vs FloatGrid accessor", 1.0,
                [&] { return Bench::Time([&] { benchmark::DoNotOptimize(ourRandom()); }); },
                [&] { return Bench::Time([&] { benchmark::DoNotOptimize(peerRandom()); }); });
    Bench::Pair("coherent ReadValue over 16^3 boxes: read views vs FloatGrid accessor", 0.8,
                [&] { return Bench::Time([&] { benchmark::DoNotOptimize(ourScan()); }); },
                [&] { return Bench::Time([&] { benchmark::DoNotOptimize(peerScan()); }); });
    delete t.grid;
}
} // namespace
