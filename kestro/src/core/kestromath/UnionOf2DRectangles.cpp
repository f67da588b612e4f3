// Rectangle union: snapping and index maps, the row sweep, chain building and outline clean-up.
// After snapping everything is integer index arithmetic, so points compare exactly.
#include "kestro/src/core/kestromath/UnionOf2DRectangles.h"

#include "kestro/src/core/containers/fTreeMap.h"

namespace RectUnion
{
namespace
{
// Turns rectangles into outlines in stages that each depend on the one before. Coordinates are
// snapped and replaced by their indices in sorted maps, then rectangles are merged one at a time
// into rows that say which x ranges are covered from one y index to the next. Comparing
// neighbouring rows yields edges, which EdgeChainBuilder joins into closed chains. These are cut
// where they revisit a point, classified as hole or solid and freed of redundant points. Finally
// the indices are turned back into coordinates through the same maps, so the maps must not change
// once indices have been taken.
constexpr float kIntegralMagnitude = 8388608.0f; // 2^23: every float at least this large is whole

// Nearest whole number, ties to even: adding and removing 2^23 rounds in the current (nearest) mode.
float RoundHalfEven(float v)
{
    float a = v < 0.0f ? -v : v;
    // The negated test also sends NaN back unchanged.
    if (!(a < kIntegralMagnitude))
        return v;
    // Floats from 2^23 up have no fraction bits, so the addition does the rounding: 2.5 becomes
    // 8388610 and then 2, while 3.5 becomes 8388612 and then 4. The two operations must not be
    // folded into nothing.
    float r = (a + kIntegralMagnitude) - kIntegralMagnitude;
    return v < 0.0f ? -r : r;
}
} // namespace

IntegerToFloatMap::IntegerToFloatMap(const fVector1& step) : m_step(step)
{
    m_inverseStep = fVector1(1.0f);
    // The step must not be zero, or the reciprocal is not finite.
    m_inverseStep.f[0] = 1.0f / step.f[0];
}

float IntegerToFloatMap::Snap(float value) const
{
    // With step 0.25, 1.1 becomes 4.4, rounds to 4 and gives 1.0.
    return RoundHalfEven(value * m_inverseStep.f[0]) * m_step.f[0];
}

// Expects a key that is already snapped. Entries before lo are below the key and entries from hi
// on are not, so the search ends at the insertion point, which is Size() when every entry is
// smaller.
uint32_t IntegerToFloatMap::LowerBound(float key) const
{
    uint32_t lo = 0, hi = Size();
    while (lo < hi)
    {
        uint32_t mid = lo + (hi - lo) / 2;
        if (m_entries[mid].f[0] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void IntegerToFloatMap::Insert(const fVector4& value)
{
    float key = Snap(value.f[0]);
    uint32_t at = LowerBound(key);
    // Exact comparison works because stored keys and this key went through the same Snap.
    if (at < Size() && m_entries[at].f[0] == key)
        return;
    fVector1Data entry(value.m);
    entry.f[0] = key;
    // Inserting in place keeps the order but shifts later indices, so all coordinates must be in
    // before FindIndex results are kept.
    m_entries.Insert(at, entry);
}

uint32_t IntegerToFloatMap::FindIndex(float value) const { return LowerBound(Snap(value)); }

template <typename Poly>
static int CountHoles(const List<Poly>& polys)
{
    int n = 0;
    for (const Poly& p : polys)
        n += p.hole != 0;
    return n;
}
int GetHoleCount(const List<RectUnionPolygon>& polys) { return CountHoles(polys); }
int GetHoleCount(const List<IndexPolygon>& polys) { return CountHoles(polys); }

void PopulateCoordMap(CoordMap& map, const List<RectUnionRect>& rects)
{
    for (const RectUnionRect& r : rects)
    {
        map.x.Insert(r.min);
        map.x.Insert(r.max);
        // Insert takes its key from lane 0, so y is copied into every lane first.
        map.y.Insert(fVector4(_mm_set1_ps(r.min.f[1])));
        map.y.Insert(fVector4(_mm_set1_ps(r.max.f[1])));
    }
}

void MakeIndexRects(const CoordMap& map, const List<RectUnionRect>& rects, List<IndexRect>& out)
{
    // The map must already hold the coordinates of these rectangles; then each lookup lands
    // exactly on its own key.
    for (const RectUnionRect& r : rects)
        out.PushBack({int32_t(map.x.FindIndex(r.min.f[0])), int32_t(map.y.FindIndex(r.min.f[1])),
                      int32_t(map.x.FindIndex(r.max.f[0])), int32_t(map.y.FindIndex(r.max.f[1]))});
}

// Describes the rectangle as a step function: coverage starts at minY and an empty row at maxY
// ends it. {2, 1, 5, 4} gives row 1 with [2, 5] and row 4 with nothing. The keys ascend when minY
// is below maxY.
UnionData MakeUnionData(const IndexRect& rect)
{
    UnionData data;
    UnionRow& bottom = data.EmplaceBack();
    bottom.key = rect.minY;
    bottom.intervals.PushBack({rect.minX, rect.maxX});
    data.EmplaceBack().key = rect.maxY;
    return data;
}

// Takes intervals from both sorted lists in order of m_min and grows current for as long as the
// next one touches it. [0, 2], [6, 8] with [2, 4] gives [0, 4], [6, 8]. The result is again
// ascending with gaps between intervals, which later merges and the edge sweep rely on.
List<Interval> MergeIntervals(const List<Interval>& a, const List<Interval>& b)
{
    List<Interval> out;
    auto ia = a.First();
    auto ib = b.First();
    bool haveCurrent = false;
    Interval current{};
    while (ia || ib)
    {
        Interval next;
        if (ia && (!ib || ia->value.m_min <= ib->value.m_min))
        {
            next = ia->value;
            ia = a.Next(ia);
        }
        else
        {
            next = ib->value;
            ib = b.Next(ib);
        }
        if (!haveCurrent)
        {
            current = next;
            haveCurrent = true;
        }
        else if (Interval::Overlaps(current, next))
            current = Interval::Merge(current, next);
        else
        {
            out.PushBack(current);
            current = next;
        }
    }
    // The last interval is still pending, as intervals are written only when a separate one
    // follows.
    if (haveCurrent)
        out.PushBack(current);
    return out;
}

// Walks both row lists by key and, at every key of either, writes the union of what the two inputs
// cover from there on. Rows 0:[0, 4], 4:none with 2:[2, 6], 6:none give 0:[0, 4], 2:[0, 6], 4:[2,
// 6], 6:none.
UnionData MergeUnionData(const UnionData& a, const UnionData& b)
{
    UnionData out;
    // The coverage in force from the last row taken of each input; empty until that input's first
    // row.
    List<Interval> currentA, currentB;
    auto ra = a.First();
    auto rb = b.First();
    while (ra && rb)
    {
        int32_t key;
        if (ra->value.key <= rb->value.key)
        {
            key = ra->value.key;
            currentA = ra->value.intervals;
            // Equal keys are consumed together so that the output has one row per key.
            bool both = rb->value.key == key;
            if (both)
            {
                currentB = rb->value.intervals;
                rb = b.Next(rb);
            }
            ra = a.Next(ra);
        }
        else
        {
            key = rb->value.key;
            currentB = rb->value.intervals;
            rb = b.Next(rb);
        }
        // A row is written even if its coverage equals the previous one. The extra points this
        // puts on vertical sides are removed by CombineEdges.
        UnionRow& row = out.EmplaceBack();
        row.key = key;
        row.intervals = MergeIntervals(currentA, currentB);
    }
    // The input that ran out ended with an empty row or had none, so it adds nothing and the
    // other's remaining rows can be copied as they are.
    for (; ra; ra = a.Next(ra))
        out.PushBack(ra->value);
    for (; rb; rb = b.Next(rb))
        out.PushBack(rb->value);
    return out;
}

// Looks for open chains that end in p0 and in p1. Depending on what it finds, it starts a chain,
// extends one, joins two or closes one. Edges have no direction, so either end of a chain can
// grow.
void EdgeChainBuilder::AddEdge(const IndexPoint& p0, const IndexPoint& p1, uint8_t flag)
{
    using Chain = List<IndexPolygon>::Node;
    Chain* chain0 = nullptr;
    Chain* chain1 = nullptr;
    bool p0AtFront = false, p1AtFront = false;
    // Where several chains end in the same point the first in the list is taken; SplitPolys later
    // separates loops that were run together there.
    for (Chain* c = m_open.First(); c && !(chain0 && chain1); c = m_open.Next(c))
    {
        const List<IndexPoint>& pts = c->value.points;
        if (!chain0 && (pts.Front() == p0 || pts.Back() == p0))
        {
            chain0 = c;
            p0AtFront = pts.Front() == p0;
        }
        if (!chain1 && (pts.Front() == p1 || pts.Back() == p1))
        {
            chain1 = c;
            p1AtFront = pts.Front() == p1;
        }
    }

    if (!chain0 && !chain1)
    {
        IndexPolygon& chain = m_open.EmplaceBack();
        chain.hole = flag == 0 ? 1 : 0;
        chain.points.PushBack(p0);
        chain.points.PushBack(p1);
    }
    else if (!chain0)
    {
        if (p1AtFront)
            chain1->value.points.PushFront(p0);
        else
            chain1->value.points.PushBack(p0);
    }
    else if (!chain1)
    {
        if (p0AtFront)
            chain0->value.points.PushFront(p1);
        else
            chain0->value.points.PushBack(p1);
    }
    else if (chain0 != chain1)
    {
        // Feed the p1 chain in from its p1 end so that p0 and p1 become neighbours.
        List<IndexPoint>& to = chain0->value.points;
        List<IndexPoint>& from = chain1->value.points;
        // Chains (a, p0) and (b, p1) become (a, p0, p1, b): p1 is taken from the back first, then
        // b.
        while (!from.IsEmpty())
        {
            const IndexPoint p = p1AtFront ? from.Front() : from.Back();
            if (p0AtFront)
                to.PushFront(p);
            else
                to.PushBack(p);
            if (p1AtFront)
                from.PopFront();
            else
                from.PopBack();
        }
        // The joined chain stays a hole candidate only if both parts were; ClassifyOutline later
        // sets the final value.
        chain0->value.hole = uint8_t(chain0->value.hole & chain1->value.hole);
        m_open.Erase(chain1);
    }
    else
    {
        // Both points are already the chain's ends and a closed outline joins last to first
        // implicitly, so no point is added.
        m_closed.TakeBack(m_open, chain0);
    }
}

// Walks the boundaries of both rows from left to right, tracking whether each row covers the cell
// to the right, and emits an edge over every stretch covered by exactly one of them. Previous [0,
// 4] and current [2, 6] give an edge 0 to 2 with flag 0 and an edge 4 to 6 with flag 1.
void EdgeChainBuilder::AddRowEdges(const List<Interval>& previous, const UnionRow& current)
{
    // Sorted boundary values of both rows; an interval contributes its m_min and its m_max.
    fArray<int32_t> bp, bc;
    for (const Interval& i : previous)
    {
        bp.PushBack(i.m_min);
        bp.PushBack(i.m_max);
    }
    for (const Interval& i : current.intervals)
    {
        bc.PushBack(i.m_min);
        bc.PushBack(i.m_max);
    }
    const int32_t y = current.key;
    uint64_t ip = 0, ic = 0;
    bool inP = false, inC = false;
    bool open = false;
    int32_t start = 0;
    uint8_t flag = 0;
    while (ip < bp.Count() || ic < bc.Count())
    {
        int32_t v;
        if (ic >= bc.Count() || (ip < bp.Count() && bp[ip] <= bc[ic]))
            v = bp[ip];
        else
            v = bc[ic];
        bool toggledP = false, toggledC = false;
        // All boundaries equal to v are consumed before comparing, so two at the same place cancel
        // out.
        while (ip < bp.Count() && bp[ip] == v)
        {
            toggledP = !toggledP;
            ++ip;
        }
        while (ic < bc.Count() && bc[ic] == v)
        {
            toggledC = !toggledC;
            ++ic;
        }
        inP ^= toggledP;
        inC ^= toggledC;
        const bool differ = inP != inC;
        // If both rows change at v, coverage can swap sides while still differing. Previous [0, 2]
        // and current [2, 4] must give two edges meeting at 2; a single edge 0 to 4 would skip the
        // corner where vertical edges end.
        if (open && (!differ || (toggledP && toggledC)))
        {
            AddEdge({start, y}, {v, y}, flag);
            open = false;
        }
        if (!open && differ)
        {
            open = true;
            start = v;
            flag = inC ? 1 : 0;
        }
    }
}

// The joined chains' hole byte misses holes whose outline dips down at more than one place (a
// covered tongue hanging into the hole starts its own chain with a covered-above edge), and a loop
// cut out by SplitPolys inherits the byte of the outline it touched. The cell above and to the right
// of the lowest point lies inside the region the outline bounds, so its coverage decides.
static void ClassifyOutline(const UnionData& data, IndexPolygon& poly)
{
    const IndexPoint* lowest = nullptr;
    for (const IndexPoint& p : poly.points)
        if (!lowest || p.y < lowest->y || (p.y == lowest->y && p.x < lowest->x))
            lowest = &p;
    if (!lowest)
        return;
    const UnionRow* row = nullptr;
    for (const UnionRow& r : data)
    {
        // Rows ascend, so the last one not above the point describes the cells just over it.
        if (r.key > lowest->y)
            break;
        row = &r;
    }
    bool covered = false;
    // The right end is excluded because the cell in question lies to the right of x: [1, 3] covers
    // the cell at 2 but not the one at 3.
    if (row)
        for (const Interval& i : row->intervals)
            covered = covered || (i.m_min <= lowest->x && lowest->x < i.m_max);
    poly.hole = covered ? 0 : 1;
}

void GetListOfClosedPolys(const UnionData& data, List<IndexPolygon>& out)
{
    EdgeChainBuilder builder;
    bool first = true;
    for (const UnionRow& row : data)
    {
        if (!first)
        {
            // The sides of the previous row's intervals run up to this row's y. They must be added
            // before m_previousKey and m_previousIntervals are replaced below.
            for (const Interval& i : builder.m_previousIntervals)
            {
                builder.AddEdge({i.m_min, builder.m_previousKey}, {i.m_min, row.key}, 0);
                builder.AddEdge({i.m_max, builder.m_previousKey}, {i.m_max, row.key}, 0);
            }
        }
        first = false;
        // For the first row the previous intervals are empty, which yields the bottom edges; the
        // empty last row yields the remaining top edges.
        builder.AddRowEdges(builder.m_previousIntervals, row);
        builder.m_previousKey = row.key;
        builder.m_previousIntervals = row.intervals;
    }
    // out may already hold polygons, and the passes below leave those alone.
    const uint32_t firstNew = out.Size();
    while (!builder.m_closed.IsEmpty())
        out.TakeBack(builder.m_closed, builder.m_closed.First());

    auto poly = out.First();
    for (uint32_t i = 0; i < firstNew; ++i)
        poly = out.Next(poly);
    // Pieces cut off are appended to out, so this same walk reaches and splits them too. Splitting
    // comes before CombineEdges, which could drop one visit to a shared point on a straight run
    // and so hide the repeat.
    for (auto p = poly; p; p = out.Next(p))
        while (SplitPolys(p->value, out))
        {
        }
    for (auto p = poly; p; p = out.Next(p))
    {
        ClassifyOutline(data, p->value);
        CombineEdges(p->value);
    }
}

bool SplitPolys(IndexPolygon& poly, List<IndexPolygon>& list)
{
    using PointNode = List<IndexPoint>::Node;
    fTreeMap<IndexPoint, PointNode*> seen;
    // For A B C D B E the second B is found, B C D moves to the new polygon and A B E stays.
    for (PointNode* n = poly.points.First(); n; n = poly.points.Next(n))
    {
        auto inserted = seen.Insert(n->value, n);
        if (!inserted.first)
            fContainerOutOfMemory("SplitPolys point set");
        // A false second means the point was met before, and first then leads to the node of that
        // earlier visit.
        if (inserted.second)
            continue;
        // Move [earlier occurrence, n) into a new polygon; poly keeps n as its one copy.
        IndexPolygon& loop = list.EmplaceBack();
        loop.hole = poly.hole;
        PointNode* m = inserted.first->value;
        while (m != n)
        {
            // Has to be read before TakeBack relinks m into the other list.
            PointNode* next = poly.points.Next(m);
            loop.points.TakeBack(poly.points, m);
            m = next;
        }
        // One cut per call: seen now refers to nodes that have left poly, so the caller starts
        // over with a fresh map.
        return true;
    }
    return false;
}

void CombineEdges(IndexPolygon& poly)
{
    using PointNode = List<IndexPoint>::Node;
    List<IndexPoint>& pts = poly.points;
    auto direction = [](const IndexPoint& a, const IndexPoint& b) {
        // Edges are axis-aligned, so comparing signs is enough to tell whether two edges run the
        // same way, whatever their lengths.
        auto sign = [](int32_t d) { return (d > 0) - (d < 0); };
        return IndexPoint{sign(b.x - a.x), sign(b.y - a.y)};
    };
    PointNode* last = pts.Last();
    for (PointNode* n = pts.First(); n; n = pts.Next(n))
    {
        for (;;)
        {
            // The ring successor lets the last point drop the first one when the outline starts in
            // the middle of a side.
            PointNode* succ = pts.RingNext(n);
            if (succ == n)
                return;
            PointNode* after = pts.RingNext(succ);
            if (!(direction(succ->value, after->value) == direction(n->value, succ->value)))
                break;
            // The walk ends after the point that was last; if that point goes, n is now the last.
            if (succ == last)
                last = n;
            pts.Erase(succ);
        }
        if (n == last)
            return;
    }
}
} // namespace RectUnion

using namespace RectUnion;

void UnionOf2DRectangles(const List<RectUnionRect>& rects, List<RectUnionPolygon>& result, const fVector1& step)
{
    result.Clear();
    CoordMap map(step);
    PopulateCoordMap(map, rects);
    List<IndexRect> indexRects;
    MakeIndexRects(map, rects, indexRects);
    // Starts with no rows; merging the first rectangle into that just copies its two rows.
    UnionData unionData;
    for (const IndexRect& r : indexRects)
        unionData = MergeUnionData(unionData, MakeUnionData(r));
    List<IndexPolygon> polys;
    GetListOfClosedPolys(unionData, polys);

    for (const IndexPolygon& poly : polys)
    {
        RectUnionPolygon& out = result.EmplaceBack();
        out.hole = poly.hole;
        const IndexPoint* lowest = nullptr;
        for (const IndexPoint& p : poly.points)
        {
            out.m_vertices.PushBack(fVector4(map.x.Key(uint32_t(p.x)), map.y.Key(uint32_t(p.y)), 0.0f, 0.0f));
            if (!lowest || p.y < lowest->y || (p.y == lowest->y && p.x < lowest->x))
                lowest = &p;
        }
        if (!lowest)
            continue;
        // The cell above and to the right of the lowest point lies inside the bounded region.
        const uint32_t x = uint32_t(lowest->x), y = uint32_t(lowest->y);
        // With x keys 0, 10, 30 and index 1 this gives 20, the middle of the cell. The last index
        // has no cell to its right, so its own key is used.
        const float cx = x + 1 < map.x.Size() ? (map.x.Key(x) + map.x.Key(x + 1)) * 0.5f : map.x.Key(x);
        const float cy = y + 1 < map.y.Size() ? (map.y.Key(y) + map.y.Key(y + 1)) * 0.5f : map.y.Key(y);
        out.insidePoint = fVector4(cx, cy, 0.0f, 0.0f);
    }
}
