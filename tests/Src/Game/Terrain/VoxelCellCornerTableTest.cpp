// The corner table of the dual walks: its fixed rows and the structural rules of each section.
#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

using namespace Game::Terrain;

TEST(VoxelCellCornerTable, CellRowsZeroAndSevenAreTheCentreAndTheUpperNode)
{
    const VoxelCellCornerTable& t = TerrainTest::Table();
    for (int j = 0; j < 8; ++j)
    {
        // Each of the eight nodes gives the child diagonally opposite its own index, the one
        // touching the shared centre: node 2 gives child 5.
        EXPECT_EQ(t.Cell(0, j).node, j);
        EXPECT_EQ(t.Cell(0, j).child, 7 - j);
        // Row 7 stays inside node 7 and walks its children in order.
        EXPECT_EQ(t.Cell(7, j).node, 7);
        EXPECT_EQ(t.Cell(7, j).child, j);
    }
}

TEST(VoxelCellCornerTable, FaceAndTransitionRowsOfTheZAxis)
{
    const VoxelCellCornerTable& t = TerrainTest::Table();
    // Bit 0 of a child index is its z layer, so sub-face 0 takes even children (6 - 2k) and
    // sub-face 1 the odd ones beside them (7 - 2k).
    const VoxelCornerEntry row0[4] = {{0, 6}, {1, 4}, {2, 2}, {3, 0}};
    const VoxelCornerEntry row1[4] = {{0, 7}, {1, 5}, {2, 3}, {3, 1}};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(t.Face(0, 0, k).node, row0[k].node);
        EXPECT_EQ(t.Face(0, 0, k).child, row0[k].child);
        EXPECT_EQ(t.Face(0, 1, k).node, row1[k].node);
        EXPECT_EQ(t.Face(0, 1, k).child, row1[k].child);
    }
    // A 3 by 3 lattice, k = 3u + v: node is 2(u / 2) + v / 2, child is 4(u % 2) + 2(v % 2). For k
    // = 5, u = 1 and v = 2 give node 1, child 4.
    const VoxelCornerEntry transition[9] = {{0, 0}, {0, 2}, {1, 0}, {0, 4}, {0, 6}, {1, 4}, {2, 0}, {2, 2}, {3, 0}};
    for (int k = 0; k < 9; ++k)
    {
        EXPECT_EQ(t.Transition(0, k).node, transition[k].node);
        EXPECT_EQ(t.Transition(0, k).child, transition[k].child);
    }
}

TEST(VoxelCellCornerTable, EveryEntryIsFilledAndFaceChildrenKeepTheirLayer)
{
    const VoxelCellCornerTable& t = TerrainTest::Table();
    // Only the pair 255, 255 counts as unfilled.
    for (const VoxelCornerEntry& e : t.entries)
        EXPECT_FALSE(e.node == 255 && e.child == 255);
    for (int n = 0; n < 3; ++n)
    {
        for (int s = 0; s < 8; ++s)
            for (int k = 0; k < 4; ++k)
            {
                // On axis 1, sub-face 2 has bit 1 set, so its children must come from 2, 3, 6 and
                // 7.
                EXPECT_EQ((t.Face(n, s, k).child >> n) & 1, (s >> n) & 1) << "axis " << n << " sub-face " << s;
                EXPECT_LT(t.Face(n, s, k).node, 4);
            }
        // Transition entries have no sub-face and stay in layer 0 of their axis.
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ((t.Transition(n, k).child >> n) & 1, 0);
    }
}
