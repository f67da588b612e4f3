// The editor overlay's objects as grid messages describe them: the grid's primitives, its level
// marks, the vertical-lines columns with their marks, fills and level lines, removal reindexing,
// the expanded vertex lists, and bounded work for degenerate or huge descriptions.
#include "render/views/system/fRenderGrid.h"

#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
class OverlayGridFixture : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }

    void Grid(fRenderGrid& node, uint32_t id, float sx, float sy, float sz, float height, uint32_t countZ, uint32_t countX,
              uint8_t ticks = 0)
    {
        const float cell[4] = {sx, sy, sz, 0.0f};
        node.CreateGrid(id, OverlayTransform{}, cell, height, countZ, countX, ticks);
    }
    // The level marks of a grid: points above the base, below the top.
    static uint32_t LevelPoints(const fRenderGrid& node, float height)
    {
        uint32_t n = 0;
        for (const OverlayPoint& p : node.Points())
            n += p.position[1] > 0.0f && p.position[1] < height;
        return n;
    }
};
} // namespace

TEST_F(OverlayGridFixture, AThreeByTwoGridGivesItsFillPointsCellLinesAndOutline)
{
    fRenderGrid node;
    Grid(node, 7, 1.0f, 1.0f, 1.0f, 0.0f, 2, 3);
    node.UpdateIfDirty();
    ASSERT_EQ(node.Planes().size(), 1u);
    const OverlayPlane& fill = node.Planes()[0];
    EXPECT_EQ(fill.corners[0][0], -1.5f);
    EXPECT_EQ(fill.corners[0][2], 1.0f);
    EXPECT_EQ(fill.corners[2][0], 1.5f);
    EXPECT_EQ(fill.corners[2][2], -1.0f);
    EXPECT_FLOAT_EQ(fill.colours[0][3], 0.175f);
    ASSERT_EQ(node.Points().size(), 4u);
    // Two cell lines along z at x = -0.5 and 0.5, one along x at z = 0, then the outline.
    ASSERT_EQ(node.Lines().size(), 3u + 4u);
    EXPECT_EQ(node.Lines()[0].start[0], -0.5f);
    EXPECT_EQ(node.Lines()[0].end[0], -0.5f);
    EXPECT_EQ(node.Lines()[1].start[0], 0.5f);
    EXPECT_EQ(node.Lines()[2].start[2], 0.0f);
    EXPECT_EQ(node.Lines()[2].start[0], -1.5f);
    EXPECT_EQ(node.Lines()[2].end[0], 1.5f);
    EXPECT_FLOAT_EQ(node.Lines()[0].thickness, 0.01f);
    for (int k = 3; k < 7; ++k)
    {
        EXPECT_FLOAT_EQ(node.Lines()[k].thickness, 0.05f);
        EXPECT_FLOAT_EQ(node.Lines()[k].startColour[3], 1.0f);  // the edge colour
    }
    // Four vertices and six indices a primitive.
    EXPECT_EQ(node.PlaneVertices().size(), 4u);
    EXPECT_EQ(node.LineVertices().size(), 28u);
    EXPECT_EQ(node.PointVertices().size(), 16u);
    EXPECT_EQ(node.LineVertices()[2].direction, 1.0f);
    EXPECT_EQ(node.LineVertices()[0].normal[2], -1.0f);
    std::vector<uint16_t> indices;
    fRenderGrid::Indices(2, indices);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
}

TEST_F(OverlayGridFixture, LevelMarksStopBelowTheTopAndNeedALevelHeight)
{
    struct Case
    {
        float height, sizeY;
        uint32_t levels;
    };
    const Case cases[] = {{2.5f, 1.0f, 2}, {3.0f, 1.0f, 2}, {0.5f, 1.0f, 0}, {3.0f, 0.0f, 0},
                          {3.0f, std::numeric_limits<float>::quiet_NaN(), 0}, {3.0f, -1.0f, 0}};
    for (const Case& c : cases)
    {
        fRenderGrid node;
        Grid(node, 1, 1.0f, c.sizeY, 1.0f, c.height, 2, 2, 1);
        node.UpdateIfDirty();
        EXPECT_EQ(LevelPoints(node, c.height), 4 * c.levels) << c.height << " " << c.sizeY;
        // Fill, 4 top points, one cell line each way, the outline, 8 ticks a level, 4 vertical
        // edges; points: top, levels, base.
        EXPECT_EQ(node.Lines().size(), 2u + 4u + 8u * c.levels + 4u) << c.height << " " << c.sizeY;
        EXPECT_EQ(node.Points().size(), 8u + 4u * c.levels) << c.height << " " << c.sizeY;
    }
    // A tick runs from the corner's line colour to alpha 0, a quarter of its side long.
    fRenderGrid node;
    Grid(node, 1, 1.0f, 1.0f, 1.0f, 2.5f, 2, 4, 1);
    node.UpdateIfDirty();
    const OverlayLine& tick = node.Lines()[3 + 1 + 4];
    EXPECT_FLOAT_EQ(tick.startColour[3], 0.45f);
    EXPECT_EQ(tick.endColour[3], 0.0f);
    EXPECT_FLOAT_EQ(tick.start[1], 1.0f);
    EXPECT_FLOAT_EQ(std::fabs(tick.end[2] - tick.start[2]), 0.5f);
}

TEST_F(OverlayGridFixture, HugeCountsAndHeightsStayWithinTheKindsPrimitives)
{
    fRenderGrid node;
    const uint32_t huge = 1u << 31;
    Grid(node, 1, 1.0f, 1e-30f, 1.0f, 1e30f, huge, huge, 1);
    node.UpdateIfDirty();
    EXPECT_LE(node.Lines().size(), size_t(fRenderGrid::kMaxPrimitives));
    EXPECT_LE(node.Points().size(), size_t(fRenderGrid::kMaxPrimitives));
    EXPECT_EQ(node.Lines().size(), size_t(fRenderGrid::kMaxPrimitives));
    EXPECT_GT(node.Refused(), 0u);
}

TEST_F(OverlayGridFixture, AnUpdateRaisesTheDirtyFlagOnlyWhenSomethingChanged)
{
    fRenderGrid node;
    Grid(node, 3, 1.0f, 1.0f, 1.0f, 0.0f, 2, 3);
    node.UpdateIfDirty();
    EXPECT_EQ(node.Rebuilds(), 1u);
    const float cell[4] = {1.0f, 1.0f, 1.0f, 9.0f};  // w is not compared
    node.UpdateGrid(3, OverlayTransform{}, cell, 0.0f, 2, 3, 0);
    EXPECT_EQ(node.FindObject(3)->dirty, 0);
    node.UpdateIfDirty();
    EXPECT_EQ(node.Rebuilds(), 1u);
    OverlayTransform moved;
    moved.position[0] = 2.0f;
    node.UpdateGrid(3, moved, cell, 0.0f, 2, 3, 0);
    EXPECT_EQ(node.FindObject(3)->dirty, 1);
    // Unknown ids change nothing.
    node.UpdateGrid(99, moved, cell, 5.0f, 1, 1, 1);
    node.RemoveObject(99);
    EXPECT_EQ(node.ObjectCount(), 1u);
    node.Execute(nullptr);
    EXPECT_EQ(node.TransformRows()[3], 2.0f);
}

TEST_F(OverlayGridFixture, RemovingAMiddleObjectReindexesTheLaterOnesAndRebuilds)
{
    fRenderGrid node;
    for (uint32_t id : {10u, 20u, 30u})
        Grid(node, id, 1.0f, 1.0f, 1.0f, 0.0f, 1, 1);
    node.UpdateIfDirty();
    EXPECT_EQ(node.Planes()[2].transformIndex, 2u);
    node.RemoveObject(20);
    EXPECT_EQ(node.TransformIndex(30), 1);
    EXPECT_EQ(node.Transforms().size(), 2u);
    node.UpdateIfDirty();
    EXPECT_EQ(node.Rebuilds(), 2u);
    ASSERT_EQ(node.Planes().size(), 2u);
    EXPECT_EQ(node.Planes()[1].transformIndex, 1u);
    EXPECT_EQ(node.PlaneVertices()[7].transformId, 1u);
    // A quarter turn about y: x goes to -z.
    OverlayTransform turned;
    turned.orientation[1] = std::sqrt(0.5f), turned.orientation[3] = std::sqrt(0.5f);
    const float cell[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    node.UpdateGrid(30, turned, cell, 0.0f, 1, 1, 0);
    node.Execute(nullptr);
    const float* row = node.TransformRows().data() + 16;
    EXPECT_NEAR(row[8 + 0], -1.0f, 1e-6f);  // world z of object x
    EXPECT_NEAR(row[0 + 2], 1.0f, 1e-6f);   // world x of object z
}

TEST_F(OverlayGridFixture, AZeroLengthLineTakesDirectionZ)
{
    fRenderGrid node;
    Grid(node, 1, 0.0f, 1.0f, 0.0f, 0.0f, 1, 1);
    node.UpdateIfDirty();
    ASSERT_FALSE(node.LineVertices().empty());
    const OverlayLineVertex& v = node.LineVertices()[0];
    EXPECT_EQ(v.normal[0], 0.0f);
    EXPECT_EQ(v.normal[1], 0.0f);
    EXPECT_EQ(v.normal[2], 1.0f);
}

TEST_F(OverlayGridFixture, AColumnHasItsFootMarksAndHead)
{
    // Foot at 0.25, head at 3.1, spacing 1: marks at the foot, 1, 2, 3 then the head... but the
    // head is within 0.3 above the mark at 3, so that mark is dropped.
    fRenderGrid node;
    const float head[4] = {1.0f, 3.1f, 2.0f, 1.0f};
    const float value[4] = {0.25f, 0.5f, 0.0f, 0.0f};
    node.CreateVerticalLines(5, OverlayTransform{}, 1.0f, head, value, 1);
    node.UpdateIfDirty();
    ASSERT_EQ(node.Lines().size(), 1u);
    EXPECT_FLOAT_EQ(node.Lines()[0].startColour[3], 0.45f * 0.5f);
    ASSERT_EQ(node.Points().size(), 4u);
    const float want[4] = {0.25f, 1.0f, 2.0f, 3.1f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(node.Points()[i].position[1], want[i]) << i;

    // An undrawn head (w = 0) draws nothing of its own; coinciding head and foot have no marks.
    fRenderGrid quiet;
    const float hidden[8] = {0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    const float feet[8] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    quiet.CreateVerticalLines(1, OverlayTransform{}, 1.0f, hidden, feet, 1);
    quiet.CreateVerticalLines(2, OverlayTransform{}, 1.0f, hidden + 4, feet + 4, 1);
    quiet.UpdateIfDirty();
    EXPECT_TRUE(quiet.Lines().empty());
    EXPECT_TRUE(quiet.Points().empty());
}

TEST_F(OverlayGridFixture, SpacingsThatAreNotAboveZeroGiveFootAndHeadAndTinyOnesStayBounded)
{
    const float heads[8] = {0.0f, 5.0f, 0.0f, 1.0f, 2.0f, 6.0f, 0.0f, 1.0f};
    const float values[8] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    for (float spacing : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        fRenderGrid node;
        node.CreateVerticalLines(1, OverlayTransform{}, spacing, heads, values, 2);
        node.UpdateIfDirty();
        // Each of the two columns drawn once (a single pair): foot and head each.
        EXPECT_EQ(node.Points().size(), 4u) << spacing;
        for (const OverlayPlane& p : node.Planes())
            for (const auto& c : p.colours)
                EXPECT_FALSE(std::isnan(c[3])) << spacing;
    }
    fRenderGrid tiny;
    tiny.CreateVerticalLines(1, OverlayTransform{}, 1e-9f, heads, values, 2);
    tiny.UpdateIfDirty();
    EXPECT_LE(tiny.Points().size(), size_t(fRenderGrid::kMaxPrimitives));
    EXPECT_LE(tiny.Lines().size(), size_t(fRenderGrid::kMaxPrimitives));
}

TEST_F(OverlayGridFixture, NeighbouringColumnsGetFillsAndLevelLines)
{
    // Two columns 2 m apart, feet at 0, heads at 3.5 and 2.5, spacing 1: marks 0, 1, 2, 3, 3.5
    // and 0, 1, 2, 2.5. Level lines join equal heights; the fill's lower band fades in over a
    // quarter spacing.
    const float heads[8] = {0.0f, 3.5f, 0.0f, 1.0f, 2.0f, 2.5f, 0.0f, 1.0f};
    const float values[8] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    fRenderGrid node;
    node.CreateVerticalLines(1, OverlayTransform{}, 1.0f, heads, values, 2);
    node.UpdateIfDirty();
    ASSERT_EQ(node.Planes().size(), 2u);
    EXPECT_FLOAT_EQ(node.Planes()[0].corners[1][1], 0.25f);
    EXPECT_EQ(node.Planes()[0].colours[0][3], 0.0f);
    EXPECT_FLOAT_EQ(node.Planes()[0].colours[1][3], 0.175f);
    EXPECT_FLOAT_EQ(node.Planes()[1].corners[1][1], 3.5f);
    // The marks of both columns, and where the mark at 3 meets the line sloping from it half a
    // spacing up towards the lower column's head: halfway across, at (1, 3).
    ASSERT_EQ(node.Points().size(), 5u + 4u + 1u);
    const OverlayPoint& across = node.Points().back();
    EXPECT_FLOAT_EQ(across.position[0], 1.0f);
    EXPECT_FLOAT_EQ(across.position[1], 3.0f);
    uint32_t level = 0;
    for (const OverlayLine& l : node.Lines())
        if (l.start[0] == 0.0f && l.end[0] == 2.0f && l.start[1] == l.end[1])
        {
            ++level;
            EXPECT_FLOAT_EQ(l.startColour[3], 0.15f);
        }
    EXPECT_EQ(level, 2u) << "the lines at 1 and 2";
}

// The overlay's tweak description: no display name and no "Dump Parameters" action; the six
// colours give their four components each, tagged with the editor's colour fields and carrying the
// component in the entry code's high half over the parameter's key, then the falloff's one entry.
TEST_F(OverlayGridFixture, TheTweakDescriptionListsEachColoursComponentsAndTheFalloff)
{
    fRenderGrid node;
    node.DumpParameters();
    EXPECT_TRUE(node.GetName().IsEmpty());
    std::vector<OverlayTweakEntry> entries;
    node.CollectTweakEntries(&entries);
    ASSERT_EQ(entries.size(), 6u * 4u + 1u);
    const char* const labels[4] = {"X", "Y", "Z", "W"};
    const char* const tags[4] = {"editorfield=Red", "editorfield=Green", "editorfield=Blue", "editorfield=Alpha"};
    for (uint32_t p = 0; p < fRenderGrid::kOcclusionFalloff; ++p)
        for (uint32_t c = 0; c < 4; ++c)
        {
            const OverlayTweakEntry& e = entries[p * 4 + c];
            EXPECT_STREQ(e.label, labels[c]) << p;
            EXPECT_STREQ(e.tag, tags[c]) << p;
            EXPECT_EQ(e.code, node.GetSlot(p).Id() | (c << 16)) << p;
        }
    const OverlayTweakEntry& falloff = entries.back();
    EXPECT_STREQ(falloff.label, "OcclusionFalloff");
    EXPECT_STREQ(falloff.tag, "");
    EXPECT_EQ(falloff.code, uint32_t(node.GetSlot(fRenderGrid::kOcclusionFalloff).Id()));
    // The keys are the parameters' own, distinct from one another.
    for (uint32_t p = 0; p + 1 < fRenderGrid::kParameterCount; ++p)
        EXPECT_NE(node.GetSlot(p).Id(), node.GetSlot(p + 1).Id());
}
