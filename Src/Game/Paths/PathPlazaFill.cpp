// Ring tracing, edge loops along rings and the plaza fill.
#include "Src/Game/Paths/PathPlazaFill.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathCurves.h"
#include "Src/Game/Paths/PathSystem.h"

#include <cfloat>
#include <cmath>

namespace Game::PathsLib
{
namespace PathEdit
{
namespace
{
// A fill starts at the end of a part nearest to a point and follows connections until it is back
// at that part, which gives a ring. One builder then turns the ring into two loops of edges, one
// for the fill shape and one for the plaza itself. Both passes take their direction from the
// ring's signed area, so the order in which the walk found the parts does not decide which way a
// loop runs. The walk looks up connections through the change list, while the edge building reads
// only the parts.
constexpr float kElevatedLevelTolerance = 0.25f;

// Works on its own copy: the end data is cleared so the edge counts as a side, and endIndex keeps
// the end of the source part, not an end of the plaza.
PathEdgeElement FlaggedEdge(PathEdgeElement e, uint64_t index, bool orientation)
{
    e.endPosition = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    e.endDirection = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    e.endWidth = fVector1(0.0f);
    e.endOnGround = 0;
    e.endIndex = index;
    e.closing = 0;
    e.endSite = orientation ? 1 : 0;
    e.edge = orientation ? 1 : 0;
    return e;
}

bool Connected(const PathChangeList& list, const PathPartRef& part, uint64_t end, PathPartRef& out, uint64_t& outEnd)
{
    const PathSystem* system = list.System();
    return system && system->GetConnectedPart(part, end, out, outEnd, &list) && out;
}

// Index 0 has its own case because the indices are unsigned and 0 - 1 would wrap. With n = 4,
// forwards takes 3 to 0 and backwards takes 0 to 3; n must not be 0.
uint64_t StepEnd(uint64_t i, uint64_t n, bool forwards)
{
    return forwards ? (i + 1) % n : (i == 0 ? n - 1 : i - 1);
}
} // namespace

uint64_t NearestEndToPart(const IPathPart& p, const IPathPart& q)
{
    float best = FLT_MAX;
    uint64_t bestEnd = 0;
    for (uint64_t i = 0; i < p.NumEnds(); ++i)
        for (uint64_t k = 0; k < q.NumEnds(); ++k)
        {
            const float d = fLane::LengthSq3(p.EndPos(i)->m - q.EndPos(k)->m);
            // The strict comparison keeps the lowest end index when two ends are equally near.
            if (d < best)
            {
                best = d;
                bestEnd = i;
            }
        }
    return bestEnd;
}

fArray<PathEdgeElement> BuildPlazaEdgeElements(const fArray<PathPartRef>& ring, bool o, const PathChangeList*)
{
    fArray<PathEdgeElement> out;
    const uint64_t m = ring.Count();
    if (m == 0)
        return out;
    float s = 0.0f;
    for (uint64_t i = 0; i < m; ++i)
    {
        const fVector3& c = *ring[i]->Centre();
        const fVector3& p = *ring[i == 0 ? m - 1 : i - 1]->Centre();
        // Sums twice the signed area of the polygon of part centres in the XZ plane. Centres
        // (0,0), (1,0), (1,1), (0,1) give -2, and the same square listed the other way gives +2.
        s += (c.X() - p.X()) * (c.Z() + p.Z());
    }
    // For one ring the two orientations get opposite values of r, so where one pass crosses a
    // two-ended part from end 0 to end 1, the other crosses it from 1 to 0. That is how they pick
    // up different sides.
    const bool r = (o && s < 0.0f) || (!o && s >= 0.0f);
    for (uint64_t k = 0; k < m; ++k)
    {
        // Clear: B0, Bm-1, ..., B1 (next i+1); set: Bm-1, B0, ..., Bm-2 (next i-1).
        const uint64_t i = r ? (k + m - 1) % m : (m - k) % m;
        const uint64_t up = (i + 1) % m, down = (i + m - 1) % m;
        const IPathPart& q = *ring[i];
        // In visiting order, next is the part before this one and prev the part after it, so the
        // steps below begin where the previous part's steps stopped.
        const uint64_t next = r ? down : up, prev = r ? up : down;
        const uint64_t from = NearestEndToPart(q, *ring[next]);
        const uint64_t to = NearestEndToPart(q, *ring[prev]);
        const uint64_t ends = q.NumEnds();
        if (ends == 0)
            continue;
        // Goes through the ends in rising order with wrap. With four ends, from = 3 and to = 1,
        // the steps are 3 to 0 and 0 to 1. When both nearest ends are the same the part adds no
        // edge.
        for (uint64_t v = from; v != to; v = (v + 1) % ends)
        {
            // An end passed on the way is not joined to a ring neighbour, so the loop needs an
            // edge across its mouth. The first end is left out because the loop enters there.
            if (v != from && ends > 2)
            {
                PathEdgeElement cross = MakeEndEdge(*q.EndPos(v), *q.EndDir(v), q.EndWidth(v)->X(), q.EndOnGround(v), v);
                cross.endSite = o ? 1 : 0;
                cross.edge = o ? 1 : 0;
                out.PushBack(cross);
            }
            const uint64_t w = (v + 1) % ends;
            if (q.PartType() == PathPartType_SplineSegment)
            {
                PathEdgeElement e{};
                SetCurve(e, BuildEndEdgeCurve(*q.EndPos(v), *q.EndDir(v), *q.EndPos(w), *q.EndDir(w), q.EndWidth(v)->X(),
                                              q.EndWidth(w)->X()));
                out.PushBack(FlaggedEdge(e, v, o));
            }
            else
            {
                // Joins and plazas supply their own edges between two ends; a part of another kind
                // leaves this empty and adds nothing for the step.
                fArray<PathEdgeElement> between;
                if (const JoinPathPart* join = dynamic_cast<const JoinPathPart*>(&q))
                    between = join->GetEdgesBetweenEnds(v, w);
                else if (const PathPlaza* plaza = dynamic_cast<const PathPlaza*>(&q))
                    between = plaza->GetEdgesBetweenEnds(v, w);
                for (const PathEdgeElement& e : between)
                    out.PushBack(FlaggedEdge(e, v, o));
            }
        }
    }
    // The list and each curve are turned round together, so every edge still starts where the one
    // before it ends: A to B, B to C becomes C to B, B to A.
    if (!o)
    {
        fArray<PathEdgeElement> reversed;
        for (uint64_t i = out.Count(); i-- > 0;)
        {
            PathEdgeElement e = out[i];
            // Points 0 and 1 are copied first because their slots are overwritten before slots 2
            // and 3 need the old values.
            const fVector4 p0 = e.controlPoints[0], p1 = e.controlPoints[1];
            e.controlPoints[0] = fVector4(fLane::WithW(e.controlPoints[3].m, 1.0f));
            e.controlPoints[1] = fVector4(fLane::WithW(e.controlPoints[2].m, 1.0f));
            e.controlPoints[2] = fVector4(fLane::WithW(p1.m, 1.0f));
            e.controlPoints[3] = fVector4(fLane::WithW(p0.m, 1.0f));
            reversed.PushBack(e);
        }
        out = std::move(reversed);
    }
    return out;
}

// The turning sense is chosen once from the side the point lies on and then kept for every part.
// On failure the ring may hold the parts walked so far, so the caller has to clear it.
bool TraceEnclosingLoop(const PathPartRef& start, uint64_t n, const fVector3& x, const PathChangeList& list,
                        fArray<PathPartRef>& ring)
{
    ring.Clear();
    if (!start)
        return false;
    ring.PushBack(start);
    const bool g = start->IsGrounded();
    const uint64_t ends = start->NumEnds();
    if (ends < 2 || n >= ends)
        return false;
    bool forwards;
    if (ends == 2 && start->PartType() == PathPartType_SplineSegment)
    {
        const fVector3 u = fSafeNormalise(fVector3(fLane::WithW(start->EndPos(1 - n)->m - start->EndPos(n)->m, 0.0f)));
        // With end n at the origin and the other end along +X, the usual cross product with +Y
        // gives +Z, so a point at positive Z walks forwards.
        const __m128 side = fLane::Cross3(u.m, fVector3(0.0f, 1.0f, 0.0f, 0.0f).m);
        forwards = fLane::Dot3(side, x.m - start->EndPos(n)->m) > 0.0f;
    }
    else
    {
        uint64_t a = n;
        float best = FLT_MAX;
        for (uint64_t i = 0; i < ends; ++i)
        {
            if (i == n)
                continue;
            const float d = fLane::LengthSq3(start->EndPos(i)->m - x.m);
            if (d < best)
            {
                best = d;
                a = i;
            }
        }
        // Here a is the end nearest the point apart from n, and the walk goes forwards when n
        // comes right after a. With four ends and n = 0, a = 3 gives forwards and a = 1 gives
        // backwards.
        forwards = n == a + 1 || (a == ends - 1 && n == 0);
    }
    PathPartRef v;
    uint64_t e = 0;
    // A segment leaves through end n only; other parts try every end from n on in walking order.
    const uint64_t tries = start->PartType() == PathPartType_SplineSegment ? 1 : ends;
    bool left = false;
    for (uint64_t t = 0, end = n; t < tries && !left; ++t, end = StepEnd(end, ends, forwards))
        left = Connected(list, start, end, v, e);
    if (!left)
        return false;
    // Each height is compared with this one level, not with the previous part, so small steps
    // cannot add up along the ring.
    const float level = start->Centre()->Y();
    while (v.Get() != start.Get())
    {
        if (!v || v->IsGrounded() != g || v->NumEnds() < 2)
            return false;
        // Only elevated rings are held to a level. At level 6.0 an entry end at 6.2 passes and one
        // at 6.3 fails.
        if (!g && e < v->NumEnds() && std::fabs(v->EndPos(e)->Y() - level) > kElevatedLevelTolerance)
            return false;
        // Reaching the start ends the outer loop, so a match here means the walk ran into its own
        // middle. The test also makes the walk finish, as each round must add a new part.
        for (const PathPartRef& seen : ring)
            if (seen.Get() == v.Get())
                return false;
        ring.PushBack(v);
        const uint64_t count = v->NumEnds();
        PathPartRef next;
        uint64_t nextEnd = 0;
        bool found = false;
        // Begins one end past the entry and stops on coming back to it, so the walk does not leave
        // the way it came in. With four ends, entry 1 and forwards, it tries 2, 3 and 0.
        for (uint64_t k = StepEnd(e % count, count, forwards); k != e % count; k = StepEnd(k, count, forwards))
            if (Connected(list, v, k, next, nextEnd))
            {
                found = true;
                break;
            }
        if (!found)
            return false;
        v = next;
        e = nextEnd;
    }
    return true;
}

bool TryCreatePlazaFill(const PathPartBuilder& builder, const PathChangeList& list, const PathPartRef& part,
                        const fVector3& point, fArray<PathPartRef>& added, fArray<PathPartRef>& removed)
{
    added.Clear();
    removed.Clear();
    if (!part)
        return false;
    const uint64_t n = part->FindClosestEnd(point);
    // The output array doubles as the ring, which is why a failed trace has to empty it again.
    if (!TraceEnclosingLoop(part, n, point, list, removed))
    {
        removed.Clear();
        return false;
    }
    // The plaza takes its path type and grounding from the start part, whose path type must be
    // set.
    fRefHandle<PathPlaza> plaza = PlazaFill(removed, *part->GetPathType(), builder, part->IsGrounded(), &list);
    added.PushBack(PathPartRef(plaza.Get()));
    return true;
}
} // namespace PathEdit

fRefHandle<PathPlaza> PlazaFill(const fArray<PathPartRef>& ring, const PathType& type, const PathPartBuilder& builder,
                                bool grounded, const PathChangeList* list)
{
    fRefHandle<PathPlaza> p(new PathPlaza());
    // The fill shape needs the loop with orientation clear; the plaza's own edges are built
    // separately below with it set.
    const fArray<PathEdgeElement> fillEdges = PathEdit::BuildPlazaEdgeElements(ring, false, list);
    fRefHandle<ShapePlazaElement> shape =
        ShapePlazaElement::Create(fillEdges, p->GetCurveSubdivisions(), type, grounded, builder);
    p->AddElement(PlazaElementRef(shape.Get()));
    p->SetPathType(type);
    p->SetGrounded(grounded);
    p->SetEdges(PathEdit::BuildPlazaEdgeElements(ring, true, list));
    for (const PathPartRef& part : ring)
        if (part->PartType() == PathPartType_SplineSegment)
            p->AddElement(PlazaElementRef(PartPlazaElement::Create(part).Get()));
    // Comes last, once the elements, type, grounding and edges are all in place.
    p->Complete(builder);
    return p;
}
} // namespace Game::PathsLib
