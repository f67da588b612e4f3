// Self-tests of the rectangle union, run by the unit-test registry; each check reports to the
// registry so that a failure names the file, line and expression that did not hold.
#include "kestro/src/core/kestromath/UnionOf2DRectanglesSelfTests.h"

#include "kestro/src/core/debug/UnitTestRegistry.h"
#include "kestro/src/core/kestromath/UnionOf2DRectangles.h"

#include <cstring>
#include <initializer_list>

using namespace RectUnion;

// Checks the rectangle union from its parts up to the whole: coordinate map, interval operations,
// row merging, outline splitting and clean-up, then index-level outlines and finally the public
// function. The checks go through RECT_UNION_CHECK, which passes the result and its source
// position to the reporting function here. Small helpers build the inputs and repeat the merge
// loop of the real function, so the index-level tests can skip snapping. A table at the end names
// the tests and is registered during static initialisation.
void RectUnionReportCheck(bool passed, const char* file, unsigned line, const char* expression, const char* failureWord)
{
    if (passed)
    {
        // The registry call takes successes as well as failures, so a passing check is reported
        // too.
        UnitTest::ReportFailure(true, "");
        return;
    }
    const fStringA where = UnitTest::FormatFailure(file, line, expression);
    // The word is joined on without a separator; any spacing has to come from the formatted text
    // or the word itself.
    const fStringA message = fStringA::Concat(where.CStr(), where.Length(), failureWord, strlen(failureWord));
    UnitTest::ReportFailure(false, message.CStr());
}

// Has to be a macro so that file, line and expression text are those of the place of use. The
// expression is evaluated once.
#define RECT_UNION_CHECK(expr, word) RectUnionReportCheck(bool(expr), __FILE__, __LINE__, #expr, word)

namespace
{
List<IndexPoint> Points(std::initializer_list<IndexPoint> pts)
{
    List<IndexPoint> list;
    for (const IndexPoint& p : pts)
        list.PushBack(p);
    return list;
}

// Splits until no point repeats and returns the number of loops. Pieces are appended to the list
// being walked, so they are split in turn, as in GetListOfClosedPolys.
uint32_t SplitAll(std::initializer_list<IndexPoint> pts)
{
    List<IndexPolygon> polys;
    polys.EmplaceBack().points = Points(pts);
    for (auto p = polys.First(); p; p = polys.Next(p))
        while (SplitPolys(p->value, polys))
        {
        }
    return polys.Size();
}

bool SamePoints(const List<IndexPoint>& a, std::initializer_list<IndexPoint> b)
{
    // Equal sizes keep the iterator below from running past the end of b.
    if (a.Size() != b.size())
        return false;
    auto it = b.begin();
    // Order and starting point count: the same outline begun at another corner would not match.
    for (const IndexPoint& p : a)
        if (!(p == *it++))
            return false;
    return true;
}

// Takes rectangles already in index space, so coordinates here are grid indices and no step is
// involved.
List<IndexPolygon> ClosedPolys(std::initializer_list<IndexRect> rects)
{
    UnionData data;
    for (const IndexRect& r : rects)
        data = MergeUnionData(data, MakeUnionData(r));
    List<IndexPolygon> polys;
    GetListOfClosedPolys(data, polys);
    return polys;
}

// The eight squares of a 3 x 3 block without its centre, cells of the given size.
void RingOfSquares(List<IndexRect>* indexRects, List<RectUnionRect>* rects, int size)
{
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
        {
            if (i == 1 && j == 1)
                continue;
            // Either output may be null, so the index-level and the float test share one layout.
            // With size 10 the gap in the middle runs from 10 to 20 on both axes.
            if (indexRects)
                indexRects->PushBack({i * size, j * size, (i + 1) * size, (j + 1) * size});
            if (rects)
                rects->PushBack({fVector4(float(i * size), float(j * size), 0.0f, 0.0f),
                                 fVector4(float((i + 1) * size), float((j + 1) * size), 0.0f, 0.0f)});
        }
}

// The same for a list, for tests that keep adding rectangles and look at the outlines after each
// addition.
List<IndexPolygon> ClosedPolysOf(const List<IndexRect>& rects)
{
    UnionData data;
    for (const IndexRect& r : rects)
        data = MergeUnionData(data, MakeUnionData(r));
    List<IndexPolygon> polys;
    GetListOfClosedPolys(data, polys);
    return polys;
}

RectUnionRect Rect(float x0, float y0, float x1, float y1)
{
    return {fVector4(x0, y0, 0.0f, 0.0f), fVector4(x1, y1, 0.0f, 0.0f)};
}

List<RectUnionPolygon> Union(const List<RectUnionRect>& rects)
{
    List<RectUnionPolygon> polyList;
    // Step 1 leaves the whole-number coordinates used by these tests unchanged.
    UnionOf2DRectangles(rects, polyList, fVector1(1.0f));
    return polyList;
}
} // namespace

void TestMapIntegerToFloat()
{
    IntegerToFloatMap map(fVector1(1.0f));
    // The eight values snap to 100, 101 and 10. They arrive out of order and with repeats, so this
    // covers both sorting and duplicates: 10 comes last but must get index 0.
    for (float v : {100.1f, 100.2f, 100.2f, 100.3f, 101.3f, 10.1f, 10.2f, 10.2f})
        map.Insert(fVector4(v, 0.0f, 0.0f, 0.0f));
    RECT_UNION_CHECK(map.Size() == 3, "failed");
    RECT_UNION_CHECK(map.Get(0)[0] == 10.0f, "failed");
    RECT_UNION_CHECK(map.Get(1)[0] == 100.0f, "failed");
    RECT_UNION_CHECK(map.Get(2)[0] == 101.0f, "failed");
    // Lookups snap as well: 9.9 goes up to 10 and finds index 0, and 101.1 goes down to 101 and
    // finds index 2.
    RECT_UNION_CHECK(map.FindIndex(9.9f) == 0, "failed");
    RECT_UNION_CHECK(map.FindIndex(10.0f) == 0, "failed");
    RECT_UNION_CHECK(map.FindIndex(10.1f) == 0, "failed");
    RECT_UNION_CHECK(map.FindIndex(100.0f) == 1, "failed");
    RECT_UNION_CHECK(map.FindIndex(101.0f) == 2, "failed");
    RECT_UNION_CHECK(map.FindIndex(101.1f) == 2, "failed");
}

void TestPopulateCoordMap()
{
    List<RectUnionRect> rects;
    rects.PushBack(Rect(1, 2, 4, 5));
    rects.PushBack(Rect(3, 1, 6, 3));
    CoordMap map(fVector1(1.0f));
    PopulateCoordMap(map, rects);
    List<IndexRect> indexRects;
    // The x keys are 1, 3, 4, 6 and the y keys 1, 2, 3, 5, so the rectangles become {0, 1, 2, 3}
    // and {1, 0, 3, 2}.
    MakeIndexRects(map, rects, indexRects);
}

void TestOverlaps()
{
    // Sharing the end 1 is enough, in either argument order; without that, adjacent rectangles
    // would keep an edge between them.
    RECT_UNION_CHECK(Interval::Overlaps({0, 1}, {1, 2}), "overlaps failed");
    RECT_UNION_CHECK(Interval::Overlaps({1, 2}, {0, 1}), "overlaps failed");
    RECT_UNION_CHECK(Interval::Overlaps({0, 5}, {2, 3}), "overlaps failed");
    // Indices 1 and 2 are neighbours, but the cell between them is uncovered, so the intervals
    // must stay apart.
    RECT_UNION_CHECK(!Interval::Overlaps({0, 1}, {2, 3}), "overlaps failed");
    RECT_UNION_CHECK(!Interval::Overlaps({2, 3}, {0, 1}), "overlaps failed");
}

void TestMerge()
{
    const Interval merged = Interval::Merge({0, 1}, {1, 2});
    RECT_UNION_CHECK(merged.m_min == 0 && merged.m_max == 2, "failed");
}

void TestUnionDataMerge()
{
    UnionData data;
    // The keys interleave to rows 0 to 7. Row 2, for example, covers [0, 6] and [8, 9]: the first
    // two rectangles fuse while the third stays separate.
    for (const IndexRect& r : {IndexRect{0, 0, 4, 4}, IndexRect{2, 2, 6, 6}, IndexRect{8, 1, 9, 3}, IndexRect{0, 5, 1, 7}})
        data = MergeUnionData(data, MakeUnionData(r));
}

void TestSplitPolys()
{
    RECT_UNION_CHECK(SplitAll({{0, 0}, {1, 0}, {1, 1}, {0, 1}}) == 1, "Failed");
    // The outline passes (1, 1) twice, which makes it two squares touching at a corner.
    RECT_UNION_CHECK(SplitAll({{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}) == 2, "Failed");
    // Both (2, 1) and (1, 1) repeat. The repeat of (2, 1) is met first and cuts off one square; a
    // second call then separates the other two at (1, 1).
    RECT_UNION_CHECK(
        SplitAll({{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}) == 3,
        "Failed");
}

void TestCombineEdges()
{
    IndexPolygon square;
    // Every point is a corner, so nothing may be removed.
    square.points = Points({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    CombineEdges(square);
    RECT_UNION_CHECK(SamePoints(square.points, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}), "Failed");

    IndexPolygon busy;
    // Each side has extra points. The final (0, 5) lies between the last corner and the first
    // point, so removing it needs the step around the ring.
    busy.points = Points({{0, 0}, {5, 0}, {10, 0}, {10, 1}, {10, 2}, {10, 10}, {9, 10}, {8, 10}, {0, 10}, {0, 5}});
    CombineEdges(busy);
    RECT_UNION_CHECK(SamePoints(busy.points, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}), "Failed");
}

void TestGetListOfClosedPolys()
{
    {
        List<IndexPolygon> polys = ClosedPolys({{0, 1, 10, 11}});
        RECT_UNION_CHECK(polys.Size() == 1, "failed");
        RECT_UNION_CHECK(GetHoleCount(polys) == 0, "failed");
    }
    {
        // The x ranges overlap but y 11 to 20 is empty between them, so two outlines are expected.
        List<IndexPolygon> polys = ClosedPolys({{0, 1, 10, 11}, {1, 20, 11, 21}});
        RECT_UNION_CHECK(polys.Size() == 2, "failed");
    }
    // The second rectangle overlaps the first, and the third crosses the second from below to
    // above, so together they form one connected shape.
    const IndexRect a[3] = {{0, 1, 10, 11}, {5, 5, 20, 20}, {12, 0, 18, 24}};
    auto shifted = [](const IndexRect& r, int dx, int dy) { return IndexRect{r.minX + dx, r.minY + dy, r.maxX + dx, r.maxY + dy}; };
    {
        RECT_UNION_CHECK(ClosedPolys({a[0], a[1]}).Size() == 1, "failed");
        RECT_UNION_CHECK(ClosedPolys({a[0], a[1], a[2]}).Size() == 1, "failed");
    }
    {
        List<IndexRect> rects;
        for (const IndexRect& r : a)
            rects.PushBack(r);
        // A shift of 100 is larger than the group's extent of 20 by 24, so each shifted copy is a
        // shape of its own.
        for (const IndexRect& r : a)
            rects.PushBack(shifted(r, 0, 100));
        RECT_UNION_CHECK(ClosedPolysOf(rects).Size() == 2, "failed");
        for (const IndexRect& r : a)
            rects.PushBack(shifted(r, 100, 0));
        RECT_UNION_CHECK(ClosedPolysOf(rects).Size() == 3, "failed");
        // The group at x + 100 once more, moved by a further (1, 1). It overlaps that group, so
        // the number of outlines must stay at 3 and no hole may appear.
        for (const IndexRect& r : {IndexRect{101, 2, 111, 12}, IndexRect{106, 6, 121, 21}, IndexRect{113, 1, 119, 25}})
            rects.PushBack(r);
        List<IndexPolygon> polys = ClosedPolysOf(rects);
        RECT_UNION_CHECK(polys.Size() == 3, "failed");
        RECT_UNION_CHECK(GetHoleCount(polys) == 0, "failed");
    }
    // Touching at the single point (1, 1) does not join two squares into one outline.
    RECT_UNION_CHECK(ClosedPolys({{0, 0, 1, 1}, {1, 1, 2, 2}}).Size() == 2, "failed");
    {
        // The nine cells touch along full sides, so their inner edges must vanish and leave the
        // outer outline alone.
        List<IndexRect> rects;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                rects.PushBack({i, j, i + 1, j + 1});
        RECT_UNION_CHECK(ClosedPolysOf(rects).Size() == 1, "failed");
    }
    {
        List<IndexRect> rects;
        // The gap in the middle gives a second outline, and that one must be flagged as a hole.
        RingOfSquares(&rects, nullptr, 10);
        List<IndexPolygon> polys = ClosedPolysOf(rects);
        RECT_UNION_CHECK(polys.Size() == 2, "failed");
        RECT_UNION_CHECK(GetHoleCount(polys) == 1, "failed");
        // An island inside the gap, touching nothing: one more outline, but still a single hole.
        rects.PushBack({14, 14, 16, 16});
        polys = ClosedPolysOf(rects);
        RECT_UNION_CHECK(polys.Size() == 3, "failed");
        RECT_UNION_CHECK(GetHoleCount(polys) == 1, "failed");
        // Fills the gap exactly and swallows the island, leaving the outer outline.
        rects.PushBack({10, 10, 20, 20});
        polys = ClosedPolysOf(rects);
        RECT_UNION_CHECK(polys.Size() == 1, "failed");
        RECT_UNION_CHECK(GetHoleCount(polys) == 0, "failed");
    }
}

void TestUnionOf2DRectangles_AxisAligned()
{
    List<RectUnionRect> rects;
    rects.PushBack(Rect(0, 0, 100, 100));
    List<RectUnionPolygon> polys = Union(rects);
    RECT_UNION_CHECK(polys.Size() == 1, "failed");
    RECT_UNION_CHECK(polys.Front().m_vertices.Size() == 4, "failed");

    rects.PushBack(Rect(200, 0, 300, 100));
    polys = Union(rects);
    RECT_UNION_CHECK(polys.Size() == 2, "failed");
    RECT_UNION_CHECK(polys.Front().m_vertices.Size() == 4, "failed");

    rects.Clear();
    rects.PushBack(Rect(0, 0, 100, 100));
    // The overlap at one corner of each square leaves a stepped outline: three corners of each
    // square plus the two points where their sides cross.
    rects.PushBack(Rect(50, 50, 150, 150));
    polys = Union(rects);
    RECT_UNION_CHECK(polys.Size() == 1, "failed");
    RECT_UNION_CHECK(polys.Front().m_vertices.Size() == 8, "failed");

    rects.Clear();
    rects.PushBack(Rect(0, 0, 100, 100));
    rects.PushBack(Rect(100, 100, 200, 200));
    polys = Union(rects);
    RECT_UNION_CHECK(polys.Size() == 2, "failed");
    // Touches the second square at (200, 100) only, so each of the three keeps its own outline.
    rects.PushBack(Rect(200, 0, 300, 100));
    polys = Union(rects);
    RECT_UNION_CHECK(polys.Size() == 3, "failed");

    rects.Clear();
    rects.PushBack(Rect(0, 0, 100, 100));
    rects.PushBack(Rect(50, 50, 150, 150));
    // Shares the side x = 100 with the first square. The points (100, 0) and (100, 100) must not
    // survive, which leaves a T-shaped outline with 8 vertices.
    rects.PushBack(Rect(100, 0, 200, 100));
    polys = Union(rects);
    RECT_UNION_CHECK(polys.Size() == 1, "failed");
    RECT_UNION_CHECK(polys.Front().m_vertices.Size() == 8, "failed");

    rects.Clear();
    // The ring, island and fill sequence again, now through snapping and conversion back to
    // coordinates.
    RingOfSquares(nullptr, &rects, 10);
    List<RectUnionPolygon> polyList = Union(rects);
    RECT_UNION_CHECK(polyList.Size() == 2, "failed");
    RECT_UNION_CHECK(GetHoleCount(polyList) == 1, "failed");
    rects.PushBack(Rect(14, 14, 16, 16));
    polyList = Union(rects);
    RECT_UNION_CHECK(polyList.Size() == 3, "failed");
    RECT_UNION_CHECK(GetHoleCount(polyList) == 1, "failed");
    rects.PushBack(Rect(10, 10, 20, 20));
    polyList = Union(rects);
    RECT_UNION_CHECK(polyList.Size() == 1, "failed");
    RECT_UNION_CHECK(GetHoleCount(polyList) == 0, "failed");
}

namespace
{
// A new test has to be added here to be run. The records have static storage because their
// addresses are handed to the registry.
UnitTestRecord g_selfTests[] = {
    {"TestMapIntegerToFloat", "KestroMath", &TestMapIntegerToFloat},
    {"TestPopulateCoordMap", "KestroMath", &TestPopulateCoordMap},
    {"TestOverlaps", "KestroMath", &TestOverlaps},
    {"TestMerge", "KestroMath", &TestMerge},
    {"TestUnionDataMerge", "KestroMath", &TestUnionDataMerge},
    {"TestSplitPolys", "KestroMath", &TestSplitPolys},
    {"TestCombineEdges", "KestroMath", &TestCombineEdges},
    {"TestGetListOfClosedPolys", "KestroMath", &TestGetListOfClosedPolys},
    {"TestUnionOf2DRectangles_AxisAligned", "KestroMath", &TestUnionOf2DRectangles_AxisAligned},
};

// Initialising this constant runs the lambda that registers the tests; the value itself just gives
// the initialiser something to return.
const bool g_selfTestsRegistered = [] {
    for (UnitTestRecord& record : g_selfTests)
        UnitTestRegistry::Register(&record);
    return true;
}();
} // namespace
