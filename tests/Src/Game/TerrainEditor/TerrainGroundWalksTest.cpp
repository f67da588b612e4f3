// The ground queries' edge region: the dense path finds exactly the surface edges (and samples)
// that the cell tuple walk reports, over sculpted grids whose regions cross node edges, block
// edges and the grid's borders.
#include "Src/Game/TerrainEditor/TerrainGroundWalks.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

using namespace Game::Terrain;
using namespace TerrainTest;

namespace
{
using EdgeKey = std::tuple<int32_t, int32_t, int32_t, int, int, int, int>;

std::vector<EdgeKey> Edges(const GroundWalk::EdgeRegionView& r, bool walked)
{
    std::vector<EdgeKey> out;
    auto step = [&](const GroundWalk::Edge& e) {
        VoxelSample s0, s1;
        r.Samples(e, s0, s1);
        out.emplace_back(e.start[0], e.start[1], e.start[2], e.axis, e.kind, s0, s1);
        return true;
    };
    if (walked)
        r.WalkedEdges(step);
    else
        r.ForEachSurfaceEdge(step);
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

TEST(GroundEdgeRegion, DenseEdgesAreTheWalksEdges)
{
    struct Shape
    {
        uint32_t nx, ny, nz, edge, seed;
    };
    for (const Shape& s : {Shape{2, 1, 2, 16, 3}, Shape{1, 2, 2, 32, 17}, Shape{1, 1, 1, 64, 21}})
    {
        GridPtr g = MakeGrid(s.nx, s.ny, s.nz, s.edge);
        SculptRandomly(*g, s.seed, 60, 6);
        ScatterFillIslands(*g, s.seed, 200);
        const VoxelBox& b = g->Bounds();
        std::mt19937 rng(s.seed);
        size_t dense = 0, edges = 0;
        for (int i = 0; i < 300; ++i)
        {
            // Closed regions of starts, some reaching one voxel past the grid (as the queries' may).
            VoxelBox closed;
            for (int k = 0; k < 3; ++k)
            {
                const int32_t w = b.max[k] - b.min[k];
                closed.min[k] = b.min[k] - 1 + int32_t(rng() % uint32_t(w + 1));
                closed.max[k] = closed.min[k] + int32_t(rng() % 14u);
                closed.max[k] = closed.max[k] > b.max[k] ? b.max[k] : closed.max[k];
            }
            const GroundWalk::EdgeRegionView region(*g, closed);
            if (region.View().region.IsEmpty())
                continue;
            const std::vector<EdgeKey> got = Edges(region, false), want = Edges(region, true);
            ASSERT_EQ(got, want) << "region " << closed.min[0] << "," << closed.min[1] << "," << closed.min[2] << " .. "
                                 << closed.max[0] << "," << closed.max[1] << "," << closed.max[2];
            // A step that answers false hears no more edges, on either path.
            for (bool walked : {false, true})
            {
                size_t calls = 0;
                auto stopAtThree = [&](const GroundWalk::Edge&) { return ++calls < 3; };
                if (walked)
                    region.WalkedEdges(stopAtThree);
                else
                    region.ForEachSurfaceEdge(stopAtThree);
                ASSERT_EQ(calls, std::min<size_t>(3, want.size()));
            }
            dense += region.Dense();
            edges += want.size();
        }
        EXPECT_GT(dense, 100u);   // most regions took the dense path
        EXPECT_GT(edges, 500u);   // and met the surface
    }
}
