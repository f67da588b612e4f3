// Cell tuple walks and region gathers against brute force over a dense copy: cell records at cell
// sizes 1, 2 and 4, edge crossings and stored leaves, with their batches of at most 256.
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

using namespace Game::Terrain;
using namespace TerrainTest;

namespace
{
using Key = std::tuple<int32_t, int32_t, int32_t>;

// A grid of 2x1x2 blocks of 16 with flat ground: y = 0 holds 0, y = 1 holds +127.
GridPtr FlatGround()
{
    GridPtr g = MakeGrid(2, 1, 2, 16);
    const VoxelBox& b = g->Bounds();
    g->FillBox(VoxelBox::Make(b.min[0], b.min[1], b.min[2], b.max[0], 1, b.max[2]), 0, -1, 0);
    return g;
}

// The sign a gather reads for a corner: the voxel itself inside the grid; beyond an edge, the
// covered neighbour's voxel on the far side (bounds min + a - 1 below, bounds max - 1 above).
bool ModelCornerSign(const DenseGrid& d, int32_t x, int32_t y, int32_t z, int32_t a)
{
    int32_t p[3] = {x, y, z};
    for (int k = 0; k < 3; ++k)
    {
        if (p[k] < d.bounds.min[k])
            p[k] = d.bounds.min[k] + a - 1;
        else if (p[k] >= d.bounds.max[k])
            p[k] = d.bounds.max[k] - 1;
    }
    return d.At(p[0], p[1], p[2]) > 0;
}

uint32_t ModelCase(const DenseGrid& d, const int32_t m[3], int32_t a)
{
    uint32_t bits = 0;
    for (int j = 0; j < 8; ++j)
        if (ModelCornerSign(d, m[0] + ((j >> 2) & 1) * a, m[1] + ((j >> 1) & 1) * a, m[2] + (j & 1) * a, a))
            bits |= 1u << j;
    return bits;
}

VoxelBox RandomRegion(std::mt19937& rng, const VoxelBox& b, int32_t maxExtent)
{
    VoxelBox r;
    for (int k = 0; k < 3; ++k)
    {
        r.min[k] = b.min[k] - 3 + int32_t(rng() % uint32_t(b.max[k] - b.min[k] + 3));
        r.max[k] = r.min[k] + 1 + int32_t(rng() % uint32_t(maxExtent));
    }
    return r;
}
} // namespace

TEST(VoxelGather, ANewGridDeliversNoCells)
{
    GridPtr g = MakeGrid(2, 1, 2, 16);
    VoxelReadView v(*g, g->Bounds());
    CollectingConsumer<VoxelCellRecord> cells;
    EXPECT_EQ(v.CollectBlocksInRegion(cells, g->Bounds(), 1), 0u);
    EXPECT_TRUE(cells.batches.empty());
}

TEST(VoxelGather, FlatGroundGivesOneRowOfSurfaceCellsAndOneYEdgePerColumn)
{
    GridPtr g = FlatGround();
    const VoxelBox region = VoxelBox::Make(-2, -2, -2, 2, 2, 2);
    VoxelReadView v(*g, region);
    CollectingConsumer<VoxelCellRecord> cells;
    v.CollectBlocksInRegion(cells, region, 1);
    ASSERT_EQ(cells.records.size(), 16u);
    for (const VoxelCellRecord& c : cells.records)
    {
        EXPECT_EQ(c.min[1], 0);
        EXPECT_EQ(c.max[1], 1);
        EXPECT_EQ(c.caseBits, 0xCCu);
    }

    CollectingConsumer<VoxelEdgeCrossing> edges;
    v.CollectEdgeCrossings(edges, VoxelBox::Make(-2, -1, -2, 1, 1, 1));
    std::set<std::pair<int32_t, int32_t>> columns;
    for (const VoxelEdgeCrossing& e : edges.records)
    {
        EXPECT_EQ(e.axis, 1);
        EXPECT_EQ(e.y, 0);
        EXPECT_EQ(e.signs, 2);
        EXPECT_TRUE(columns.insert({e.x, e.z}).second);
    }
    EXPECT_EQ(columns.size(), 16u);  // x and z from -2 to 1, bounds inclusive

    // Cell size 2 samples the even voxels: corners at y = 0 inside, y = 2 outside.
    VoxelReadView whole(*g, g->Bounds());
    CollectingConsumer<VoxelCellRecord> coarse;
    whole.CollectBlocksInRegion(coarse, VoxelBox::Make(-4, -2, -4, 4, 2, 4), 2);
    int surface = 0;
    for (const VoxelCellRecord& c : coarse.records)
    {
        EXPECT_EQ(c.max[0] - c.min[0], 2);
        if (c.caseBits != 0 && c.caseBits != 255)
        {
            ++surface;
            EXPECT_EQ(c.min[1], 0);
            EXPECT_EQ(c.caseBits, 0xCCu);
        }
    }
    EXPECT_EQ(surface, 16);
}

TEST(VoxelGather, MoreThan256RecordsArriveInSeveralBatches)
{
    GridPtr g = FlatGround();
    VoxelReadView v(*g, g->Bounds());
    CollectingConsumer<VoxelCellRecord> cells;
    v.CollectBlocksInRegion(cells, g->Bounds(), 1);
    EXPECT_EQ(cells.records.size(), 31u * 31u);
    ASSERT_GT(cells.batches.size(), 1u);
    for (size_t i = 0; i + 1 < cells.batches.size(); ++i)
        EXPECT_EQ(cells.batches[i], 256u);
    EXPECT_LE(cells.batches.back(), 256u);
}

TEST(VoxelGather, CellsOfRandomRegionsMatchADenseCopy)
{
    GridPtr g = MakeGrid(2, 1, 2, 16);
    SculptRandomly(*g, 99, 40, 6);
    const DenseGrid dense = DenseCopy(*g);
    const VoxelBox& b = g->Bounds();
    std::mt19937 rng(5);
    for (int32_t a : {1, 2, 4})
        for (int round = 0; round < 30; ++round)
        {
            VoxelBox region = RandomRegion(rng, b, round % 3 == 0 ? 40 : 14);
            if (a > 1)
            {
                // Coarse cells lie on the lattice of the bounds; keep regions on it.
                region = VoxelBox::AlignOutward(region, a, b);
                for (int k = 0; k < 3; ++k)
                    if (region.max[k] - region.min[k] < 2 * a)
                        region.max[k] = region.min[k] + 2 * a;
            }
            VoxelReadView v(*g, region);
            CollectingConsumer<VoxelCellRecord> got;
            v.CollectBlocksInRegion(got, region, uint32_t(a));
            std::set<Key> seen;
            for (const VoxelCellRecord& c : got.records)
            {
                ASSERT_TRUE(seen.insert({c.min[0], c.min[1], c.min[2]}).second) << "a cell came twice";
                ASSERT_EQ(c.max[0] - c.min[0], a);
                ASSERT_EQ(ModelCase(dense, c.min, a), c.caseBits) << a << " at " << c.min[0] << "," << c.min[1] << "," << c.min[2];
                const VoxelBox cell{{c.min[0], c.min[1], c.min[2]}, {c.max[0], c.max[1], c.max[2]}};
                ASSERT_TRUE(cell.Overlaps(region));
            }
            for (uint32_t n : got.batches)
                ASSERT_LE(n, 256u);
            // Every surface cell of the region comes: all eight corners inside the grid at a = 1,
            // any lattice cell that reaches the grid at coarser sizes.
            const int32_t lo = a == 1 ? 0 : -a, hiPad = a == 1 ? a : 0;
            for (int32_t z = b.min[2] + lo; z <= b.max[2] - a - hiPad; z += a)
                for (int32_t y = b.min[1] + lo; y <= b.max[1] - a - hiPad; y += a)
                    for (int32_t x = b.min[0] + lo; x <= b.max[0] - a - hiPad; x += a)
                    {
                        const int32_t m[3] = {x, y, z};
                        const VoxelBox cell{{x, y, z}, {x + a, y + a, z + a}};
                        if (!cell.Overlaps(region))
                            continue;
                        const uint32_t c = ModelCase(dense, m, a);
                        if (c != 0 && c != 255)
                        {
                            ASSERT_TRUE(seen.count({x, y, z})) << "missing cell " << x << "," << y << "," << z << " a " << a;
                        }
                    }
        }
}

TEST(VoxelGather, EdgeCrossingsAndLeavesOfRandomRegionsMatchADenseCopy)
{
    GridPtr g = MakeGrid(2, 1, 2, 16);
    SculptRandomly(*g, 17, 40, 6);
    const DenseGrid dense = DenseCopy(*g);
    const VoxelBox& b = g->Bounds();
    std::mt19937 rng(8);
    for (int round = 0; round < 40; ++round)
    {
        const VoxelBox region = RandomRegion(rng, b, round % 4 == 0 ? 40 : 12);
        VoxelReadView v(*g, region);
        CollectingConsumer<VoxelEdgeCrossing> got;
        v.CollectEdgeCrossings(got, region);
        std::set<std::tuple<int32_t, int32_t, int32_t, int>> seen;
        for (const VoxelEdgeCrossing& e : got.records)
        {
            ASSERT_TRUE(seen.insert({e.x, e.y, e.z, e.axis}).second) << "an edge came twice";
            const int32_t p[3] = {e.x, e.y, e.z};
            for (int k = 0; k < 3; ++k)
                ASSERT_TRUE(p[k] >= region.min[k] && p[k] <= region.max[k]);
            int32_t q[3] = {e.x, e.y, e.z};
            q[2 - e.axis] += 1;
            const uint8_t signs = uint8_t((dense.At(p[0], p[1], p[2]) > 0 ? 1 : 0) | (dense.At(q[0], q[1], q[2]) > 0 ? 2 : 0));
            ASSERT_EQ(e.signs, signs);
            ASSERT_TRUE(signs == 1 || signs == 2);
        }
        for (int32_t z = region.min[2]; z <= region.max[2]; ++z)
            for (int32_t y = region.min[1]; y <= region.max[1]; ++y)
                for (int32_t x = region.min[0]; x <= region.max[0]; ++x)
                    for (int axis = 0; axis < 3; ++axis)
                    {
                        int32_t q[3] = {x, y, z};
                        q[2 - axis] += 1;
                        // Edges whose both ends lie in the closed region and in the grid.
                        if (!dense.Inside(x, y, z) || !dense.Inside(q[0], q[1], q[2]) || q[2 - axis] > region.max[2 - axis])
                            continue;
                        if ((dense.At(x, y, z) > 0) != (dense.At(q[0], q[1], q[2]) > 0))
                        {
                            ASSERT_TRUE(seen.count({x, y, z, axis})) << "missing edge " << x << "," << y << "," << z << " axis " << axis;
                        }
                    }

        CollectingConsumer<VoxelLeafRef> leaves;
        v.ForEachLeafInRegion(leaves, region);
        std::set<Key> expected, found;
        ForEachStoredLeaf(*g, [&](const VoxelLeafCell&, int32_t x, int32_t y, int32_t z) {
            const int32_t p[3] = {x, y, z};
            if (region.Contains(p))
                expected.insert({x, y, z});
        });
        for (const VoxelLeafRef& l : leaves.records)
        {
            ASSERT_TRUE(found.insert({l.x, l.y, l.z}).second);
            ASSERT_EQ(l.leaf->sample, dense.At(l.x, l.y, l.z));
        }
        EXPECT_EQ(found, expected);
        for (uint32_t n : leaves.batches)
            ASSERT_LE(n, 256u);
    }
}

TEST(VoxelGather, TransitionCellsOfFlatGroundSampleTheFaceAtHalfSpacing)
{
    GridPtr g = FlatGround();
    VoxelReadView v(*g, g->Bounds());
    // A vertical face (normal z) through z = 0, x from -4 to 4, y from -2 to 2, cell size 2.
    const VoxelFaceRecord face{{-4, -2, 0}, 8, 4, 0};
    CollectingConsumer<VoxelTransitionCellRecord> got;
    v.CollectTransitionCells(got, face, 2);
    int surface = 0;
    for (const VoxelTransitionCellRecord& r : got.records)
    {
        EXPECT_EQ(r.face.axis, 0u);
        EXPECT_EQ(r.face.origin[2], 0);
        if (r.caseBits == 0 || r.caseBits == 0x1FF)
            continue;
        ++surface;
        // Samples k = 3·a + b, b along y: the row at y = 0 is inside, the rows above outside.
        EXPECT_EQ(r.face.origin[1], 0);
        EXPECT_EQ(r.caseBits, 0b110110110u);
    }
    EXPECT_EQ(surface, 4);
}

TEST(VoxelGather, FaceEdgeCrossingsOfFlatGroundLieOnTheFacesPlane)
{
    GridPtr g = FlatGround();
    VoxelReadView v(*g, g->Bounds());
    // A vertical face (normal z) through z = 0, x from -4 to 4, y from -2 to 2, cell size 1.
    const VoxelFaceRecord face{{-4, -2, 0}, 8, 4, 0};
    CollectingConsumer<VoxelEdgeCrossing> got;
    v.CollectFaceEdgeCrossings(got, face, 1, 0);
    std::set<int32_t> columns;
    for (const VoxelEdgeCrossing& e : got.records)
    {
        EXPECT_EQ(e.z, 0);
        EXPECT_EQ(e.axis, 1);  // only the vertical edges cross flat ground
        EXPECT_EQ(e.y, 0);
        EXPECT_EQ(e.signs, 2);
        EXPECT_TRUE(columns.insert(e.x).second) << e.x;
        EXPECT_TRUE(e.x >= -4 && e.x <= 4);
    }
    EXPECT_EQ(columns.size(), 9u);  // the face rectangle is closed: x from -4 to 4
}
