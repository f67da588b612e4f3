// The crowd grid's lookups, off-grid positions, the segment table, height samples, detail levels
// and the bit array.
#include "tests/Src/Game/Crowd/CrowdTestWorld.h"

#include "Src/Game/Crowd/fBitArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Game::Crowd;

// The grid has 250 by 250 cells of 4 m over -500 to 500 on x and z, numbered column + 250 * row. A
// cell's 4 by 4 sub-cells of 1 m sit inside a 6 by 6 block with a border, so a sub-cell's index is
// (column + 1) + 6 * (row + 1) and the first one is 7. For example x = 499.9 is 3.9 m into column
// 249: sub-cell column 3, stored as 4.
TEST(CrowdGrid, CellsAndSubCellsFollowTheWorldPositionAndEndAtTheGridsEdges)
{
    struct Case
    {
        float x, z;
        bool on;
        // For positions off the grid these two are fillers: the loop compares them only when on is
        // true.
        uint32_t cell, sub;
    } cases[] = {
        {-500.0f, -500.0f, true, 0, 7},           // lower corner belongs to the first cell
        {-496.0f, -500.0f, true, 1, 7},           // a cell's lower edge belongs to it
        {-497.5f, -498.2f, true, 0, 2 + 6 * 2 + 1},  // inside: column 2, row 1 of the cell
        {0.5f, 0.5f, true, 125 + 250 * 125, 7},
        {499.9f, 499.9f, true, 62499, 4 + 6 * 4},
        {500.0f, 0.0f, false, 0, 0},  // the upper edge is outside
        {0.0f, 500.0f, false, 0, 0},
        {-600.0f, 0.0f, false, 0, 0},
        {0.0f, -500.001f, false, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, false, 0, 0},
        {0.0f, std::numeric_limits<float>::infinity(), false, 0, 0},
    };
    for (const Case& c : cases)
    {
        CrowdCellHit hit;
        EXPECT_EQ(CrowdGrid::CellAt(c.x, c.z, hit), c.on) << c.x << "," << c.z;
        // CellIndexAt has no separate result flag, so kNoCell is how it reports a position off the
        // grid.
        EXPECT_EQ(CrowdGrid::CellIndexAt(c.x, c.z), c.on ? c.cell : kNoCell);
        if (c.on)
        {
            EXPECT_EQ(hit.cell, c.cell);
            EXPECT_EQ(hit.subCell, c.sub);
        }
    }
    uint32_t cell, sub;
    // Sub-cell arguments count the border, so they run from 1 to 4. A step from column 4 leaves
    // cell column 3 and enters column 4 at its sub-cell column 1; the row stays 2.
    ASSERT_TRUE(CrowdGrid::StepSubCell(kDirPosCol, 3, 7, 4, 2, cell, sub));
    EXPECT_EQ(cell, 4u + 250u * 7u);
    EXPECT_EQ(sub, 1u + 6u * 2u);
    ASSERT_TRUE(CrowdGrid::StepSubCell(kDirNegRow, 3, 7, 2, 1, cell, sub));
    EXPECT_EQ(cell, 3u + 250u * 6u);
    EXPECT_EQ(sub, 2u + 6u * 4u);
    // A step across the outer edge of the grid fails and does not wrap round to the opposite side.
    EXPECT_FALSE(CrowdGrid::StepSubCell(kDirNegCol, 0, 7, 1, 2, cell, sub));
    EXPECT_FALSE(CrowdGrid::StepSubCell(kDirPosRow, 3, 249, 2, 4, cell, sub));
    float x, z;
    CrowdGrid::SubCellCentre(0, 1, 1, x, z);
    EXPECT_FLOAT_EQ(x, -499.5f);
    EXPECT_FLOAT_EQ(z, -499.5f);
}

TEST(CrowdGrid, PositionsOffTheGridFindNoSegmentAndMakeOrphansAtOnce)
{
    CrowdTestWorld w;
    w.LaySegment(249, 125, 0.0f);  // the cell at the upper x edge
    w.LaySegment(0, 125, 0.0f);
    // The first index past the end is tried for both kinds: 250 * 250 = 62500 cells and 6 * 6 = 36
    // sub-cells.
    EXPECT_EQ(w.crowd->FindSegmentAt(62500, 7, 0.0f), nullptr);
    EXPECT_EQ(w.crowd->FindSegmentAt(kNoCell, 7, 0.0f), nullptr);
    EXPECT_EQ(w.crowd->FindSegmentAt(249 + 250 * 125, 36, 0.0f), nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float x : {500.0f, -600.0f, nan})
    {
        const EntityID p = w.AddParticle(x, 0.0f, 1.0f);
        EXPECT_EQ(w.crowd->OffGridParticles().count(p), 1u) << x;
        fTransformQ at{fQuaternion::Identity(), fVector3(x, 0.0f, 1.0f)};
        // Sevens mark the output, to show that a failed height lookup leaves it unwritten.
        fVector3 h(7.0f, 7.0f, 7.0f, 7.0f);
        EXPECT_FALSE(w.crowd->GetHeightAt(at, h));
        EXPECT_EQ(h.X(), 7.0f);
    }
    EXPECT_EQ(w.Posted<CrowdParticleOrphanedMessage>().size(), 3u);
    // The last cell before the edge is still found.
    const EntityID inside = w.AddParticle(499.5f, 0.0f, 1.0f);
    // x = 499.5 and z = 1 fall in column 249, row 125, where the first segment was laid.
    EXPECT_EQ(w.crowd->NewParticles().count(inside), 1u);
}

TEST(CrowdGrid, ABridgeAboveAGroundPathIsASecondSegmentOfTheCell)
{
    CrowdTestWorld w;
    const uint64_t ground = w.LaySegment(100, 100, 0.0f);
    const uint64_t bridge = w.LaySegment(100, 100, 3.0f);
    ASSERT_NE(ground, bridge);
    const uint32_t cell = 100 + 250 * 100;
    EXPECT_EQ(w.crowd->FindSegmentAt(cell, 7, 0.5f)->index, ground);
    // 2.5 is 0.5 below the bridge but 2.5 above the ground, so the height picks between segments
    // that share a cell.
    EXPECT_EQ(w.crowd->FindSegmentAt(cell, 7, 2.5f)->index, bridge);
    EXPECT_EQ(w.crowd->FindSegmentAt(cell, 7, 5.5f), nullptr);
    EXPECT_EQ(w.crowd->FindSegmentAt(cell, 7, -2.0f), nullptr);
    // A sub-cell the segment does not cover has no height sample there.
    const uint64_t partial = w.LaySegment(101, 100, 0.0f, 0x1u);
    EXPECT_EQ(w.crowd->FindSegmentAt(101 + 250 * 100, 7, 0.0f)->index, partial);
    EXPECT_EQ(w.crowd->FindSegmentAt(101 + 250 * 100, 8, 0.0f), nullptr);
}

TEST(CrowdGrid, TheSegmentTableReusesTheEarliestFreedIndexFirst)
{
    GridSegmentTable table;
    std::vector<GridSegment*> made;
    for (int i = 0; i < 8; ++i)
    {
        made.push_back(new GridSegment(0, 0, 0, 0, 0));
        EXPECT_EQ(table.Add(made.back()), uint64_t(i));
    }
    // Remove hands the segment back and the caller deletes it. Count stays at 8 afterwards because
    // it spans the indices up to the last one in use, holes included.
    delete table.Remove(3);
    delete table.Remove(5);
    EXPECT_EQ(table.Count(), 8u);
    EXPECT_EQ(table.Add(new GridSegment(0, 0, 0, 0, 0)), 3u);
    EXPECT_EQ(table.Add(new GridSegment(0, 0, 0, 0, 0)), 5u);
    EXPECT_EQ(table.Add(new GridSegment(0, 0, 0, 0, 0)), 8u);
    delete table.Remove(8);
    EXPECT_EQ(table.Count(), 8u);  // the last index shrinks the count
    // Removing upwards leaves holes below index 7 until the last removal, which must drop the
    // count past all of them to 0.
    for (uint64_t i = 0; i < 8; ++i)
        delete table.Remove(i);
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.Add(new GridSegment(0, 0, 0, 0, 0)), 0u);
}

TEST(CrowdGrid, HeightSamplesBlendAndInvalidSamplesTakeTheMeanOfTheValidOnes)
{
    GridSegment s(0, 0, 0.0f, 0.0f, 0.0f);
    s.SetCovered(2, 2, true, 1.0f);
    s.SetCovered(3, 2, true, 3.0f);
    // Positions use the same units as the sub-cell indices, with each sample at its sub-cell's
    // centre: sub-cell 2 has its sample at 2.5.
    EXPECT_FLOAT_EQ(s.SampleHeight(2.5f, 2.5f), 1.0f);
    EXPECT_FLOAT_EQ(s.SampleHeight(3.0f, 2.5f), 2.0f);  // halfway between the two sub-cells
    // Row 1 below is not covered: its samples take the mean of the valid ones beside them.
    EXPECT_FLOAT_EQ(s.SampleHeight(2.5f, 2.0f), 1.0f);
    EXPECT_FLOAT_EQ(s.SampleHeight(1.0f, 1.0f), 0.0f);  // no valid sample at all
}

TEST(CrowdGrid, SegmentsWithinFiftyMetresOfTheCameraKeepFullDetail)
{
    GridSegment s(0, 0, 10.0f, 0.0f, 0.0f);
    // The camera is moved along one axis at a time, so the distances are simply 49 and then 51.
    s.UpdateDetailLevel(10.0f, 49.0f, 0.0f);
    EXPECT_EQ(s.detailLevel, 0);
    s.UpdateDetailLevel(10.0f, 0.0f, 51.0f);
    EXPECT_EQ(s.detailLevel, 1);
}

TEST(CrowdGrid, BitArraysReallocateOnlyWhenTheirWordCountChanges)
{
    fBitArray bits;
    bits.Resize(64);
    const uint64_t* one = bits.Words();
    ASSERT_NE(one, nullptr);
    bits.Set(63);
    // Words hold 64 bits: 64 bits need one and 100 need two, so this moves the storage and must
    // carry bit 63 over. 120 bits still fit in two words, which keeps the pointer.
    bits.Resize(100);
    EXPECT_NE(bits.Words(), nullptr);
    EXPECT_TRUE(bits.Test(63));
    const uint64_t* two = bits.Words();
    bits.Resize(120);
    EXPECT_EQ(bits.Words(), two);
    EXPECT_EQ(bits.Count(), 120u);
    bits.Resize(0);
    EXPECT_EQ(bits.Words(), nullptr);
    // The storage is already released here, so only the address kept in two is examined; it must
    // not be dereferenced.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(two) % 16, 0u);
}
