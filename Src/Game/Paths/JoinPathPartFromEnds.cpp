// Join parts built from a shape's ends and outline: the element chain wraps the plan hull of the
// outline points and the ends' edge points, running with increasing angle (from +X towards +Z).
#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathEditGeometry.h"
#include "kestro/src/core/kestromath/fConvexHull2D.h"

#include <cmath>

namespace Game::PathsLib
{
using namespace PathEditMath;

namespace
{
// Turns a set of ends and an outline into a closed chain of edge elements and passes it to Create.
// Both edge points of each end join the outline points in one plan set, whose convex hull gives
// the corners. Each hull edge then becomes an end element if both its corners belong to the same
// end, and a side element otherwise. Points that fall inside the hull drop out, and an end that
// loses an edge point this way gets no end element.
constexpr float kPlanMatch = 0.0001f;

struct JoinEndEdges
{
    fVector3 right;
    fVector3 left;
};

// Height is left out on purpose: hull points are all put at one height, while the ends' edge
// points keep their own.
bool SamePlanPoint(const fVector3& a, const fVector3& b)
{
    return std::fabs(a.X() - b.X()) <= kPlanMatch && std::fabs(a.Z() - b.Z()) <= kPlanMatch;
}

// The end whose right or left edge point is the hull point, or the end count.
uint64_t EndAtHullPoint(const fArray<JoinEndEdges>& edges, const fVector3& p)
{
    // The first match wins, so a point shared by two ends counts for the one listed earlier.
    for (uint64_t i = 0; i < edges.Count(); ++i)
        if (SamePlanPoint(edges[i].right, p) || SamePlanPoint(edges[i].left, p))
            return i;
    return edges.Count();
}
} // namespace

fRefHandle<JoinPathPart> JoinPathPart::CreateFromEnds(const fArray<PathEndRecord>& ends, const PathOutline& outline,
                                                      const Desc& desc, const PathPartBuilder& builder)
{
    fArray<JoinEndEdges> endEdges;
    // Plan points hold X in x and Z in y. The hull comes back as indices into this array.
    fArray<fVector4> plan;
    for (const fVector3& p : outline)
        plan.PushBack(fVector4(p.X(), p.Z(), 0.0f, 0.0f));
    for (const PathEndRecord& e : ends)
    {
        // Each edge point lies 0.1 short of the half width: a width of 4 gives 4 * 0.5 - 0.1 = 1.9
        // to either side, so the two points are 3.8 apart.
        const fVector3 side = Scale(Perp(e.direction), e.width.X() * 0.5f - 0.1f);
        endEdges.PushBack({Sub(e.position, side), Add(e.position, side)});
        plan.PushBack(fVector4(endEdges.Back().right.X(), endEdges.Back().right.Z(), 0.0f, 0.0f));
        plan.PushBack(fVector4(endEdges.Back().left.X(), endEdges.Back().left.Z(), 0.0f, 0.0f));
    }
    fArray<PathEdgeElement> chain;
    // With fewer than two points there is no edge to build, and Create receives an empty chain.
    // Two or more also guarantee that outline[0] exists below when there are no ends.
    if (plan.Count() >= 2)
    {
        fArray<uint32_t> hull;
        fConvexHull2D(hull, plan);
        const float height = !ends.IsEmpty() ? ends[0].position.Y() : outline[0].Y();
        fArray<fVector3> points;
        for (uint32_t i : hull)
            points.PushBack(V3(plan[i].X(), height, plan[i].Y()));
        // The chain runs with increasing angle: a hull wound the other way is walked backwards.
        float area = 0.0f;
        // Sums twice the signed area. The square (0,0), (1,0), (1,1), (0,1) in X and Z gives 0 + 1
        // + 1 + 0 = 2, positive for the wanted direction.
        for (uint64_t i = 0; i < points.Count(); ++i)
        {
            const fVector3& a = points[i];
            const fVector3& b = points[(i + 1) % points.Count()];
            area += a.X() * b.Z() - b.X() * a.Z();
        }
        // An empty hull leaves the area at 0, so Count() - 1 is not evaluated for it.
        if (area < 0.0f)
            for (uint64_t i = 0, j = points.Count() - 1; i < j; ++i, --j)
                std::swap(points[i], points[j]);

        fArray<PathEdgeElement> leading;
        uint64_t endNumber = 0;
        bool anyEnd = false;
        const uint64_t n = points.Count();
        for (uint64_t k = 0; k < n; ++k)
        {
            // The first step joins the last point to the first, so the loop is closed and every
            // hull edge is visited once.
            const fVector3 s = points[k == 0 ? n - 1 : k - 1];
            const fVector3 u = points[k];
            const fVector3 chord = Sub(u, s);
            // Two equal points give a zero chord, which cannot be normalised; +X stands in for it.
            const fVector3 e = Dot(chord, chord) > 0.0f ? Normalise(chord) : V3(1.0f, 0.0f, 0.0f);
            const uint64_t es = EndAtHullPoint(endEdges, s), eu = EndAtHullPoint(endEdges, u);
            PathEdgeElement element{};
            // The range test is needed because two corners that belong to no end both yield the
            // end count and would compare equal.
            if (es < ends.Count() && es == eu)
            {
                PathEndRecord end = ends[es];
                // On raised joins the end is moved to the height of its hull edge, which is that
                // of the first end: with ends at 5.0 and 5.4, the second is lowered to 5.0.
                // Grounded joins keep each end's own height.
                if (!desc.grounded && std::fabs(end.position.Y() - s.Y()) >= 0.001f)
                    end.position = V3(end.position.X(), (s.Y() + u.Y()) * 0.5f, end.position.Z());
                PathEdit::SetCurve(element, PathEdit::BuildEndEdgeCurve(s, Neg(e), u, e, 0.0f, 0.0f));
                element.endPosition = end.position;
                element.endDirection = end.direction;
                element.endWidth = end.width;
                element.endOnGround = end.onGround ? 1 : 0;
                element.closing = 1;
                element.endSite = 1;
                // Ends are numbered 0, 1, 2 in walking order, not by their place in the ends
                // array. A side placed after an end carries that end's number.
                element.endIndex = anyEnd ? ++endNumber : endNumber;
                anyEnd = true;
                chain.PushBack(element);
                continue;
            }
            // Where a side meets an end it takes that end's direction; at a free corner it uses
            // the chord itself, pointing away from the side at both corners.
            const fVector3 ds = es < ends.Count() ? ends[es].direction : Neg(e);
            const fVector3 du = eu < ends.Count() ? ends[eu].direction : e;
            PathEdit::SetCurve(element, PathEdit::BuildEndEdgeCurve(s, ds, u, du, 0.0f, 0.0f));
            element.edge = 1;
            element.endIndex = endNumber;
            // Sides before the first end go after the walk, so the chain starts with an end.
            if (anyEnd)
                chain.PushBack(element);
            else
                leading.PushBack(element);
        }
        // Moving these sides to the back only rotates the loop, so neighbours stay neighbours.
        // With no end elements the chain is simply the hull in order.
        for (const PathEdgeElement& e : leading)
            chain.PushBack(e);
    }
    return Create(chain, desc, builder);
}
} // namespace Game::PathsLib
