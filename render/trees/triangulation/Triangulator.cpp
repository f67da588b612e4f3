// The triangulator of one Triangulate call. Records live in four fixed pools sized from the
// point count; edges and triangles are also linked into two loose quadtrees, which answer point
// location and the edges near a segment. Every edge side names a triangle, the outer triangle
// (everything beyond the mesh) or, between steps of a pass, nothing.
#include "render/trees/triangulation/TriangulationLog.h"
#include "render/trees/triangulation/TriangulatorDetail.h"

#include <cfloat>
#include <cmath>
#include <new>

// Turns the x-z positions of a point set into an index list, trying an array-based pass first and
// the linked records here when that pass hands the input back. The record pass starts from one
// enclosing triangle, whose three corners sit after the input points in m_vertices, and grows the
// mesh point by point. Constraints go in next, then the corners come out, holes are cut and
// triangles are wound, so later steps rely on the sides and indices left by earlier ones. Failure
// travels as a false return or through m_outOfMemory, and success is set only after the result is
// written.
KESTRO_LOG_CHANNEL(g_logTriangulation, "Triangulation");

namespace TriangulationDetail
{
Triangulator::Triangulator(uint64_t pointCount) : m_pointCount(pointCount)
{
    // The outer triangle is recognised by its address and is not put in the triangle index, so
    // neither Locate nor BuildResult can meet it.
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
    // gives their blocks back; the constraint pass reserves its own when it runs.
    m_vertices.Reserve(n + 3);
    m_cavity.Reserve(32);
    m_queue.Reserve(64);
    m_boundary.Reserve(32);
}

// InsertConstraint calls this for each constraint it has to force in, so the flag turns all calls
// after the first into a plain return.
void Triangulator::ReserveConstraintScratch()
{
    if (m_constraintScratch)
        return;
    m_constraintScratch = true;
    for (fArray<TriEdge*>* a : {&m_crossing, &m_outline[0], &m_outline[1], &m_polygonEdges})
        a->Reserve(32);
    m_vertexSet.Reserve(32);
    m_loose.Reserve(8);
    m_reforce.Reserve(8);
    m_polygon.Reserve(32);
    m_cycleNext.Reserve(32);
    m_cyclePrev.Reserve(32);
    m_order.Reserve(32);
    m_keys.Reserve(32);
}

Triangulator::~Triangulator()
{
    // When every record lies in a pool slot the pools go whole: nothing needs unlinking first.
    if (m_heapRecords)
        ReleaseAll();
    else
    {
        m_triangleIndex.Clear();
        m_edgeIndex.Clear();
    }
    // Vertices are freed one by one even when the pools go whole, because each holds its own
    // reference to the link pool. That is also why they go before the pools are released.
    for (TriVertex* v : m_vertices)
        FreeVertex(v);
    m_vertices.Clear();
    for (FixedBlockPool* pool : {m_trianglePool, m_edgePool, m_vertexPool, m_linkPool})
        if (pool)
            pool->Release();
}

// Every record is taken here, so two facts are gathered in one place: m_outOfMemory records a
// failed request, and m_heapRecords records a block lying outside its pool. The second forces the
// destructor to give back records singly, since releasing the pools would not cover such a block.
void* Triangulator::Take(FixedBlockPool* pool, size_t bytes)
{
    void* p = pool ? pool->Alloc(bytes) : MemAllocAligned(16, bytes);
    if (!p)
        m_outOfMemory = true;
    else if (!pool || !pool->Contains(p))
        m_heapRecords = true;
    return p;
}

void Triangulator::Give(FixedBlockPool* pool, void* block)
{
    if (pool)
        pool->Free(block);
    else
        MemFree(block);
}

// Triangles go back without clearing the edge sides that name them. This holds only because the
// edges follow at once and RemoveEdge does not read sides. The vertices stay, with empty edge
// lists, for the caller to free.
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
// first needs it (splitting insertion, a constraint that is not an edge yet), and kept up to date
// from then on.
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
                // An edge is met twice in this walk, once from each end; taking it only from its a
                // end enters it in the index once.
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
    v->spoke = nullptr;
    v->mark = 0;
    return v;
}

void Triangulator::FreeVertex(TriVertex* v)
{
    if (v->linkPool)
        v->linkPool->Release();
    Give(m_vertexPool, v);
}

// Makes the edge without looking for an existing one between the same vertices; use
// FindOrCreateEdge where there may be one. Both sides start as nothing, so two triangles can still
// be attached.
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
            // The lists are rings, and the new link goes between the last link and the head. A
            // walk from the head therefore meets the edges in the order they were added.
            l->next = head;
            l->prev = head->prev;
            head->prev->next = l;
            head->prev = l;
        }
    }
    e->linkA = la;
    e->linkB = lb;
    // When the index cannot take the edge, the edge is still returned, fully linked. The null
    // indexNode keeps RemoveEdge from erasing an entry that was not made, and m_outOfMemory is
    // what stops the pass.
    if (m_edgesIndexed && !m_edgeIndex.Insert(e))
    {
        m_outOfMemory = true;
        e->indexNode = nullptr;
    }
    return e;
}

// No triangle is told that the edge has gone, so callers first remove or detach those that use it.
// Each call shortens the lists of both ends, which is what ends loops such as the one in
// ReleaseAll.
void Triangulator::RemoveEdge(TriEdge* e)
{
    if (e->indexNode)
        m_edgeIndex.Erase(e);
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
            // If the head link is the one leaving, the next link becomes the head; otherwise the
            // vertex would keep pointing at a freed link.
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

// Attaches the new triangle to its three edges. A triangle takes side 0 if that is empty and side
// 1 otherwise, without checking side 1, so each edge must have a free side. In SetUp the outer
// triangle holds side 0, so the first triangle lands in side 1.
TriTriangle* Triangulator::CreateTriangle(TriVertex* p, TriVertex* q, TriVertex* r, TriEdge* e0, TriEdge* e1,
                                          TriEdge* e2)
{
    TriTriangle* t = MakeTriangle(p, q, r, e0, e1, e2);
    if (t)
        for (TriEdge* e : t->e)
            e->side[e->side[0] ? 1 : 0] = t;
    return t;
}

TriTriangle* Triangulator::MakeTriangle(TriVertex* p, TriVertex* q, TriVertex* r, TriEdge* e0, TriEdge* e1,
                                        TriEdge* e2)
{
    // Callers pass the results of CreateEdge and FindEdge straight in, so a null edge is caught
    // here, before any record is taken, and counts as running out of memory.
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
    const TriFloatCircle c = TriCircumcircle(p->x, p->z, q->x, q->z, r->x, r->z);
    t->centreX = c.x;
    t->centreZ = c.z;
    t->radiusSq = c.radiusSq;

    // Coordinates are finite here (the input is checked), so plain comparisons serve.
    const float loX = p->x < q->x ? p->x : q->x, hiX = p->x < q->x ? q->x : p->x;
    const float loZ = p->z < q->z ? p->z : q->z, hiZ = p->z < q->z ? q->z : p->z;
    t->boxMinX = r->x < loX ? r->x : loX;
    t->boxMaxX = r->x > hiX ? r->x : hiX;
    t->boxMinZ = r->z < loZ ? r->z : loZ;
    t->boxMaxZ = r->z > hiZ ? r->z : hiZ;
    if (!m_triangleIndex.Insert(t))
    {
        m_outOfMemory = true;
        t->indexNode = nullptr;
    }
    ++m_triangleCount;
    return t;
}

// Leaves nothing on the sides it vacates, which marks them as the rim of a hole to be refilled.
// The edges themselves stay. RemoveRegion differs in putting the outer triangle there instead.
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
        m_triangleIndex.Erase(t);
    Give(m_trianglePool, t);
    --m_triangleCount;
}

bool TriInCircle(const TriTriangle* t, float x, float z)
{
    return TriCircleHolds(t->centreX, t->centreZ, t->radiusSq, x, z);
}

bool TriInTriangle(const TriTriangle* t, float x, float z)
{
    return TriTriangleHolds(t->v[0]->x, t->v[0]->z, t->v[1]->x, t->v[1]->z, t->v[2]->x, t->v[2]->z, x, z);
}

TriTriangle* Triangulator::Locate(float x, float z) const
{
    return static_cast<TriTriangle*>(
        m_triangleIndex.FindFirst(x - 0.1f, z - 0.1f, x + 0.1f, z + 0.1f, [x, z](const TriangulationIndexEntry* o) {
            const auto* t = static_cast<const TriTriangle*>(o);
            // The circle test is repeated by InsertDelaunayPoint on the triangle found. Requiring
            // it here too means that triangle is accepted there, so the cavity has at least one
            // member and the rim walk has a start vertex.
            return TriInCircle(t, x, z) && TriInTriangle(t, x, z);
        }));
}

// Drops whatever an earlier attempt left, so the splitting fallback can start again on the same
// object. Edges must go before vertices, because ReleaseAll finds the edges through the vertices'
// lists. m_outOfMemory is not cleared, so after a memory failure the second attempt returns false
// as well.
bool Triangulator::SetUp(const fArray<fVector4>& points)
{
    ReleaseAll();
    for (TriVertex* v : m_vertices)
        FreeVertex(v);
    m_vertices.Clear();

    const uint64_t n = points.Count();
    for (uint64_t i = 0; i < n; ++i)
    {
        TriVertex* v = CreateVertex(i, points[i].X(), points[i].Z());
        if (!v)
            return false;
        m_vertices.PushBack(v);
    }
    float corners[6];
    TriEnclosingCorners(points, corners);
    TriVertex* c0 = CreateVertex(n, corners[0], corners[1]);
    // Each corner is stored as soon as it exists, so that the destructor frees it even if a later
    // corner cannot be made.
    if (c0)
        m_vertices.PushBack(c0);
    TriVertex* c1 = CreateVertex(n + 1, corners[2], corners[3]);
    if (c1)
        m_vertices.PushBack(c1);
    TriVertex* c2 = CreateVertex(n + 2, corners[4], corners[5]);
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

// The flag is checked beside the return value because a record that could not be indexed is still
// handed back as if made.
bool Triangulator::InsertDelaunay()
{
    for (uint64_t i = 0; i < m_pointCount; ++i)
        if (!InsertDelaunayPoint(m_vertices[i]) || m_outOfMemory)
            return false;
    return true;
}

// The outer triangle counts as one of the two, while empty sides do not count. A false answer for
// a corner of a live triangle means that removing this triangle would leave the corner with none.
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

// TriVertexHasTwoTriangles for a corner c of the live triangle t: t is one of the sides, so a
// second triangle on either of t's own edges at c settles it without walking c's edge list.
bool TriCornerHasTwoTriangles(const TriTriangle* t, const TriVertex* c)
{
    for (const TriEdge* e : t->e)
        if ((e->a == c || e->b == c) && TriAcross(e, t) && TriAcross(e, t) != t)
            return true;
    return TriVertexHasTwoTriangles(c);
}

// Cavity insertion: the triangles whose circumcircles hold the point go, and the point is joined
// to every edge of the hole they leave.
bool Triangulator::InsertDelaunayPoint(TriVertex* v)
{
    TriTriangle* located = Locate(v->x, v->z);
    if (!located)
        return false;

    // Membership of the cavity and of its vertex set is kept in the records' marks; the arrays
    // keep the address order that removal and the boundary walk follow.
    m_cavity.Clear();
    m_queue.Clear();
    m_queue.PushBack(located);
    // The queue grows while it is read, hence the index and the fresh Count on each turn.
    for (uint64_t head = 0; head < m_queue.Count(); ++head)
    {
        TriTriangle* t = m_queue[head];
        // Two cavity triangles can both queue the same neighbour before it is marked, so the mark
        // is tested again when it is taken out. The outer triangle is where the search stops at
        // the edge of the mesh.
        if (t == &m_outer || (t->mark & kTriInCavity) || !TriInCircle(t, v->x, v->z))
            continue;
        t->mark |= kTriInCavity;
        TriSetInsert(m_cavity, t);
        for (TriEdge* e : t->e)
        {
            TriTriangle* n = TriAcross(e, t);
            if (n && !(n->mark & kTriInCavity))
                m_queue.PushBack(n);
        }
    }

    TriVertex* start = nullptr;
    uint64_t setCount = 0;
    for (TriTriangle* t : m_cavity)
    {
        // Tested before each removal, against the mesh as it then stands. A corner about to lose
        // its last triangle lies inside the cavity, not on its rim, and could not be joined to the
        // point by the fan.
        for (TriVertex* c : t->v)
            if (!TriCornerHasTwoTriangles(t, c))
                return false;
        for (TriVertex* c : t->v)
            if (!(c->mark & kTriInSet))
            {
                c->mark |= kTriInSet;
                ++setCount;
                if (!start || c < start)
                    start = c;
            }
        // RemoveTriangle gives the record back, so its edges are copied out first. An edge then
        // left with nothing on both sides lay between two cavity triangles and goes; one on the
        // enclosing triangle keeps the outer triangle and stays.
        TriEdge* edges[3] = {t->e[0], t->e[1], t->e[2]};
        RemoveTriangle(t);
        for (TriEdge* e : edges)
            if (!e->side[0] && !e->side[1])
                RemoveEdge(e);
    }

    // The hole's boundary, walked from its lowest-addressed vertex.
    m_boundary.Clear();
    TriVertex* cur = start;
    cur->mark &= ~kTriInSet;
    --setCount;
    // Unmarking each vertex on arrival keeps the walk from returning to it and bounds the number
    // of steps. Two cavity triangles sharing an edge have four vertices: the start is taken off,
    // three steps find three edges, and the closing edge makes four, giving a fan of four
    // triangles.
    while (setCount)
    {
        TriEdge* found = nullptr;
        const TriEdgeLink* headLink = cur->edges;
        const TriEdgeLink* l = headLink;
        if (l)
            do
            {
                if (TriHasFreeSide(l->edge) && (TriOther(l->edge, cur)->mark & kTriInSet))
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
        cur->mark &= ~kTriInSet;
        --setCount;
    }
    // The last rim edge leads back to the start, which is already unmarked, so the loop cannot
    // find it and it is looked up directly.
    TriEdge* closing = FindEdge(cur, start);
    if (!closing || !TriHasFreeSide(closing))
        return false;
    m_boundary.PushBack(closing);

    // Each rim vertex's edge to the point is made once and remembered on the vertex until the
    // fan is complete.
    bool made = true;
    for (TriEdge* e : m_boundary)
    {
        TriEdge* pa = e->a->spoke ? e->a->spoke : (e->a->spoke = CreateEdge(v, e->a));
        TriEdge* pb = e->b->spoke ? e->b->spoke : (e->b->spoke = CreateEdge(v, e->b));
        if (!CreateTriangle(v, e->a, e->b, e, pb, pa))
        {
            made = false;
            break;
        }
    }
    // Runs on failure too: a spoke left set would be taken for an edge to the next point, though
    // it leads to this one.
    for (TriEdge* e : m_boundary)
        e->a->spoke = e->b->spoke = nullptr;
    return made;
}

// The edge index has to be filled before the first point, since a point in no triangle looks up
// its nearest edge there. CreateEdge and RemoveEdge maintain it afterwards.
bool Triangulator::InsertSplitting()
{
    IndexEdges();
    for (uint64_t i = 0; i < m_pointCount; ++i)
        if (!InsertSplittingPoint(m_vertices[i]) || m_outOfMemory)
            return false;
    return true;
}

// The foot of the perpendicular is clamped to the segment, and an edge of no length measures from
// a. For an edge from (0, 0) to (4, 0) and the point (6, 3), t is 1.5, clamped to 1, and the
// result is 4 + 9 = 13.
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
        // All three edges to the point are made before any triangle, because each triangle looks
        // up two of them with FindEdge.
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
    // Only edges whose boxes come within 0.1 of the point are candidates. If none does, the
    // insertion fails. On equal distances the first edge met is kept.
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
    // RemoveTriangle empties just the side naming the removed triangle, so the other side can
    // still be read on the next turn. After both turns no triangle uses the edge and it can be
    // removed.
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
        // The two edges left by one triangle share their third vertex, so the first makes the edge
        // from the point to it and the second finds it. With triangles on both sides, the two
        // removed become four.
        if (!FindOrCreateEdge(v, third))
            return false;
        if (!CreateTriangle(v, e->a, e->b, e, FindEdge(v, e->b), FindEdge(v, e->a)))
            return false;
    }
    return true;
}

// Removes the triangles reachable from start without crossing a constrained edge; their edges
// keep the outer triangle on the sides they leave.
void Triangulator::RemoveRegion(TriTriangle* start)
{
    m_queue.Clear();
    start->mark |= kTriQueued;
    m_queue.PushBack(start);
    while (!m_queue.IsEmpty())
    {
        TriTriangle* t = m_queue.Back();
        m_queue.Erase(m_queue.Count() - 1);
        // Neighbours are collected before the sides are overwritten below, while the edge still
        // names both triangles.
        for (TriEdge* e : t->e)
        {
            TriTriangle* n = TriAcross(e, t);
            if (!e->constrained && n && n != &m_outer && !(n->mark & kTriQueued))
            {
                n->mark |= kTriQueued;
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
            m_triangleIndex.Erase(t);
        Give(m_trianglePool, t);
        --m_triangleCount;
    }
}

// With removeOutside, the flood starts at the triangle inside the edge between the last two
// corners, so this must come while the corners still exist. Only constrained edges stop it;
// without a closed outline it runs on into the points' own mesh.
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
    // Removing the triangles at a corner leaves nothing on the far sides of edges between input
    // points. FillOuterSides turns those into the outer triangle, so it has to follow this call.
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
    // Each seed is located afresh, since an earlier one may have removed its triangle. A seed that
    // lies in no triangle is skipped, as happens with a second seed well inside a hole already
    // cut.
    for (const fVector4& seed : seeds)
        if (TriTriangle* t = Locate(seed.X(), seed.Z()))
            RemoveRegion(t);
}

void Triangulator::Orient(const fVector4& up)
{
    for (TriangulationIndexEntry* o = m_triangleIndex.First(); o; o = TriangulationIndex::Next(o))
    {
        auto* t = static_cast<TriTriangle*>(o);
        if (TriFacesAwayFrom(up.Y(), t->v[0]->x, t->v[0]->z, t->v[1]->x, t->v[1]->z, t->v[2]->x, t->v[2]->z))
        {
            // Swapping two corners reverses the winding. The edges are not reordered to match,
            // which is harmless because only BuildResult follows, and it reads corners alone.
            TriVertex* q = t->v[1];
            t->v[1] = t->v[2];
            t->v[2] = q;
        }
    }
}

// Indices are copied from the vertices' own numbers, which match positions in the output only once
// the enclosing corners are gone. Heights are written as zero here and filled in by
// TriangulateOnRecords.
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

void TriangulateOnRecords(const TriangulationInput& input, const TriangulationOptions& options,
                          TriangulationResult& result)
{
    const uint64_t n = input.points.Count();
    Triangulator tri(n);
    bool inserted = tri.SetUp(input.points);
    if (inserted)
        inserted = tri.InsertDelaunay();
    if (!inserted)
    {
        fLogTriangulationDebug("Delaunay insertion of %llu points failed; inserting by splitting",
                               static_cast<unsigned long long>(n));
        if (!tri.SetUp(input.points) || !tri.InsertSplitting())
            return;
    }
    // InsertConstraints also returns false when a constraint crossed another one, even though it
    // went on with the rest, so crossing constraints fail the entire call.
    if (!tri.InsertConstraints(input.constraints) || tri.OutOfMemory())
        return;
    tri.RemoveEnclosingTriangle(options.removeOutside);
    tri.FillOuterSides();
    if (!options.removeOutside)
        tri.CompleteHull();
    tri.CutHoles(options.holeSeeds);
    if (options.orient)
        tri.Orient(options.up);
    // The last check before anything is written to the result, so a failure up to here adds no
    // vertices or indices.
    if (tri.OutOfMemory())
        return;
    tri.BuildResult(result);
    for (uint64_t i = 0; i < n; ++i)
        result.vertices[i][1] = input.points[i].Y();
    result.success = true;
}
} // namespace TriangulationDetail

TriangulationResult* Triangulate(const TriangulationInput& input, const TriangulationOptions& options)
{
    auto* result = new TriangulationResult();
    if (input.points.IsEmpty())
    {
        // Without points there is nothing to triangulate, which is a success with an empty mesh
        // unless a constraint asks for points that do not exist.
        result->success = input.constraints.IsEmpty();
        return result;
    }
    if (!TriangulationDetail::TriInputIsUsable(input))
        return result;
    // The inputs the array passes hand back: repeated points and points the float tests place
    // outside their triangle (which mostly fail the Delaunay insertion there and go in by
    // splitting), cavities the flips cannot make, and forced constraints whose side walks tie.
    if (!TriangulationDetail::TriangulateOnArrays(input, options, *result))
        TriangulationDetail::TriangulateOnRecords(input, options, *result);
    return result;
}
