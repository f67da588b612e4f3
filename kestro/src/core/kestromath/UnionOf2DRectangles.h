// Union of axis-aligned rectangles as outlines: coordinates are snapped to a step and indexed, the
// union is swept as a step function along y, and outlines are traced on the integer grid, so
// every edge meets its neighbours exactly. Each outline carries a hole flag and a point inside.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/RectUnionList.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

// Input rectangle: lanes 0 (x) and 1 (y) of min and max are read.
struct RectUnionRect
{
    fVector4 min;
    fVector4 max;
};

// One outline of the union. Vertices and the inside point use lanes 0 (x) and 1 (y). A hole's
// inside point lies in the uncovered region it bounds; vertex order carries no orientation.
struct RectUnionPolygon
{
    fVector4 insidePoint;
    uint8_t hole = 0;
    RectUnion::List<fVector4> m_vertices;
};

// Empties result (freeing its polygons) and fills it with the outlines of the union of rects,
// coordinates snapped to multiples of step (lane 0).
void UnionOf2DRectangles(const RectUnion::List<RectUnionRect>& rects, RectUnion::List<RectUnionPolygon>& result,
                         const fVector1& step);

namespace RectUnion
{
// Lane 0 is the key; lanes 1-3 ride along from the value that was inserted first.
struct fVector1Data : fLaneValue
{
    using fLaneValue::fLaneValue;
    fVector1Data() = default;
};

// Sorted set of snapped coordinates addressed by index; keys strictly ascending.
class IntegerToFloatMap
{
public:
    explicit IntegerToFloatMap(const fVector1& step);

    // Adds the snapped key of lane 0 unless present; the first value of a key stays.
    void Insert(const fVector4& value);
    uint32_t Size() const { return uint32_t(m_entries.Count()); }
    const fVector1Data& Get(uint32_t i) const { return m_entries[i]; }
    float Key(uint32_t i) const { return m_entries[i].f[0]; }
    // Index of the first entry whose key is not below the snapped value; Size() when none.
    uint32_t FindIndex(float value) const;
    // n * step with n the nearest whole number to value / step, ties to even.
    float Snap(float value) const;

private:
    uint32_t LowerBound(float key) const;

    fVector1 m_step;
    fVector1 m_inverseStep;
    fArray<fVector1Data> m_entries;
};

struct CoordMap
{
    explicit CoordMap(const fVector1& step) : x(step), y(step) {}
    IntegerToFloatMap x;
    IntegerToFloatMap y;
};

struct IndexRect
{
    int32_t minX, minY, maxX, maxY;
};

// Closed index range [m_min, m_max].
struct Interval
{
    int32_t m_min, m_max;

    // Touching intervals overlap.
    static bool Overlaps(const Interval& a, const Interval& b) { return a.m_max >= b.m_min && b.m_max >= a.m_min; }
    static Interval Merge(const Interval& a, const Interval& b)
    {
        return {a.m_min < b.m_min ? a.m_min : b.m_min, a.m_max > b.m_max ? a.m_max : b.m_max};
    }
    bool operator==(const Interval& o) const { return m_min == o.m_min && m_max == o.m_max; }
};

// The x ranges covered from this row's y index up to the next row's; ascending and separated.
struct UnionRow
{
    int32_t key = 0;
    List<Interval> intervals;
};

// Rows in strictly ascending key order; the last row of a non-empty union has no intervals.
using UnionData = List<UnionRow>;

struct IndexPoint
{
    int32_t x, y;
    bool operator==(const IndexPoint& o) const { return x == o.x && y == o.y; }
    bool operator<(const IndexPoint& o) const { return x != o.x ? x < o.x : y < o.y; }
};

// A closed outline (the last point joins the first), or an open chain while it is being built.
struct IndexPolygon
{
    uint8_t hole = 0;
    List<IndexPoint> points;
};

// Joins the edges of the sweep into chains; a chain whose ends meet moves to the closed list.
class EdgeChainBuilder
{
public:
    // flag 1: the region above (or right of) the edge is covered; 0: below it. A new chain is a
    // hole candidate when its first edge has flag 0.
    void AddEdge(const IndexPoint& p0, const IndexPoint& p1, uint8_t flag);
    // The horizontal edges at the current row's y where coverage changes from the previous row.
    void AddRowEdges(const List<Interval>& previous, const UnionRow& current);

    int32_t m_previousKey = 0;
    List<Interval> m_previousIntervals;
    List<IndexPolygon> m_closed;
    List<IndexPolygon> m_open;
};

int GetHoleCount(const List<RectUnionPolygon>& polys);
int GetHoleCount(const List<IndexPolygon>& polys);

void PopulateCoordMap(CoordMap& map, const List<RectUnionRect>& rects);
void MakeIndexRects(const CoordMap& map, const List<RectUnionRect>& rects, List<IndexRect>& out);
UnionData MakeUnionData(const IndexRect& rect);
UnionData MergeUnionData(const UnionData& a, const UnionData& b);
List<Interval> MergeIntervals(const List<Interval>& a, const List<Interval>& b);
void GetListOfClosedPolys(const UnionData& data, List<IndexPolygon>& out);
// Cuts the first loop that revisits a point out of poly into a new polygon at the end of list.
bool SplitPolys(IndexPolygon& poly, List<IndexPolygon>& list);
// Removes the points that sit in the middle of a straight run.
void CombineEdges(IndexPolygon& poly);
} // namespace RectUnion
