// Junctions on join parts. A candidate element is a side curve (not closing) marked as an end
// site; the new end's side lines must meet the outline within the end's width on both sides.
#include "Src/Game/Paths/PathJoinPartJunction.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathCurves.h"
#include "Src/Game/Paths/PathJunctions.h"
#include "kestro/src/core/kestromath/fBezierCurve.h"
#include "kestro/src/core/kestromath/fMathApprox.h"

#include <algorithm>
#include <cfloat>

namespace Game::PathsLib
{
using namespace PathEditMath;

namespace
{
// Greatest gap on an axis at which two places still count as touching.
constexpr float kSiteTolerance = 0.01f;
// Greatest distance from the pointed place on the curve to a snap point that may replace it.
constexpr float kSnapAttraction = 0.75f;
constexpr float kZeroDerivative = 0.0001f;
// How far the new end stands out from the outline, in both modes.
constexpr float kOffsetOut = 0.375f;
// Each side line lies this much inside the half width: an end 4 wide has its sides 1.9 from the
// middle.
constexpr float kSideLineInset = 0.1f;
// The side lines start this far behind the site, so they reach through the outline from the inner
// side.
constexpr float kSideLineBehind = 1.6f;
constexpr float kOffsetSideReach = 0.25f;
constexpr float kFlushSideReach = 0.1f;
constexpr float kEndMatch = 0.001f;
// Width of parameter range at which bisection stops. With 16 subdivisions a range of 0.0625 needs
// 13 halvings.
constexpr float kBisectionSpan = 0.00001f;
constexpr float kRunEndTolerance = 0.00001f;

bool IsCandidate(const PathEdgeElement& e)
{
    return !e.closing && e.endSite;
}

// A closing element is taken as one chord. Others get 1 to 4096 steps, so a subdivision count of
// zero or less cannot lead to a division by zero.
int32_t StepsOf(const PathEdgeElement& e, int32_t subdivisions)
{
    if (e.closing)
        return 1;
    return std::clamp(int32_t(fRoundHalfEvenF(float(subdivisions))), 1, 4096);
}

// Compares x and z separately and ignores height. Callers that care about height test it
// themselves.
bool NearXZ(const fVector3& a, const fVector3& b, float tolerance)
{
    return std::fabs(a.X() - b.X()) <= tolerance && std::fabs(a.Z() - b.Z()) <= tolerance;
}

fVector3 ElementPoint(const PathEdgeElement& e, float t)
{
    return Point(PathEdit::EvaluateCurve(PathEdit::CurveOf(e), t));
}

// The element's tangent at t; the chord when the derivative vanishes on every axis.
fVector3 ElementTangent(const PathEdgeElement& e, float t)
{
    const PathEdgeCurve c = PathEdit::CurveOf(e);
    const fVector3 d = CurveDerivative(c, t);
    // The derivative vanishes at an end whose two nearest control points coincide, and the chord
    // still gives a usable direction there. The result is not normalised.
    if (std::fabs(d.X()) < kZeroDerivative && std::fabs(d.Y()) < kZeroDerivative && std::fabs(d.Z()) < kZeroDerivative)
        return Sub(Point(c.p[3]), Point(c.p[0]));
    return d;
}

// For side curves only: the flags and end index carry over, but the closing flag and the end's
// position, direction and width do not.
PathEdgeElement PieceOf(const PathEdgeElement& source, const fBezierCurve& curve)
{
    PathEdgeElement e{};
    for (int i = 0; i < 4; ++i)
        e.controlPoints[i] = curve.P[i];
    e.endSite = source.endSite;
    e.edge = source.edge;
    e.endIndex = source.endIndex;
    return e;
}

// Control points at the thirds make the parameter run evenly along the line. From 0 to 3 they sit
// at 0, 1, 2 and 3, and t = 0.5 gives 1.5. Flags and end data are left to the caller.
PathEdgeElement StraightElement(const fVector3& a, const fVector3& b)
{
    PathEdgeElement e{};
    const fVector3 step = Scale(Sub(b, a), 1.0f / 3.0f);
    PathEdgeCurve c;
    c.p[0] = fVector4(a.X(), a.Y(), a.Z(), 1.0f);
    const fVector3 p1 = Add(a, step), p2 = Add(p1, step);
    c.p[1] = fVector4(p1.X(), p1.Y(), p1.Z(), 1.0f);
    c.p[2] = fVector4(p2.X(), p2.Y(), p2.Z(), 1.0f);
    c.p[3] = fVector4(b.X(), b.Y(), b.Z(), 1.0f);
    PathEdit::SetCurve(e, c);
    return e;
}

// A grounded site takes the ground height whether that is up or down; an ungrounded one is only
// lifted out of the ground. With ground at 5, a site at 8 drops to 5 if grounded and otherwise
// stays, while a site at 2 rises to 5 either way.
void GroundSite(const PathPartBuilder& builder, fVector3& p, bool grounded)
{
    float h = 0.0f;
    if (builder.HasTerrain() && builder.FindGroundHeight(p, h) && (grounded || h > p.Y()))
        p = V3(p.X(), h, p.Z());
}
} // namespace

namespace PathEdit
{
// Works in two stages: the curve is cut into chords to find the closest one, then the parameter is
// refined on the curve within that chord's range. Scanning first matters because bisection alone
// could settle on a farther bend.
void NearestPointOnElement(const PathEdgeElement& element, const fVector3& point, int32_t subdivisions,
                           float& parameter, fVector3& nearest)
{
    const int32_t steps = StepsOf(element, subdivisions);
    float bestDistance = FLT_MAX;
    float bestLow = 0.0f, bestHigh = 0.0f, bestS = 0.0f;
    fVector3 a = ElementPoint(element, 0.0f);
    for (int32_t k = 1; k <= steps; ++k)
    {
        const float t0 = float(k - 1) / float(steps), t1 = float(k) / float(steps);
        const fVector3 b = ElementPoint(element, t1);
        const fVector3 chord = Sub(b, a);
        const float lengthSq = DotXZ(chord, chord);
        // A chord with no horizontal length, such as a vertical one, takes s = 0 instead of
        // dividing by zero. The place along the chord is chosen in plan, while the chords are
        // compared by the distance that includes height.
        const float s = lengthSq > 0.0f ? std::clamp(DotXZ(Sub(point, a), chord) / lengthSq, 0.0f, 1.0f) : 0.0f;
        const fVector3 projected = Mad(a, chord, s);
        const fVector3 gap = Sub(point, projected);
        const float distance = Dot(gap, gap);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            bestLow = t0;
            bestHigh = t1;
            bestS = s;
        }
        a = b;
    }
    // An s of exactly 0 or 1 means the closest place is a corner between chords, and its parameter
    // is taken as it is. With four steps, a best third chord and s = 1 give 0.75.
    if (bestS > 0.0f && bestS < 1.0f)
    {
        // Bisection on the sign of the horizontal slope of the distance along the curve.
        float lo = bestLow, hi = bestHigh;
        const PathEdgeCurve c = CurveOf(element);
        while (hi - lo > kBisectionSpan)
        {
            const float mid = (lo + hi) * 0.5f;
            // A positive product means that moving on along the curve still brings it nearer the
            // point, so the answer lies in the upper half.
            if (DotXZ(Sub(point, ElementPoint(element, mid)), CurveDerivative(c, mid)) > 0.0f)
                lo = mid;
            else
                hi = mid;
        }
        parameter = (lo + hi) * 0.5f;
    }
    else
        parameter = bestS >= 1.0f ? bestHigh : bestLow;
    // Evaluated on the curve, not the chord, so the returned point and parameter belong together.
    nearest = ElementPoint(element, parameter);
}

// Steps chord by chord from the start until one crosses the given line in plan. It fails when the
// distance runs out, when the next element is no candidate or does not touch, or when the walk has
// gone round. The out value is written only on success.
bool WalkOutlineToLine(const fArray<PathEdgeElement>& elements, bool forward, int32_t subdivisions,
                       const PathOutlinePoint& start, float limit, const fVector3& lineStart, const fVector3& lineEnd,
                       PathOutlinePoint& out)
{
    const uint64_t n = elements.Count();
    if (start.element >= n)
        return false;
    uint64_t index = start.element;
    float t = start.parameter;
    fVector3 at = start.point;
    float walked = 0.0f;
    // Every element is entered at most once per lap; a walk that laps the outline has no answer.
    for (uint64_t entered = 0; entered <= n;)
    {
        const PathEdgeElement& e = elements[index];
        const float step = 1.0f / float(StepsOf(e, subdivisions));
        // The slack absorbs rounding in the summed steps. A start this close to an element's end
        // goes straight on to the next element.
        const bool atEnd = forward ? t >= 1.0f - 0.001f : t <= 0.001f;
        if (atEnd)
        {
            // Adding n before subtracting keeps the unsigned index from wrapping below zero:
            // backwards from 0 with five elements gives 4.
            const uint64_t next = forward ? (index + 1) % n : (index + n - 1) % n;
            const PathEdgeElement& ne = elements[next];
            // Going forward the next element is entered at its first control point, going backward
            // at its last. It must meet the current place in height as well as in plan.
            const fVector3 joint = Point(ne.controlPoints[forward ? 0 : 3]);
            if (!IsCandidate(ne) || !NearXZ(joint, at, kSiteTolerance) || std::fabs(joint.Y() - at.Y()) > kSiteTolerance)
                return false;
            index = next;
            t = forward ? 0.0f : 1.0f;
            ++entered;
            continue;
        }
        const float t1 = forward ? std::min(1.0f, t + step) : std::max(0.0f, t - step);
        const fVector3 b = ElementPoint(e, t1);
        float u = 0.0f;
        if (CrossXZ(at, b, lineStart, lineEnd, u))
        {
            // This point lies on the chord, at the line's height. NearestPointOnElement then
            // brings it onto the curve and supplies the parameter needed for splitting.
            const fVector3 crossing = V3(at.X() + u * (b.X() - at.X()), lineStart.Y(), at.Z() + u * (b.Z() - at.Z()));
            out.element = index;
            NearestPointOnElement(e, crossing, subdivisions, out.parameter, out.point);
            return true;
        }
        walked += Distance(at, b);
        // Tested after the step, so a crossing inside the step that oversteps the limit still
        // counts. With a limit of 4 and steps of 1.5, the third step is still searched although it
        // ends at 4.5.
        if (walked > limit)
            return false;
        at = b;
        t = t1;
    }
    return false;
}

// Mode 1 is flush: the outline must already run straight through the site. Other modes expect a
// site that the caller has moved outward. In outline order the right crossing comes before the
// left one, and the replacement runs from right to left. The out value is meaningful only when the
// result is true.
bool SpliceJoinPartJunction(const JoinJunctionSite& site, const fArray<PathEdgeElement>& elements,
                            const PathOutlinePoint& nearest, int32_t subdivisions, int32_t mode, bool noEnds,
                            JoinJunctionSplice& out)
{
    const bool flush = mode == 1;
    fVector3 s = site.position;
    const fVector3 n = site.direction;
    const float w = site.width;
    if (flush && !NearXZ(s, nearest.point, kSiteTolerance))
        return false;
    const fVector3 side = Scale(Perp(n), w / 2.0f - kSideLineInset);
    fVector3 m = Add(s, side), g = Sub(s, side);
    // Flush side lines follow the site's direction to 0.1 past the site. In offset mode they slant
    // outward to 0.25 beyond each side, so they can meet an outline that bends away.
    const fVector3 leftEnd = flush ? Mad(m, n, kFlushSideReach) : Mad(m, Perp(n), kOffsetSideReach);
    const fVector3 rightEnd = flush ? Mad(g, n, kFlushSideReach) : Mad(g, Perp(n), -kOffsetSideReach);
    PathOutlinePoint left, right;
    // Left is sought forward and right backward, both from the nearest point and each with the
    // full width as its limit.
    if (!WalkOutlineToLine(elements, true, subdivisions, nearest, w, Mad(m, n, -kSideLineBehind), leftEnd, left) ||
        !WalkOutlineToLine(elements, false, subdivisions, nearest, w, Mad(g, n, -kSideLineBehind), rightEnd, right))
        return false;
    if (flush)
    {
        // Both crossings must coincide with the sides of the end, which rejects an outline that
        // curves within the width. Only then are the site and its sides moved out by 0.375; the
        // crossings stay where they were found.
        if (!NearXZ(left.point, m, kSiteTolerance) || !NearXZ(right.point, g, kSiteTolerance))
            return false;
        s = Mad(s, n, kOffsetOut);
        m = Add(s, side);
        g = Sub(s, side);
    }
    out.replacement.Clear();
    out.removed.Clear();
    const PathEdgeElement& re = elements[right.element];
    const PathEdgeElement& le = elements[left.element];
    // Within one element the right crossing must come first, otherwise there is no stretch between
    // them to cut out. This also keeps left.parameter above zero for the division further down.
    if (right.element == left.element && !(right.parameter < left.parameter))
        return false;
    // The new end takes a number after every end the part has, so the stored run of the new end
    // never shares its key with an existing end.
    uint64_t ends = 0;
    for (const PathEdgeElement& e : elements)
        ends += e.closing ? 1 : 0;
    const uint64_t j = re.endIndex;
    // A part with three closing elements gives the new end number 3; a part without ends starts at
    // 0.
    const uint64_t newEnd = noEnds ? 0 : ends;

    // Runs from the right side to the left, following the outline. The element is shorter than the
    // end it stands for: at width 4 it spans 3.8, while endWidth keeps the full 4.
    PathEdgeElement end = StraightElement(g, m);
    end.endPosition = s;
    end.endDirection = n;
    end.endWidth = fVector1(w);
    end.endOnGround = site.grounded ? 1 : 0;
    end.endIndex = newEnd;
    end.closing = 1;

    PathEdgeElement toSite, fromSite;
    // Flush links can be straight because the crossings already line up with the sides. Offset
    // links are curves built from the outline's tangent at the crossing and the end's direction.
    if (flush)
    {
        toSite = StraightElement(right.point, g);
        fromSite = StraightElement(m, left.point);
    }
    else
    {
        SetCurve(toSite, BuildEndEdgeCurve(right.point, Neg(NormaliseXZ(ElementTangent(re, right.parameter))), g, n,
                                           0.0f, 0.0f));
        SetCurve(fromSite, BuildEndEdgeCurve(m, n, left.point, NormaliseXZ(ElementTangent(le, left.parameter)), 0.0f,
                                             0.0f));
    }
    toSite.edge = re.edge;
    fromSite.edge = le.edge;
    // Both links take the end index of the right-hand element, even when the left crossing lies on
    // another one.
    toSite.endIndex = fromSite.endIndex = j;

    PathEdgeElement before{}, after{};
    // A crossing at the very start or end of an element leaves no piece worth keeping, so that
    // leftover stays out of the replacement.
    const bool haveBefore = right.parameter > kRunEndTolerance, haveAfter = left.parameter < 1.0f - kRunEndTolerance;
    if (right.element == left.element)
    {
        // Cut at the left crossing first, then the first part at the right crossing's share of it.
        fBezierCurve head, tail, first, middle;
        fBezierCurve::Split(PathEdit::BezierOf(re), fVector1(left.parameter), head, tail);
        // The second cut is relative to the head, not to the whole element. With crossings at 0.2
        // and 0.8 the share is 0.25, and the middle piece covers 0.2 to 0.8 of the original.
        fBezierCurve::Split(head, fVector1(right.parameter / left.parameter), first, middle);
        before = PieceOf(re, first);
        after = PieceOf(le, tail);
        out.removed.PushBack(PieceOf(re, middle));
    }
    else
    {
        fBezierCurve r0, r1, l0, l1;
        fBezierCurve::Split(PathEdit::BezierOf(re), fVector1(right.parameter), r0, r1);
        fBezierCurve::Split(PathEdit::BezierOf(le), fVector1(left.parameter), l0, l1);
        before = PieceOf(re, r0);
        after = PieceOf(le, l1);
        // Only the cut-off shares of the two crossed elements are listed. Elements lying whole
        // between them are not added; the caller gets the crossing indices for the run.
        out.removed.PushBack(PieceOf(re, r1));
        out.removed.PushBack(PieceOf(le, l0));
    }
    if (haveBefore)
        out.replacement.PushBack(before);
    out.replacement.PushBack(toSite);
    out.replacement.PushBack(end);
    out.replacement.PushBack(fromSite);
    if (haveAfter)
        out.replacement.PushBack(after);
    out.rightCrossing = right.element;
    out.leftCrossing = left.element;
    return true;
}

// Picks the closest candidate element, lets a snap point shift the place along it, then tries a
// flush junction and after that an offset one.
bool FindJoinPartJunctionSite(const PathPartBuilder& builder, const fArray<PathEdgeElement>& elements,
                              const fVector3& position, float width, bool grounded, int32_t subdivisions, bool noEnds,
                              const fArray<fVector3>& snapPoints, JoinJunctionSplice& out)
{
    PathOutlinePoint nearest;
    float best = FLT_MAX;
    bool found = false;
    for (uint64_t i = 0; i < elements.Count(); ++i)
    {
        if (!IsCandidate(elements[i]))
            continue;
        float t = 0.0f;
        fVector3 p;
        NearestPointOnElement(elements[i], position, subdivisions, t, p);
        const fVector3 gap = Sub(p, position);
        // The strict comparison keeps the earlier element when two are equally near.
        if (Dot(gap, gap) < best)
        {
            best = Dot(gap, gap);
            nearest = {i, t, p};
            found = true;
        }
    }
    if (!found)
        return false;

    // A snap point on the element near the pointed place takes the site.
    const PathEdgeElement& e = elements[nearest.element];
    const fVector3 a = Point(e.controlPoints[0]), b = Point(e.controlPoints[3]);
    // Builds the box that limits which snap points are tried. For an element from (0, 0, 0) to (4,
    // 0, 0) it spans -0.25 to 4.25 in x, -2 to 2 in y and -0.25 to 0.25 in z, before the tolerance
    // is added.
    const fVector3 low = V3(a.X(), a.Y() - 2.0f, a.Z()), high = V3(b.X(), b.Y() + 2.0f, b.Z());
    const fVector3 mid = Scale(Add(low, high), 0.5f);
    const fVector3 reach = V3(0.5f * (b.X() - a.X()) + 0.25f, 0.0f, 0.5f * (b.Z() - a.Z()) + 0.25f);
    PathPartBounds box = PathPartBounds::Empty();
    for (const fVector3& p : {low, high, Add(mid, reach), Sub(mid, reach)})
        box.Grow(p);
    float snapBest = FLT_MAX;
    // Fixed before the loop, so accepting one snap point does not move the place from which the
    // next is measured.
    const fVector3 pointed = ElementPoint(e, nearest.parameter);
    for (const fVector3& snap : snapPoints)
    {
        bool inside = true;
        for (int axis = 0; axis < 3; ++axis)
            inside = inside && snap[axis] >= box.min[axis] - kSiteTolerance && snap[axis] <= box.max[axis] + kSiteTolerance;
        if (!inside)
            continue;
        float t = 0.0f;
        fVector3 onElement;
        NearestPointOnElement(e, snap, subdivisions, t, onElement);
        const fVector3 gap = Sub(snap, position);
        // A snap point must lie on the curve in plan, be nearer the requested position than the
        // last accepted one, and be within reach of the pointed place.
        if (!NearXZ(onElement, snap, kSiteTolerance) || !(Dot(gap, gap) < snapBest) ||
            Distance(pointed, snap) > kSnapAttraction)
            continue;
        snapBest = Dot(gap, gap);
        nearest.parameter = t;
        nearest.point = onElement;
    }

    JoinJunctionSite site;
    site.position = ElementPoint(e, nearest.parameter);
    nearest.point = site.position;
    const fVector3 tangent = NormaliseXZ(ElementTangent(e, nearest.parameter));
    // The tangent turned a quarter in plan: (1, 0, 0) gives (0, 0, -1). Which side that is depends
    // on the direction in which the outline runs.
    site.direction = V3(tangent.Z(), 0.0f, -tangent.X());
    site.width = width;
    site.grounded = grounded;
    // Changes only the height. The flush test compares the site with the nearest point in plan, so
    // grounding cannot make it fail.
    GroundSite(builder, site.position, grounded);
    if (SpliceJoinPartJunction(site, elements, nearest, subdivisions, 1, noEnds, out))
        return true;
    site.position = Mad(site.position, site.direction, kOffsetOut);
    // Ground is looked up again because its height may differ at the moved place.
    GroundSite(builder, site.position, grounded);
    return SpliceJoinPartJunction(site, elements, nearest, subdivisions, 0, noEnds, out);
}

bool TryCreateJoinPartJunction(const PathPartBuilder& builder, const PathPartRef& joinPart, const fVector3& position,
                               float width, JunctionResult& result)
{
    // The type check must stay ahead of the static_cast below. Up to the site search nothing is
    // written to the result, so a refusal leaves it as it was.
    if (!joinPart || joinPart->PartType() != PathPartType_JoinPart)
        return false;
    const auto& join = static_cast<const JoinPathPart&>(*joinPart);
    const fArray<PathEdgeElement>& elements = *join.GetElements();
    JoinJunctionSplice splice;
    if (!FindJoinPartJunctionSite(builder, elements, position, width, join.IsGrounded(), join.GetCurveSubdivisions(),
                                  join.NumEnds() == 0, join.ResourcePoints(), splice))
        return false;
    // The junction is a swap: the old part is listed as removed and the spliced copy as added.
    result.removed.push_back(joinPart);
    fRefHandle<JoinPathPart> spliced =
        join.CreateWithReplacedRun(splice.replacement, splice.removed, splice.rightCrossing, splice.leftCrossing, builder);
    result.junction = PathPartRef(spliced.Get());
    result.added.push_back(result.junction);
    fVector3 endPosition = position;
    // The replacement holds exactly one closing element, the new end, and its position may differ
    // from the requested one after snapping, grounding and offsetting.
    for (const PathEdgeElement& e : splice.replacement)
        if (e.closing)
        {
            endPosition = e.endPosition;
            break;
        }
    // The new end is found in the finished part by its position, within 0.001 on each axis. If
    // none matches, junctionEnd is not set here.
    for (uint64_t i = 0; i < spliced->NumEnds(); ++i)
    {
        const fVector3& p = *spliced->EndPos(i);
        if (std::fabs(p.X() - endPosition.X()) <= kEndMatch && std::fabs(p.Y() - endPosition.Y()) <= kEndMatch &&
            std::fabs(p.Z() - endPosition.Z()) <= kEndMatch)
        {
            result.junctionEnd = i;
            break;
        }
    }
    return true;
}
} // namespace PathEdit
} // namespace Game::PathsLib
