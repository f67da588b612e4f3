// Completing the convex hull after the enclosing triangle is gone. Insertion inside an enclosing
// triangle this close to the points leaves out hull triangles whose circumcircle reaches one of
// its corners, so the mesh kept without outside removal can miss thin slivers along its hull.
// The dents of the outer boundary are filled by ear cutting and the new edges made Delaunay by
// flips; constrained edges are never flipped.
#include "render/trees/triangulation/TriangulatorDetail.h"

namespace TriangulationDetail
{
namespace
{
double HullTurn(const TriVertex* a, const TriVertex* b, const TriVertex* c)
{
    return TriTurnXZ(a->x, a->z, b->x, b->z, c->x, c->z);
}

TriVertex* HullThird(const TriTriangle* t, const TriEdge* e)
{
    for (TriVertex* v : t->v)
        if (v != e->a && v != e->b)
            return v;
    return nullptr;
}

bool HullIsBoundary(const TriEdge* e, const TriTriangle* outer)
{
    return (e->side[0] == outer) != (e->side[1] == outer);
}
} // namespace

bool Triangulator::LegaliseEdge(TriEdge* e)
{
    TriTriangle* t1 = e->side[0];
    TriTriangle* t2 = e->side[1];
    if (e->constrained || !t1 || !t2 || t1 == &m_outer || t2 == &m_outer)
        return false;
    TriVertex* p = e->a;
    TriVertex* q = e->b;
    TriVertex* r = HullThird(t1, e);
    TriVertex* s = HullThird(t2, e);
    if (!r || !s)
        return false;
    if (!TriFlipMakesDelaunay(p->x, p->z, q->x, q->z, r->x, r->z, s->x, s->z))
        return false;
    TriEdge* pr = FindEdge(p, r);
    TriEdge* qr = FindEdge(q, r);
    TriEdge* ps = FindEdge(p, s);
    TriEdge* qs = FindEdge(q, s);
    if (!pr || !qr || !ps || !qs)
        return false;
    // The edge goes: no copy of it may stay on the work list.
    for (uint64_t k = m_hullEdges.Count(); k-- > 0;)
        if (m_hullEdges[k] == e)
            m_hullEdges.Erase(k);
    RemoveTriangle(t1);
    RemoveTriangle(t2);
    RemoveEdge(e);
    TriEdge* rs = CreateEdge(r, s);
    if (!rs || !CreateTriangle(r, s, p, rs, ps, pr) || !CreateTriangle(s, r, q, rs, qr, qs))
        return false;
    m_hullEdges.PushBack(pr);
    m_hullEdges.PushBack(qr);
    m_hullEdges.PushBack(ps);
    m_hullEdges.PushBack(qs);
    return true;
}

void Triangulator::CompleteHull()
{
    // The outer boundary starts at the lowest vertex (least x, then z) that has an edge: it lies
    // on the hull, and so on the outer boundary, whatever holes the mesh has.
    TriVertex* start = nullptr;
    for (TriVertex* v : m_vertices)
        if (v->edges && (!start || v->x < start->x || (v->x == start->x && v->z < start->z)))
            start = v;
    if (!start)
        return;

    // Walk the boundary with the mesh on the left. A vertex with more than two boundary edges
    // (the mesh touching itself) leaves the hull as it is.
    m_polygon.Clear();
    TriVertex* cur = start;
    TriEdge* came = nullptr;
    for (;;)
    {
        TriEdge* next = nullptr;
        int boundaryEdges = 0;
        const TriEdgeLink* head = cur->edges;
        const TriEdgeLink* l = head;
        do
        {
            TriEdge* e = l->edge;
            l = l->next;
            if (!HullIsBoundary(e, &m_outer))
                continue;
            ++boundaryEdges;
            if (e == came)
                continue;
            const TriTriangle* inner = e->side[0] == &m_outer ? e->side[1] : e->side[0];
            if (HullTurn(cur, TriOther(e, cur), HullThird(inner, e)) > 0.0)
                next = e;
        } while (l != head);
        if (boundaryEdges != 2 || !next)
            return;
        m_polygon.PushBack(cur);
        cur = TriOther(next, cur);
        came = next;
        if (cur == start)
            break;
        if (m_polygon.Count() > m_vertices.Count())
            return;
    }

    // Ear cutting of the dents: a vertex where the boundary turns clockwise closes with its two
    // neighbours when no other boundary vertex lies in or on that triangle.
    const uint64_t count = m_polygon.Count();
    if (count < 3)
        return;
    m_cycleNext.Resize(count);
    m_cyclePrev.Resize(count);
    for (uint64_t i = 0; i < count; ++i)
    {
        m_cycleNext[i] = (i + 1) % count;
        m_cyclePrev[i] = (i + count - 1) % count;
    }
    m_hullEdges.Clear();
    uint64_t left = count, i = 0, sinceCut = 0;
    while (left > 3 && sinceCut <= left)
    {
        const uint64_t pi = m_cyclePrev[i], ni = m_cycleNext[i];
        TriVertex* a = m_polygon[pi];
        TriVertex* b = m_polygon[i];
        TriVertex* c = m_polygon[ni];
        if (!TriIsHullDent(i, m_cycleNext, m_cyclePrev, [this](uint64_t k) { return m_polygon[k]; }, HullTurn))
        {
            i = ni;
            ++sinceCut;
            continue;
        }
        TriEdge* ab = FindEdge(a, b);
        TriEdge* bc = FindEdge(b, c);
        if (!ab || !bc)
            return;
        for (TriEdge* e : {ab, bc})
            for (TriTriangle*& s : e->side)
                if (s == &m_outer)
                    s = nullptr;
        TriEdge* ac = CreateEdge(a, c);
        if (!ac || !CreateTriangle(a, b, c, bc, ac, ab))
            return;
        ac->side[1] = &m_outer;
        m_hullEdges.PushBack(ab);
        m_hullEdges.PushBack(bc);
        m_cycleNext[pi] = ni;
        m_cyclePrev[ni] = pi;
        --left;
        sinceCut = 0;
        i = pi;
    }

    // Lawson flips from the new triangles' edges until every unconstrained edge is Delaunay.
    while (!m_hullEdges.IsEmpty() && !m_outOfMemory)
    {
        TriEdge* e = m_hullEdges.Back();
        m_hullEdges.Erase(m_hullEdges.Count() - 1);
        LegaliseEdge(e);
    }
}
} // namespace TriangulationDetail
