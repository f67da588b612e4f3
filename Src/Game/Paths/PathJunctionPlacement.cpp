// Junction end placement on spline segments. A placed end stands at least one radian off both
// neighbouring end directions, and its side edge lines clear both neighbours by 0.09.
#include "Src/Game/Paths/PathJunctionPlacement.h"

#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSegmentedReplacement.h"

#include <algorithm>
#include <cmath>

namespace Game::PathsLib
{
using namespace PathEditMath;

namespace
{
constexpr float kLevelTolerance = 0.01f;
// About 8 degrees: two end directions whose dot is 0.99 or more in size are treated as one
// straight line.
constexpr float kParallelDot = 0.99f;
constexpr float kFacingDot = 0.95f;
constexpr float kOppositeDot = 0.9f;
// A share of the centre width, not a distance: on a part 4 wide it allows 0.8 along the part.
constexpr float kStraightOffCentre = 0.2f;
// In radians, about 57 degrees; compared through its cosine, 0.54.
constexpr float kSmallestTurn = 1.0f;
constexpr float kSideInset = 0.1f;
constexpr float kSideClearance = 0.09f;
// Just under a quarter turn, in radians.
constexpr float kOneEndedLimit = 1.56f;
constexpr float kTwoPiPlacement = 6.28318531f;

// Positive angles turn +X towards +Z, the same sense AngleOf measures in, so the two can be
// combined. The result is flat: Y is dropped.
fVector3 RotateAboutUp(const fVector3& d, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return V3(d.X() * c - d.Z() * s, 0.0f, d.X() * s + d.Z() * c);
}

float AngleOf(const fVector3& d)
{
    return std::atan2(d.Z(), d.X());
}

// Refused parts of two or more ends: queues, and raised parts whose ends are not level.
bool CanTakeEnd(const IPathPart& part)
{
    if (part.GetPathType()->bQueue)
        return false;
    if (part.IsGrounded())
        return true;
    // Heights are compared with the centre, not with each other, so two accepted ends may differ
    // by up to 0.02.
    const float cy = part.Centre()->Y();
    for (uint64_t i = 0; i < part.NumEnds(); ++i)
        if (std::fabs(part.EndPos(i)->Y() - cy) > kLevelTolerance)
            return false;
    return true;
}

// The reference direction of relative snapping from the centre of the parent part.
fVector3 ParentSnapReference(const IPathPart& part, const fVector3& position, const fVector3& l)
{
    const fVector3& c = *part.Centre();
    // The position is mirrored through the centre, so the end found is the one across from it. If
    // the new arm would run nearly straight on from that end, the end's own direction becomes the
    // reference.
    const uint64_t k = part.FindClosestEnd(Sub(Scale(c, 2.0f), position));
    const bool haveK = part.IsValidEnd(k);
    if (haveK && Dot(Neg(l), *part.EndDir(k)) > kFacingDot)
        return *part.EndDir(k);
    if (part.NumEnds() != 2)
        return l;
    const fVector3 d0 = *part.EndDir(0), d1 = *part.EndDir(1);
    // The ends form a right angle, so an end direction already gives the axes to snap to.
    if (std::fabs(Dot(d0, d1)) < 0.01f)
        return haveK ? *part.EndDir(k) : l;
    // For ends nearly in line, or an arm that lies in front of both ends, the reference is the
    // bisector, flipped to the arm's side.
    if (std::fabs(Dot(Neg(d1), d0)) > kOppositeDot || (Dot(l, d0) >= 0.0f && Dot(l, d1) >= 0.0f))
    {
        fVector3 bisector = Normalise(Add(d0, d1));
        return Dot(bisector, l) < 0.0f ? Neg(bisector) : bisector;
    }
    // Three candidates lie outside the angle between the ends: P is d0 turned away from d1 by that
    // angle, R is d1 turned away from d0 by it, and U is opposite the bisector. With d0 at 0 and
    // d1 at 60 degrees, P is at -60, R at 120 and U at 240 - 30 = 210. The one closest to the arm
    // wins.
    const float theta = std::acos(std::clamp(Dot(d0, d1), -1.0f, 1.0f));
    float turn = AngleOf(d1) - AngleOf(d0);
    while (turn > 3.14159265f)
        turn -= kTwoPiPlacement;
    while (turn <= -3.14159265f)
        turn += kTwoPiPlacement;
    const float sense = turn >= 0.0f ? 1.0f : -1.0f;
    const fVector3 p = RotateAboutUp(d0, -sense * theta);
    const fVector3 r = RotateAboutUp(d1, sense * theta);
    const fVector3 sum = Add(d0, d1);
    const fVector3 u = Dot(sum, sum) > 0.0f ? Neg(Normalise(sum)) : Neg(Perp(d0));
    // Ties go to U, then R, then P.
    fVector3 best = u;
    float bestDot = Dot(u, l);
    if (Dot(r, l) > bestDot)
    {
        best = r;
        bestDot = Dot(r, l);
    }
    if (Dot(p, l) > bestDot)
        best = p;
    return best;
}

// Too close: a side line of the new end reaches within 0.09 of the neighbour end's line.
void TestClearance(const IPathPart& part, uint64_t a, uint64_t b, const fVector3& t, const fVector3& o, float width,
                   bool& tooA, bool& tooB)
{
    // The side on +Perp(o) is tested against a only and the other against b only, so a and b must
    // come in the order FindEndInsertionSlot gives. For a width of 4 the side lines run 1.9 from
    // the middle.
    const fVector3 side = Scale(Perp(o), width / 2.0f - kSideInset);
    const fVector3 l = Add(t, side), r = Sub(t, side);
    tooA = Dot(Sub(l, *part.EndPos(a)), Neg(*part.EndDir(a))) < kSideClearance;
    tooB = Dot(Sub(r, *part.EndPos(b)), Neg(*part.EndDir(b))) < kSideClearance;
}

// The end pushed out from the centre until both side lines have cleared the edge from b to a.
fVector3 PushOutOfEdge(const IPathPart& part, uint64_t a, uint64_t b, const fVector3& t, const fVector3& o, float width)
{
    const PathEdgeCurve curve = PathEdit::BuildEndEdgeCurve(*part.EndPos(b), *part.EndDir(b), *part.EndPos(a),
                                                            *part.EndDir(a), part.EndWidth(b)->X(),
                                                            part.EndWidth(a)->X());
    float advance = 0.0f;
    // Each side line is searched from 2 behind to 2 ahead of the end. The larger crossing distance
    // wins: crossings at 0.3 and 0.5 move the end by 0.5. A line that misses the edge, or crosses
    // it behind the end, adds nothing, so the end is never pulled inwards.
    for (float sign : {1.0f, -1.0f})
    {
        const fVector3 s = Mad(t, Perp(o), sign * (width / 2.0f - kSideInset));
        fVector3 x;
        if (PathEdit::IntersectSegmentWithBezier(curve, Mad(s, o, -2.0f), Mad(s, o, 2.0f),
                                                 float(part.GetCurveSubdivisions()), x))
            advance = std::max(advance, DotXZ(Sub(x, s), o));
    }
    return advance > 0.0f ? Mad(t, o, advance) : t;
}
} // namespace

namespace PathEdit
{
// The number of ends decides the method: none gives a new one-ended tile, one gives a curve from
// the existing end, and two or more give a copy with an end added. On false `junction` is null and
// `junctionEnd` is unwritten; `merge` may then name the neighbouring ends that stand in the way.
// On true `merge` is empty.
bool PlaceJunctionEnd(const PathPartBuilder& builder, const PathPartRef& part, const fVector3& position, float width,
                      float snapStep, bool relativeSnap, bool parent, bool firstTry, PathPartRef& junction,
                      uint64_t& junctionEnd, std::vector<uint64_t>& merge)
{
    junction = PathPartRef();
    merge.clear();
    if (!part || part->PartType() != PathPartType_SplineSegment)
        return false;
    const auto& segment = static_cast<const PathSplineSegment&>(*part);
    const fVector3 c = *part->Centre();
    const float cw = part->CentreWidth()->X();
    const uint64_t n = part->NumEnds();
    const bool grounded = part->IsGrounded();
    const PathType& type = *part->GetPathType();
    if (n == 0)
    {
        // With no end to relate to, snapping is measured from the world X axis and `relativeSnap`
        // is ignored.
        fVector3 d = NormaliseXZ(Sub(position, c));
        if (snapStep > 0.0f)
            d = AngleSnapDirection(d, snapStep, false, V3(1.0f, 0.0f, 0.0f));
        junctionEnd = 0;
        junction = CreateSegmentOneEndedTile(builder, type, Mad(c, d, width / 2.0f), d, width, grounded, grounded);
        return true;
    }
    if (n == 1)
    {
        const fVector3 e = *part->EndPos(0), ed = *part->EndDir(0);
        fVector3 d = AngleSnapDirection(NormaliseXZ(Sub(position, c)), snapStep, relativeSnap, Neg(ed));
        // The angle around the centre from the existing end to the new direction. Within 1.56 of
        // that end on either side, the curve would fold back on itself, so the direction is held
        // at a right angle: 0.8 gives Perp(ed), 5.5 gives its opposite, and 3.0 is kept.
        const float alpha = AngleAroundUp(c, e, Add(c, d));
        if (alpha <= kOneEndedLimit)
            d = Perp(ed);
        else if (alpha >= kTwoPiPlacement - kOneEndedLimit)
            d = Neg(Perp(ed));
        junctionEnd = 1;
        junction = CreateSegmentCurve(builder, type, e, Mad(c, d, cw / 2.0f), ed, d, part->EndWidth(0)->X(), width,
                                      part->EndOnGround(0), grounded, PathPartRef());
        return true;
    }
    if (!CanTakeEnd(*part))
        return false;
    // From here on a and b are the two neighbouring ends whose gap takes the new end.
    uint64_t a = 0, b = 0;
    FindEndInsertionSlot(*part, position, a, b);
    const fVector3 ha = *part->EndDir(a), hb = *part->EndDir(b);
    fVector3 o, t;
    if (parent)
    {
        const fVector3 l = NormaliseXZ(Sub(position, c));
        if (std::fabs(Dot(ha, hb)) < kParallelDot)
            o = AngleSnapDirection(l, snapStep, relativeSnap, ParentSnapReference(*part, position, l));
        else
        {
            // On a straight part the new end can only leave squarely from the centre, so a
            // position too far along the part is refused instead of being moved. Snapping plays no
            // role here.
            if (std::fabs(Dot(Sub(position, c), hb)) > kStraightOffCentre * cw)
                return false;
            o = Perp(hb);
            if (Dot(o, Sub(position, c)) < 0.0f)
                o = Neg(o);
        }
        t = PushOutOfEdge(*part, a, b, Mad(c, o, cw / 2.0f), o, width);
    }
    else if (!FindJunctionArmPlacement(*part, b, a, position, width, firstTry, t, o, merge))
        return false;
    // A larger dot means a smaller angle, so testing the larger of the two covers the nearer
    // neighbour.
    const float limit = std::cos(kSmallestTurn);
    if (std::max(Dot(ha, o), Dot(hb, o)) > limit)
        return false;
    bool tooA = false, tooB = false;
    TestClearance(*part, a, b, t, o, width, tooA, tooB);
    // With exactly one neighbour too close, the end may fit elsewhere in the gap, so another
    // placement is tried and measured again. With both too close the gap itself is too narrow, and
    // both go straight to `merge`.
    if (tooA != tooB)
    {
        fVector3 t2, o2;
        if (FindJunctionArmPlacement(*part, b, a, position, width, true, t2, o2, merge))
        {
            t = t2;
            o = o2;
            TestClearance(*part, a, b, t, o, width, tooA, tooB);
        }
        else
            merge.clear();
    }
    if (tooA)
        merge.push_back(a);
    if (tooB)
        merge.push_back(b);
    if (!merge.empty())
        return false;
    junctionEnd = a;
    junction = CreateSegmentWithAddedEnd(segment, builder, a, t, o, width, grounded);
    return true;
}

// Here `position` picks the spot on the part's edge and `target` gives the direction of the arm,
// whereas PlaceJunctionEnd takes both from one point. It needs at least two ends, because the edge
// is the curve between two neighbours. The outputs on failure follow the same rules.
bool PlaceGroupJunctionEnd(const PathPartBuilder& builder, const PathPartRef& part, const fVector3& position,
                           const fVector3& target, float width, float snapStep, bool relativeSnap,
                           PathPartRef& junction, uint64_t& junctionEnd, std::vector<uint64_t>& merge)
{
    junction = PathPartRef();
    merge.clear();
    if (!part || part->PartType() != PathPartType_SplineSegment || part->NumEnds() < 2 || !CanTakeEnd(*part))
        return false;
    uint64_t a = 0, b = 0;
    FindEndInsertionSlot(*part, position, a, b);
    const fVector3 ha = *part->EndDir(a), hb = *part->EndDir(b);
    const PathEdgeCurve curve = BuildEndEdgeCurve(*part->EndPos(b), hb, *part->EndPos(a), ha,
                                                  part->EndWidth(b)->X(), part->EndWidth(a)->X());
    const float u = NearestCurveParameter(curve, position);
    const fVector3 p = Point(EvaluateCurve(curve, u));
    const fVector3 deriv = CurveDerivative(curve, u);
    // A zero derivative has no direction to normalise, so +Z stands in for it.
    const fVector3 tangent = Dot(deriv, deriv) > 0.0f ? Normalise(deriv) : V3(0.0f, 0.0f, 1.0f);
    // The tangent turned a quarter in plan: a tangent of +Z gives a normal of +X.
    const fVector3 normal = V3(tangent.Z(), -tangent.Y(), -tangent.X());
    const fVector3 q = Mad(p, normal, 0.1f);
    fVector3 o = NormaliseXZ(AngleSnapDirection(NormaliseXZ(Sub(target, q)), snapStep, relativeSnap, normal));
    const float angleO = AngleOf(o), angleA = AngleOf(ha), angleB = AngleOf(hb);
    // The allowed arc runs from b up to a in rising angle. With a at 1.5 and b at -0.5 it is the
    // plain range between them. With a at -2.5 and b at 2.5 it passes through the wrap at pi, so
    // 3.0 is accepted and 0 is refused.
    const bool onArc = angleA > angleB ? (angleO >= angleB && angleO <= angleA) : !(angleO > angleA && angleO < angleB);
    if (!onArc)
        return false;
    // The end moves out along the edge's normal, not along the arm, which may leave at a slant. On
    // a level edge with a width of 4 it stands 2.1 from the edge, counting the 0.1 already in q.
    const fVector3 e = Mad(q, normal, width / 2.0f);
    bool tooA = false, tooB = false;
    TestClearance(*part, a, b, e, o, width, tooA, tooB);
    fVector3 hit;
    // The line test looks only at the neighbours' end lines; this also checks the edge towards
    // each neighbour. It is skipped for a neighbour already found too close, and the hit point is
    // not used.
    tooA = tooA || !EdgeLineClear(*part, a, 1, e, o, width, hit);
    tooB = tooB || !EdgeLineClear(*part, b, 0, e, o, width, hit);
    if (tooA)
        merge.push_back(a);
    if (tooB)
        merge.push_back(b);
    if (!merge.empty())
        return false;
    junctionEnd = a;
    junction = CreateSegmentWithAddedEnd(static_cast<const PathSplineSegment&>(*part), builder, a, e, o, width,
                                         part->IsGrounded());
    return true;
}
} // namespace PathEdit
} // namespace Game::PathsLib
