// Column spans against the point reads they stand in for: on every chosen column each layer's
// sample and outside bit are what the grid's view reads, over sculpted grids with absent cells under
// fills of either sign and boxes across node and cell edges.
#include "Src/Game/Terrain/VoxelColumnSpans.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Game::Terrain;
using namespace TerrainTest;

namespace
{
// A box of up to `columns` a side and `layers` high, starting anywhere in the grid's columns and up
// to 16 voxels below its middle height (where the ground lies), clipped to the grid.
VoxelBox RandomSpanBox(const VoxelBox& b, std::mt19937& rng, int32_t columns, int32_t layers)
{
    int32_t lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
    {
        const int32_t w = k == 1 ? 20 : b.max[k] - b.min[k];
        lo[k] = (k == 1 ? (b.min[1] + b.max[1]) / 2 - 16 : b.min[k]) + int32_t(rng() % uint32_t(w));
        const int32_t most = k == 1 ? layers : columns;
        const int32_t e = 1 + int32_t(rng() % uint32_t(most));
        hi[k] = lo[k] + e < b.max[k] ? lo[k] + e : b.max[k];
    }
    return VoxelBox::Make(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
}
} // namespace

TEST(VoxelColumnSpans, ChosenColumnsReadAsThroughTheView)
{
    for (const auto& [edge, seed] : {std::pair{64u, 41u}, std::pair{256u, 43u}})
    {
        GridPtr g = MakeGrid(1, 1, 1, edge);
        const int32_t mid = (g->Bounds().min[1] + g->Bounds().max[1]) / 2;
        // Rolling ground with cliffs around the middle height, sculpted and with fill islands.
        FillColumns(*g, [&](uint64_t x, uint64_t z) {
            return float(mid) + 5.0f * std::sin(float(x) / 6.0f) * std::cos(float(z) / 9.0f) + float((x / 11) % 3) * 3.0f;
        });
        SculptRandomly(*g, seed, 60, 7);
        ScatterFillIslands(*g, seed, 200);
        ASSERT_TRUE(g->Cells());
        const VoxelBox& b = g->Bounds();
        VoxelReadView view(*g, b);
        std::mt19937 rng(seed);
        size_t stored = 0, checked = 0;
        for (int i = 0; i < 300; ++i)
        {
            // Boxes of a footprint's size always fit the walk's lists; larger ones may not, and are
            // checked when they do.
            const bool small = i % 2 == 0;
            const VoxelBox box = small ? RandomSpanBox(b, rng, 12, 8)
                                       : RandomSpanBox(b, rng, VoxelColumnSpans::kMaxColumns, VoxelColumnSpans::kMaxLayers);
            // Sparse, dense and empty rows, with bits past the box's width set as well.
            uint32_t columns[VoxelColumnSpans::kMaxColumns];
            for (uint32_t& row : columns)
                row = (i % 3 == 0 ? uint32_t(rng()) : uint32_t(rng()) & uint32_t(rng()) & uint32_t(rng())) &
                      (rng() % 5 == 0 ? 0u : ~0u);
            // Every fourth walk in steps, its cell nodes asked for before the columns are known.
            VoxelColumnSpans spans;
            bool walked;
            if (i % 4 == 1)
            {
                walked = spans.Begin(*g, box);
                spans.AskForCellNodes();
                walked = walked && spans.Finish(columns);
            }
            else
                walked = spans.Gather(*g, box, columns);
            ASSERT_TRUE(walked || !small);
            if (!walked)
                continue;
            ++checked;
            for (int32_t z = box.min[2]; z < box.max[2]; ++z)
                for (int32_t x = box.min[0]; x < box.max[0]; ++x)
                {
                    const int32_t cx = x - box.min[0], cz = z - box.min[2];
                    if (!((columns[cz] >> cx) & 1u))
                        continue;
                    const uint32_t outside = spans.Outside(cx, cz);
                    const VoxelSample* samples = spans.Samples(cx, cz);
                    for (int32_t y = box.min[1]; y < box.max[1]; ++y)
                    {
                        const int32_t p[3] = {x, y, z};
                        VoxelSample s;
                        stored += view.SampleVoxel(p, s);
                        const VoxelSample read = view.ReadValue(p);
                        const bool sameSign = ((outside >> (y - box.min[1])) & 1u) == uint32_t(read > 0);
                        if (sameSign && samples[y - box.min[1]] == read)
                            continue;
                        ASSERT_EQ(samples[y - box.min[1]], read) << x << "," << y << "," << z;
                        ASSERT_TRUE(sameSign) << x << "," << y << "," << z;
                    }
                }
        }
        EXPECT_GT(stored, 1000u);  // the boxes met the sculpted surface
        EXPECT_GT(checked, 200u);
    }
}

TEST(VoxelColumnSpans, RefusesBoxesItCannotWalk)
{
    uint32_t columns[VoxelColumnSpans::kMaxColumns];
    for (uint32_t& row : columns)
        row = ~0u;
    VoxelColumnSpans spans;
    GridPtr g = MakeGrid(1, 1, 1, 64);
    ASSERT_TRUE(g->Cells());
    constexpr int32_t kWide = VoxelColumnSpans::kMaxColumns, kHigh = VoxelColumnSpans::kMaxLayers;
    EXPECT_FALSE(spans.Gather(*g, VoxelBox::Make(0, 0, 0, kWide + 1, 1, 1), columns));  // too wide
    EXPECT_FALSE(spans.Gather(*g, VoxelBox::Make(0, 0, 0, 1, kHigh + 1, 1), columns));  // too many layers
    EXPECT_FALSE(spans.Gather(*g, VoxelBox::Make(0, 0, 0, 0, 1, 1), columns));    // empty
    EXPECT_FALSE(spans.Gather(*g, VoxelBox::Make(60, 0, 0, 66, 1, 1), columns));  // beyond the grid
    EXPECT_TRUE(spans.Gather(*g, VoxelBox::Make(0, 0, 0, kWide, kHigh, kWide), columns));
    // Blocks of 16 have no cell table to start from.
    GridPtr small = MakeGrid(2, 1, 2, 16);
    EXPECT_FALSE(spans.Gather(*small, VoxelBox::Make(0, 0, 0, 4, 4, 4), columns));
}
