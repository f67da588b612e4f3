// The constraint pass: each constraint edge is forced into the mesh by removing the edges it
// crosses with their triangles, walking the rim of the hole on each side of it and filling both
// sides again by ear cutting.
#include "render/trees/triangulation/TriangulationLog.h"
#include "render/trees/triangulation/TriangulatorDetail.h"

#include <cmath>

namespace TriangulationDetail
{
bool Triangulator::InsertConstraints(const fArray<TriangulationEdgeInput>& constraints)
{
    bool ok = true;
    if (constraints.IsEmpty())
        return true;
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
    // Constraints that are edges already only mark them, which is what an outline that the
    // points' triangulation already follows needs: the edge index and the scratch are made when
    // the first constraint has to be forced in. No edge has been made or removed before that, so
    // the index is filled with the same edges in the same order.
    IndexEdges();
    ReserveConstraintScratch();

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
            const float t = TriSegmentParameter(a->x, a->z, dx, dz, len2, w->x, w->z);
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
                const float value = TriSideWalkValue(a->x, a->z, ddx, ddz, m->x, m->z);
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
        area += TriAreaTerm(p->x, p->z, q->x, q->z);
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
        TriInsertByKey(m_order, m_keys, i, m_polygon[i]->x * dz - m_polygon[i]->z * dx);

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
            if (TriIsSoundEar(i, m_cycleNext, m_cyclePrev, [this](uint64_t k) { return m_polygon[k]; }, TriOrient,
                              winding))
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
} // namespace TriangulationDetail
