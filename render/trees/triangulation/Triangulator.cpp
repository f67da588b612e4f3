// The triangulator of one Triangulate call. Records live in four fixed pools sized from the
// point count; edges and triangles are also linked into two loose quadtrees, which answer point
// location and the edges near a segment. Every edge side names a triangle, the outer triangle
// (everything beyond the mesh) or, between steps of a pass, nothing.
#include "render/trees/triangulation/Triangulator.h"

#include "kestro/src/core/memory/FixedBlockPool.h"
#include "render/trees/triangulation/TriangulationIndex.h"
#include "render/trees/triangulation/TriangulationLog.h"

#include <cfloat>
#include <cmath>
#include <new>

KESTRO_LOG_CHANNEL(g_logTriangulation, "Triangulation");

namespace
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
    uint32_t mark;  // set while queued for region removal
};

constexpr uint32_t kTriLeft = 1, kTriRight = 2, kTriVisited = 4, kTriLoose = 8;

TriVertex* TriOther(const TriEdge* e, const TriVertex* v) { return e->a == v ? e->b : e->a; }
TriTriangle* TriAcross(const TriEdge* e, const TriTriangle* t) { return e->side[0] == t ? e->side[1] : e->side[0]; }
bool TriHasFreeSide(const TriEdge* e) { return !e->side[0] || !e->side[1]; }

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
    void CutHoles(const fArray<fVector4>& seeds);
    void Orient(const fVector4& up);
    void BuildResult(TriangulationResult& result) const;
    // An allocation failed somewhere: the run cannot be trusted.
    bool OutOfMemory() const { return m_outOfMemory; }

private:
    void ReleaseAll();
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
    void RemoveTriangle(TriTriangle* t);
    TriTriangle* Locate(float x, float z) const;
    void RemoveRegion(TriTriangle* start);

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
};

Triangulator::Triangulator(uint64_t pointCount) : m_pointCount(pointCount)
{
    m_outer = TriTriangle();
    m_outer.v[0] = m_outer.v[1] = m_outer.v[2] = nullptr;
    m_outer.e[0] = m_outer.e[1] = m_outer.e[2] = nullptr;
    m_outer.mark = 0;
    // A pool that cannot be had leaves its records to the heap.
    const uint64_t n = pointCount ? pointCount : 1;
    m_trianglePool = FixedBlockPool::Create(sizeof(TriTriangle), 4 * n);
    m_edgePool = FixedBlockPool::Create(sizeof(TriEdge), 4 * n);
    m_vertexPool = FixedBlockPool::Create(sizeof(TriVertex), 4 * n);
    m_linkPool = FixedBlockPool::Create(sizeof(TriEdgeLink), 44 * n);
    // The scratch arrays keep a floor of capacity, so that emptying them between points never
    // gives their blocks back.
    m_vertices.Reserve(n + 3);
    for (fArray<TriTriangle*>* a : {&m_cavity, &m_queue})
        a->Reserve(64);
    for (fArray<TriEdge*>* a : {&m_boundary, &m_crossing, &m_outline[0], &m_outline[1], &m_polygonEdges})
        a->Reserve(64);
    m_vertexSet.Reserve(64);
    m_loose.Reserve(16);
    m_reforce.Reserve(16);
    m_polygon.Reserve(64);
    m_cycleNext.Reserve(64);
    m_cyclePrev.Reserve(64);
    m_order.Reserve(64);
    m_keys.Reserve(64);
}

Triangulator::~Triangulator()
{
    ReleaseAll();
    for (TriVertex* v : m_vertices)
        FreeVertex(v);
    m_vertices.Clear();
    for (FixedBlockPool* pool : {m_trianglePool, m_edgePool, m_vertexPool, m_linkPool})
        if (pool)
            pool->Release();
}

void* Triangulator::Take(FixedBlockPool* pool, size_t bytes)
{
    void* p = pool ? pool->Alloc(bytes) : MemAllocAligned(16, bytes);
    if (!p)
        m_outOfMemory = true;
    return p;
}

void Triangulator::Give(FixedBlockPool* pool, void* block)
{
    if (pool)
        pool->Free(block);
    else
        MemFree(block);
}

void Triangulator::ReleaseAll()
{
    for (TriangulationIndexEntry* t = m_triangleIndex.First(); t;)
    {
        TriangulationIndexEntry* next = m_triangleIndex.Remove(t);
        Give(m_trianglePool, t);
        t = next;
    }
    // Every edge is in the lists of its two vertices.
    for (TriVertex* v : m_vertices)
        while (v->edges)
            RemoveEdge(v->edges->edge);
    m_triangleIndex.Clear();
    m_edgeIndex.Clear();
    m_edgesIndexed = false;
    m_triangleCount = 0;
}

// Delaunay insertion never asks for edges by place, so the edge index is filled only when a pass
// that does (splitting insertion, constraints) starts, and kept up to date from then on.
void Triangulator::IndexEdges()
{
    if (m_edgesIndexed)
        return;
    m_edgesIndexed = true;
    for (TriVertex* v : m_vertices)
    {
        const TriEdgeLink* head = v->edges;
        const TriEdgeLink* l = head;
        if (l)
            do
            {
                if (l->edge->a == v && !m_edgeIndex.Insert(l->edge))
                    m_outOfMemory = true;
                l = l->next;
            } while (l != head);
    }
}

TriVertex* Triangulator::CreateVertex(uint64_t index, float x, float z)
{
    auto* v = static_cast<TriVertex*>(Take(m_vertexPool, sizeof(TriVertex)));
    if (!v)
        return nullptr;
    v->x = x;
    v->z = z;
    v->index = index;
    v->linkPool = m_linkPool;
    if (m_linkPool)
        m_linkPool->AddRef();
    v->edges = nullptr;
    v->mark = 0;
    return v;
}

void Triangulator::FreeVertex(TriVertex* v)
{
    if (v->linkPool)
        v->linkPool->Release();
    Give(m_vertexPool, v);
}

TriEdge* Triangulator::CreateEdge(TriVertex* a, TriVertex* b)
{
    auto* e = static_cast<TriEdge*>(Take(m_edgePool, sizeof(TriEdge)));
    auto* la = static_cast<TriEdgeLink*>(Take(m_linkPool, sizeof(TriEdgeLink)));
    auto* lb = static_cast<TriEdgeLink*>(Take(m_linkPool, sizeof(TriEdgeLink)));
    if (!e || !la || !lb)
    {
        Give(m_edgePool, e);
        Give(m_linkPool, la);
        Give(m_linkPool, lb);
        return nullptr;
    }
    new (e) TriEdge();
    e->a = a;
    e->b = b;
    e->side[0] = e->side[1] = nullptr;
    e->constrained = 0;
    e->boxMinX = a->x < b->x ? a->x : b->x;
    e->boxMaxX = a->x < b->x ? b->x : a->x;
    e->boxMinZ = a->z < b->z ? a->z : b->z;
    e->boxMaxZ = a->z < b->z ? b->z : a->z;
    TriEdgeLink* links[2] = {la, lb};
    TriVertex* ends[2] = {a, b};
    for (int i = 0; i < 2; ++i)
    {
        TriEdgeLink* l = links[i];
        TriVertex* v = ends[i];
        l->edge = e;
        if (!v->edges)
        {
            l->next = l->prev = l;
            v->edges = l;
        }
        else
        {
            TriEdgeLink* head = v->edges;
            l->next = head;
            l->prev = head->prev;
            head->prev->next = l;
            head->prev = l;
        }
    }
    e->linkA = la;
    e->linkB = lb;
    if (m_edgesIndexed && !m_edgeIndex.Insert(e))
    {
        m_outOfMemory = true;
        e->indexNode = nullptr;
    }
    return e;
}

void Triangulator::RemoveEdge(TriEdge* e)
{
    if (e->indexNode)
        m_edgeIndex.Remove(e);
    TriEdgeLink* links[2] = {e->linkA, e->linkB};
    TriVertex* ends[2] = {e->a, e->b};
    for (int i = 0; i < 2; ++i)
    {
        TriEdgeLink* l = links[i];
        TriVertex* v = ends[i];
        if (l->next == l)
            v->edges = nullptr;
        else
        {
            l->prev->next = l->next;
            l->next->prev = l->prev;
            if (v->edges == l)
                v->edges = l->next;
        }
        Give(m_linkPool, l);
    }
    Give(m_edgePool, e);
}

TriEdge* Triangulator::FindEdge(const TriVertex* a, const TriVertex* b) const
{
    const TriEdgeLink* head = a->edges;
    if (!head)
        return nullptr;
    const TriEdgeLink* l = head;
    do
    {
        if (TriOther(l->edge, a) == b)
            return l->edge;
        l = l->next;
    } while (l != head);
    return nullptr;
}

TriEdge* Triangulator::FindOrCreateEdge(TriVertex* a, TriVertex* b)
{
    TriEdge* e = FindEdge(a, b);
    return e ? e : CreateEdge(a, b);
}

TriTriangle* Triangulator::CreateTriangle(TriVertex* p, TriVertex* q, TriVertex* r, TriEdge* e0, TriEdge* e1,
                                          TriEdge* e2)
{
    if (!e0 || !e1 || !e2)
    {
        m_outOfMemory = true;
        return nullptr;
    }
    auto* t = static_cast<TriTriangle*>(Take(m_trianglePool, sizeof(TriTriangle)));
    if (!t)
        return nullptr;
    new (t) TriTriangle();
    t->v[0] = p;
    t->v[1] = q;
    t->v[2] = r;
    t->e[0] = e0;
    t->e[1] = e1;
    t->e[2] = e2;
    t->mark = 0;
    for (TriEdge* e : t->e)
        e->side[e->side[0] ? 1 : 0] = t;

    // Circumcircle: the perpendicular bisectors of Q->R and P->Q meet at the centre.
    const float bx = q->x - p->x, bz = q->z - p->z;
    const float cx = r->x - p->x, cz = r->z - p->z;
    const float d = 2.0f * (bx * cz - bz * cx);
    const float b2 = bx * bx + bz * bz, c2 = cx * cx + cz * cz;
    const float ux = (cz * b2 - bz * c2) / d;
    const float uz = (bx * c2 - cx * b2) / d;
    t->centreX = p->x + ux;
    t->centreZ = p->z + uz;
    const float dx = t->centreX - p->x, dz = t->centreZ - p->z;
    t->radiusSq = dx * dx + dz * dz;

    t->boxMinX = std::fmin(p->x, std::fmin(q->x, r->x));
    t->boxMaxX = std::fmax(p->x, std::fmax(q->x, r->x));
    t->boxMinZ = std::fmin(p->z, std::fmin(q->z, r->z));
    t->boxMaxZ = std::fmax(p->z, std::fmax(q->z, r->z));
    if (!m_triangleIndex.Insert(t))
    {
        m_outOfMemory = true;
        t->indexNode = nullptr;
    }
    ++m_triangleCount;
    return t;
}

void Triangulator::RemoveTriangle(TriTriangle* t)
{
    for (TriEdge* e : t->e)
    {
        if (e->side[0] == t)
            e->side[0] = nullptr;
        if (e->side[1] == t)
            e->side[1] = nullptr;
    }
    if (t->indexNode)
        m_triangleIndex.Remove(t);
    Give(m_trianglePool, t);
    --m_triangleCount;
}

// (v - a) x (b - a) in the x-z plane, positive on the left of a->b. Float coordinates multiply
// exactly in double, so the sign is exact: crossings and sides never disagree with each other.
double TriOrient(const TriVertex* a, const TriVertex* b, const TriVertex* v)
{
    return (double(v->x) - a->x) * (double(b->z) - a->z) - (double(b->x) - a->x) * (double(v->z) - a->z);
}

bool TriInCircle(const TriTriangle* t, float x, float z)
{
    const float dx = x - t->centreX, dz = z - t->centreZ;
    return dx * dx + dz * dz < t->radiusSq;
}

bool TriInTriangle(const TriTriangle* t, float x, float z)
{
    const TriVertex* p = t->v[0];
    const float ex = t->v[1]->x - p->x, ez = t->v[1]->z - p->z;
    const float fx = t->v[2]->x - p->x, fz = t->v[2]->z - p->z;
    const float gx = x - p->x, gz = z - p->z;
    // g = s e + u f; both weights and their sum within [0, 1] (boundaries included).
    const float d = ex * fz - fx * ez;
    const float s = (fx * gz - gx * fz) / -d;
    const float u = (ex * gz - gx * ez) / d;
    return 0.0f <= s && 0.0f <= u && s + u <= 1.0f;
}

TriTriangle* Triangulator::Locate(float x, float z) const
{
    for (auto c = m_triangleIndex.Query(x - 0.1f, z - 0.1f, x + 0.1f, z + 0.1f); c.Current(); c.Next())
    {
        auto* t = static_cast<TriTriangle*>(c.Current());
        if (TriInCircle(t, x, z) && TriInTriangle(t, x, z))
            return t;
    }
    return nullptr;
}

bool Triangulator::SetUp(const fArray<fVector4>& points)
{
    ReleaseAll();
    for (TriVertex* v : m_vertices)
        FreeVertex(v);
    m_vertices.Clear();

    const uint64_t n = points.Count();
    float minX = FLT_MAX, minZ = FLT_MAX, maxX = -FLT_MAX, maxZ = -FLT_MAX;
    for (uint64_t i = 0; i < n; ++i)
    {
        const float x = points[i].X(), z = points[i].Z();
        TriVertex* v = CreateVertex(i, x, z);
        if (!v)
            return false;
        m_vertices.PushBack(v);
        minX = std::fmin(minX, x);
        maxX = std::fmax(maxX, x);
        minZ = std::fmin(minZ, z);
        maxZ = std::fmax(maxZ, z);
    }
    const float cx = 0.5f * (minX + maxX), cz = 0.5f * (minZ + maxZ);
    const float ex = 1.5f * (maxX - cx), ez = 1.5f * (maxZ - cz);
    TriVertex* c0 = CreateVertex(n, cx + ex, cz - ez);
    if (c0)
        m_vertices.PushBack(c0);
    TriVertex* c1 = CreateVertex(n + 1, cx - 3.0f * ex, cz - ez);
    if (c1)
        m_vertices.PushBack(c1);
    TriVertex* c2 = CreateVertex(n + 2, cx + ex, cz + 3.0f * ez);
    if (c2)
        m_vertices.PushBack(c2);
    if (!c0 || !c1 || !c2)
        return false;

    TriEdge* e01 = CreateEdge(c0, c1);
    TriEdge* e12 = CreateEdge(c1, c2);
    TriEdge* e20 = CreateEdge(c2, c0);
    if (!e01 || !e12 || !e20)
        return false;
    e01->side[0] = e12->side[0] = e20->side[0] = &m_outer;
    m_outer.v[0] = c0;
    m_outer.v[1] = c1;
    m_outer.v[2] = c2;
    m_outer.e[0] = e01;
    m_outer.e[1] = e12;
    m_outer.e[2] = e20;
    m_triangleCount = 0;
    return CreateTriangle(c0, c1, c2, e12, e20, e01) && !m_outOfMemory;
}

bool Triangulator::InsertDelaunay()
{
    for (uint64_t i = 0; i < m_pointCount; ++i)
        if (!InsertDelaunayPoint(m_vertices[i]) || m_outOfMemory)
            return false;
    return true;
}

bool TriVertexHasTwoTriangles(const TriVertex* v)
{
    const TriTriangle* seen = nullptr;
    const TriEdgeLink* head = v->edges;
    if (!head)
        return false;
    const TriEdgeLink* l = head;
    do
    {
        for (const TriTriangle* s : l->edge->side)
        {
            if (!s)
                continue;
            if (!seen)
                seen = s;
            else if (s != seen)
                return true;
        }
        l = l->next;
    } while (l != head);
    return false;
}

// Cavity insertion: the triangles whose circumcircles hold the point go, and the point is joined
// to every edge of the hole they leave.
bool Triangulator::InsertDelaunayPoint(TriVertex* v)
{
    TriTriangle* located = Locate(v->x, v->z);
    if (!located)
        return false;

    m_cavity.Clear();
    m_queue.Clear();
    m_queue.PushBack(located);
    for (uint64_t head = 0; head < m_queue.Count(); ++head)
    {
        TriTriangle* t = m_queue[head];
        if (t == &m_outer || TriSetContains(m_cavity, t) || !TriInCircle(t, v->x, v->z))
            continue;
        TriSetInsert(m_cavity, t);
        for (TriEdge* e : t->e)
        {
            TriTriangle* n = TriAcross(e, t);
            if (n && !TriSetContains(m_cavity, n))
                m_queue.PushBack(n);
        }
    }

    m_vertexSet.Clear();
    for (TriTriangle* t : m_cavity)
    {
        for (TriVertex* c : t->v)
            if (!TriVertexHasTwoTriangles(c))
                return false;
        for (TriVertex* c : t->v)
            TriSetInsert(m_vertexSet, c);
        TriEdge* edges[3] = {t->e[0], t->e[1], t->e[2]};
        RemoveTriangle(t);
        for (TriEdge* e : edges)
            if (!e->side[0] && !e->side[1])
                RemoveEdge(e);
    }

    // The hole's boundary, walked from its lowest-addressed vertex.
    m_boundary.Clear();
    TriVertex* start = m_vertexSet[0];
    TriVertex* cur = start;
    TriSetErase(m_vertexSet, cur);
    while (!m_vertexSet.IsEmpty())
    {
        TriEdge* found = nullptr;
        const TriEdgeLink* headLink = cur->edges;
        const TriEdgeLink* l = headLink;
        if (l)
            do
            {
                if (TriHasFreeSide(l->edge) && TriSetContains(m_vertexSet, TriOther(l->edge, cur)))
                {
                    found = l->edge;
                    break;
                }
                l = l->next;
            } while (l != headLink);
        if (!found)
            return false;
        m_boundary.PushBack(found);
        cur = TriOther(found, cur);
        TriSetErase(m_vertexSet, cur);
    }
    TriEdge* closing = FindEdge(cur, start);
    if (!closing || !TriHasFreeSide(closing))
        return false;
    m_boundary.PushBack(closing);

    for (TriEdge* e : m_boundary)
    {
        TriEdge* pa = FindOrCreateEdge(v, e->a);
        TriEdge* pb = FindOrCreateEdge(v, e->b);
        if (!CreateTriangle(v, e->a, e->b, e, pb, pa))
            return false;
    }
    return true;
}

bool Triangulator::InsertSplitting()
{
    IndexEdges();
    for (uint64_t i = 0; i < m_pointCount; ++i)
        if (!InsertSplittingPoint(m_vertices[i]) || m_outOfMemory)
            return false;
    return true;
}

float TriSegmentDistanceSq(float x, float z, const TriEdge* e)
{
    const float dx = e->b->x - e->a->x, dz = e->b->z - e->a->z;
    const float len2 = dx * dx + dz * dz;
    float t = len2 > 0.0f ? ((x - e->a->x) * dx + (z - e->a->z) * dz) / len2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float px = e->a->x + t * dx - x, pz = e->a->z + t * dz - z;
    return px * px + pz * pz;
}

// Splitting insertion: the containing triangle becomes three; a point in no triangle splits the
// nearest inner edge and the triangles on both its sides.
bool Triangulator::InsertSplittingPoint(TriVertex* v)
{
    if (TriTriangle* t = Locate(v->x, v->z))
    {
        TriVertex* corners[3] = {t->v[0], t->v[1], t->v[2]};
        TriEdge* edges[3] = {t->e[0], t->e[1], t->e[2]};
        RemoveTriangle(t);
        for (TriVertex* c : corners)
            if (!CreateEdge(v, c))
                return false;
        for (TriEdge* e : edges)
            if (!CreateTriangle(v, e->a, e->b, e, FindEdge(v, e->b), FindEdge(v, e->a)))
                return false;
        return true;
    }

    TriEdge* nearest = nullptr;
    float best = 0.0f;
    for (auto c = m_edgeIndex.Query(v->x - 0.1f, v->z - 0.1f, v->x + 0.1f, v->z + 0.1f); c.Current(); c.Next())
    {
        auto* e = static_cast<TriEdge*>(c.Current());
        if (e->side[0] == &m_outer || e->side[1] == &m_outer)
            continue;
        const float d = TriSegmentDistanceSq(v->x, v->z, e);
        if (!nearest || d < best)
        {
            nearest = e;
            best = d;
        }
    }
    if (!nearest)
        return false;

    TriVertex* a = nearest->a;
    TriVertex* b = nearest->b;
    TriEdge* others[4];
    int otherCount = 0;
    for (TriTriangle* t : nearest->side)
    {
        if (!t || t == &m_outer)
            continue;
        for (TriEdge* e : t->e)
            if (e != nearest)
                others[otherCount++] = e;
        RemoveTriangle(t);
    }
    RemoveEdge(nearest);
    if (!CreateEdge(a, v) || !CreateEdge(v, b))
        return false;
    for (int i = 0; i < otherCount; ++i)
    {
        TriEdge* e = others[i];
        // Each removed triangle leaves two edges; the one not at a or b... both meet the third vertex.
        TriVertex* third = (e->a == a || e->a == b) ? e->b : e->a;
        if (!FindOrCreateEdge(v, third))
            return false;
        if (!CreateTriangle(v, e->a, e->b, e, FindEdge(v, e->b), FindEdge(v, e->a)))
            return false;
    }
    return true;
}

bool Triangulator::InsertConstraints(const fArray<TriangulationEdgeInput>& constraints)
{
    bool ok = true;
    if (!constraints.IsEmpty())
        IndexEdges();
    // Pairs still to force in; a constraint through a vertex comes back as its two pieces.
    fArray<TriangulationEdgeInput> pending;
    pending.Reserve(16);
    for (const TriangulationEdgeInput& c : constraints)
    {
        pending.PushBack(c);
        while (!pending.IsEmpty())
        {
            const TriangulationEdgeInput pair = pending.Back();
            pending.Erase(pending.Count() - 1);
            TriVertex* a = m_vertices[pair.first];
            TriVertex* b = m_vertices[pair.second];
            bool crossedConstraint = false;
            TriVertex* through = nullptr;
            m_reforce.Clear();
            if (!InsertConstraint(a, b, crossedConstraint, through) || m_outOfMemory)
                return false;
            for (const TriangulationEdgeInput& again : m_reforce)
                pending.PushBack(again);
            if (crossedConstraint)
                ok = false;
            if (through)
            {
                // Last in, first out: a-through is forced before through-b.
                pending.PushBack({through->index, b->index});
                pending.PushBack({a->index, through->index});
            }
        }
    }
    return ok;
}

// Forces the edge a-b into the mesh: the edges it crosses go with their triangles, and the hole
// on each side of a-b is filled again by ear cutting. A vertex lying on the open segment is
// handed back in `through` instead, so that the caller forces the two pieces.
bool Triangulator::InsertConstraint(TriVertex* a, TriVertex* b, bool& crossedConstraint, TriVertex*& through)
{
    if (TriEdge* existing = FindEdge(a, b))
    {
        existing->constrained = 1;
        return true;
    }

    const float dx = b->x - a->x, dz = b->z - a->z;
    const float len2 = dx * dx + dz * dz;
    float throughT = 2.0f;
    m_crossing.Clear();
    const float minX = std::fmin(a->x, b->x) - 0.1f, maxX = std::fmax(a->x, b->x) + 0.1f;
    const float minZ = std::fmin(a->z, b->z) - 0.1f, maxZ = std::fmax(a->z, b->z) + 0.1f;
    for (auto c = m_edgeIndex.Query(minX, minZ, maxX, maxZ); c.Current(); c.Next())
    {
        auto* e = static_cast<TriEdge*>(c.Current());
        const double sideA = TriOrient(a, b, e->a), sideB = TriOrient(a, b, e->b);
        for (TriVertex* w : {e->a, e->b})
        {
            if (w == a || w == b || TriOrient(a, b, w) != 0.0)
                continue;
            const float t = ((w->x - a->x) * dx + (w->z - a->z) * dz) / len2;
            if (t > 0.0f && t < 1.0f && t < throughT)
            {
                throughT = t;
                through = w;
            }
        }
        if (e->a == a || e->a == b || e->b == a || e->b == b)
            continue;
        // Both segments strictly cross: each one's ends lie strictly on opposite sides of the other.
        if ((sideA > 0.0 && sideB < 0.0) || (sideA < 0.0 && sideB > 0.0))
        {
            const double endA = TriOrient(e->a, e->b, a), endB = TriOrient(e->a, e->b, b);
            if ((endA > 0.0 && endB < 0.0) || (endA < 0.0 && endB > 0.0))
                m_crossing.PushBack(e);
        }
    }
    if (through)
        return true;
    // Without a vertex on it, a segment between two mesh vertices that is no edge crosses one.
    if (m_crossing.IsEmpty())
        return false;

    TriEdge* ab = CreateEdge(a, b);
    if (!ab)
        return false;
    ab->constrained = 1;

    m_vertexSet.Clear();
    for (TriEdge* e : m_crossing)
    {
        for (TriTriangle* t : e->side)
            if (t && t != &m_outer)
                RemoveTriangle(t);
        TriSetInsert(m_vertexSet, e->a);
        TriSetInsert(m_vertexSet, e->b);
        if (e->constrained)
            crossedConstraint = true;
        RemoveEdge(e);
    }
    for (TriVertex* v : m_vertexSet)
        v->mark = TriOrient(a, b, v) >= 0.0 ? kTriLeft : kTriRight;
    bool done = true;
    m_loose.Clear();
    for (uint32_t side : {kTriLeft, kTriRight})
    {
        fArray<TriEdge*>& outline = m_outline[side == kTriLeft ? 0 : 1];
        if (!WalkSide(a, b, side, outline))
        {
            done = false;
            break;
        }
        DetachLooseVertices(side);
        if (!CutEars(a, b, side, outline, ab))
        {
            done = false;
            break;
        }
    }
    for (TriVertex* v : m_vertexSet)
        v->mark = 0;
    a->mark = b->mark = 0;
    m_vertexSet.Clear();
    // Loose vertices lie inside the refilled sides: each splits the triangle (or edge) it is on.
    for (TriVertex* v : m_loose)
        if (done && !InsertSplittingPoint(v))
            done = false;
    return done;
}

// A side vertex that the walk did not reach, whose every triangle was crossed, keeps only edges
// with no triangle on either side, hanging into the hole. Those edges go (a constrained one is
// forced in again afterwards) and the vertex waits to be inserted into the refilled side. A
// vertex that still has a triangle is left for the ear cutting to refuse.
void Triangulator::DetachLooseVertices(uint32_t side)
{
    for (TriVertex* v : m_vertexSet)
    {
        if (!(v->mark & side) || (v->mark & kTriVisited))
            continue;
        bool attached = false;
        for (TriEdgeLink* l = v->edges; l && !attached;)
        {
            TriEdge* e = l->edge;
            if (e->side[0] || e->side[1])
            {
                attached = true;
                break;
            }
            if (e->constrained)
                m_reforce.PushBack({e->a->index, e->b->index});
            RemoveEdge(e);
            l = v->edges;
        }
        if (!attached)
        {
            v->mark |= kTriLoose;
            m_loose.PushBack(v);
        }
    }
}

// Walks from a to b along edges with a free side through the vertices of one side, always
// taking the turn furthest to that side; the walked edges are the side's outline.
bool Triangulator::WalkSide(TriVertex* a, TriVertex* b, uint32_t side, fArray<TriEdge*>& outline)
{
    outline.Clear();
    for (TriVertex* v : m_vertexSet)
        v->mark &= ~kTriVisited;
    TriVertex* cur = a;
    TriVertex* previous = nullptr;
    float ddx = b->x - a->x, ddz = b->z - a->z;
    a->mark |= kTriVisited;
    while (cur != b)
    {
        TriEdge* best = nullptr;
        TriVertex* bestEnd = nullptr;
        float bestValue = 0.0f;
        const TriEdgeLink* head = cur->edges;
        const TriEdgeLink* l = head;
        if (l)
            do
            {
                TriEdge* e = l->edge;
                l = l->next;
                // The outline follows the hole's rim: edges with a triangle on one side only. An
                // edge with none on either side hangs into the hole, except the new a-b.
                const bool rim = (!e->side[0]) != (!e->side[1]);
                if (!rim && !(!e->side[0] && ((e->a == a && e->b == b) || (e->a == b && e->b == a))))
                    continue;
                TriVertex* m = TriOther(e, cur);
                if (m == previous || (m->mark & kTriVisited) || !(m == b || (m->mark & side)))
                    continue;
                const float value = (m->x - a->x) * ddz - ddx * (m->z - a->z);
                if (!best || (side == kTriLeft ? value > bestValue : value < bestValue))
                {
                    best = e;
                    bestEnd = m;
                    bestValue = value;
                }
            } while (l != head);
        if (!best)
        {
            a->mark &= ~kTriVisited;
            return false;
        }
        outline.PushBack(best);
        bestEnd->mark |= kTriVisited;
        ddx = bestEnd->x - cur->x;
        ddz = bestEnd->z - cur->z;
        previous = cur;
        cur = bestEnd;
    }
    a->mark &= ~kTriVisited;
    b->mark &= ~kTriVisited;
    return true;
}

// Ear cutting of one side polygon (its outline closed by a-b). Vertices are offered in order of
// their distance key from the line a-b, and the first one whose ear is sound is cut: convex, and
// no other polygon vertex in or on its triangle. Taking the key order blindly lets an ear swallow
// a vertex that the outline dips towards, leaving overlapping triangles. A vertex offered without
// exactly two polygon edges means the outline was not a simple polygon, and the pass fails rather
// than leaving part of the side uncovered.
bool Triangulator::CutEars(TriVertex* a, TriVertex* b, uint32_t side, const fArray<TriEdge*>& outline, TriEdge* ab)
{
    const float dx = b->x - a->x, dz = b->z - a->z;
    // The cycle a, outline vertices..., b (back to a through a-b); cycle slot i joins m_polygon[i]
    // to its successor through m_polygonEdges[i].
    m_polygon.Clear();
    m_polygonEdges.Clear();
    m_polygon.PushBack(a);
    TriVertex* cur = a;
    for (TriEdge* e : outline)
    {
        m_polygonEdges.PushBack(e);
        cur = TriOther(e, cur);
        m_polygon.PushBack(cur);
    }
    m_polygonEdges.PushBack(ab);
    const uint64_t cycleCount = m_polygon.Count();
    if (cycleCount < 3)
        return false;
    m_cycleNext.Resize(cycleCount);
    m_cyclePrev.Resize(cycleCount);
    double area = 0.0;
    for (uint64_t i = 0; i < cycleCount; ++i)
    {
        m_cycleNext[i] = (i + 1) % cycleCount;
        m_cyclePrev[i] = (i + cycleCount - 1) % cycleCount;
        const TriVertex* p = m_polygon[i];
        const TriVertex* q = m_polygon[m_cycleNext[i]];
        area += double(p->x) * q->z - double(q->x) * p->z;
    }
    // The side's vertices that the walk passed by (a pocket behind a vertex the outline touches
    // twice) are offered too, outside the cycle.
    for (TriVertex* v : m_vertexSet)
        if ((v->mark & side) && !(v->mark & (kTriVisited | kTriLoose)))
            m_polygon.PushBack(v);

    // Offer order: stable insertion sort of slots by ascending key.
    m_order.Clear();
    m_keys.Clear();
    for (uint64_t i = 0; i < m_polygon.Count(); ++i)
    {
        const float k = m_polygon[i]->x * dz - m_polygon[i]->z * dx;
        uint64_t j = m_order.Count();
        m_order.PushBack(i);
        m_keys.PushBack(k);
        for (; j > 0 && m_keys[j - 1] > k; --j)
        {
            m_order[j] = m_order[j - 1];
            m_keys[j] = m_keys[j - 1];
        }
        m_order[j] = i;
        m_keys[j] = k;
    }

    const double winding = area > 0.0 ? 1.0 : -1.0;
    uint64_t left = m_order.Count();
    while (left > 3)
    {
        uint64_t pick = m_order.Count();
        for (uint64_t o = 0; o < m_order.Count() && pick == m_order.Count(); ++o)
        {
            const uint64_t i = m_order[o];
            if (i == ~uint64_t(0))
                continue;
            if (i >= cycleCount)
            {
                fLogTriangulationDebug("ear cutting met a vertex without polygon edges");
                return false;
            }
            const TriVertex* p = m_polygon[m_cyclePrev[i]];
            const TriVertex* f = m_polygon[i];
            const TriVertex* n = m_polygon[m_cycleNext[i]];
            if (TriOrient(p, f, n) * winding >= 0.0)
                continue;
            bool empty = true;
            for (uint64_t k = m_cycleNext[m_cycleNext[i]]; k != m_cyclePrev[i] && empty; k = m_cycleNext[k])
            {
                const TriVertex* w = m_polygon[k];
                if (w == p || w == n)
                    continue;
                const double s0 = TriOrient(p, f, w) * winding, s1 = TriOrient(f, n, w) * winding,
                             s2 = TriOrient(n, p, w) * winding;
                empty = s0 > 0.0 || s1 > 0.0 || s2 > 0.0;
            }
            if (empty)
                pick = o;
        }
        if (pick == m_order.Count())
        {
            fLogTriangulationDebug("ear cutting found no sound ear among %llu vertices",
                                   static_cast<unsigned long long>(left));
            return false;
        }
        const uint64_t i = m_order[pick];
        m_order[pick] = ~uint64_t(0);
        --left;
        const uint64_t prev = m_cyclePrev[i], next = m_cycleNext[i];
        TriVertex* f = m_polygon[i];
        TriEdge* toPrev = m_polygonEdges[prev];
        TriEdge* toNext = m_polygonEdges[i];
        // h is the far end of the lower-addressed of f's two edges.
        TriEdge* first = toPrev < toNext ? toPrev : toNext;
        TriEdge* second = toPrev < toNext ? toNext : toPrev;
        TriVertex* h = TriOther(first, f);
        TriVertex* g = TriOther(second, f);
        TriEdge* hg = CreateEdge(h, g);
        if (!hg || !CreateTriangle(f, h, g, hg, first, second))
            return false;
        // h-g takes the place of f-h and f-g.
        m_polygonEdges[prev] = hg;
        m_cycleNext[prev] = next;
        m_cyclePrev[next] = prev;
    }

    uint64_t last[3];
    int count = 0;
    for (uint64_t i : m_order)
        if (i != ~uint64_t(0))
        {
            if (i >= cycleCount)
                return false;
            last[count++] = i;
        }
    TriVertex* f = m_polygon[last[0]];
    TriVertex* g = m_polygon[last[1]];
    TriVertex* l = m_polygon[last[2]];
    TriEdge* gl = FindEdge(g, l);
    TriEdge* fg = FindEdge(f, g);
    TriEdge* fl = FindEdge(f, l);
    if (!gl || !fg || !fl || !TriHasFreeSide(gl) || !TriHasFreeSide(fg) || !TriHasFreeSide(fl))
        return false;
    return CreateTriangle(f, g, l, gl, fg, fl) != nullptr;
}

// Removes the triangles reachable from start without crossing a constrained edge; their edges
// keep the outer triangle on the sides they leave.
void Triangulator::RemoveRegion(TriTriangle* start)
{
    m_queue.Clear();
    start->mark = 1;
    m_queue.PushBack(start);
    while (!m_queue.IsEmpty())
    {
        TriTriangle* t = m_queue.Back();
        m_queue.Erase(m_queue.Count() - 1);
        for (TriEdge* e : t->e)
        {
            TriTriangle* n = TriAcross(e, t);
            if (!e->constrained && n && n != &m_outer && !n->mark)
            {
                n->mark = 1;
                m_queue.PushBack(n);
            }
        }
        for (TriEdge* e : t->e)
        {
            if (e->side[0] == t)
                e->side[0] = &m_outer;
            if (e->side[1] == t)
                e->side[1] = &m_outer;
        }
        if (t->indexNode)
            m_triangleIndex.Remove(t);
        Give(m_trianglePool, t);
        --m_triangleCount;
    }
}

void Triangulator::RemoveEnclosingTriangle(bool removeOutside)
{
    const uint64_t n = m_pointCount;
    if (removeOutside)
        if (TriEdge* e = FindEdge(m_vertices[n + 1], m_vertices[n + 2]))
        {
            TriTriangle* inner = e->side[0] != &m_outer ? e->side[0] : e->side[1];
            if (inner && inner != &m_outer)
                RemoveRegion(inner);
        }
    for (uint64_t i = n; i < n + 3; ++i)
    {
        TriVertex* corner = m_vertices[i];
        while (corner->edges)
        {
            TriEdge* e = corner->edges->edge;
            for (TriTriangle* t : e->side)
                if (t && t != &m_outer)
                    RemoveTriangle(t);
            RemoveEdge(e);
        }
        FreeVertex(corner);
    }
    m_vertices.Resize(n);
}

void Triangulator::FillOuterSides()
{
    for (TriVertex* v : m_vertices)
    {
        const TriEdgeLink* head = v->edges;
        const TriEdgeLink* l = head;
        if (l)
            do
            {
                for (TriTriangle*& s : l->edge->side)
                    if (!s)
                        s = &m_outer;
                l = l->next;
            } while (l != head);
    }
}

void Triangulator::CutHoles(const fArray<fVector4>& seeds)
{
    for (const fVector4& seed : seeds)
        if (TriTriangle* t = Locate(seed.X(), seed.Z()))
            RemoveRegion(t);
}

void Triangulator::Orient(const fVector4& up)
{
    for (TriangulationIndexEntry* o = m_triangleIndex.First(); o; o = TriangulationIndex::Next(o))
    {
        auto* t = static_cast<TriTriangle*>(o);
        const TriVertex* p = t->v[0];
        // (Q - P) x (R - P) of points in the y = 0 plane has only a y component.
        const float qx = t->v[1]->x - p->x, qz = t->v[1]->z - p->z;
        const float rx = t->v[2]->x - p->x, rz = t->v[2]->z - p->z;
        const float ny = qz * rx - qx * rz;
        if (ny * up.Y() < 0.0f)
        {
            TriVertex* q = t->v[1];
            t->v[1] = t->v[2];
            t->v[2] = q;
        }
    }
}

void Triangulator::BuildResult(TriangulationResult& result) const
{
    result.vertices.Reserve(m_vertices.Count());
    for (const TriVertex* v : m_vertices)
        result.vertices.PushBack(fVector4(v->x, 0.0f, v->z, 0.0f));
    result.indices.Reserve(3 * m_triangleCount);
    for (TriangulationIndexEntry* o = m_triangleIndex.First(); o; o = TriangulationIndex::Next(o))
    {
        const auto* t = static_cast<const TriTriangle*>(o);
        for (const TriVertex* v : t->v)
            result.indices.PushBack(v->index);
    }
}

// Points that the plane cannot hold and constraints that name no two distinct points are refused
// before any record is made.
bool TriInputIsUsable(const TriangulationInput& input)
{
    for (const fVector4& p : input.points)
        if (!std::isfinite(p.X()) || !std::isfinite(p.Z()))
            return false;
    const uint64_t n = input.points.Count();
    for (const TriangulationEdgeInput& c : input.constraints)
        if (c.first >= n || c.second >= n || c.first == c.second)
            return false;
    return true;
}
} // namespace

TriangulationResult* Triangulate(const TriangulationInput& input, const TriangulationOptions& options)
{
    auto* result = new TriangulationResult();
    if (!result)
        return nullptr;
    const uint64_t n = input.points.Count();
    if (n == 0)
    {
        result->success = input.constraints.IsEmpty();
        return result;
    }
    if (!TriInputIsUsable(input))
        return result;

    Triangulator tri(n);
    if (!tri.SetUp(input.points) || !tri.InsertDelaunay())
    {
        fLogTriangulationDebug("Delaunay insertion of %llu points failed; inserting by splitting",
                               static_cast<unsigned long long>(n));
        if (!tri.SetUp(input.points) || !tri.InsertSplitting())
            return result;
    }
    if (!tri.InsertConstraints(input.constraints) || tri.OutOfMemory())
        return result;
    tri.RemoveEnclosingTriangle(options.removeOutside);
    tri.FillOuterSides();
    tri.CutHoles(options.holeSeeds);
    if (options.orient)
        tri.Orient(options.up);
    if (tri.OutOfMemory())
        return result;
    tri.BuildResult(*result);
    for (uint64_t i = 0; i < n; ++i)
        result->vertices[i][1] = input.points[i].Y();
    result->success = true;
    return result;
}
