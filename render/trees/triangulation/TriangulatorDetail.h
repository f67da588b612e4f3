// The records and the one-call triangulator behind Triangulate, shared by its source files.
// Internal to the triangulation module: callers use Triangulator.h.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/memory/FixedBlockPool.h"
#include "render/trees/triangulation/TriangulationIndex.h"
#include "render/trees/triangulation/Triangulator.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace TriangulationDetail
{
struct TriEdge;
struct TriTriangle;

// One node of a vertex's circular list of edges.
struct TriEdgeLink
{
    TriEdgeLink* next;
    TriEdgeLink* prev;
    TriEdge* edge;
};

struct TriVertex
{
    float x, z;
    uint64_t index;
    FixedBlockPool* linkPool;  // counted reference to the pool of the edge-list nodes
    TriEdgeLink* edges;        // null when the vertex has no edge
    TriEdge* spoke;            // while a point's fan is made: this vertex's edge to the point
    uint32_t mark;             // scratch of the constraint pass: side and visit bits
};

struct TriEdge : TriangulationIndexEntry
{
    TriVertex* a;
    TriVertex* b;
    TriTriangle* side[2];
    TriEdgeLink* linkA;
    TriEdgeLink* linkB;
    uint8_t constrained;
};

struct TriTriangle : TriangulationIndexEntry
{
    TriVertex* v[3];
    TriEdge* e[3];
    float centreX, centreZ, radiusSq;
    uint32_t mark;  // kTriQueued, kTriInCavity
};

// Vertex marks: side and visit bits of the constraint pass, membership of a cavity's vertex set.
constexpr uint32_t kTriLeft = 1, kTriRight = 2, kTriVisited = 4, kTriLoose = 8, kTriInSet = 16;
// Triangle marks: queued for region removal, member of the cavity being removed.
constexpr uint32_t kTriQueued = 1, kTriInCavity = 2;

// The float tests every pass decides with. The cavity insertion and the fast insertion in front
// of it must take the same decisions bit for bit, so both compute them here, in this order.
struct TriFloatCircle
{
    float x, z, radiusSq;
};

// Circumcircle of P, Q, R: the perpendicular bisectors of Q->R and P->Q meet at the centre.
inline TriFloatCircle TriCircumcircle(float px, float pz, float qx, float qz, float rx, float rz)
{
    const float bx = qx - px, bz = qz - pz;
    const float cx = rx - px, cz = rz - pz;
    const float d = 2.0f * (bx * cz - bz * cx);
    const float b2 = bx * bx + bz * bz, c2 = cx * cx + cz * cz;
    const float ux = (cz * b2 - bz * c2) / d;
    const float uz = (bx * c2 - cx * b2) / d;
    TriFloatCircle c;
    c.x = px + ux;
    c.z = pz + uz;
    const float dx = c.x - px, dz = c.z - pz;
    c.radiusSq = dx * dx + dz * dz;
    return c;
}

inline bool TriCircleHolds(float centreX, float centreZ, float radiusSq, float x, float z)
{
    const float dx = x - centreX, dz = z - centreZ;
    return dx * dx + dz * dz < radiusSq;
}

// Whether (x, z) lies in the triangle P, Q, R, boundaries included.
inline bool TriTriangleHolds(float px, float pz, float qx, float qz, float rx, float rz, float x, float z)
{
    const float ex = qx - px, ez = qz - pz;
    const float fx = rx - px, fz = rz - pz;
    const float gx = x - px, gz = z - pz;
    // g = s e + u f; both weights and their sum within [0, 1].
    const float d = ex * fz - fx * ez;
    const float s = (fx * gz - gx * fz) / -d;
    const float u = (ex * gz - gx * ez) / d;
    return 0.0f <= s && 0.0f <= u && s + u <= 1.0f;
}

inline TriVertex* TriOther(const TriEdge* e, const TriVertex* v) { return e->a == v ? e->b : e->a; }
inline TriTriangle* TriAcross(const TriEdge* e, const TriTriangle* t) { return e->side[0] == t ? e->side[1] : e->side[0]; }
inline bool TriHasFreeSide(const TriEdge* e) { return !e->side[0] || !e->side[1]; }

// Sorted small sets keyed by address.
template <typename T>
bool TriSetContains(const fArray<T*>& set, const T* p)
{
    uint64_t lo = 0, hi = set.Count();
    while (lo < hi)
    {
        const uint64_t mid = (lo + hi) / 2;
        if (set[mid] < p)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < set.Count() && set[lo] == p;
}

template <typename T>
void TriSetInsert(fArray<T*>& set, T* p)
{
    uint64_t lo = 0, hi = set.Count();
    while (lo < hi)
    {
        const uint64_t mid = (lo + hi) / 2;
        if (set[mid] < p)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < set.Count() && set[lo] == p)
        return;
    set.Insert(lo, p);
}

template <typename T>
void TriSetErase(fArray<T*>& set, const T* p)
{
    for (uint64_t i = 0; i < set.Count(); ++i)
        if (set[i] == p)
        {
            set.Erase(i);
            return;
        }
}

class Triangulator
{
public:
    explicit Triangulator(uint64_t pointCount);
    ~Triangulator();
    Triangulator(const Triangulator&) = delete;
    Triangulator& operator=(const Triangulator&) = delete;

    bool SetUp(const fArray<fVector4>& points);
    bool InsertDelaunay();
    bool InsertSplitting();
    bool InsertConstraints(const fArray<TriangulationEdgeInput>& constraints);
    void RemoveEnclosingTriangle(bool removeOutside);
    void FillOuterSides();
    // Without outside removal: fills the dents of the outer boundary up to the convex hull.
    void CompleteHull();
    void CutHoles(const fArray<fVector4>& seeds);
    void Orient(const fVector4& up);
    void BuildResult(TriangulationResult& result) const;
    // An allocation failed somewhere: the run cannot be trusted.
    bool OutOfMemory() const { return m_outOfMemory; }

private:
    void ReleaseAll();
    void ReserveConstraintScratch();
    void IndexEdges();
    void* Take(FixedBlockPool* pool, size_t bytes);
    void Give(FixedBlockPool* pool, void* block);

    TriVertex* CreateVertex(uint64_t index, float x, float z);
    void FreeVertex(TriVertex* v);
    TriEdge* CreateEdge(TriVertex* a, TriVertex* b);
    void RemoveEdge(TriEdge* e);
    TriEdge* FindEdge(const TriVertex* a, const TriVertex* b) const;
    TriEdge* FindOrCreateEdge(TriVertex* a, TriVertex* b);
    TriTriangle* CreateTriangle(TriVertex* p, TriVertex* q, TriVertex* r, TriEdge* e0, TriEdge* e1, TriEdge* e2);
    // CreateTriangle without the edge sides, which the caller fills.
    TriTriangle* MakeTriangle(TriVertex* p, TriVertex* q, TriVertex* r, TriEdge* e0, TriEdge* e1, TriEdge* e2);
    void RemoveTriangle(TriTriangle* t);
    TriTriangle* Locate(float x, float z) const;
    void RemoveRegion(TriTriangle* start);
    // Flips an unconstrained edge whose quad breaks the empty-circle rule; true when it did.
    bool LegaliseEdge(TriEdge* e);

    bool InsertDelaunayPoint(TriVertex* v);
    bool InsertSplittingPoint(TriVertex* v);
    bool InsertConstraint(TriVertex* a, TriVertex* b, bool& crossedConstraint, TriVertex*& through);
    void DetachLooseVertices(uint32_t side);
    bool WalkSide(TriVertex* a, TriVertex* b, uint32_t side, fArray<TriEdge*>& outline);
    bool CutEars(TriVertex* a, TriVertex* b, uint32_t side, const fArray<TriEdge*>& outline, TriEdge* ab);

    TriangulationIndex m_edgeIndex;
    TriangulationIndex m_triangleIndex;
    fArray<TriVertex*> m_vertices;
    TriTriangle m_outer;
    uint64_t m_triangleCount = 0;
    uint64_t m_pointCount;
    FixedBlockPool* m_trianglePool;
    FixedBlockPool* m_edgePool;
    FixedBlockPool* m_vertexPool;
    FixedBlockPool* m_linkPool;
    bool m_outOfMemory = false;
    bool m_edgesIndexed = false;
    bool m_constraintScratch = false;
    // Some record was ever taken from the heap rather than a pool slot.
    bool m_heapRecords = false;

    // Scratch of the passes, kept between points so that their blocks are reused.
    fArray<TriTriangle*> m_cavity;
    fArray<TriTriangle*> m_queue;
    fArray<TriVertex*> m_vertexSet;
    fArray<TriEdge*> m_boundary;
    fArray<TriEdge*> m_crossing;
    fArray<TriVertex*> m_loose;
    fArray<TriangulationEdgeInput> m_reforce;
    fArray<TriEdge*> m_outline[2];
    fArray<TriEdge*> m_polygonEdges;
    fArray<TriVertex*> m_polygon;
    fArray<uint64_t> m_cycleNext;
    fArray<uint64_t> m_cyclePrev;
    fArray<uint64_t> m_order;
    fArray<float> m_keys;
    fArray<TriEdge*> m_hullEdges;
};

// (v - a) x (b - a) in the x-z plane, positive on the left of a->b. Float coordinates multiply
// exactly in double, so the sign is exact: crossings and sides never disagree with each other.
inline double TriOrientXZ(float ax, float az, float bx, float bz, float vx, float vz)
{
    return (double(vx) - ax) * (double(bz) - az) - (double(bx) - ax) * (double(vz) - az);
}

inline double TriOrient(const TriVertex* a, const TriVertex* b, const TriVertex* v)
{
    return TriOrientXZ(a->x, a->z, b->x, b->z, v->x, v->z);
}

// Counter-clockwise turn a -> b -> c (standard orientation, the opposite sign of TriOrient).
inline double TriTurnXZ(float ax, float az, float bx, float bz, float cx, float cz)
{
    return -TriOrientXZ(ax, az, bx, bz, cx, cz);
}

// In-circle determinant of d against the circle through a, b, c, positive when d lies inside
// for a counter-clockwise a, b, c (x-z plane, z up as y).
inline double TriInCircleXZ(float ax, float az, float bx, float bz, float cx, float cz, float dx, float dz)
{
    const double adx = double(ax) - dx, adz = double(az) - dz;
    const double bdx = double(bx) - dx, bdz = double(bz) - dz;
    const double cdx = double(cx) - dx, cdz = double(cz) - dz;
    const double ad = adx * adx + adz * adz, bd = bdx * bdx + bdz * bdz, cd = cdx * cdx + cdz * cdz;
    return adx * (bdz * cd - bd * cdz) - adz * (bdx * cd - bd * cdx) + ad * (bdx * cdz - bdz * cdx);
}

// The decisions below are taken by the array passes and by the record passes alike: one body
// each, over positions or over the caller's own vertex handles, so that the two cannot drift.

// Whether the quad p, s, q, r around the unconstrained edge p-q (r and s its two far corners)
// is better cut by r-s: s lies strictly inside the circle through p, q, r, and the quad is
// strictly convex, so that the flip keeps a valid mesh.
inline bool TriFlipMakesDelaunay(float px, float pz, float qx, float qz, float rx, float rz, float sx, float sz)
{
    const double pqr = TriTurnXZ(px, pz, qx, qz, rx, rz);
    const double in = pqr > 0.0 ? TriInCircleXZ(px, pz, qx, qz, rx, rz, sx, sz)
                                : TriInCircleXZ(qx, qz, px, pz, rx, rz, sx, sz);
    if (in <= 0.0)
        return false;
    return TriTurnXZ(rx, rz, sx, sz, px, pz) * TriTurnXZ(rx, rz, sx, sz, qx, qz) < 0.0 &&
           pqr * TriTurnXZ(px, pz, qx, qz, sx, sz) < 0.0;
}

// Whether the triangle P, Q, R faces away from up, so that the orienting exchanges Q and R:
// (Q - P) x (R - P) of points in the y = 0 plane has only a y component.
inline bool TriFacesAwayFrom(float upY, float px, float pz, float qx, float qz, float rx, float rz)
{
    const float ex = qx - px, ez = qz - pz;
    const float fx = rx - px, fz = rz - pz;
    const float ny = ez * fx - ex * fz;
    return ny * upY < 0.0f;
}

// The parameter along a -> b (d = b - a, len2 = |d|^2) of the point w, in float, as the split
// of a constraint at a vertex on it compares them.
inline float TriSegmentParameter(float ax, float az, float dx, float dz, float len2, float wx, float wz)
{
    return ((wx - ax) * dx + (wz - az) * dz) / len2;
}

// A side walk's measure of the step to m from the constraint's first vertex a, d the direction
// of the previous step: the left walk takes the largest, the right walk the smallest.
inline float TriSideWalkValue(float ax, float az, float ddx, float ddz, float mx, float mz)
{
    return (mx - ax) * ddz - ddx * (mz - az);
}

// Twice the signed area's term of the polygon edge p -> q; the sum's sign is the winding.
inline double TriAreaTerm(float px, float pz, float qx, float qz)
{
    return double(px) * qz - double(qx) * pz;
}

// Ear cutting of a forced constraint's side polygon: cycle slot i (next and prev link the
// slots) is a sound ear when it is convex for the polygon's winding and no other cycle vertex
// lies in or on its triangle. vertexAt(slot) gives the slot's vertex handle and orient(u, w, v)
// TriOrient of three handles.
template <typename Slots, typename VertexAt, typename Orient>
bool TriIsSoundEar(uint64_t i, const Slots& next, const Slots& prev, VertexAt vertexAt, Orient orient, double winding)
{
    const auto p = vertexAt(prev[i]);
    const auto f = vertexAt(i);
    const auto n = vertexAt(next[i]);
    if (orient(p, f, n) * winding >= 0.0)
        return false;
    for (uint64_t k = next[next[i]]; k != prev[i]; k = next[k])
    {
        const auto w = vertexAt(k);
        if (w == p || w == n)
            continue;
        if (!(orient(p, f, w) * winding > 0.0 || orient(f, n, w) * winding > 0.0 || orient(n, p, w) * winding > 0.0))
            return false;
    }
    return true;
}

// Ear cutting of the outer boundary's dents (the boundary runs counter-clockwise): slot i closes
// with its neighbours when the boundary turns clockwise there and no other boundary vertex lies
// in or on that triangle. turn(u, w, v) is TriTurnXZ of three handles.
template <typename Slots, typename VertexAt, typename Turn>
bool TriIsHullDent(uint64_t i, const Slots& next, const Slots& prev, VertexAt vertexAt, Turn turn)
{
    const uint64_t pi = prev[i], ni = next[i];
    const auto a = vertexAt(pi);
    const auto b = vertexAt(i);
    const auto c = vertexAt(ni);
    if (!(turn(a, b, c) < 0.0))
        return false;
    for (uint64_t k = next[ni]; k != pi; k = next[k])
    {
        const auto w = vertexAt(k);
        if (w == a || w == c)
            continue;
        if (turn(a, b, w) <= 0.0 && turn(b, c, w) <= 0.0 && turn(c, a, w) <= 0.0)
            return false;
    }
    return true;
}

// The enclosing triangle's corners for the points (their x-z bounds grown about their centre):
// {x0, z0, x1, z1, x2, z2}.
inline void TriEnclosingCorners(const fArray<fVector4>& points, float corners[6])
{
    // Plain comparisons: a point that differs from the bound so far wins or loses as fmin and
    // fmax decide (a NaN loses either way); only a tie, where the sign of a zero can differ,
    // asks them.
    float minX = FLT_MAX, minZ = FLT_MAX, maxX = -FLT_MAX, maxZ = -FLT_MAX;
    for (const fVector4& p : points)
    {
        const float x = p.X(), z = p.Z();
        minX = x < minX ? x : x == minX ? std::fmin(minX, x) : minX;
        maxX = x > maxX ? x : x == maxX ? std::fmax(maxX, x) : maxX;
        minZ = z < minZ ? z : z == minZ ? std::fmin(minZ, z) : minZ;
        maxZ = z > maxZ ? z : z == maxZ ? std::fmax(maxZ, z) : maxZ;
    }
    const float cx = 0.5f * (minX + maxX), cz = 0.5f * (minZ + maxZ);
    const float ex = 1.5f * (maxX - cx), ez = 1.5f * (maxZ - cz);
    corners[0] = cx + ex;
    corners[1] = cz - ez;
    corners[2] = cx - 3.0f * ex;
    corners[3] = cz - ez;
    corners[4] = cx + ex;
    corners[5] = cz + 3.0f * ez;
}

// Offer order of the ear cutting: slot i with key k joins the slots offered so far, after every
// slot whose key is not larger (a stable insertion sort by ascending key).
template <typename Index>
void TriInsertByKey(fArray<Index>& order, fArray<float>& keys, Index i, float k)
{
    uint64_t j = order.Count();
    order.PushBack(i);
    keys.PushBack(k);
    for (; j > 0 && keys[j - 1] > k; --j)
    {
        order[j] = order[j - 1];
        keys[j] = keys[j - 1];
    }
    order[j] = i;
    keys[j] = k;
}

// The whole triangulation over plain arrays: the same triangles as the record-based passes, each
// pass taking the same decisions; true with success false (and an empty mesh) where the
// triangulation fails. False, with the result untouched, where the outcome would hang on what
// only the records know (their order in memory, in lists and in the spatial index) or on a
// decision too close to call; Triangulate then runs the record-based passes.
bool TriangulateOnArrays(const TriangulationInput& input, const TriangulationOptions& options,
                         TriangulationResult& result);

// The whole triangulation over records (Triangulator), for the inputs the array passes hand
// back; the input has points and is usable (TriInputIsUsable). Success false and an empty mesh
// where it fails.
void TriangulateOnRecords(const TriangulationInput& input, const TriangulationOptions& options,
                          TriangulationResult& result);
bool TriInputIsUsable(const TriangulationInput& input);
} // namespace TriangulationDetail
