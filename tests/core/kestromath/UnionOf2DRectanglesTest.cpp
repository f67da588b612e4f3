// Rectangle union: the registered self-tests, exact outlines of small cases, and the area of the
// outlines against a rasterisation of random rectangle sets.
#include "kestro/src/core/kestromath/UnionOf2DRectangles.h"
#include "kestro/src/core/kestromath/UnionOf2DRectanglesSelfTests.h"
#include "kestro/src/core/debug/UnitTestRegistry.h"
#include "kestro/src/platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace RectUnion;

namespace
{
// Runs one registered test as the registry's current test, with the debugger output captured.
struct RegistryRun
{
    std::vector<std::string> lines;
    // The hook is a plain function, so the object comes back through user. The text is copied into
    // a string and stays valid after the call.
    static void Hook(void* user, const char* text) { static_cast<RegistryRun*>(user)->lines.push_back(text); }

    uint32_t Run(UnitTestRecord* record)
    {
        UnitTestRegistry& registry = UnitTestRegistry::Get();
        // Cleared first, so that a test which checks nothing can be told from one that passed, and
        // no state from an earlier run remains.
        record->state = UnitTestRecord::kNotReported;
        // Checks carry no record of their own; their result goes to the registry's current test,
        // which must therefore be set before the run.
        registry.current = record;
        PlatformDebugOutputHook previous = fPlatformSetDebugOutputHook(&RegistryRun::Hook, this);
        record->Run();
        // The hook holds a pointer to this object, so it has to be removed before the object goes
        // out of scope.
        fPlatformSetDebugOutputHook(previous, nullptr);
        registry.current = nullptr;
        return record->state;
    }
};

RectUnionRect Rect(float x0, float y0, float x1, float y1)
{
    return {fVector4(x0, y0, 0.0f, 0.0f), fVector4(x1, y1, 0.0f, 0.0f)};
}

std::vector<std::pair<float, float>> Vertices(const RectUnionPolygon& poly)
{
    std::vector<std::pair<float, float>> v;
    for (const fVector4& p : poly.m_vertices)
        v.push_back({p[0], p[1]});
    return v;
}

// Shoelace formula, with the last vertex joined to the first. For the outline (0,100), (0,0),
// (100,0), (100,100) the terms are 0, 0, 10000 and 10000, which gives an area of 10000. The sign
// shows the direction of travel; an empty outline gives 0.
double SignedArea(const RectUnionPolygon& poly)
{
    std::vector<std::pair<float, float>> v = Vertices(poly);
    double twice = 0.0;
    for (size_t i = 0; i < v.size(); ++i)
    {
        const auto& a = v[i];
        const auto& b = v[(i + 1) % v.size()];
        twice += double(a.first) * b.second - double(b.first) * a.second;
    }
    return twice * 0.5;
}
} // namespace

TEST(RectUnionSelfTests, TheNineAreRegisteredUnderKestroMathAndPassThroughTheRegistry)
{
    // The registry's list runs from the last registered to the first.
    const std::vector<std::string> expected = {
        "TestUnionOf2DRectangles_AxisAligned", "TestGetListOfClosedPolys", "TestCombineEdges", "TestSplitPolys",
        "TestUnionDataMerge", "TestMerge", "TestOverlaps", "TestPopulateCoordMap", "TestMapIntegerToFloat"};
    std::vector<std::string> names;
    for (UnitTestRecord* r = UnitTestRegistry::Get().first; r; r = r->next)
    {
        // Self-tests of other groups are skipped, but each one in this group must appear in the
        // expected list, in its place by order of registration.
        if (strcmp(r->group, "KestroMath") != 0)
            continue;
        names.push_back(r->name);
        RegistryRun run;
        const uint32_t state = run.Run(r);
        // Any debugger output counts as a failure, whatever state the test ends in.
        for (const std::string& line : run.lines)
            ADD_FAILURE() << r->name << ": " << line;
        // Two tests only exercise their code and check nothing.
        const bool checksNothing = names.back() == "TestPopulateCoordMap" || names.back() == "TestUnionDataMerge";
        EXPECT_EQ(state, checksNothing ? UnitTestRecord::kNotReported : UnitTestRecord::kPassed) << r->name;
    }
    EXPECT_EQ(names, expected);
}

TEST(RectUnionSelfTests, AFailedCheckMarksTheCurrentTestAndWritesFileLineExpressionAndWord)
{
    // The failing check stands between two passing ones: a later pass must not clear the failure,
    // and passing checks must write nothing.
    UnitTestRecord probe{"Probe", "KestroMath", [] {
                             RectUnionReportCheck(true, "a.cpp", 7, "x == 1", "failed");
                             RectUnionReportCheck(false, "src/b.cpp", 42, "polys.Size() == 1", "overlaps failed");
                             RectUnionReportCheck(true, "a.cpp", 8, "x == 2", "failed");
                         }};
    RegistryRun run;
    EXPECT_EQ(run.Run(&probe), UnitTestRecord::kFailed);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0], "src/b.cpp(42) : error : expression not true: polys.Size() == 1\noverlaps failed");
}

TEST(UnionOf2DRectangles, SingleSquareOutlineAndInsidePoint)
{
    List<RectUnionRect> rects;
    rects.PushBack(Rect(0, 0, 100, 100));
    List<RectUnionPolygon> polys;
    UnionOf2DRectangles(rects, polys, fVector1(1.0f));
    ASSERT_EQ(polys.Size(), 1u);
    // The comparison is exact, so it also fixes the starting corner and the direction. The first
    // vertex is not repeated at the end.
    const std::vector<std::pair<float, float>> expected = {{0, 100}, {0, 0}, {100, 0}, {100, 100}};
    EXPECT_EQ(Vertices(polys.Front()), expected);
    EXPECT_EQ(polys.Front().hole, 0);
    EXPECT_EQ(polys.Front().insidePoint[0], 50.0f);
    EXPECT_EQ(polys.Front().insidePoint[1], 50.0f);
}

TEST(UnionOf2DRectangles, RingHoleOutlineAndInsidePoint)
{
    List<RectUnionRect> rects;
    // Eight 10 by 10 tiles around an empty middle, which leaves a hole from 10 to 20 on both axes.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            if (i != 1 || j != 1)
                rects.PushBack(Rect(i * 10.0f, j * 10.0f, i * 10.0f + 10, j * 10.0f + 10));
    List<RectUnionPolygon> polys;
    UnionOf2DRectangles(rects, polys, fVector1(1.0f));
    ASSERT_EQ(polys.Size(), 2u);
    const RectUnionPolygon* hole = nullptr;
    for (const RectUnionPolygon& p : polys)
        if (p.hole)
            hole = &p;
    ASSERT_NE(hole, nullptr);
    // The hole runs in the same direction as an outer outline, so only the hole flag tells them
    // apart.
    const std::vector<std::pair<float, float>> expected = {{10, 20}, {10, 10}, {20, 10}, {20, 20}};
    EXPECT_EQ(Vertices(*hole), expected);
    EXPECT_EQ(hole->insidePoint[0], 15.0f);
    EXPECT_EQ(hole->insidePoint[1], 15.0f);
}

// Holes whose outline has more than one lowest run, and a hole that touches the outside at a corner:
// the hole flag must follow the coverage inside the outline, not the order the chains were joined in.
TEST(UnionOf2DRectangles, HoleFlagFollowsCoverageForTonguesAndCornerTouches)
{
    struct Case
    {
        const char* name;
        std::vector<std::array<float, 4>> extra;
        bool dropTopRightSquare;
        // The outline count includes the holes.
        uint32_t outlines, holes;
    };
    // A tongue reaches y = 20 and so joins the tile above it, changing the hole's shape but adding
    // no outline. The island from 11 to 12 touches nothing and adds one: outer, hole and island
    // make 3. Without the top right tile, the hole meets the outside only at the point (20,20) and
    // must still count as a hole.
    const Case cases[] = {
        {"tongue hanging into the hole", {{14, 15, 16, 20}}, false, 2, 1},
        {"two tongues", {{11, 13, 12, 20}, {17, 12, 18, 20}}, false, 2, 1},
        {"tongue and island", {{14, 15, 16, 20}, {11, 11, 12, 12}}, false, 3, 1},
        {"hole open at a corner", {}, true, 2, 1},
    };
    for (const Case& c : cases)
    {
        List<RectUnionRect> rects;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                if ((i != 1 || j != 1) && !(c.dropTopRightSquare && i == 2 && j == 2))
                    rects.PushBack(Rect(i * 10.0f, j * 10.0f, i * 10.0f + 10, j * 10.0f + 10));
        for (const auto& r : c.extra)
            rects.PushBack(Rect(r[0], r[1], r[2], r[3]));
        List<RectUnionPolygon> polys;
        UnionOf2DRectangles(rects, polys, fVector1(1.0f));
        EXPECT_EQ(polys.Size(), c.outlines) << c.name;
        EXPECT_EQ(uint32_t(GetHoleCount(polys)), c.holes) << c.name;
        for (const RectUnionPolygon& p : polys)
        {
            const float x = p.insidePoint[0], y = p.insidePoint[1];
            bool covered = false;
            for (const RectUnionRect& r : rects)
                covered = covered || (r.min[0] <= x && x <= r.max[0] && r.min[1] <= y && y <= r.max[1]);
            EXPECT_EQ(covered, p.hole == 0) << c.name;
        }
    }
}

TEST(UnionOf2DRectangles, SharedEdgeLeavesNoVertexAndNearCoordinatesSnap)
{
    List<RectUnionRect> rects;
    // With step 1, 0.3 snaps to 0 and 10.4 to 10. Both tops then lie at 10, so no vertex is left
    // at x = 10, where the rectangles meet.
    rects.PushBack(Rect(0.3f, 0, 10, 10));
    rects.PushBack(Rect(10, 0, 20, 10.4f));
    List<RectUnionPolygon> polys;
    UnionOf2DRectangles(rects, polys, fVector1(1.0f));
    ASSERT_EQ(polys.Size(), 1u);
    const std::vector<std::pair<float, float>> expected = {{0, 10}, {0, 0}, {20, 0}, {20, 10}};
    EXPECT_EQ(Vertices(polys.Front()), expected);
}

TEST(UnionOf2DRectangles, EmptyInputEmptiesTheResult)
{
    List<RectUnionRect> rects;
    List<RectUnionPolygon> polys;
    // The first call fills polys, so that the second can show that old results are removed.
    rects.PushBack(Rect(0, 0, 1, 1));
    UnionOf2DRectangles(rects, polys, fVector1(1.0f));
    ASSERT_EQ(polys.Size(), 1u);
    rects.Clear();
    UnionOf2DRectangles(rects, polys, fVector1(1.0f));
    EXPECT_EQ(polys.Size(), 0u);
}

TEST(UnionOf2DRectangles, CoarseStepSnapsToMultiples)
{
    List<RectUnionRect> rects;
    // Each coordinate goes to the nearest multiple of 2: 1.2 to 2, 0.9 to 0, 8.9 to 8 and 6.1 to
    // 6.
    rects.PushBack(Rect(1.2f, 0.9f, 8.9f, 6.1f));
    List<RectUnionPolygon> polys;
    UnionOf2DRectangles(rects, polys, fVector1(2.0f));
    ASSERT_EQ(polys.Size(), 1u);
    const std::vector<std::pair<float, float>> expected = {{2, 6}, {2, 0}, {8, 0}, {8, 6}};
    EXPECT_EQ(Vertices(polys.Front()), expected);
}

// Outer outlines add area, holes remove it; the total must equal the covered cells of the grid,
// every outline must be closed with axis-parallel edges, and each inside point must sit in a cell
// whose coverage matches the outline's kind.
TEST(UnionOf2DRectangles, OutlineAreaMatchesRasterisedAreaOnRandomSets)
{
    // The fixed seed repeats the same sets in each run, so a round number in a failure message is
    // enough to find its case again.
    std::mt19937 rng(1234);
    constexpr int kGrid = 40;
    for (int round = 0; round < 2000; ++round)
    {
        const int count = 1 + int(rng() % 16);
        std::vector<uint8_t> cells(kGrid * kGrid, 0);
        List<RectUnionRect> rects;
        for (int k = 0; k < count; ++k)
        {
            int x0 = int(rng() % kGrid), y0 = int(rng() % kGrid);
            // The remainder is at most kGrid - x0 - 1, so each rectangle is at least one cell wide
            // and ends within the grid: x0 = 39 can only give x1 = 40.
            int x1 = x0 + 1 + int(rng() % (kGrid - x0)), y1 = y0 + 1 + int(rng() % (kGrid - y0));
            if (x1 > kGrid)
                x1 = kGrid;
            if (y1 > kGrid)
                y1 = kGrid;
            rects.PushBack(Rect(float(x0), float(y0), float(x1), float(y1)));
            // Cell x spans x to x + 1, so the end is left out. Overlapping rectangles set the same
            // cell to 1 again, and it counts once.
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    cells[y * kGrid + x] = 1;
        }
        double rasterArea = 0;
        for (uint8_t c : cells)
            rasterArea += c;

        List<RectUnionPolygon> polys;
        UnionOf2DRectangles(rects, polys, fVector1(1.0f));
        double area = 0;
        for (const RectUnionPolygon& p : polys)
        {
            // The size comes from the outline and the sign from the hole flag alone, so a wrong
            // flag shows up in the total.
            const double a = std::fabs(SignedArea(p));
            area += p.hole ? -a : a;
            std::vector<std::pair<float, float>> v = Vertices(p);
            ASSERT_GE(v.size(), 4u);
            for (size_t i = 0; i < v.size(); ++i)
            {
                const auto& a0 = v[i];
                const auto& a1 = v[(i + 1) % v.size()];
                // Exactly one coordinate may stay the same along an edge. This rejects slanted
                // edges and also edges of zero length, including the closing edge.
                EXPECT_TRUE((a0.first == a1.first) != (a0.second == a1.second)) << "round " << round;
            }
            const int cx = int(std::floor(p.insidePoint[0])), cy = int(std::floor(p.insidePoint[1]));
            // Must be fatal, because the next check uses cx and cy as an index into cells.
            ASSERT_TRUE(cx >= 0 && cx < kGrid && cy >= 0 && cy < kGrid);
            EXPECT_EQ(cells[cy * kGrid + cx], p.hole ? 0 : 1) << "round " << round;
        }
        // Exact comparison works because all corners are whole numbers up to 40, which doubles add
        // and multiply without rounding.
        EXPECT_EQ(area, rasterArea) << "round " << round << " with " << count << " rectangles";
    }
}
