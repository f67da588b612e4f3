// The triangulation's main path, over plain arrays: the points go in, in input order, by a walk
// from a nearby triangle and edge flips, and the passes after the insertion (constraints, the
// outside, the enclosing triangle, the hull's dents, holes, winding, the result) run over the
// same arrays, so that most inputs never make a record at all (TriangulateOnArrays). The result
// equals the record-based passes' in every triangle and order. The flips take the cavity
// insertion's own float circle tests, on the same triangles with their circles computed the same
// way, so the triangles flipped away are exactly its cavity, float rounding included; what it
// records of its history (which corner comes first, an edge's first and second vertex, which
// triangle is an edge's first side) follows from the order of insertion and is replayed where a
// later pass shows it. A point exactly on an edge splits the two triangles beside it, as the
// cavity takes both; a constraint through vertices goes in piece by piece; a constraint that
// crosses another, or a point set with no area, fails here as it fails there. Where the cavity
// insertion would fail (and the splitting insertion take over, whose point location and nearest
// edge follow the order of the records' spatial index) or make a cavity that the flips cannot (a
// repeated point, a point the float tests place outside its triangle, a cavity enclosing a
// vertex, a rim the point does not see whole), or a later pass meets a case it leaves to the
// records (ties in a side walk, a pocket behind the outline), the input is handed back whole and
// the record-based passes triangulate it from the start.
#include "render/trees/triangulation/TriangulatorDetail.h"

#include <emmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <tuple>

namespace TriangulationDetail
{
namespace
{
// Shewchuk's first-stage error bound: a determinant larger than the bound has the sign computed.
constexpr double kOrientErrorBound = 3.3306690738754716e-16;

// Sign of the turn a -> b -> c (positive counter-clockwise with x right and z up); 0 when the
// double evaluation cannot tell, which includes the exact zero and values that are not finite.
int FastOrient(double ax, double az, double bx, double bz, double cx, double cz)
{
    const double left = (ax - cx) * (bz - cz), right = (az - cz) * (bx - cx);
    const double det = left - right;
    const double bound = kOrientErrorBound * (std::fabs(left) + std::fabs(right));
    if (det > bound)
        return 1;
    if (-det > bound)
        return -1;
    return 0;
}

// a - b and its rounding error (Knuth's two-sum).
inline double ExactDifference(double a, double b, double& error)
{
    const double d = a - b, bv = a - d, av = d + bv;
    error = (a - av) + (bv - b);
    return d;
}

// a * b as hi + lo exactly (Dekker's product; no fused multiply-add in this build).
inline void ExactProduct(double a, double b, double& hi, double& lo)
{
    auto split = [](double v, double& h, double& l) {
        const double c = 134217729.0 * v;  // 2^27 + 1
        h = c - (c - v);
        l = v - h;
    };
    hi = a * b;
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    lo = al * bl - (((hi - ah * bh) - al * bh) - ah * bl);
}

// Whether c lies exactly on the line through a and b. False where the check cannot be made
// exactly (a difference of coordinates that double cannot hold), which callers treat as "not
// shown to be on the line".
bool ExactlyCollinear(double ax, double az, double bx, double bz, double cx, double cz)
{
    double e0, e1, e2, e3;
    const double d0 = ExactDifference(ax, cx, e0), d1 = ExactDifference(bz, cz, e1);
    const double d2 = ExactDifference(az, cz, e2), d3 = ExactDifference(bx, cx, e3);
    if (e0 != 0.0 || e1 != 0.0 || e2 != 0.0 || e3 != 0.0)
        return false;
    double lh, ll, rh, rl;
    ExactProduct(d0, d1, lh, ll);
    ExactProduct(d2, d3, rh, rl);
    // hi is the rounded product and lo the exact rest: equal products have equal pairs.
    return std::isfinite(lh) && std::isfinite(rh) && lh == rh && ll == rl;
}

constexpr int32_t kNone = -1;  // the outer triangle beyond an edge of the enclosing triangle

// The float circumcircle of a triangle as the cavity insertion computes it.
struct FastCircle
{
    float cx, cz, r2;
};

// A triangle of the flip mesh: corners counter-clockwise during the insertion (the passes after
// it also make triangles with their corners in the order the records would hold them); slot i
// describes the edge opposite corner i: the neighbour across it and the bits below. The first
// sides are kept only where the history is replayed. Everything the insertion reads and writes
// of a triangle (its corners and neighbours, its circle, the creation stamps of its edges) lies
// in one record of a cache line's size: a point's walk and flips touch triangles all over the
// mesh, and each one they reach costs one miss rather than one per array.
struct FastTri
{
    uint32_t v[3];
    int32_t n[3];
    uint8_t firstSide;     // bit i: this triangle is the first side of edge i
    uint8_t constrained;   // bit i: edge i is constrained
    uint8_t removed;       // 1 cut away, 2 crossed by the constraint being forced, 3 replaced
    uint8_t ownEnds;       // bit i: the cold record's firstEnd[i] names edge i's first vertex
    uint8_t madeInOrder;   // v holds the corners in the order the triangle was made
    uint8_t twins;         // bits 2i, 2i+1: the slot of edge i in the neighbour (insertion only)
    uint8_t circleValid;   // 0: the circle is not made yet, or the corners changed since
    FastCircle circle;
    uint32_t stamp[3];     // the creation stamp of each edge (with the history only)
    uint32_t unused[2];    // to 64 bytes, a cache line's size
};
static_assert(sizeof(FastTri) == 64);

// What a triangle carries for the passes after the insertion, kept apart from the insertion's
// data: an edge's first vertex where the triangle's ownEnds bit says the insertion's rule does
// not give it.
struct FastTriCold
{
    uint32_t firstEnd[3];
};

// A stack of indices, in place up to 64 entries and then in a block that only grows: pushes and
// pops stay inline in the hot loops, and small runs allocate nothing for it.
struct FastStack
{
    uint32_t local[64];
    fArray<uint32_t> block;
    uint32_t* slots = local;
    uint64_t capacity = 64;
    uint64_t top = 0;
    FastStack() = default;
    FastStack(const FastStack&) = delete;
    FastStack& operator=(const FastStack&) = delete;
    void Push(uint32_t v)
    {
        if (top == capacity)
            Grow();
        slots[top++] = v;
    }
    void Grow()
    {
        block.ResizeUninitialised(2 * capacity);
        if (slots == local)
            for (uint64_t i = 0; i < top; ++i)
                block[i] = local[i];
        slots = block.Data();
        capacity = block.Count();
    }
    uint32_t Pop() { return slots[--top]; }
    bool IsEmpty() const { return top == 0; }
    void Clear() { top = 0; }
    uint64_t Count() const { return top; }
    uint32_t operator[](uint64_t i) const { return slots[i]; }
};

inline uint32_t Next3(uint32_t i) { return i == 2 ? 0 : i + 1; }
inline uint32_t TwinOf(const FastTri& t, uint32_t slot) { return t.twins >> (2 * slot) & 3u; }
inline void SetTwin(FastTri& t, uint32_t slot, uint32_t twin)
{
    t.twins = uint8_t((t.twins & ~(3u << (2 * slot))) | twin << (2 * slot));
}
inline uint32_t Prev3(uint32_t i) { return i == 0 ? 2 : i - 1; }

class FastDelaunay
{
public:
    // xs and zs hold the points and then the three corners.
    FastDelaunay(const float* xs, const float* zs, uint64_t pointCount) : m_x(xs), m_z(zs), m_n(pointCount) {}

    bool Run();

    fArray<FastTri> tris;
    fArray<FastTriCold> cold;  // beside tris, same index; only as long as needed (see ColdForAll)
    uint32_t stampCount = 0;
    // Whether the edges' stamps and first sides are kept: the hull completion's winding of the
    // triangles it flips needs them, which only shows without orienting.
    bool recordHistory = true;
    // Run failed because the enclosing triangle has no area: the triangulation fails.
    bool degenerate = false;

    // Insertion rank: the corners first (in corner order), then the points in input order.
    uint64_t Rank(uint32_t v) const { return v < m_n ? v + 3 : v - m_n; }
    // The first and second vertex of the edge u-w as the cavity insertion records it: the later
    // inserted end first (it made the edge to the earlier one), the enclosing triangle's own
    // edges as set up.
    void EdgeEnds(uint32_t u, uint32_t w, uint32_t& a, uint32_t& b) const
    {
        if (u >= m_n && w >= m_n)
        {
            const uint32_t cu = uint32_t(u - m_n), cw = uint32_t(w - m_n);
            const bool forward = cw == (cu + 1) % 3;
            a = forward ? u : w;
            b = forward ? w : u;
            return;
        }
        const bool uLater = Rank(u) > Rank(w);
        a = uLater ? u : w;
        b = uLater ? w : u;
    }
    // The slot of the triangle's first corner as the cavity insertion made it: the latest
    // inserted corner, then the recorded ends of the opposite edge. Returns the three slots.
    void RecordOrder(const FastTri& t, uint32_t slots[3]) const
    {
        if (t.madeInOrder)
        {
            slots[0] = 0, slots[1] = 1, slots[2] = 2;
            return;
        }
        if (t.v[0] < m_n && t.v[1] < m_n && t.v[2] < m_n)
        {
            // Points only: the later inserted first, so the corners by descending index.
            const uint32_t p = t.v[0] > t.v[1] ? (t.v[0] > t.v[2] ? 0 : 2) : (t.v[1] > t.v[2] ? 1 : 2);
            const uint32_t n = Next3(p), l = Prev3(p);
            const bool nFirst = t.v[n] > t.v[l];
            slots[0] = p, slots[1] = nFirst ? n : l, slots[2] = nFirst ? l : n;
            return;
        }
        if (t.v[0] >= m_n && t.v[1] >= m_n && t.v[2] >= m_n)
        {
            // The enclosing triangle itself: corner0, corner1, corner2.
            for (uint32_t i = 0; i < 3; ++i)
                slots[t.v[i] - m_n] = i;
            return;
        }
        uint32_t p = 0;
        for (uint32_t i = 1; i < 3; ++i)
            if (Rank(t.v[i]) > Rank(t.v[p]))
                p = i;
        uint32_t a, b;
        EdgeEnds(t.v[Next3(p)], t.v[Prev3(p)], a, b);
        slots[0] = p;
        slots[1] = t.v[Next3(p)] == a ? Next3(p) : Prev3(p);
        slots[2] = t.v[Next3(p)] == b ? Next3(p) : Prev3(p);
    }

    // The first and second vertex of edge slot i of triangle t.
    void SlotEnds(uint32_t ti, uint32_t i, uint32_t& a, uint32_t& b) const
    {
        const FastTri& t = tris[ti];
        const uint32_t u = t.v[Next3(i)], w = t.v[Prev3(i)];
        if (t.ownEnds >> i & 1)
        {
            a = cold[ti].firstEnd[i];
            b = a == u ? w : u;
        }
        else
            EdgeEnds(u, w, a, b);
    }
    float X(uint32_t v) const { return m_x[v]; }
    float Z(uint32_t v) const { return m_z[v]; }
    const FastCircle& CircleOf(uint32_t t)
    {
        if (!tris[t].circleValid)
            MakeCircle(t);
        return tris[t].circle;
    }
    void Invalidate(uint32_t t) { tris[t].circleValid = 0; }
    void MakeCircle(uint32_t t);
    // The cold records up to every triangle's: the insertion keeps none, the passes after it
    // write them for the triangles they make or rewrite.
    void ColdForAll()
    {
        if (cold.Count() < tris.Count())
            cold.Resize(tris.Count());
    }
    // A new triangle at the end, for the passes after the insertion.
    uint32_t AddTri()
    {
        const uint64_t id = tris.Count();
        tris.Resize(id + 1);
        cold.Resize(id + 1);
        Invalidate(uint32_t(id));
        return uint32_t(id);
    }
    uint64_t PointCount() const { return m_n; }
    // Per vertex: a triangle that has it as a corner.
    fArray<uint32_t> vertexTri;

private:
    bool Insert(uint32_t p);
    bool Locate(uint32_t p, uint32_t& found, uint32_t& edgeSlot);
    bool SplitOnEdge(uint32_t p, uint32_t t0, uint32_t slot);
    void SplitInThree(uint32_t p, uint32_t t0);
    bool FloatHolds(uint32_t ti, float px, float pz);
    uint32_t WalkStart(uint32_t p) const;
    bool RecordFan(uint32_t p, uint32_t anyFanTri);
    void Cell(uint32_t v, uint32_t& cx, uint32_t& cz) const;

    const float* m_x;
    const float* m_z;
    uint64_t m_n;
    uint32_t m_last = 0;
    uint64_t m_used = 0;  // triangles of tris in use
    FastStack m_stack;
    FastStack m_fan;
    fArray<uint8_t> m_spokeMade;
    // Per vertex: 1 + the point whose fan it is on, while that point goes in.
    uint32_t* m_fanMark = nullptr;
    // A coarse grid over the points' box, each cell naming a triangle made near it: walks start
    // close to the point even when the input order jumps about.
    // Levels of 1, 4, 16 ... cells, coarsest first; a walk starts from the finest cell that
    // names a triangle.
    fArray<int32_t> m_grid;
    uint32_t m_gridLevels = 0;
    uint32_t m_gridSide = 1;  // cells per axis on the finest level
    float m_gridMinX = 0.0f, m_gridMinZ = 0.0f, m_gridScaleX = 0.0f, m_gridScaleZ = 0.0f;
};

void FastDelaunay::MakeCircle(uint32_t ti)
{
    const FastTri& t = tris[ti];
    uint32_t s[3];
    RecordOrder(t, s);
    const uint32_t p = t.v[s[0]], q = t.v[s[1]], r = t.v[s[2]];
    const TriFloatCircle c = TriCircumcircle(X(p), Z(p), X(q), Z(q), X(r), Z(r));
    tris[ti].circle = FastCircle{c.x, c.z, c.radiusSq};
    tris[ti].circleValid = 1;
}

// The point's cell on the finest level, as x and z cell numbers.
void FastDelaunay::Cell(uint32_t v, uint32_t& cx, uint32_t& cz) const
{
    float fx = (X(v) - m_gridMinX) * m_gridScaleX, fz = (Z(v) - m_gridMinZ) * m_gridScaleZ;
    const float top = float(m_gridSide - 1);
    fx = fx < 0.0f ? 0.0f : (fx > top ? top : fx);
    fz = fz < 0.0f ? 0.0f : (fz > top ? top : fz);
    cx = uint32_t(fx);
    cz = uint32_t(fz);
}

// The walk's first triangle for the point: the one the finest grid cell that names a triangle
// names, else the last one made.
uint32_t FastDelaunay::WalkStart(uint32_t p) const
{
    if (m_grid.IsEmpty())
        return m_last;
    uint32_t cx, cz;
    Cell(p, cx, cz);
    uint64_t base = m_grid.Count();
    for (uint32_t level = m_gridLevels; level-- > 0;)
    {
        const uint32_t shift = m_gridLevels - 1 - level, side = 1u << level;
        base -= uint64_t(side) * side;
        const int32_t g = m_grid[base + uint64_t(cz >> shift) * side + (cx >> shift)];
        if (g != kNone)
            return uint32_t(g);
    }
    return m_last;
}

// Visibility walk: cross an edge that has the point strictly on its far side. The walk ends in
// the triangle that holds the point strictly (edgeSlot 3) or on the open edge edgeSlot of it;
// false for a vertex, a point too close to an edge's line to tell, or one beyond the mesh.
bool FastDelaunay::Locate(uint32_t p, uint32_t& found, uint32_t& edgeSlot)
{
    const double px = X(p), pz = Z(p);
    uint32_t t = WalkStart(p);
    int32_t from = kNone;
    for (uint64_t steps = 0; steps <= m_used + 8; ++steps)
    {
        const FastTri& tri = tris[t];
        // The walk goes on to one of the neighbours: their records are asked for while this
        // triangle's sides are tested.
        for (uint32_t i = 0; i < 3; ++i)
            if (tri.n[i] != from && tri.n[i] != kNone)
                __builtin_prefetch(&tris[uint32_t(tri.n[i])]);
        int32_t next = kNone;
        bool inside = true;
        uint32_t onLines = 0, onSlot = 3;
        for (uint32_t i = 0; i < 3; ++i)
        {
            if (tri.n[i] == from && from != kNone)
                continue;  // the point is on this side of the edge just crossed
            const uint32_t a = tri.v[Next3(i)], b = tri.v[Prev3(i)];
            const int o = FastOrient(X(a), Z(a), X(b), Z(b), px, pz);
            if (o < 0)
            {
                next = tri.n[i];
                inside = false;
                break;
            }
            if (o == 0)
                ++onLines, onSlot = i;
        }
        if (inside)
        {
            if (onLines == 0)
            {
                found = t, edgeSlot = 3;
                return true;
            }
            const uint32_t a = tri.v[Next3(onSlot)], b = tri.v[Prev3(onSlot)];
            // On two lines: at a vertex (a repeated point), or too close to tell.
            if (onLines > 1 || !ExactlyCollinear(X(a), Z(a), X(b), Z(b), px, pz))
                return false;
            found = t, edgeSlot = onSlot;
            return true;
        }
        if (next == kNone)
            return false;  // beyond the enclosing triangle
        from = int32_t(t);
        t = uint32_t(next);
    }
    return false;
}

// The float tests the cavity insertion locates with: the triangle's circle and its area hold
// the point.
bool FastDelaunay::FloatHolds(uint32_t ti, float px, float pz)
{
    const FastCircle& circle = CircleOf(ti);
    const FastTri& t = tris[ti];
    uint32_t s[3];
    RecordOrder(t, s);
    const uint32_t a = t.v[s[0]], b = t.v[s[1]], c = t.v[s[2]];
    return TriCircleHolds(circle.cx, circle.cz, circle.r2, px, pz) &&
           TriTriangleHolds(X(a), Z(a), X(b), Z(b), X(c), Z(c), px, pz);
}

// A point on the open edge between t0 and its neighbour: the cavity insertion takes both
// triangles when both float circles hold the point (the edge is a chord of each), whichever of
// them it locates first, and joins the point to the four edges around them. Here the two become
// four with the point first in each, counter-clockwise around it, and the flips go on from them.
// Where a circle leaves the point out, the cavity would keep the edge through the point and make
// a triangle of no area: false.
bool FastDelaunay::SplitOnEdge(uint32_t p, uint32_t t0, uint32_t slot)
{
    const int32_t across = tris[t0].n[slot];
    if (across == kNone)
        return false;
    const uint32_t t3 = uint32_t(across);
    const float px = X(p), pz = Z(p);
    const FastCircle& c0 = CircleOf(t0);
    const FastCircle& c3 = CircleOf(t3);
    if (!TriCircleHolds(c0.cx, c0.cz, c0.r2, px, pz) || !TriCircleHolds(c3.cx, c3.cz, c3.r2, px, pz))
        return false;
    if (!FloatHolds(t0, px, pz) && !FloatHolds(t3, px, pz))
        return false;
    const FastTri oldA = tris[t0], oldB = tris[t3];
    const uint32_t j = TwinOf(oldA, slot);
    // oldA = (x, u, w) and oldB = (y, w, u), counter-clockwise, the point on u-w.
    const uint32_t x = oldA.v[slot], u = oldA.v[Next3(slot)], w = oldA.v[Prev3(slot)], y = oldB.v[j];
    const uint32_t t1 = uint32_t(m_used), t2 = t1 + 1;
    m_used += 2;
    if (m_used > tris.Count())
        tris.Resize(2 * m_used);
    struct Rim
    {
        uint32_t a, b;
        const FastTri* from;
        uint32_t fromSlot;
    };
    const Rim rims[4] = {{w, x, &oldA, Next3(slot)}, {x, u, &oldA, Prev3(slot)}, {u, y, &oldB, Next3(j)},
                         {y, w, &oldB, Prev3(j)}};
    const uint32_t ids[4] = {t0, t1, t3, t2};
    for (uint32_t v : {x, u, w, y})
        m_fanMark[v] = p + 1;
    for (uint32_t k = 0; k < 4; ++k)
    {
        const Rim& r = rims[k];
        FastTri& t = tris[ids[k]];
        t.v[0] = p, t.v[1] = r.a, t.v[2] = r.b;
        const int32_t nb = r.from->n[r.fromSlot];
        const uint32_t twin = TwinOf(*r.from, r.fromSlot);
        t.n[0] = nb;
        if (nb != kNone)
        {
            FastTri& o = tris[uint32_t(nb)];
            o.n[twin] = int32_t(ids[k]);
            SetTwin(o, twin, 0);
        }
        if (recordHistory)
        {
            t.stamp[0] = r.from->stamp[r.fromSlot];
            t.stamp[1] = t.stamp[2] = 0;
        }
        t.firstSide = uint8_t(r.from->firstSide >> r.fromSlot & 1);
        t.n[1] = int32_t(ids[(k + 1) & 3]);
        t.n[2] = int32_t(ids[(k + 3) & 3]);
        t.constrained = t.removed = t.ownEnds = t.madeInOrder = 0;
        t.twins = uint8_t(twin | 2u << 2 | 1u << 4);
        Invalidate(ids[k]);
    }
    m_stack.Clear();
    for (uint32_t id : ids)
        m_stack.Push(id);
    return true;
}

// The containing triangle becomes three, the point first in each; the flips go on from them.
void FastDelaunay::SplitInThree(uint32_t p, uint32_t t0)
{
    const FastTri old = tris[t0];
    for (uint32_t v : old.v)
        m_fanMark[v] = p + 1;
    const uint32_t t1 = uint32_t(m_used), t2 = t1 + 1;
    m_used += 2;
    if (m_used > tris.Count())
        tris.Resize(2 * m_used);
    const uint32_t ids[3] = {t0, t1, t2};
    for (uint32_t i = 0; i < 3; ++i)
    {
        FastTri& t = tris[ids[i]];
        t.v[0] = p;
        t.v[1] = old.v[Next3(i)];
        t.v[2] = old.v[Prev3(i)];
        t.n[0] = old.n[i];
        const uint32_t twin = TwinOf(old, i);
        if (old.n[i] != kNone)
        {
            FastTri& o = tris[uint32_t(old.n[i])];
            o.n[twin] = int32_t(ids[i]);
            SetTwin(o, twin, 0);
        }
        if (recordHistory)
        {
            t.stamp[0] = old.stamp[i];
            t.stamp[1] = t.stamp[2] = 0;
        }
        t.firstSide = uint8_t(old.firstSide >> i & 1);
        // Edge p-v[2] is shared with the next triangle of the fan, p-v[1] with the previous one.
        t.n[1] = int32_t(ids[Next3(i)]);
        t.n[2] = int32_t(ids[Prev3(i)]);
        t.constrained = t.removed = t.ownEnds = t.madeInOrder = 0;
        t.twins = uint8_t(twin | 2u << 2 | 1u << 4);
    }

    m_stack.Clear();
    m_stack.Push(t0);
    m_stack.Push(t1);
    m_stack.Push(t2);
}

bool FastDelaunay::Insert(uint32_t p)
{
    uint32_t t0, edgeSlot;
    if (!Locate(p, t0, edgeSlot))
        return false;
    const float px = X(p), pz = Z(p);
    if (edgeSlot < 3)
    {
        if (!SplitOnEdge(p, t0, edgeSlot))
            return false;
    }
    else
    {
        // The cavity insertion finds its first triangle with the float tests: the containing
        // triangle must pass them.
        if (!FloatHolds(t0, px, pz))
            return false;
        SplitInThree(p, t0);
    }
    // Flip every edge opposite the point whose far triangle's circle holds it.
    while (!m_stack.IsEmpty())
    {
        const uint32_t ti = m_stack.Pop();
        const int32_t oi = tris[ti].n[0];
        if (oi == kNone)
            continue;
        // The cavity insertion's own float test decides, so that its cavity is replayed even
        // where float rounding makes it differ from the exact one.
        const FastCircle& o = CircleOf(uint32_t(oi));
        if (!TriCircleHolds(o.cx, o.cz, o.r2, px, pz))
            continue;
        // t = (p, a, b), o = (q, b, a) seen from q: becomes t = (p, a, q) and o = (p, q, b).
        FastTri& t = tris[ti];
        FastTri& f = tris[uint32_t(oi)];
        const uint32_t j = TwinOf(t, 0);
        const uint32_t a = t.v[1], b = t.v[2], q = f.v[j];
        // A cavity that reaches a vertex of its rim again encloses a vertex or pinches: the
        // cavity insertion refuses it, and no flip can make it.
        if (m_fanMark[q] == p + 1)
            return false;
        m_fanMark[q] = p + 1;
        const int32_t nAQ = f.n[Next3(j)], nQB = f.n[Prev3(j)], nPB = t.n[1], nPA = t.n[2];
        const uint32_t wAQ = TwinOf(f, Next3(j)), wQB = TwinOf(f, Prev3(j)), wPB = TwinOf(t, 1), wPA = TwinOf(t, 2);
        const uint32_t fi = uint32_t(oi);
        if (recordHistory)
        {
            const uint8_t fAQ = f.firstSide >> Next3(j) & 1, fQB = f.firstSide >> Prev3(j) & 1;
            const uint8_t fPB = t.firstSide >> 1 & 1, fPA = t.firstSide >> 2 & 1;
            t.firstSide = uint8_t(fAQ | fPA << 2);
            f.firstSide = uint8_t(fQB | fPB << 1);
            const uint32_t sAQ = f.stamp[Next3(j)], sQB = f.stamp[Prev3(j)], sPB = t.stamp[1], sPA = t.stamp[2];
            t.stamp[0] = sAQ, t.stamp[1] = 0, t.stamp[2] = sPA;
            f.stamp[0] = sQB, f.stamp[1] = sPB, f.stamp[2] = 0;
        }

        t.v[0] = p, t.v[1] = a, t.v[2] = q;
        t.n[0] = nAQ, t.n[1] = int32_t(fi), t.n[2] = nPA;
        t.twins = uint8_t(wAQ | 2u << 2 | wPA << 4);
        f.v[0] = p, f.v[1] = q, f.v[2] = b;
        f.n[0] = nQB, f.n[1] = nPB, f.n[2] = int32_t(ti);
        f.twins = uint8_t(wQB | wPB << 2 | 1u << 4);
        // The neighbours across the moved edges name their new triangle and slot.
        if (nAQ != kNone)
        {
            FastTri& o = tris[uint32_t(nAQ)];
            o.n[wAQ] = int32_t(ti);
            SetTwin(o, wAQ, 0);
        }
        if (nQB != kNone)
            SetTwin(tris[uint32_t(nQB)], wQB, 0);
        if (nPB != kNone)
        {
            FastTri& o = tris[uint32_t(nPB)];
            o.n[wPB] = int32_t(fi);
            SetTwin(o, wPB, 1);
        }
        m_stack.Push(ti);
        m_stack.Push(fi);
    }
    // Every triangle changed here is on the point's fan, and the fan's circles are made anew.
    if (!RecordFan(p, t0))
        return false;
    m_last = t0;
    if (!m_grid.IsEmpty())
    {
        uint32_t cx, cz;
        Cell(p, cx, cz);
        uint64_t base = 0;
        for (uint32_t level = 0; level < m_gridLevels; ++level)
        {
            const uint32_t shift = m_gridLevels - 1 - level, side = 1u << level;
            m_grid[base + uint64_t(cz >> shift) * side + (cx >> shift)] = int32_t(t0);
            base += uint64_t(side) * side;
        }
    }
    return true;
}

// Replays what the cavity insertion records while it joins the point to the rim of its hole: the
// rim is walked from its lowest vertex (vertex records are made in index order) along that
// vertex's older rim edge, each rim edge (first vertex a, second b) makes the point's edges to a
// and then b where missing, and the triangle made first on a new edge is its first side.
// Four of TriCircumcircle at once from one first corner: each lane takes the same single
// precision operations in the same order, which SSE rounds exactly as the scalar instructions do.
void FanCircles(float px, float pz, __m128 qx, __m128 qz, __m128 rx, __m128 rz, FastTri* const (&out)[4],
                uint32_t lanes)
{
    const __m128 Px = _mm_set1_ps(px), Pz = _mm_set1_ps(pz);
    const __m128 bx = _mm_sub_ps(qx, Px), bz = _mm_sub_ps(qz, Pz);
    const __m128 cx = _mm_sub_ps(rx, Px), cz = _mm_sub_ps(rz, Pz);
    const __m128 d = _mm_mul_ps(_mm_set1_ps(2.0f), _mm_sub_ps(_mm_mul_ps(bx, cz), _mm_mul_ps(bz, cx)));
    const __m128 b2 = _mm_add_ps(_mm_mul_ps(bx, bx), _mm_mul_ps(bz, bz));
    const __m128 c2 = _mm_add_ps(_mm_mul_ps(cx, cx), _mm_mul_ps(cz, cz));
    const __m128 ux = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(cz, b2), _mm_mul_ps(bz, c2)), d);
    const __m128 uz = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(bx, c2), _mm_mul_ps(cx, b2)), d);
    const __m128 ox = _mm_add_ps(Px, ux), oz = _mm_add_ps(Pz, uz);
    const __m128 dx = _mm_sub_ps(ox, Px), dz = _mm_sub_ps(oz, Pz);
    const __m128 r2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dz, dz));
    float x[4], z[4], rr[4];
    _mm_storeu_ps(x, ox);
    _mm_storeu_ps(z, oz);
    _mm_storeu_ps(rr, r2);
    for (uint32_t i = 0; i < lanes; ++i)
    {
        out[i]->circle = FastCircle{x[i], z[i], rr[i]};
        out[i]->circleValid = 1;
    }
}

bool FastDelaunay::RecordFan(uint32_t p, uint32_t anyFanTri)
{
    m_fan.Clear();
    uint32_t t = anyFanTri;
    do
    {
        m_fan.Push(t);
        t = uint32_t(tris[t].n[1]);  // across p-v[2], the next triangle counter-clockwise
    } while (t != anyFanTri);
    // The circles as the cavity insertion makes them: the point first (the latest inserted),
    // then the rim edge's first and second vertex. Made here for the whole fan, four at a time,
    // rather than one by one when later points ask.
    const uint64_t fanCount = m_fan.Count();
    for (uint64_t i = 0; i < fanCount; i += 4)
    {
        const uint32_t lanes = fanCount - i < 4 ? uint32_t(fanCount - i) : 4;
        uint32_t u[4], w[4], swapped[4];
        FastTri* out[4];
        for (uint32_t l = 0; l < 4; ++l)
        {
            // Unused lanes repeat the first, so that they divide by what it divides by.
            const uint32_t ti = m_fan[i + (l < lanes ? l : 0)];
            u[l] = tris[ti].v[1], w[l] = tris[ti].v[2];
            uint32_t q, r;
            EdgeEnds(u[l], w[l], q, r);
            swapped[l] = q == u[l] ? 0u : ~0u;
            out[l] = &tris[ti];
        }
        const __m128 ux = _mm_setr_ps(X(u[0]), X(u[1]), X(u[2]), X(u[3]));
        const __m128 uz = _mm_setr_ps(Z(u[0]), Z(u[1]), Z(u[2]), Z(u[3]));
        const __m128 wx = _mm_setr_ps(X(w[0]), X(w[1]), X(w[2]), X(w[3]));
        const __m128 wz = _mm_setr_ps(Z(w[0]), Z(w[1]), Z(w[2]), Z(w[3]));
        // A rim the point does not see whole (float circles can make such a cavity) leaves
        // triangles turned over, which the walks here cannot use. The turns p -> u -> w in
        // float with an error bound, in double where the bound cannot tell.
        {
            const __m128 acx = _mm_sub_ps(_mm_set1_ps(X(p)), wx), acz = _mm_sub_ps(_mm_set1_ps(Z(p)), wz);
            const __m128 bcx = _mm_sub_ps(ux, wx), bcz = _mm_sub_ps(uz, wz);
            const __m128 left = _mm_mul_ps(acx, bcz), right = _mm_mul_ps(acz, bcx);
            const __m128 sign = _mm_set1_ps(-0.0f);
            const __m128 magnitude = _mm_add_ps(_mm_andnot_ps(sign, left), _mm_andnot_ps(sign, right));
            // Two float roundings of the differences, one of each product, one of the
            // difference: well below 8 units of 2^-24 of the magnitude, as long as no product
            // fell into the subnormal range (then the double test decides).
            const __m128 sure =
                _mm_and_ps(_mm_cmpgt_ps(_mm_sub_ps(left, right), _mm_mul_ps(_mm_set1_ps(4.76837158e-7f), magnitude)),
                           _mm_cmpgt_ps(magnitude, _mm_set1_ps(1e-30f)));
            const int mask = _mm_movemask_ps(sure);
            for (uint32_t l = 0; l < lanes; ++l)
                if (!(mask >> l & 1) && FastOrient(X(p), Z(p), X(u[l]), Z(u[l]), X(w[l]), Z(w[l])) <= 0)
                    return false;
        }
        // The rim edge's first vertex is u or w, lane by lane.
        const __m128 swap = _mm_castsi128_ps(
            _mm_setr_epi32(int32_t(swapped[0]), int32_t(swapped[1]), int32_t(swapped[2]), int32_t(swapped[3])));
        auto pick = [&swap](__m128 keep, __m128 other) {
            return _mm_or_ps(_mm_andnot_ps(swap, keep), _mm_and_ps(swap, other));
        };
        FanCircles(X(p), Z(p), pick(ux, wx), pick(uz, wz), pick(wx, ux), pick(wz, uz), out, lanes);
    }
    if (!recordHistory)
        return true;
    const uint32_t k = uint32_t(m_fan.Count());
    // Fan triangle j is (p, w_j, w_j+1); the spoke p-w_j is its slot 2 and slot 1 of triangle j-1.
    uint32_t start = 0;
    for (uint32_t j = 1; j < k; ++j)
        if (tris[m_fan[j]].v[1] < tris[m_fan[start]].v[1])
            start = j;
    const uint32_t before = (start + k - 1) % k;
    const bool forward = tris[m_fan[start]].stamp[0] < tris[m_fan[before]].stamp[0];
    m_spokeMade.Resize(k);
    std::memset(m_spokeMade.Data(), 0, k);
    // Fan positions wrap by comparison: a division per step costs more than the step.
    uint32_t j = forward ? start : before;
    for (uint32_t step = 0; step < k; ++step)
    {
        const uint32_t jNext = j + 1 == k ? 0 : j + 1, jPrev = j == 0 ? k - 1 : j - 1;
        FastTri& f = tris[m_fan[j]];
        uint32_t a, b;
        EdgeEnds(f.v[1], f.v[2], a, b);
        // Spokes of this triangle: to w_j (slot 2, spoke j) and to w_j+1 (slot 1, spoke j+1).
        for (uint32_t end : {a, b})
        {
            const uint32_t spoke = end == f.v[1] ? j : jNext;
            const uint32_t slot = end == f.v[1] ? 2 : 1;
            FastTri& other = tris[m_fan[slot == 2 ? jPrev : jNext]];
            const uint32_t otherSlot = slot == 2 ? 1 : 2;
            if (!m_spokeMade[spoke])
            {
                m_spokeMade[spoke] = 1;
                const uint32_t stamp = stampCount++;
                f.stamp[slot] = stamp;
                other.stamp[otherSlot] = stamp;
                f.firstSide = uint8_t(f.firstSide | 1u << slot);
                other.firstSide = uint8_t(other.firstSide & ~(1u << otherSlot));
            }
        }
        j = forward ? jNext : jPrev;
    }
    return true;
}

bool FastDelaunay::Run()
{
    const uint32_t c0 = uint32_t(m_n), c1 = c0 + 1, c2 = c0 + 2;
    // The enclosing triangle, counter-clockwise (corner0, corner2, corner1), and its edges
    // corner0-corner1, corner1-corner2 and corner2-corner0 made in this order.
    if (FastOrient(X(c0), Z(c0), X(c2), Z(c2), X(c1), Z(c1)) <= 0)
    {
        // The corners lie on one line (all points share an x or a z, or a corner is not
        // finite): no point passes the float test of lying in the enclosing triangle, so both
        // insertions fail.
        degenerate = true;
        return false;
    }
    // A triangulation of the points and the three corners has 2 n + 1 triangles.
    tris.ResizeUninitialised(2 * m_n + 1);
    m_used = 1;
    FastTri& t = tris[0];
    t.v[0] = c0, t.v[1] = c2, t.v[2] = c1;
    t.n[0] = t.n[1] = t.n[2] = kNone;
    t.circleValid = 0;
    t.stamp[0] = 1;  // corner2-corner1, made second
    t.stamp[1] = 0;  // corner1-corner0, made first
    t.stamp[2] = 2;  // corner0-corner2, made third
    t.firstSide = 0;  // the outer triangle is the first side of all three
    t.twins = 0;
    t.constrained = t.removed = t.ownEnds = t.madeInOrder = 0;
    stampCount = 3;
    // Per vertex, in one block: its triangle (filled after the last point), then its fan mark.
    vertexTri.ResizeUninitialised(2 * (m_n + 3));
    m_fanMark = vertexTri.Data() + m_n + 3;

    if (m_n >= 64)
    {
        float minX = X(0), maxX = X(0), minZ = Z(0), maxZ = Z(0);
        for (uint32_t v = 1; v < m_n; ++v)
        {
            // Plain comparisons: the bounds only place the grid, and the points are finite.
            const float x = X(v), z = Z(v);
            minX = x < minX ? x : minX, maxX = x > maxX ? x : maxX;
            minZ = z < minZ ? z : minZ, maxZ = z > maxZ ? z : maxZ;
        }
        m_gridLevels = 1;
        while (uint64_t(4) << (2 * m_gridLevels) <= m_n)
            ++m_gridLevels;
        m_gridSide = 1u << (m_gridLevels - 1);
        m_gridMinX = minX, m_gridMinZ = minZ;
        m_gridScaleX = maxX > minX ? float(m_gridSide) / (maxX - minX) : 0.0f;
        m_gridScaleZ = maxZ > minZ ? float(m_gridSide) / (maxZ - minZ) : 0.0f;
        if (std::isfinite(m_gridScaleX) && std::isfinite(m_gridScaleZ))
        {
            m_grid.Resize((uint64_t(m_gridSide) * m_gridSide * 4 - 1) / 3);
            for (int32_t& g : m_grid)
                g = kNone;
        }
    }
    for (uint64_t v = 0; v < m_n + 3; ++v)
        m_fanMark[v] = 0;
    if (recordHistory)
        m_spokeMade.Reserve(32);
    for (uint32_t p = 0; p < m_n; ++p)
    {
        // The next point's walk most likely starts where the grid says now: its record is asked
        // for while this point goes in.
        if (p + 1 < m_n)
            __builtin_prefetch(&tris[WalkStart(p + 1)]);
        if (!Insert(p))
            return false;
    }
    tris.Resize(m_used);
    for (uint64_t t = 0; t < m_used; ++t)
        for (uint32_t v : tris[t].v)
            vertexTri[v] = uint32_t(t);
    return true;
}
} // namespace

namespace
{
// The passes after the Delaunay insertion, over the flip mesh: constraints that are edges
// already, the outside, the enclosing triangle, the hull's dents, holes, winding and the result.
// Each pass takes the decisions of its record-based counterpart with the same arithmetic; where
// that counterpart's outcome would depend on the order of its lists or the layout of its index,
// this gives up.
class FastFinish
{
public:
    // An edge of a side polygon of a forced constraint, with what lies beyond it: a live
    // triangle and its slot, the outside (kNone), or a triangle the ear cutting made.
    struct PolyEdge
    {
        int32_t tri;
        uint32_t slot;
        uint32_t firstEnd;
        uint8_t constrained, beyondIsFirstSide, ownEnds;
        uint8_t isAB;
    };

    FastFinish(FastDelaunay& mesh, const float* xs, const float* zs, uint64_t n)
        : m_mesh(mesh), m_tris(mesh.tris), m_x(xs), m_z(zs), m_n(n)
    {
    }

    bool Run(const TriangulationInput& input, const TriangulationOptions& options, TriangulationResult& result);
    // Run gave up because the triangulation fails, not because it handed the input back.
    bool Fails() const { return m_fails; }

private:
    static uint32_t IndexOf(const FastTri& t, uint32_t v) { return t.v[0] == v ? 0 : t.v[1] == v ? 1 : 2; }
    // The slot of triangle t that holds the edge u-w (the slot of its third corner).
    static uint32_t EdgeSlot(const FastTri& t, uint32_t u, uint32_t w)
    {
        for (uint32_t i = 0; i < 3; ++i)
            if (t.v[i] != u && t.v[i] != w)
                return i;
        return 0;
    }
    bool FindEdge(uint32_t u, uint32_t w, uint32_t& tri, uint32_t& slot) const;
    template <typename Visit>
    bool AroundVertex(uint32_t u, Visit visit) const;
    // What forcing a constraint came to.
    enum class Forcing
    {
        forced,
        through,      // a vertex lies on it: the two pieces are forced in its place
        fails,        // it crosses a constraint: the whole triangulation fails
        handedBack,   // the outcome hangs on what only the records know
    };
    Forcing ForceConstraint(uint32_t a, uint32_t b, uint32_t& through);
    bool ThroughVertex(uint32_t a, uint32_t b, uint32_t& through) const;
    bool WalkSide(uint32_t a, uint32_t b, bool left, fArray<uint32_t>& walk, fArray<PolyEdge>& edges);
    bool CutEars(uint32_t a, uint32_t b, const fArray<uint32_t>& walk, const fArray<PolyEdge>& edges);
    void RemoveRegion(uint32_t start);
    bool CompleteHull();
    bool HullWalk();
    void Legalise(uint32_t u, uint32_t w);
    double Turn(uint32_t a, uint32_t b, uint32_t c) const
    {
        return TriTurnXZ(m_x[a], m_z[a], m_x[b], m_z[b], m_x[c], m_z[c]);
    }

    FastDelaunay& m_mesh;
    fArray<FastTri>& m_tris;
    const float* m_x;
    const float* m_z;
    uint64_t m_n;
    FastStack m_stack;
    fArray<uint32_t> m_polygon;
    fArray<uint32_t> m_next;
    fArray<uint32_t> m_prev;
    fArray<uint32_t> m_hullEdges;  // vertex pairs

    uint32_t MakeTri(uint32_t v0, uint32_t v1, uint32_t v2, const PolyEdge& e0, const PolyEdge& e1, const PolyEdge& e2);
    fArray<uint32_t> m_sideOf;       // per vertex: 1 left, 2 right, 0 neither (forcing only)
    fArray<uint8_t> m_visited;       // per vertex, for the side walks
    fArray<uint32_t> m_gathered;     // ends of the crossed edges
    fArray<uint32_t> m_corridor;     // the triangles the constraint crosses
    fArray<uint32_t> m_walk[2];       // each side's vertices from a to b
    fArray<PolyEdge> m_walkEdges[2];  // and the edges between them
    fArray<PolyEdge> m_polyEdges;
    fArray<uint32_t> m_order;
    fArray<float> m_keys;
    int32_t m_abTri = kNone;         // the triangle on a-b made by the first side's ear cutting
    uint32_t m_abSlot = 0;
    bool m_fails = false;
    fArray<TriangulationEdgeInput> m_pending;  // constraint pieces still to force, last first
};

// Calls visit(t, k) for the live triangles around u (k: u's corner in t), turning both ways from
// the one the vertex names, until visit returns true; true when it did.
template <typename Visit>
bool FastFinish::AroundVertex(uint32_t u, Visit visit) const
{
    const uint32_t start = m_mesh.vertexTri[u];
    if (start == ~0u)
        return false;
    for (uint32_t dir = 0; dir < 2; ++dir)
    {
        uint32_t t = start;
        int32_t prev = kNone;
        for (uint64_t guard = 0; guard <= m_tris.Count(); ++guard)
        {
            const FastTri& f = m_tris[t];
            const uint32_t k = IndexOf(f, u);
            if ((dir == 0 || t != start) && visit(t, k))
                return true;
            uint32_t exit = dir == 0 ? Prev3(k) : Next3(k);
            if (t != start)
                exit = f.n[Prev3(k)] == prev ? Next3(k) : Prev3(k);
            const int32_t nb = f.n[exit];
            if (nb == kNone)
                break;
            if (uint32_t(nb) == start)
                return false;  // all the way round
            prev = int32_t(t);
            t = uint32_t(nb);
        }
    }
    return false;
}

bool FastFinish::FindEdge(uint32_t u, uint32_t w, uint32_t& tri, uint32_t& slot) const
{
    return AroundVertex(u, [&](uint32_t t, uint32_t k) {
        const FastTri& f = m_tris[t];
        if (f.v[Next3(k)] != w && f.v[Prev3(k)] != w)
            return false;
        tri = t;
        slot = f.v[Next3(k)] == w ? Prev3(k) : Next3(k);
        return true;
    });
}

// The vertex a constraint a-b is split at: of the vertices on its line (the double turn test
// says zero) whose float parameter along a-b lies strictly between 0 and 1, the one with the
// least parameter. False when there is none, or when two share the least parameter (the order
// of the edge index would pick one).
bool FastFinish::ThroughVertex(uint32_t a, uint32_t b, uint32_t& through) const
{
    const float ax = m_x[a], az = m_z[a];
    const float dx = m_x[b] - ax, dz = m_z[b] - az;
    const float len2 = dx * dx + dz * dz;
    float best = 2.0f;
    bool tie = false;
    through = ~0u;
    for (uint32_t w = 0; w < m_n + 3; ++w)
    {
        if (w == a || w == b || TriOrientXZ(ax, az, m_x[b], m_z[b], m_x[w], m_z[w]) != 0.0)
            continue;
        const float t = TriSegmentParameter(ax, az, dx, dz, len2, m_x[w], m_z[w]);
        if (!(t > 0.0f && t < 1.0f))
            continue;
        if (t == best)
            tie = true;
        else if (t < best)
            best = t, through = w, tie = false;
    }
    return through != ~0u && !tie;
}

// Forces a-b in: the triangles it crosses go, each side's rim is walked from a to b and cut into
// ears. A vertex on the open segment splits it there (the caller forces the two pieces, the one
// at a first); crossing a constraint fails the triangulation. Gives up on every turn whose
// outcome would depend on the records' order (ties in the walk, vertices the walk leaves behind).
FastFinish::Forcing FastFinish::ForceConstraint(uint32_t a, uint32_t b, uint32_t& through)
{
    auto orient = [this](uint32_t u, uint32_t w, uint32_t v) {
        return TriOrientXZ(m_x[u], m_z[u], m_x[w], m_z[w], m_x[v], m_z[v]);
    };
    if (m_sideOf.Count() < m_n + 3)
    {
        // The first forced constraint: ears add triangles, and the scratch keeps its blocks.
        m_tris.Reserve(m_tris.Count() + m_tris.Count() / 2 + 64);
        for (fArray<uint32_t>* s : {&m_gathered, &m_corridor, &m_walk[0], &m_walk[1], &m_order})
            s->Reserve(64);
        for (fArray<PolyEdge>* s : {&m_walkEdges[0], &m_walkEdges[1], &m_polyEdges})
            s->Reserve(64);
        m_keys.Reserve(64);
        m_sideOf.Resize(m_n + 3);
        m_visited.Resize(m_n + 3);
        for (uint32_t& v : m_sideOf)
            v = 0;
        for (uint8_t& v : m_visited)
            v = 0;
    }
    // The first crossed edge: around a, the triangle whose far edge separates a from b.
    m_corridor.Clear();
    m_gathered.Clear();
    uint32_t t = 0, x = 0, y = 0;
    bool onLine = false;
    // Whether v, on the line through a and b, lies on b's side of a.
    auto ahead = [this, a, b](uint32_t v) {
        return (double(m_x[v]) - m_x[a]) * (double(m_x[b]) - m_x[a]) +
                   (double(m_z[v]) - m_z[a]) * (double(m_z[b]) - m_z[a]) >
               0.0;
    };
    const bool found = AroundVertex(a, [&](uint32_t ti, uint32_t k) {
        const FastTri& f = m_tris[ti];
        const uint32_t u = f.v[Next3(k)], w = f.v[Prev3(k)];
        const double su = orient(a, b, u), sw = orient(a, b, w);
        if ((su == 0.0 && ahead(u)) || (sw == 0.0 && ahead(w)))
            return onLine = true;  // a vertex on the segment next to a
        if (su == 0.0 || sw == 0.0)
            return false;  // a vertex on the line behind a: this corner faces away from b
        if ((su > 0.0) == (sw > 0.0))
            return false;
        const double ea = orient(u, w, a), eb = orient(u, w, b);
        if (ea == 0.0 || eb == 0.0 || (ea > 0.0) == (eb > 0.0))
            return false;
        t = ti, x = u, y = w;
        return true;
    });
    if (onLine)
        return ThroughVertex(a, b, through) ? Forcing::through : Forcing::handedBack;
    if (!found)
        return Forcing::handedBack;
    // Along the segment: every edge it crosses, and the triangles between them.
    m_corridor.PushBack(t);
    for (uint64_t guard = 0;; ++guard)
    {
        if (guard > m_tris.Count())
            return Forcing::handedBack;
        const FastTri& f = m_tris[t];
        const uint32_t slot = EdgeSlot(f, x, y);
        if (f.constrained >> slot & 1)
            return Forcing::fails;
        if (f.n[slot] == kNone)
            return Forcing::handedBack;
        m_gathered.PushBack(x);
        m_gathered.PushBack(y);
        t = uint32_t(f.n[slot]);
        m_corridor.PushBack(t);
        const FastTri& g = m_tris[t];
        const uint32_t z = g.v[EdgeSlot(g, x, y)];
        if (z == b)
            break;
        const double sx = orient(a, b, x), sz = orient(a, b, z);
        if (sz == 0.0)
            return ThroughVertex(a, b, through) ? Forcing::through : Forcing::handedBack;
        if ((sz > 0.0) == (sx > 0.0))
            x = z;
        else
            y = z;
        const double ea = orient(x, y, a), eb = orient(x, y, b), sa = orient(a, b, x), sb = orient(a, b, y);
        if (ea == 0.0 || eb == 0.0 || (ea > 0.0) == (eb > 0.0) || (sa > 0.0) == (sb > 0.0))
            return Forcing::handedBack;
    }
    for (uint32_t v : m_gathered)
        m_sideOf[v] = orient(a, b, v) >= 0.0 ? 1 : 2;
    for (uint32_t c : m_corridor)
        m_tris[c].removed = 2;
    m_abTri = kNone;
    // Both walks see the hole as the crossing left it: the left side's ears do not change what
    // the right walk may take (a-b is open to it either way).
    const bool ok = WalkSide(a, b, true, m_walk[0], m_walkEdges[0]) &&
                    WalkSide(a, b, false, m_walk[1], m_walkEdges[1]) && CutEars(a, b, m_walk[0], m_walkEdges[0]) &&
                    CutEars(a, b, m_walk[1], m_walkEdges[1]);
    for (uint32_t v : m_gathered)
        m_sideOf[v] = 0, m_visited[v] = 0;
    m_visited[a] = m_visited[b] = 0;
    // The crossed triangles' records stay, out of the mesh: nothing live names them any more.
    for (uint32_t c : m_corridor)
        m_tris[c].removed = 3;
    return ok ? Forcing::forced : Forcing::handedBack;
}

// From a to b along the hole's rim through one side's vertices, always the turn furthest to that
// side. Fills m_walk and m_walkEdges.
bool FastFinish::WalkSide(uint32_t a, uint32_t b, bool left, fArray<uint32_t>& walk, fArray<PolyEdge>& edges)
{
    const uint32_t side = left ? 1 : 2;
    for (uint32_t v : m_gathered)
        m_visited[v] = 0;
    m_visited[b] = 0;
    m_visited[a] = 1;
    walk.Clear();
    edges.Clear();
    walk.PushBack(a);
    uint32_t cur = a, previous = ~0u;
    float ddx = m_x[b] - m_x[a], ddz = m_z[b] - m_z[a];
    for (uint64_t guard = 0; cur != b; ++guard)
    {
        if (guard > m_gathered.Count() + 2)
            return false;
        bool have = false, tie = false;
        float best = 0.0f;
        uint32_t bestEnd = 0;
        PolyEdge bestEdge{};
        auto offer = [&](uint32_t m, const PolyEdge& e) {
            if (m == previous || m_visited[m] || !(m == b || m_sideOf[m] == side))
                return;
            const float value = TriSideWalkValue(m_x[a], m_z[a], ddx, ddz, m_x[m], m_z[m]);
            if (have && value == best)
                tie = true;
            if (!have || (left ? value > best : value < best))
            {
                have = true, best = value, bestEnd = m, bestEdge = e;
                tie = false;
            }
        };
        if (cur == a)
            offer(b, PolyEdge{m_abTri, m_abSlot, a, 1, uint8_t(m_abTri != kNone), 1, 1});
        // Rim edges at cur: edges of crossed triangles with no crossed triangle beyond them.
        for (uint32_t c : m_corridor)
        {
            const FastTri& f = m_tris[c];
            if (f.v[0] != cur && f.v[1] != cur && f.v[2] != cur)
                continue;
            const uint32_t k = IndexOf(f, cur);
            for (uint32_t exit : {Prev3(k), Next3(k)})
            {
                const int32_t nb = f.n[exit];
                if (nb != kNone && m_tris[uint32_t(nb)].removed == 2)
                    continue;
                const uint32_t w = f.v[exit == Next3(k) ? Prev3(k) : Next3(k)];
                // The live side (or the outside) keeps the edge's record.
                PolyEdge e{nb, 0, 0, 0, 0, 0, 0};
                if (nb != kNone)
                {
                    const FastTri& l = m_tris[uint32_t(nb)];
                    e.slot = EdgeSlot(l, cur, w);
                    e.constrained = uint8_t(l.constrained >> e.slot & 1);
                    e.beyondIsFirstSide = uint8_t(l.firstSide >> e.slot & 1);
                    e.ownEnds = uint8_t(l.ownEnds >> e.slot & 1);
                    if (e.ownEnds)
                        e.firstEnd = m_mesh.cold[uint32_t(nb)].firstEnd[e.slot];
                }
                else
                    e.beyondIsFirstSide = 1;  // the enclosing triangle's edges have the outside first
                offer(w, e);
            }
        }
        if (!have || tie)
            return false;
        edges.PushBack(bestEdge);
        walk.PushBack(bestEnd);
        m_visited[bestEnd] = 1;
        ddx = m_x[bestEnd] - m_x[cur];
        ddz = m_z[bestEnd] - m_z[cur];
        previous = cur;
        cur = bestEnd;
    }
    // A side vertex the walk passed by would need the records' handling of pockets.
    for (uint32_t v : m_gathered)
        if (m_sideOf[v] == side && !m_visited[v])
            return false;
    return true;
}

// A triangle of the ear cutting, v0 v1 v2 as made; edge i (opposite vi) joins what lies beyond it.
uint32_t FastFinish::MakeTri(uint32_t v0, uint32_t v1, uint32_t v2, const PolyEdge& e0, const PolyEdge& e1,
                             const PolyEdge& e2)
{
    const uint32_t id = m_mesh.AddTri();
    FastTri& t = m_tris[id];
    FastTriCold& c = m_mesh.cold[id];
    t.v[0] = v0, t.v[1] = v1, t.v[2] = v2;
    t.constrained = t.firstSide = t.ownEnds = 0;
    t.removed = 0;
    t.madeInOrder = 1;
    const PolyEdge* edges[3] = {&e0, &e1, &e2};
    for (uint32_t i = 0; i < 3; ++i)
    {
        const PolyEdge& e = *edges[i];
        t.n[i] = e.tri;
        c.firstEnd[i] = e.firstEnd;
        t.constrained = uint8_t(t.constrained | e.constrained << i);
        t.firstSide = uint8_t(t.firstSide | (e.beyondIsFirstSide ^ 1) << i);
        t.ownEnds = uint8_t(t.ownEnds | e.ownEnds << i);
        if (e.tri != kNone)
            m_tris[uint32_t(e.tri)].n[e.slot] = int32_t(id);
        else if (e.isAB)
            m_abTri = int32_t(id), m_abSlot = i;
    }
    for (uint32_t v : {v0, v1, v2})
        m_mesh.vertexTri[v] = id;
    return id;
}

// Ear cutting of one side polygon (a, the walked vertices, b, closed by a-b), offered in order of
// their distance key from the line a-b; the first sound ear is cut.
bool FastFinish::CutEars(uint32_t a, uint32_t b, const fArray<uint32_t>& walk, const fArray<PolyEdge>& edges)
{
    const float dx = m_x[b] - m_x[a], dz = m_z[b] - m_z[a];
    const uint64_t count = walk.Count();
    if (count < 3)
        return false;
    m_polyEdges.Clear();
    for (const PolyEdge& e : edges)
        m_polyEdges.PushBack(e);
    m_polyEdges.PushBack(PolyEdge{m_abTri, m_abSlot, a, 1, uint8_t(m_abTri != kNone), 1, uint8_t(m_abTri == kNone)});
    m_next.Resize(count);
    m_prev.Resize(count);
    double area = 0.0;
    for (uint64_t i = 0; i < count; ++i)
    {
        m_next[i] = uint32_t((i + 1) % count);
        m_prev[i] = uint32_t((i + count - 1) % count);
        const uint32_t p = walk[i], q = walk[m_next[i]];
        area += TriAreaTerm(m_x[p], m_z[p], m_x[q], m_z[q]);
    }
    m_order.Clear();
    m_keys.Clear();
    for (uint32_t i = 0; i < count; ++i)
        TriInsertByKey(m_order, m_keys, i, m_x[walk[i]] * dz - m_z[walk[i]] * dx);
    auto orient = [this](uint32_t u, uint32_t w, uint32_t v) {
        return TriOrientXZ(m_x[u], m_z[u], m_x[w], m_z[w], m_x[v], m_z[v]);
    };
    const double winding = area > 0.0 ? 1.0 : -1.0;
    uint64_t left = count;
    while (left > 3)
    {
        uint64_t pick = m_order.Count();
        for (uint64_t o = 0; o < m_order.Count() && pick == m_order.Count(); ++o)
        {
            const uint32_t i = m_order[o];
            if (i == ~0u)
                continue;
            if (TriIsSoundEar(i, m_next, m_prev, [&walk](uint64_t k) { return walk[k]; }, orient, winding))
                pick = o;
        }
        if (pick == m_order.Count())
            return false;
        const uint32_t i = m_order[pick];
        m_order[pick] = ~0u;
        --left;
        const uint32_t prev = m_prev[i], next = m_next[i];
        const uint32_t f = walk[i], h = walk[prev], g = walk[next];
        const uint32_t made = MakeTri(f, h, g, PolyEdge{kNone, 0, h, 0, 0, 1, 0}, m_polyEdges[i], m_polyEdges[prev]);
        m_polyEdges[prev] = PolyEdge{int32_t(made), 0, h, 0, 1, 1, 0};
        m_next[prev] = next;
        m_prev[next] = prev;
    }
    uint32_t last[3];
    int n = 0;
    for (uint32_t i : m_order)
        if (i != ~0u)
            last[n++] = i;
    // The edge between two of the last three cycle slots.
    auto between = [this](uint32_t i, uint32_t j) -> const PolyEdge& {
        return m_next[i] == j ? m_polyEdges[i] : m_polyEdges[j];
    };
    MakeTri(walk[last[0]], walk[last[1]], walk[last[2]], between(last[1], last[2]), between(last[0], last[2]),
            between(last[0], last[1]));
    return true;
}

void FastFinish::RemoveRegion(uint32_t start)
{
    m_stack.Clear();
    m_tris[start].removed = 1;
    m_stack.Push(start);
    while (!m_stack.IsEmpty())
    {
        const FastTri& t = m_tris[m_stack.Pop()];
        for (uint32_t i = 0; i < 3; ++i)
        {
            const int32_t nb = t.n[i];
            if ((t.constrained >> i & 1) || nb == kNone || m_tris[uint32_t(nb)].removed)
                continue;
            m_tris[uint32_t(nb)].removed = 1;
            m_stack.Push(uint32_t(nb));
        }
    }
}

// The outer boundary from its lowest vertex with the mesh on the left, over the Delaunay mesh
// whose removed triangles stand for the outside. False when the hull is left as it is.
bool FastFinish::HullWalk()
{
    m_polygon.Clear();
    if (m_n < 2)
        return false;  // a single point has no edge
    uint32_t start = 0;
    for (uint32_t v = 1; v < m_n; ++v)
        if (m_x[v] < m_x[start] || (m_x[v] == m_x[start] && m_z[v] < m_z[start]))
            start = v;
    uint32_t cur = start, came = ~0u;
    for (;;)
    {
        // Around cur: every Delaunay edge cur-w (w a point) with its two triangles.
        uint32_t next = ~0u;
        int boundaryEdges = 0;
        const uint32_t first = m_mesh.vertexTri[cur];
        uint32_t t = first;
        int32_t prev = kNone;
        for (uint64_t guard = 0;; ++guard)
        {
            if (guard > m_tris.Count())
                return false;
            const FastTri& f = m_tris[t];
            const uint32_t k = IndexOf(f, cur);
            const uint32_t exit = (t == first) ? Next3(k) : (f.n[Prev3(k)] == prev ? Next3(k) : Prev3(k));
            const int32_t nb = f.n[exit];
            if (nb == kNone)
                return false;  // cannot happen around a point inside the enclosing triangle
            const uint32_t w = f.v[exit == Next3(k) ? Prev3(k) : Next3(k)];
            const FastTri& g = m_tris[uint32_t(nb)];
            if (w < m_n && (f.removed == 0) != (g.removed == 0))
            {
                ++boundaryEdges;
                if (w != came)
                {
                    const FastTri& inner = f.removed ? g : f;
                    const uint32_t third = inner.v[EdgeSlot(inner, cur, w)];
                    if (Turn(cur, w, third) > 0.0)
                    {
                        if (next != ~0u)
                            return false;  // two candidates: the edge list's order would decide
                        next = w;
                    }
                }
            }
            prev = int32_t(t);
            t = uint32_t(nb);
            if (t == first)
                break;
        }
        if (boundaryEdges != 2 || next == ~0u)
            return false;
        m_polygon.PushBack(cur);
        came = cur;
        cur = next;
        if (cur == start)
            break;
        if (m_polygon.Count() > m_n)
            return false;
    }
    return true;
}

void FastFinish::Legalise(uint32_t u, uint32_t w)
{
    uint32_t ti, si;
    if (!FindEdge(u, w, ti, si))
        return;
    const FastTri& t = m_tris[ti];
    const int32_t nb = t.n[si];
    if ((t.constrained >> si & 1) || nb == kNone)
        return;
    const bool tFirst = (t.firstSide >> si & 1) != 0;
    const uint32_t i1 = tFirst ? ti : uint32_t(nb), i2 = tFirst ? uint32_t(nb) : ti;
    uint32_t p, q;
    m_mesh.SlotEnds(ti, si, p, q);
    FastTri& t1 = m_tris[i1];
    FastTri& t2 = m_tris[i2];
    const uint32_t r = t1.v[EdgeSlot(t1, p, q)], s = t2.v[EdgeSlot(t2, p, q)];
    if (!TriFlipMakesDelaunay(m_x[p], m_z[p], m_x[q], m_z[q], m_x[r], m_z[r], m_x[s], m_z[s]))
        return;
    for (uint64_t k = m_hullEdges.Count(); k >= 2; k -= 2)
    {
        const uint32_t x = m_hullEdges[k - 2], y = m_hullEdges[k - 1];
        if ((x == u && y == w) || (x == w && y == u))
            m_hullEdges.Erase(m_hullEdges.Data() + k - 2, m_hullEdges.Data() + k);
    }
    // The edges around the quad, with everything they carry: p-r and q-r from t1, p-s and q-s from t2.
    struct Side
    {
        int32_t n;
        uint32_t firstEnd;
        uint8_t constrained, firstSide, ownEnds;
    };
    auto take = [this](uint32_t id, uint32_t slot) {
        const FastTri& f = m_tris[id];
        const uint8_t own = uint8_t(f.ownEnds >> slot & 1);
        return Side{f.n[slot], own ? m_mesh.cold[id].firstEnd[slot] : 0u, uint8_t(f.constrained >> slot & 1),
                    uint8_t(f.firstSide >> slot & 1), own};
    };
    const Side pr = take(i1, IndexOf(t1, q)), qr = take(i1, IndexOf(t1, p));
    const Side ps = take(i2, IndexOf(t2, q)), qs = take(i2, IndexOf(t2, p));
    auto put = [this](uint32_t id, uint32_t slot, const Side& e) {
        FastTri& f = m_tris[id];
        f.n[slot] = e.n;
        m_mesh.cold[id].firstEnd[slot] = e.firstEnd;
        f.constrained = uint8_t(f.constrained | e.constrained << slot);
        f.firstSide = uint8_t(f.firstSide | e.firstSide << slot);
        f.ownEnds = uint8_t(f.ownEnds | e.ownEnds << slot);
    };
    // t1 becomes (r, s, p) and t2 (s, r, q), as made, with the new edge r-s (t1 its first side).
    for (FastTri* f : {&t1, &t2})
    {
        f->constrained = f->firstSide = f->ownEnds = 0;
        f->madeInOrder = 1;
    }
    m_mesh.Invalidate(i1);
    m_mesh.Invalidate(i2);
    t1.v[0] = r, t1.v[1] = s, t1.v[2] = p;
    put(i1, 0, ps);
    put(i1, 1, pr);
    put(i1, 2, Side{int32_t(i2), r, 0, 1, 1});
    t2.v[0] = s, t2.v[1] = r, t2.v[2] = q;
    put(i2, 0, qr);
    put(i2, 1, qs);
    put(i2, 2, Side{int32_t(i1), r, 0, 0, 1});
    for (const auto& [side, from, to] : {std::tuple<int32_t, uint32_t, uint32_t>{ps.n, i2, i1}, {qr.n, i1, i2}})
        if (side != kNone)
        {
            FastTri& o = m_tris[uint32_t(side)];
            for (int32_t& x : o.n)
                if (x == int32_t(from))
                {
                    x = int32_t(to);
                    break;
                }
        }
    m_mesh.vertexTri[p] = m_mesh.vertexTri[r] = m_mesh.vertexTri[s] = i1;
    m_mesh.vertexTri[q] = i2;
    for (uint32_t e : {p, r, q, r, p, s, q, s})
        m_hullEdges.PushBack(e);
}

// Fills the dents of the outer boundary by ear cutting, then flips the new edges' neighbourhood
// until it is Delaunay, as the record-based hull completion does.
bool FastFinish::CompleteHull()
{
    const uint64_t count = m_polygon.Count();
    if (count < 3)
        return true;
    m_mesh.ColdForAll();  // flips rewrite the recorded ends of Delaunay triangles
    m_next.Resize(count);
    m_prev.Resize(count);
    for (uint64_t i = 0; i < count; ++i)
    {
        m_next[i] = uint32_t((i + 1) % count);
        m_prev[i] = uint32_t((i + count - 1) % count);
    }
    m_hullEdges.Clear();
    uint64_t left = count, sinceCut = 0;
    uint32_t i = 0;
    while (left > 3 && sinceCut <= left)
    {
        const uint32_t pi = m_prev[i], ni = m_next[i];
        const uint32_t a = m_polygon[pi], b = m_polygon[i], c = m_polygon[ni];
        if (!TriIsHullDent(
                i, m_next, m_prev, [this](uint64_t k) { return m_polygon[k]; },
                [this](uint32_t u, uint32_t w, uint32_t v) { return Turn(u, w, v); }))
        {
            i = ni;
            ++sinceCut;
            continue;
        }
        uint32_t xt, xs, yt, ys;
        if (!FindEdge(a, b, xt, xs) || !FindEdge(b, c, yt, ys))
            return true;  // the record-based pass stops here too
        const uint32_t ti = m_mesh.AddTri();
        FastTri& t = m_tris[ti];
        const FastTri& x = m_tris[xt];
        const FastTri& y = m_tris[yt];
        t.v[0] = a, t.v[1] = b, t.v[2] = c;
        t.n[0] = int32_t(yt), t.n[1] = kNone, t.n[2] = int32_t(xt);
        FastTriCold& cold = m_mesh.cold[ti];
        cold.firstEnd[0] = (y.ownEnds >> ys & 1) ? m_mesh.cold[yt].firstEnd[ys] : 0u;
        cold.firstEnd[1] = a;
        cold.firstEnd[2] = (x.ownEnds >> xs & 1) ? m_mesh.cold[xt].firstEnd[xs] : 0u;
        t.constrained = uint8_t((y.constrained >> ys & 1) | (x.constrained >> xs & 1) << 2);
        // The new triangle takes the side the outside held: the other one than the live triangle's.
        t.firstSide = uint8_t((~y.firstSide >> ys & 1) | 1u << 1 | (~x.firstSide >> xs & 1) << 2);
        t.ownEnds = uint8_t((y.ownEnds >> ys & 1) | 1u << 1 | (x.ownEnds >> xs & 1) << 2);
        t.removed = 0;
        t.madeInOrder = 1;
        m_tris[yt].n[ys] = int32_t(ti);
        m_tris[xt].n[xs] = int32_t(ti);
        m_mesh.vertexTri[a] = m_mesh.vertexTri[b] = m_mesh.vertexTri[c] = ti;
        for (uint32_t e : {a, b, b, c})
            m_hullEdges.PushBack(e);
        m_next[pi] = ni;
        m_prev[ni] = pi;
        --left;
        sinceCut = 0;
        i = pi;
    }
    while (!m_hullEdges.IsEmpty())
    {
        const uint32_t u = m_hullEdges[m_hullEdges.Count() - 2], w = m_hullEdges[m_hullEdges.Count() - 1];
        m_hullEdges.Resize(m_hullEdges.Count() - 2);
        Legalise(u, w);
    }
    return true;
}

bool FastFinish::Run(const TriangulationInput& input, const TriangulationOptions& options, TriangulationResult& result)
{

    // Constraints that are edges only take their flag; any other needs the forcing pass, and one
    // through a vertex comes back as its two pieces (last in, first out: the piece at its first
    // vertex goes first).
    for (const TriangulationEdgeInput& c : input.constraints)
    {
        m_pending.PushBack(c);
        while (!m_pending.IsEmpty())
        {
            const TriangulationEdgeInput pair = m_pending.Back();
            m_pending.Resize(m_pending.Count() - 1);
            const uint32_t a = uint32_t(pair.first), b = uint32_t(pair.second);
            uint32_t ti, si;
            if (FindEdge(a, b, ti, si))
            {
                FastTri& t = m_tris[ti];
                t.constrained = uint8_t(t.constrained | 1u << si);
                if (t.n[si] != kNone)
                {
                    FastTri& o = m_tris[uint32_t(t.n[si])];
                    o.constrained = uint8_t(o.constrained | 1u << EdgeSlot(o, a, b));
                }
                continue;
            }
            uint32_t through = ~0u;
            switch (ForceConstraint(a, b, through))
            {
            case Forcing::forced:
                break;
            case Forcing::through:
                m_pending.PushBack({through, b});
                m_pending.PushBack({a, through});
                break;
            case Forcing::fails:
                m_fails = true;
                return false;
            case Forcing::handedBack:
                return false;
            }
        }
    }

    // The outside, from the triangle on corner1-corner2; then every triangle at a corner.
    const uint32_t c1 = uint32_t(m_n + 1), c2 = uint32_t(m_n + 2);
    if (options.removeOutside)
    {
        uint32_t ti, si;
        if (FindEdge(c1, c2, ti, si))
            RemoveRegion(ti);
    }
    for (FastTri& t : m_tris)
        if (t.v[0] >= m_n || t.v[1] >= m_n || t.v[2] >= m_n)
            t.removed = 1;

    const bool walked = !options.removeOutside && HullWalk();

    // For the hull's ear cutting and flips the live triangles stand alone: a removed neighbour
    // is the outside. Region removal (holes) tells removed neighbours by their flag.
    if (walked)
    {
        for (uint64_t v = 0; v < m_n + 3; ++v)
            m_mesh.vertexTri[v] = ~0u;
        // The neighbours' flags are read from a byte each, which stays in cache, rather than
        // from their records all over the mesh.
        const uint64_t count = m_tris.Count();
        fArray<uint8_t> removed;
        removed.ResizeUninitialised(count);
        for (uint64_t ti = 0; ti < count; ++ti)
            removed[ti] = m_tris[ti].removed != 0;
        for (uint64_t ti = 0; ti < count; ++ti)
        {
            FastTri& t = m_tris[ti];
            if (removed[ti])
                continue;
            for (uint32_t i = 0; i < 3; ++i)
            {
                if (t.n[i] != kNone && removed[uint32_t(t.n[i])])
                    t.n[i] = kNone;
                m_mesh.vertexTri[t.v[i]] = uint32_t(ti);
            }
        }
    }
    if (walked && !CompleteHull())
        return false;

    // Holes: the triangles the seed's query could return first must all lie in one region.
    for (const fVector4& seed : options.holeSeeds)
    {
        const float sx = seed.X(), sz = seed.Z();
        const float loX = sx - 0.1f, hiX = sx + 0.1f, loZ = sz - 0.1f, hiZ = sz + 0.1f;
        fArray<uint32_t> hits;
        for (uint64_t ti = 0; ti < m_tris.Count(); ++ti)
        {
            const FastTri& t = m_tris[ti];
            if (t.removed)
                continue;
            const float x0 = m_x[t.v[0]], x1 = m_x[t.v[1]], x2 = m_x[t.v[2]];
            const float z0 = m_z[t.v[0]], z1 = m_z[t.v[1]], z2 = m_z[t.v[2]];
            const float minX = std::fmin(x0, std::fmin(x1, x2)), maxX = std::fmax(x0, std::fmax(x1, x2));
            const float minZ = std::fmin(z0, std::fmin(z1, z2)), maxZ = std::fmax(z0, std::fmax(z1, z2));
            if (maxX < loX || minX > hiX || maxZ < loZ || minZ > hiZ)
                continue;
            const FastCircle& c = m_mesh.CircleOf(uint32_t(ti));
            uint32_t s[3];
            m_mesh.RecordOrder(t, s);
            const uint32_t p = t.v[s[0]], q = t.v[s[1]], r = t.v[s[2]];
            if (TriCircleHolds(c.cx, c.cz, c.r2, sx, sz) &&
                TriTriangleHolds(m_x[p], m_z[p], m_x[q], m_z[q], m_x[r], m_z[r], sx, sz))
                hits.PushBack(uint32_t(ti));
        }
        if (hits.IsEmpty())
            continue;
        RemoveRegion(hits[0]);
        for (uint32_t h : hits)
            if (!m_tris[h].removed)
                return false;
    }

    // The result: the points, then each live triangle's corners as made, wound against up.
    const uint64_t n = m_n;
    result.vertices.Resize(n);
    for (uint64_t i = 0; i < n; ++i)
        result.vertices[i] = fVector4(m_x[i], input.points[i].Y(), m_z[i], 0.0f);
    uint64_t live = 0;
    for (const FastTri& t : m_tris)
        live += t.removed == 0;
    result.indices.ResizeUninitialised(3 * live);
    uint64_t* out = result.indices.Data();
    for (const FastTri& t : m_tris)
    {
        if (t.removed)
            continue;
        uint32_t s[3];
        m_mesh.RecordOrder(t, s);
        uint32_t p = t.v[s[0]], q = t.v[s[1]], r = t.v[s[2]];
        if (options.orient && TriFacesAwayFrom(options.up.Y(), m_x[p], m_z[p], m_x[q], m_z[q], m_x[r], m_z[r]))
        {
            const uint32_t k = q;
            q = r;
            r = k;
        }
        out[0] = p, out[1] = q, out[2] = r;
        out += 3;
    }
    result.success = true;
    return true;
}
} // namespace

bool TriangulateOnArrays(const TriangulationInput& input, const TriangulationOptions& options,
                         TriangulationResult& result)
{
    const uint64_t n = input.points.Count();
    if (n == 0 || n > (uint64_t(1) << 28))
        return false;
    // x of every point and corner, then z, in one block.
    fArray<float> coords;
    coords.ResizeUninitialised(2 * (n + 3));
    float* xs = coords.Data();
    float* zs = xs + n + 3;
    for (uint64_t i = 0; i < n; ++i)
        xs[i] = input.points[i].X(), zs[i] = input.points[i].Z();
    float corners[6];
    TriEnclosingCorners(input.points, corners);
    for (uint64_t k = 0; k < 3; ++k)
        xs[n + k] = corners[2 * k], zs[n + k] = corners[2 * k + 1];
    FastDelaunay mesh(xs, zs, n);
    mesh.recordHistory = !options.removeOutside && !options.orient;
    if (!mesh.Run())
        return mesh.degenerate;  // a failed result as it stands, or the input handed back
    FastFinish finish(mesh, xs, zs, n);
    TriangulationResult made;
    if (!finish.Run(input, options, made))
        return finish.Fails();
    result.vertices = static_cast<fArray<fVector4>&&>(made.vertices);
    result.indices = static_cast<fArray<uint64_t>&&>(made.indices);
    result.success = made.success;
    return true;
}
} // namespace TriangulationDetail
