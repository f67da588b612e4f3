// The dense box copy against the point reads it stands in for: every voxel's value and stored bit
// equal ReadValue and SampleVoxel through the same view, over sculpted grids, boxes across node and
// block edges and grid borders, views of nodes (some absent) and of the whole grid.
#include "Src/Game/Terrain/VoxelDenseBox.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace Game::Terrain;
using namespace TerrainTest;

namespace
{
// Compares the copy of box (of the columns set in `columns` when given, through the grid's walk
// with them) with the view's reads; counts the stored voxels it met.
void ExpectSameAsPointReads(const VoxelGridView& v, const VoxelBox& box, size_t& stored, const VoxelGrid* grid = nullptr,
                            const uint32_t* columns = nullptr)
{
    VoxelDenseBox d;
    ASSERT_TRUE(columns ? d.GatherColumns(*grid, v, box, columns) : d.Gather(v, box));
    for (int32_t z = box.min[2]; z < box.max[2]; ++z)
        for (int32_t y = box.min[1]; y < box.max[1]; ++y)
            for (int32_t x = box.min[0]; x < box.max[0]; ++x)
            {
                if (columns && !((columns[z - box.min[2]] >> (x - box.min[0])) & 1u))
                    continue;
                const int32_t p[3] = {x, y, z};
                VoxelSample s;
                const bool leaf = v.SampleVoxel(p, s);
                const VoxelSample value = d.Value(p), read = v.ReadValue(p);
                const bool copiedLeaf = d.Stored(p);
                const bool outside = ((d.OutsideRow(y - box.min[1], z - box.min[2]) >> (x - box.min[0])) & 1u) != 0;
                stored += leaf;
                // Plain comparisons first: the assertions' own work per voxel was most of this check.
                if (value == read && copiedLeaf == leaf && outside == (value > 0))
                    continue;
                ASSERT_EQ(value, read) << x << "," << y << "," << z;
                ASSERT_EQ(copiedLeaf, leaf) << x << "," << y << "," << z;
                ASSERT_EQ(outside, value > 0);
            }
}

// A box of up to the dense box's extent a side, starting anywhere in the grid and clipped to it.
VoxelBox RandomDenseBox(const VoxelBox& b, std::mt19937& rng)
{
    int32_t lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
    {
        const int32_t w = b.max[k] - b.min[k];
        lo[k] = b.min[k] + int32_t(rng() % uint32_t(w));
        const int32_t e = 1 + int32_t(rng() % uint32_t(VoxelDenseBox::kMaxExtent));
        hi[k] = lo[k] + e < b.max[k] ? lo[k] + e : b.max[k];
    }
    return VoxelBox::Make(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
}
} // namespace

TEST(VoxelDenseBox, EveryVoxelReadsAsThroughTheView)
{
    struct Shape
    {
        uint32_t nx, ny, nz, edge, seed;
    };
    // Blocks of 2 and a 32^3 grid: more blocks and pair nodes meet a box than one level's list holds.
    for (const Shape& s : {Shape{2, 1, 2, 16, 5}, Shape{2, 2, 1, 32, 9}, Shape{1, 1, 1, 64, 13}, Shape{16, 16, 16, 2, 19},
                           Shape{1, 1, 1, 32, 23}})
    {
        GridPtr g = MakeGrid(s.nx, s.ny, s.nz, s.edge);
        SculptRandomly(*g, s.seed, 60, 7);
        ScatterFillIslands(*g, s.seed, 200);
        const VoxelBox& b = g->Bounds();
        VoxelReadView whole(*g, b);
        std::mt19937 rng(s.seed);
        size_t stored = 0;
        if (b.max[0] - b.min[0] <= VoxelDenseBox::kMaxExtent && b.max[1] - b.min[1] <= VoxelDenseBox::kMaxExtent &&
            b.max[2] - b.min[2] <= VoxelDenseBox::kMaxExtent)
            ExpectSameAsPointReads(whole, b, stored);
        for (int i = 0; i < 200; ++i)
        {
            const VoxelBox box = RandomDenseBox(b, rng);
            ExpectSameAsPointReads(whole, box, stored);
            // A view of the box's own nodes (present or absent) reads the same.
            VoxelReadView own(*g, box);
            ExpectSameAsPointReads(own, box, stored);
        }
        EXPECT_GT(stored, 1000u);  // the boxes met the sculpted surface
    }
}

// The copy of some columns holds what the view reads on each of them, whether the walk starts at
// the cell table (blocks of 64 and 256, with absent cells under fills of either sign) or at the
// roots (blocks of 16 have no table; a view of the box's own nodes never uses it).
TEST(VoxelDenseBox, ChosenColumnsReadAsThroughTheView)
{
    struct Shape
    {
        uint32_t nx, ny, nz, edge, seed;
        bool table;
    };
    for (const Shape& s : {Shape{1, 1, 1, 64, 29, true}, Shape{1, 1, 1, 256, 31, true}, Shape{2, 1, 2, 16, 37, false}})
    {
        GridPtr g = MakeGrid(s.nx, s.ny, s.nz, s.edge);
        SculptRandomly(*g, s.seed, 60, 7);
        ScatterFillIslands(*g, s.seed, 200);
        ASSERT_EQ(g->Cells() != nullptr, s.table);
        const VoxelBox& b = g->Bounds();
        VoxelReadView whole(*g, b);
        std::mt19937 rng(s.seed);
        size_t stored = 0;
        for (int i = 0; i < 300; ++i)
        {
            const VoxelBox box = RandomDenseBox(b, rng);
            // Sparse, dense and empty rows, with bits past the box's width set as well.
            uint32_t columns[VoxelDenseBox::kMaxExtent];
            for (uint32_t& row : columns)
                row = (i % 3 == 0 ? uint32_t(rng()) : uint32_t(rng()) & uint32_t(rng()) & uint32_t(rng())) &
                      (rng() % 5 == 0 ? 0u : ~0u);
            ExpectSameAsPointReads(whole, box, stored, g.get(), columns);
            VoxelReadView own(*g, box);
            ExpectSameAsPointReads(own, box, stored, g.get(), columns);
        }
        EXPECT_GT(stored, 1000u);
    }
}

TEST(VoxelDenseBox, RefusesBoxesItCannotCopy)
{
    GridPtr g = MakeGrid(1, 1, 1, 64);
    VoxelReadView whole(*g, g->Bounds());
    VoxelDenseBox d;
    EXPECT_FALSE(d.Gather(whole, VoxelBox::Make(0, 0, 0, 33, 1, 1)));    // too long
    EXPECT_FALSE(d.Gather(whole, VoxelBox::Make(0, 0, 0, 0, 1, 1)));     // empty
    EXPECT_FALSE(d.Gather(whole, VoxelBox::Make(30, 0, 0, 33, 1, 1)));   // beyond the grid
    const VoxelBox small = VoxelBox::Make(3, 3, 3, 6, 6, 6);
    VoxelReadView own(*g, small);
    EXPECT_FALSE(d.Gather(own, VoxelBox::Make(-8, 3, 3, -4, 6, 6)));     // beyond the view's nodes
    ASSERT_TRUE(d.Gather(own, small));
    const int32_t p[3] = {4, 4, 4};
    EXPECT_EQ(d.Value(p), kVoxelOutside);
    EXPECT_FALSE(d.Stored(p));
}

// A grid whose pools could not give its roots: every block is absent and reads inside, through a
// whole-grid view's point reads and its dense copy alike, whatever the block's index.
TEST(VoxelDenseBox, AbsentBlocksOfAWholeGridViewReadInside)
{
    RationedChunkParent parent(0);
    GridPtr g(VoxelGrid::Create(VoxelGridDesc{8, 1, 8, 2, 1.0f}, &Table(), &parent));
    ASSERT_TRUE(g);
    const VoxelBox& b = g->Bounds();
    VoxelReadView whole(*g, b);
    VoxelDenseBox d;
    ASSERT_TRUE(d.Gather(whole, b));
    for (int32_t z = b.min[2]; z < b.max[2]; ++z)
        for (int32_t x = b.min[0]; x < b.max[0]; ++x)
        {
            const int32_t p[3] = {x, b.min[1], z};
            EXPECT_EQ(whole.ReadValue(p), kVoxelInside);
            EXPECT_EQ(d.Value(p), kVoxelInside);
        }
}
