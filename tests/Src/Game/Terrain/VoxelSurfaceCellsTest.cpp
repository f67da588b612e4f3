// The dense surface-cell gather against the dual walk it stands in for: the same records in the
// same order, over sculpted grids, regions across block edges and grid borders, and views of the
// region, of the region grown as extraction opens it, and of the whole grid.
#include "Src/Game/Terrain/VoxelSurfaceCells.h"
#include "tests/Src/Game/Terrain/MeshTestSupport.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

using namespace Game::Terrain;
using namespace TerrainTest;

namespace
{
std::vector<VoxelCellRecord> WalkSurfaceCells(const VoxelGridView& v, const VoxelBox& region)
{
    CollectingConsumer<VoxelCellRecord> all;
    v.CollectBlocksInRegion(all, region, 1);
    std::vector<VoxelCellRecord> out;
    for (const VoxelCellRecord& c : all.records)
        if (c.caseBits != 0 && c.caseBits != 255)
            out.push_back(c);
    return out;
}

void ExpectSameCells(const VoxelGridView& v, const VoxelBox& region, size_t& surfaceCells)
{
    const std::vector<VoxelCellRecord> want = WalkSurfaceCells(v, region);
    CollectingConsumer<VoxelCellRecord> got;
    ASSERT_TRUE(VoxelCollectSurfaceCells(v, region, got));
    ASSERT_EQ(got.records.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
    {
        const VoxelCellRecord &a = got.records[i], &b = want[i];
        ASSERT_TRUE(a.caseBits == b.caseBits && a.min[0] == b.min[0] && a.min[1] == b.min[1] && a.min[2] == b.min[2] &&
                    a.max[0] == b.max[0] && a.max[1] == b.max[1] && a.max[2] == b.max[2])
            << "record " << i << " of " << want.size() << " at " << b.min[0] << "," << b.min[1] << "," << b.min[2];
    }
    for (uint32_t n : got.batches)
        ASSERT_LE(n, 256u);
    surfaceCells += want.size();
}

// A region of 1 to kVoxelDenseCellsPerAxis cells per axis somewhere in the bounds.
VoxelBox RandomDenseRegion(std::mt19937& rng, const VoxelBox& b)
{
    VoxelBox region;
    for (int k = 0; k < 3; ++k)
    {
        const int32_t extent = 1 + int32_t(rng() % kVoxelDenseCellsPerAxis);
        const int32_t span = b.max[k] - b.min[k] - extent;
        region.min[k] = b.min[k] + (span > 0 ? int32_t(rng() % uint32_t(span + 1)) : 0);
        region.max[k] = region.min[k] + extent;
    }
    return region;
}
} // namespace

TEST(VoxelSurfaceCells, SameRecordsInTheSameOrderAsTheDualWalk)
{
    struct Shape
    {
        uint32_t nx, ny, nz, edge;
        uint32_t seed;
    };
    for (const Shape& s : {Shape{2, 1, 2, 16, 7}, Shape{2, 2, 1, 32, 11}, Shape{1, 1, 1, 64, 3}})
    {
        GridPtr g = MakeGrid(s.nx, s.ny, s.nz, s.edge);
        SculptRandomly(*g, s.seed, 60, 7);
        const VoxelBox& b = g->Bounds();
        VoxelReadView whole(*g, b);
        std::mt19937 rng(s.seed);
        size_t surfaceCells = 0;
        for (int round = 0; round < 150; ++round)
        {
            const VoxelBox region = RandomDenseRegion(rng, b);
            VoxelReadView own(*g, region);
            VoxelReadView grown(*g, VoxelBox::Intersect(region.Grown(2), b));
            ExpectSameCells(own, region, surfaceCells);
            ExpectSameCells(grown, region, surfaceCells);
            ExpectSameCells(whole, region, surfaceCells);
            if (HasFatalFailure())
                return;
        }
        EXPECT_GT(surfaceCells, 1000u) << "the sculpted grid should give surface to compare";
    }
}

// Gradients taken through the copy are the view's to the bit: at the region's corners, where the
// copy answers, and one voxel beyond them, where the view does, in views of the region grown as
// extraction opens it (cut by the grid's faces) and of the region itself.
TEST(VoxelSurfaceCells, GradientsFromTheCopyAreTheViewsToTheBit)
{
    GridPtr g = MakeGrid(2, 2, 1, 32);
    SculptRandomly(*g, 5, 50, 8);
    const VoxelBox& b = g->Bounds();
    std::mt19937 rng(9);
    size_t stored = 0;
    for (int round = 0; round < 16; ++round)
    {
        const VoxelBox region = RandomDenseRegion(rng, b);
        for (const VoxelBox& viewed : {VoxelBox::Intersect(region.Grown(2), b), region})
        {
            VoxelReadView view(*g, viewed), reference(*g, viewed);
            VoxelDenseSurface dense;
            ASSERT_TRUE(dense.Gather(view, region));
            for (int32_t z = region.min[2] - 1; z <= region.max[2] + 1; ++z)
                for (int32_t y = region.min[1] - 1; y <= region.max[1] + 1; ++y)
                    for (int32_t x = region.min[0] - 1; x <= region.max[0] + 1; ++x)
                    {
                        const int32_t p[3] = {x, y, z};
                        if (!viewed.Contains(p))
                            continue;
                        const fVector3 got = dense.Gradient(p), want = reference.SampleGradient(p);
                        VoxelSample s;
                        stored += reference.SampleVoxel(p, s);
                        for (int k = 0; k < 3; ++k)
                            ASSERT_EQ(std::bit_cast<uint32_t>(got[k]), std::bit_cast<uint32_t>(want[k]))
                                << "axis " << k << " at " << x << ", " << y << ", " << z;
                    }
        }
    }
    EXPECT_GT(stored, 500u) << "the sculpted grid should give stored voxels to read";
}

TEST(VoxelSurfaceCells, RegionsBeyondTheDensePathAreLeftToTheWalk)
{
    GridPtr g = MakeGrid(2, 1, 2, 16);
    VoxelReadView whole(*g, g->Bounds());
    CollectingConsumer<VoxelCellRecord> got;
    const VoxelBox big = VoxelBox::Make(0, 0, 0, int32_t(kVoxelDenseCellsPerAxis) + 1, 4, 4);
    EXPECT_FALSE(VoxelCollectSurfaceCells(whole, big, got));
    EXPECT_FALSE(VoxelCollectSurfaceCells(whole, VoxelBox::Empty(), got));
    EXPECT_TRUE(got.records.empty());
}

namespace
{
// Extracts every chunk of the grid (sizes 16, 8 and 5, so chunks also end at the grid's max faces)
// into one output of format 3, consecutive calls numbering on.
MeshStore ExtractAllChunks(const VoxelGrid& g, int32_t edge)
{
    MeshStore m(200000, 1200000, kVoxelMeshNormalsAndAttributes);
    const VoxelBox& b = g.Bounds();
    for (int32_t z = b.min[2]; z < b.max[2]; z += edge)
        for (int32_t y = b.min[1]; y < b.max[1]; y += edge)
            for (int32_t x = b.min[0]; x < b.max[0]; x += edge)
            {
                const VoxelBox region = VoxelBox::Intersect(VoxelBox::Make(x, y, z, x + edge, y + edge, z + edge), b);
                g.ExtractSurface(MeshTables(), m.out, region, 1);
            }
    return m;
}
} // namespace

TEST(VoxelSurfaceCells, DenseExtractionGivesTheWalksMeshBitForBit)
{
    GridPtr g = MakeGrid(2, 2, 1, 32);
    SculptRandomly(*g, 21, 50, 8);
    for (int32_t edge : {16, 8, 5})
    {
        VoxelSetDenseExtraction(false);
        const MeshStore walk = ExtractAllChunks(*g, edge);
        VoxelSetDenseExtraction(true);
        const MeshStore dense = ExtractAllChunks(*g, edge);
        ASSERT_GT(walk.out.vertexCount, 1000u);
        ASSERT_EQ(dense.out.vertexCount, walk.out.vertexCount);
        ASSERT_EQ(dense.out.indexCount, walk.out.indexCount);
        const uint64_t v = walk.out.vertexCount;
        EXPECT_EQ(std::memcmp(dense.positions.data(), walk.positions.data(), 3 * v * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(dense.normals.data(), walk.normals.data(), v * sizeof(uint32_t)), 0);
        EXPECT_EQ(std::memcmp(dense.attributes.data(), walk.attributes.data(), v * sizeof(uint32_t)), 0);
        EXPECT_EQ(std::memcmp(dense.indices.data(), walk.indices.data(), walk.out.indexCount * sizeof(uint16_t)), 0);
    }
}
