// A radius-8 m draw and smooth stroke's Apply over a 62^3 region of hills (1 m voxels), ours
// walking the stored leaves of the stroke's reach against a dense triple loop that reads every
// voxel of the stroke's bounding box through the same read view and applies the same per-voxel
// rule; the older pair, whose dense loop reads the whole region, is reported beside it. Both sides append the same
// edits to a fresh record; the records are compared, sorted, before the timing.
#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/TerrainEditor/TerrainBrushOperation.h"
#include "Src/Game/Terrain/TerrainBenchEngine.h"
#include "common/PairedRatio.h"
#include "tests/Src/Game/TerrainEditor/TerrainBrushReference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

using namespace Game::Terrain;

namespace
{
const VoxelCellCornerTable& BrushTable()
{
    static VoxelCellCornerTable table = [] {
        VoxelCellCornerTable t;
        VoxelCellCornerTable::Build(t);
        return t;
    }();
    return table;
}

// Hills over one 64-voxel block (bounds -32..32), their ground within 8 m of y = 0.
VoxelGrid* BrushHills()
{
    VoxelGrid* grid = VoxelGrid::Create(VoxelGridDesc{1, 1, 1, 64, 1.0f}, &BrushTable());
    const VoxelBox& b = grid->Bounds();
    std::vector<float> heights(64 * 64);
    for (int32_t z = 0; z < 64; ++z)
        for (int32_t x = 0; x < 64; ++x)
        {
            const float fx = float(x + b.min[0]), fz = float(z + b.min[2]);
            heights[size_t(z) * 64 + size_t(x)] = 6.0f * std::sin(fx / 9.0f) * std::cos(fz / 11.0f) + 2.0f * std::sin((fx + fz) / 5.0f);
        }
    grid->FillFromHeights(heights.data(), nullptr, 127.0);
    return grid;
}

bool SameEdits(TerrainEditRecord& a, TerrainEditRecord& b)
{
    a.SortEdits();
    b.SortEdits();
    if (a.sampleEdits.Count() != b.sampleEdits.Count() || a.sampleEdits.Count() == 0)
        return false;
    for (uint64_t i = 0; i < a.sampleEdits.Count(); ++i)
    {
        const VoxelSampleEdit &x = a.sampleEdits[i], &y = b.sampleEdits[i];
        if (x.x != y.x || x.y != y.y || x.z != y.z || x.value != y.value)
            return false;
    }
    return true;
}
} // namespace

KESTRO_BENCH_GROUP(TerrainBrushes)
{
    StartTerrainBenchEngine();
    VoxelGrid* grid = BrushHills();
    // The region an editor's preview hands a brush: 62 voxels on each axis, the grid's voxels
    // and coordinates as they are (region origin = region min).
    const VoxelBox region = VoxelBox::Make(-31, -31, -31, 31, 31, 31);
    const int32_t* origin = region.min;
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    const float radius = 8.0f, strength = 0.6f;
    const VoxelBox reach = VoxelBox::Make(-8, -8, -8, 9, 9, 9);
    const fVector3 c(centre[0], centre[1], centre[2], 0.0f);

    struct Stroke
    {
        const char* name;
        const char* boxName;
        bool smooth;
    };
    const Stroke strokes[] = {
        {"draw r=8 Apply over 62^3: stored-leaf walk vs dense triple loop over the region",
         "draw r=8 Apply: stored-leaf walk vs dense triple loop over the stroke's box", false},
        {"smooth r=8 Apply over 62^3: stored-leaf walk vs dense triple loop over the region",
         "smooth r=8 Apply: stored-leaf walk vs dense triple loop over the stroke's box", true},
    };
    for (const Stroke& s : strokes)
    {
        DrawWithTestBrushOperation draw(c, radius, strength);
        SmoothOperation smoothing(c, radius, strength);
        const TerrainBrushOperation& op = s.smooth ? static_cast<const TerrainBrushOperation&>(smoothing) : draw;
        // The smooth rule runs over the region shrunk by one on both sides.
        const VoxelBox dense = s.smooth ? VoxelBox::Make(-30, -30, -30, 30, 30, 30) : region;
        {
            TerrainEditRecord ours(region), peer(region), peerBox(region);
            op.Apply(ours, *grid, region, origin);
            TerrainBrushReference::Stroke(peer, *grid, region, dense, centre, radius, strength, s.smooth);
            TerrainBrushReference::Stroke(peerBox, *grid, region, VoxelBox::Intersect(reach, dense), centre, radius, strength, s.smooth);
            Bench::Check(SameEdits(ours, peer), "the dense loop over the region wrote other edits");
            Bench::Check(SameEdits(ours, peerBox), "the dense loop over the box wrote other edits");
        }
        auto ours = [&] {
            return Bench::Time([&] {
                TerrainEditRecord edits(region);
                op.Apply(edits, *grid, region, origin);
                benchmark::DoNotOptimize(edits.sampleEdits.Count());
            });
        };
        Bench::Pair(s.name, 0.0, ours,
                    [&] {
                        return Bench::Time([&] {
                            TerrainEditRecord edits(region);
                            TerrainBrushReference::Stroke(edits, *grid, region, dense, centre, radius, strength, s.smooth);
                            benchmark::DoNotOptimize(edits.sampleEdits.Count());
                        });
                    });
        Bench::Pair(s.boxName, 3.0, ours,
                    [&] {
                        return Bench::Time([&] {
                            TerrainEditRecord edits(region);
                            TerrainBrushReference::Stroke(edits, *grid, region, VoxelBox::Intersect(reach, dense), centre, radius, strength,
                                        s.smooth);
                            benchmark::DoNotOptimize(edits.sampleEdits.Count());
                        });
                    });
    }
    delete grid;
}
