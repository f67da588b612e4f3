// Delaunay insertion in front of the cavity insertion. The points go in, in input order, by a walk
// from a nearby triangle and edge flips over plain arrays; the records, the edge lists and the
// triangle index are made once at the end. The result equals the cavity insertion's in every
// record. The flips take the cavity insertion's own float circle tests, on the same triangles
// with their circles computed the same way, so the triangles flipped away are exactly its cavity,
// float rounding included; what it records of its history (which corner comes first, an edge's
// first and second vertex, which triangle is an edge's first side, the order of a vertex's edge
// list) follows from the order of insertion and is replayed here. Where the cavity insertion
// would fail or make a cavity that the flips cannot (a cavity enclosing a vertex, a rim the
// point does not see whole), or the point lies on an edge, this gives up and the cavity
// insertion runs instead, from the untouched set-up.
#include "render/trees/triangulation/TriangulatorDetail.h"

#include <cmath>
#include <cstring>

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

constexpr int32_t kNone = -1;  // the outer triangle beyond an edge of the enclosing triangle

// A triangle of the flip mesh: corners counter-clockwise; slot i describes the edge opposite
// corner i (the neighbour across it, the edge's creation stamp, and whether this triangle is the
// edge's first side).
struct FastTri
{
    uint32_t v[3];
    int32_t n[3];
    uint32_t stamp[3];
    uint8_t firstSide;  // bit i: this triangle is the first side of edge i
    uint8_t circleValid;
    float cx, cz, r2;  // the cavity insertion's circumcircle, once asked for
};

inline uint32_t Next3(uint32_t i) { return i == 2 ? 0 : i + 1; }
inline uint32_t Prev3(uint32_t i) { return i == 0 ? 2 : i - 1; }

class FastDelaunay
{
public:
    FastDelaunay(const fArray<TriVertex*>& vertices, uint64_t pointCount)
        : m_vertices(vertices), m_n(pointCount)
    {
    }

    bool Run();

    fArray<FastTri> tris;
    uint32_t stampCount = 0;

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

private:
    float X(uint32_t v) const { return m_vertices[v]->x; }
    float Z(uint32_t v) const { return m_vertices[v]->z; }
    const FastTri& CircleOf(uint32_t t);
    bool Insert(uint32_t p);
    bool Locate(uint32_t p, uint32_t& found);
    void ReplaceNeighbour(int32_t t, uint32_t from, uint32_t to);
    bool RecordFan(uint32_t p, uint32_t anyFanTri);
    uint32_t Cell(uint32_t v) const;

    const fArray<TriVertex*>& m_vertices;
    uint64_t m_n;
    uint32_t m_last = 0;
    fArray<uint32_t> m_stack;
    fArray<uint32_t> m_fan;
    fArray<uint8_t> m_spokeMade;
    // Per vertex: 1 + the point whose fan it is on, while that point goes in.
    fArray<uint32_t> m_fanMark;
    // A coarse grid over the points' box, each cell naming a triangle made near it: walks start
    // close to the point even when the input order jumps about.
    fArray<int32_t> m_grid;
    uint32_t m_gridSide = 1;
    float m_gridMinX = 0.0f, m_gridMinZ = 0.0f, m_gridScaleX = 0.0f, m_gridScaleZ = 0.0f;
};

const FastTri& FastDelaunay::CircleOf(uint32_t ti)
{
    FastTri& t = tris[ti];
    if (!t.circleValid)
    {
        uint32_t s[3];
        RecordOrder(t, s);
        const uint32_t p = t.v[s[0]], q = t.v[s[1]], r = t.v[s[2]];
        const TriFloatCircle c = TriCircumcircle(X(p), Z(p), X(q), Z(q), X(r), Z(r));
        t.cx = c.x;
        t.cz = c.z;
        t.r2 = c.radiusSq;
        t.circleValid = 1;
    }
    return t;
}

uint32_t FastDelaunay::Cell(uint32_t v) const
{
    float fx = (X(v) - m_gridMinX) * m_gridScaleX, fz = (Z(v) - m_gridMinZ) * m_gridScaleZ;
    const float top = float(m_gridSide - 1);
    fx = fx < 0.0f ? 0.0f : (fx > top ? top : fx);
    fz = fz < 0.0f ? 0.0f : (fz > top ? top : fz);
    return uint32_t(fz) * m_gridSide + uint32_t(fx);
}

void FastDelaunay::ReplaceNeighbour(int32_t t, uint32_t from, uint32_t to)
{
    if (t == kNone)
        return;
    FastTri& tri = tris[uint32_t(t)];
    for (int32_t& n : tri.n)
        if (n == int32_t(from))
        {
            n = int32_t(to);
            return;
        }
}

// Visibility walk: cross the first edge that has the point strictly on its far side.
bool FastDelaunay::Locate(uint32_t p, uint32_t& found)
{
    const double px = X(p), pz = Z(p);
    uint32_t t = m_last;
    if (!m_grid.IsEmpty() && m_grid[Cell(p)] != kNone)
        t = uint32_t(m_grid[Cell(p)]);
    int32_t from = kNone;
    for (uint64_t steps = 0; steps <= tris.Count() + 8; ++steps)
    {
        const FastTri& tri = tris[t];
        int32_t next = kNone;
        bool inside = true;
        for (uint32_t i = 0; i < 3; ++i)
        {
            if (tri.n[i] == from && from != kNone)
                continue;  // the point is on this side of the edge just crossed
            const uint32_t a = tri.v[Next3(i)], b = tri.v[Prev3(i)];
            const int o = FastOrient(X(a), Z(a), X(b), Z(b), px, pz);
            if (o == 0)
                return false;  // on an edge's line, or too close to tell
            if (o < 0)
            {
                next = tri.n[i];
                inside = false;
                break;
            }
        }
        if (inside)
        {
            found = t;
            return true;
        }
        if (next == kNone)
            return false;  // beyond the enclosing triangle
        from = int32_t(t);
        t = uint32_t(next);
    }
    return false;
}

bool FastDelaunay::Insert(uint32_t p)
{
    uint32_t t0;
    if (!Locate(p, t0))
        return false;
    const float px = X(p), pz = Z(p);
    {
        // The cavity insertion finds its first triangle with the float tests: the containing
        // triangle must pass them.
        const FastTri& t = CircleOf(t0);
        uint32_t s[3];
        RecordOrder(t, s);
        const uint32_t a = t.v[s[0]], b = t.v[s[1]], c = t.v[s[2]];
        if (!TriCircleHolds(t.cx, t.cz, t.r2, px, pz) || !TriTriangleHolds(X(a), Z(a), X(b), Z(b), X(c), Z(c), px, pz))
            return false;
    }

    // Split the containing triangle in three, the point first in each.
    const FastTri old = tris[t0];
    for (uint32_t v : old.v)
        m_fanMark[v] = p + 1;
    const uint32_t t1 = uint32_t(tris.Count()), t2 = t1 + 1;
    tris.Resize(tris.Count() + 2);
    const uint32_t ids[3] = {t0, t1, t2};
    for (uint32_t i = 0; i < 3; ++i)
    {
        FastTri& t = tris[ids[i]];
        t.v[0] = p;
        t.v[1] = old.v[Next3(i)];
        t.v[2] = old.v[Prev3(i)];
        t.n[0] = old.n[i];
        t.stamp[0] = old.stamp[i];
        t.firstSide = uint8_t(old.firstSide >> i & 1);
        // Edge p-v[2] is shared with the next triangle of the fan, p-v[1] with the previous one.
        t.n[1] = int32_t(ids[Next3(i)]);
        t.n[2] = int32_t(ids[Prev3(i)]);
        t.stamp[1] = t.stamp[2] = 0;
        t.circleValid = 0;
        if (i != 0)
            ReplaceNeighbour(old.n[i], t0, ids[i]);
    }

    // Flip every edge opposite the point whose far triangle's circle holds it.
    m_stack.Clear();
    m_stack.PushBack(t0);
    m_stack.PushBack(t1);
    m_stack.PushBack(t2);
    while (!m_stack.IsEmpty())
    {
        const uint32_t ti = m_stack.Back();
        m_stack.Resize(m_stack.Count() - 1);
        const int32_t oi = tris[ti].n[0];
        if (oi == kNone)
            continue;
        // The cavity insertion's own float test decides, so that its cavity is replayed even
        // where float rounding makes it differ from the exact one.
        const FastTri& o = CircleOf(uint32_t(oi));
        if (!TriCircleHolds(o.cx, o.cz, o.r2, px, pz))
            continue;
        // t = (p, a, b), o = (q, b, a) seen from q: becomes t = (p, a, q) and o = (p, q, b).
        FastTri& t = tris[ti];
        FastTri& f = tris[uint32_t(oi)];
        uint32_t j = 0;
        while (f.n[j] != int32_t(ti))
            ++j;
        const uint32_t a = t.v[1], b = t.v[2], q = f.v[j];
        // A cavity that reaches a vertex of its rim again encloses a vertex or pinches: the
        // cavity insertion refuses it, and no flip can make it.
        if (m_fanMark[q] == p + 1)
            return false;
        m_fanMark[q] = p + 1;
        const int32_t nAQ = f.n[Next3(j)], nQB = f.n[Prev3(j)], nPB = t.n[1], nPA = t.n[2];
        const uint32_t sAQ = f.stamp[Next3(j)], sQB = f.stamp[Prev3(j)], sPB = t.stamp[1], sPA = t.stamp[2];
        const uint8_t fAQ = f.firstSide >> Next3(j) & 1, fQB = f.firstSide >> Prev3(j) & 1;
        const uint8_t fPB = t.firstSide >> 1 & 1, fPA = t.firstSide >> 2 & 1;
        const uint32_t fi = uint32_t(oi);

        t.v[0] = p, t.v[1] = a, t.v[2] = q;
        t.n[0] = nAQ, t.n[1] = int32_t(fi), t.n[2] = nPA;
        t.stamp[0] = sAQ, t.stamp[1] = 0, t.stamp[2] = sPA;
        t.firstSide = uint8_t(fAQ | fPA << 2);
        t.circleValid = 0;
        f.v[0] = p, f.v[1] = q, f.v[2] = b;
        f.n[0] = nQB, f.n[1] = nPB, f.n[2] = int32_t(ti);
        f.stamp[0] = sQB, f.stamp[1] = sPB, f.stamp[2] = 0;
        f.firstSide = uint8_t(fQB | fPB << 1);
        f.circleValid = 0;
        ReplaceNeighbour(nAQ, fi, ti);
        ReplaceNeighbour(nPB, ti, fi);
        m_stack.PushBack(ti);
        m_stack.PushBack(fi);
    }
    if (!RecordFan(p, t0))
        return false;
    m_last = t0;
    if (!m_grid.IsEmpty())
        m_grid[Cell(p)] = int32_t(t0);
    return true;
}

// Replays what the cavity insertion records while it joins the point to the rim of its hole: the
// rim is walked from its lowest vertex (vertex records are made in index order) along that
// vertex's older rim edge, each rim edge (first vertex a, second b) makes the point's edges to a
// and then b where missing, and the triangle made first on a new edge is its first side.
bool FastDelaunay::RecordFan(uint32_t p, uint32_t anyFanTri)
{
    m_fan.Clear();
    uint32_t t = anyFanTri;
    const double px = X(p), pz = Z(p);
    do
    {
        // A rim the point does not see whole (float circles can make such a cavity) leaves
        // triangles turned over, which the walks here cannot use.
        const FastTri& f = tris[t];
        if (FastOrient(px, pz, X(f.v[1]), Z(f.v[1]), X(f.v[2]), Z(f.v[2])) <= 0)
            return false;
        m_fan.PushBack(t);
        t = uint32_t(f.n[1]);  // across p-v[2], the next triangle counter-clockwise
    } while (t != anyFanTri);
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
    for (uint32_t step = 0; step < k; ++step)
    {
        const uint32_t j = forward ? (start + step) % k : (before + k - step) % k;
        FastTri& f = tris[m_fan[j]];
        uint32_t a, b;
        EdgeEnds(f.v[1], f.v[2], a, b);
        // Spokes of this triangle: to w_j (slot 2, spoke j) and to w_j+1 (slot 1, spoke j+1).
        for (uint32_t end : {a, b})
        {
            const uint32_t spoke = end == f.v[1] ? j : (j + 1) % k;
            const uint32_t slot = end == f.v[1] ? 2 : 1;
            FastTri& other = tris[m_fan[slot == 2 ? (j + k - 1) % k : (j + 1) % k]];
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
    }
    return true;
}

bool FastDelaunay::Run()
{
    const uint32_t c0 = uint32_t(m_n), c1 = c0 + 1, c2 = c0 + 2;
    // The enclosing triangle, counter-clockwise (corner0, corner2, corner1), and its edges
    // corner0-corner1, corner1-corner2 and corner2-corner0 made in this order.
    if (FastOrient(X(c0), Z(c0), X(c2), Z(c2), X(c1), Z(c1)) <= 0)
        return false;
    tris.Reserve(2 * m_n + 8);
    tris.Resize(1);
    FastTri& t = tris[0];
    t.v[0] = c0, t.v[1] = c2, t.v[2] = c1;
    t.n[0] = t.n[1] = t.n[2] = kNone;
    t.stamp[0] = 1;  // corner2-corner1, made second
    t.stamp[1] = 0;  // corner1-corner0, made first
    t.stamp[2] = 2;  // corner0-corner2, made third
    t.firstSide = 0;  // the outer triangle is the first side of all three
    t.circleValid = 0;
    stampCount = 3;

    if (m_n >= 64)
    {
        float minX = X(0), maxX = X(0), minZ = Z(0), maxZ = Z(0);
        for (uint32_t v = 1; v < m_n; ++v)
        {
            minX = std::fmin(minX, X(v)), maxX = std::fmax(maxX, X(v));
            minZ = std::fmin(minZ, Z(v)), maxZ = std::fmax(maxZ, Z(v));
        }
        m_gridSide = uint32_t(std::sqrt(double(m_n) / 4.0));
        m_gridMinX = minX, m_gridMinZ = minZ;
        m_gridScaleX = maxX > minX ? float(m_gridSide) / (maxX - minX) : 0.0f;
        m_gridScaleZ = maxZ > minZ ? float(m_gridSide) / (maxZ - minZ) : 0.0f;
        if (std::isfinite(m_gridScaleX) && std::isfinite(m_gridScaleZ))
        {
            m_grid.Resize(uint64_t(m_gridSide) * m_gridSide);
            for (int32_t& g : m_grid)
                g = kNone;
        }
    }
    m_fanMark.Resize(m_n + 3);
    for (uint32_t& m : m_fanMark)
        m = 0;
    m_stack.Reserve(64);
    m_fan.Reserve(32);
    m_spokeMade.Reserve(32);
    for (uint32_t p = 0; p < m_n; ++p)
        if (!Insert(p))
            return false;
    return true;
}
} // namespace

bool Triangulator::InsertDelaunayFast()
{
    const uint64_t n = m_pointCount;
    if (n == 0 || n > (uint64_t(1) << 28) || m_vertices.Count() != n + 3 || m_triangleCount != 1)
        return false;
    FastDelaunay fast(m_vertices, n);
    if (!fast.Run())
        return false;

    // Records. The set-up's triangle goes; its three edges stay (stamps 0 to 2). Edge ids per
    // triangle slot, then the edges made in stamp order, so that every vertex's edge list is in
    // the order the cavity insertion left it.
    TriEdge* corner[3] = {m_outer.e[0], m_outer.e[1], m_outer.e[2]};
    for (TriangulationIndexEntry* o = m_triangleIndex.First(); o; o = m_triangleIndex.First())
        RemoveTriangle(static_cast<TriTriangle*>(o));
    const fArray<FastTri>& tris = fast.tris;
    const uint64_t triCount = tris.Count();
    fArray<uint32_t> edgeOf;
    edgeOf.ResizeUninitialised(3 * triCount);
    fArray<int32_t> byStamp;
    byStamp.Resize(fast.stampCount);
    for (int32_t& s : byStamp)
        s = -1;
    fArray<uint32_t> edgeTri;  // one triangle slot (3 t + i) per edge id
    edgeTri.Reserve(3 * n + 3);
    for (uint64_t t = 0; t < triCount; ++t)
        for (uint32_t i = 0; i < 3; ++i)
        {
            const int32_t nb = tris[t].n[i];
            if (nb != kNone && uint64_t(nb) < t)
                continue;  // named from the neighbour
            const uint32_t id = uint32_t(edgeTri.Count());
            edgeTri.PushBack(uint32_t(3 * t + i));
            edgeOf[3 * t + i] = id;
            if (nb != kNone)
            {
                const FastTri& o = tris[uint32_t(nb)];
                uint32_t j = 0;
                while (o.n[j] != int32_t(t))
                    ++j;
                edgeOf[3 * uint64_t(nb) + j] = id;
            }
            byStamp[tris[t].stamp[i]] = int32_t(id);
        }
    fArray<TriEdge*> edges;
    edges.Resize(edgeTri.Count());
    for (uint32_t s = 0; s < fast.stampCount; ++s)
    {
        const int32_t id = byStamp[s];
        if (id < 0)
            continue;
        if (s < 3)
        {
            // The set-up's edges: corner0-corner1, corner1-corner2, corner2-corner0.
            edges[uint32_t(id)] = s == 0 ? corner[0] : s == 1 ? corner[1] : corner[2];
            continue;
        }
        const uint32_t slot = edgeTri[uint32_t(id)];
        const FastTri& t = tris[slot / 3];
        uint32_t a, b;
        fast.EdgeEnds(t.v[Next3(slot % 3)], t.v[Prev3(slot % 3)], a, b);
        edges[uint32_t(id)] = CreateEdge(m_vertices[a], m_vertices[b]);
        if (!edges[uint32_t(id)])
        {
            m_outOfMemory = true;
            return true;  // the records are half made: the caller sees the failure
        }
    }
    for (uint64_t ti = 0; ti < triCount; ++ti)
    {
        const FastTri& t = tris[ti];
        uint32_t s[3];
        fast.RecordOrder(t, s);
        TriEdge* e[3] = {edges[edgeOf[3 * ti + s[0]]], edges[edgeOf[3 * ti + s[1]]], edges[edgeOf[3 * ti + s[2]]]};
        TriTriangle* made = MakeTriangle(m_vertices[t.v[s[0]]], m_vertices[t.v[s[1]]], m_vertices[t.v[s[2]]], e[0],
                                         e[1], e[2]);
        if (!made)
            return true;
        for (uint32_t k = 0; k < 3; ++k)
            e[k]->side[(t.firstSide >> s[k] & 1) ? 0 : 1] = made;
    }
    m_triangleCount = triCount;
    return true;
}
} // namespace TriangulationDetail
