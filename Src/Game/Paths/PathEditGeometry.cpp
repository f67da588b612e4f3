// Edit geometry for junctions and joins. Angles about the up axis grow from +X towards +Z; a
// part's side edge between two ends is the edge curve offset by half the end widths less 0.1.
#include "Src/Game/Paths/PathEditGeometry.h"

#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSystem.h"
#include "kestro/src/core/kestromath/fBezierCurve.h"
#include "kestro/src/core/kestromath/fMathApprox.h"

#include <algorithm>
#include <cfloat>

namespace Game::PathsLib
{
using namespace PathEditMath;

namespace
{
// Works out where a new arm goes on a path part and how a short neighbouring piece is absorbed.
// FindJunctionArmPlacement builds the edge curve between two ends, finds the nearest point on it,
// turns the tangent into an outward direction and asks MeasureArmEdgeClearance how far to push
// out. That in turn tests two side lines with IntersectSegmentWithBezier. The angle helpers order
// ends around a centre, and RebuildConnectedSegment returns a changed copy while the caller's
// `removed` list collects neighbours across calls.
constexpr float kTwoPi = 6.28318531f;
// Used twice: it narrows the arm's half width when its side lines are laid out, and it lifts the
// arm's position off the edge curve.
constexpr float kArmEdgeInset = 0.1f;
constexpr float kMiddleSnapLow = 0.35f;
constexpr float kMiddleSnapHigh = 0.65f;
constexpr float kSmallestArmAdvance = 0.01f;
constexpr float kShortPieceFraction = 0.26f;
} // namespace

namespace PathEditMath
{
fVector3 CurveDerivative(const PathEdgeCurve& c, float t)
{
    const float u = 1.0f - t;
    const fVector3 p0 = Point(c.p[0]), p1 = Point(c.p[1]), p2 = Point(c.p[2]), p3 = Point(c.p[3]);
    // The result is not unit length: at t = 0 it is 3 * (p1 - p0). Callers wanting a direction
    // must normalise it.
    return Add(Add(Scale(Sub(p1, p0), 3.0f * u * u), Scale(Sub(p2, p1), 6.0f * u * t)), Scale(Sub(p3, p2), 3.0f * t * t));
}

float CurveLength(const PathEdgeCurve& c)
{
    fBezierCurve b;
    for (int i = 0; i < 4; ++i)
        b.P[i] = fVector4(c.p[i].X(), c.p[i].Y(), c.p[i].Z(), 1.0f);
    fVector1 length(0.0f);
    float row[2];
    // Just the total is used; `row` is not read afterwards.
    fBezierCurve::BuildLengthSamples(b, length, row, 2);
    return length.X();
}
} // namespace PathEditMath

void PathJoinInfo::Set(PathPartRef fromPart, uint64_t fromEnd, PathPartRef intoPart, uint64_t intoEnd)
{
    if (joinFromPart.Get() != fromPart.Get())
        joinFromPart = fromPart;
    // The end is written even when the part stays, so joining the same part at another end is
    // still recorded.
    joinFromEnd = fromEnd;
    if (joinIntoPart.Get() != intoPart.Get())
        joinIntoPart = intoPart;
    joinIntoEnd = intoEnd;
}

namespace PathEdit
{
float AngleAroundUp(const fVector3& p, const fVector3& q, const fVector3& r)
{
    const fVector3 u = Normalise(Sub(q, p)), v = Normalise(Sub(r, p));
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would give
    // NaN; the clamp prevents that.
    const float a = std::acos(std::clamp(Dot(u, v), -1.0f, 1.0f));
    const float crossY = u.Z() * v.X() - u.X() * v.Z();
    // acos covers just half a turn, so the sign of the cross product picks the side. With q along
    // +X, r along +Z gives -1 and a quarter turn, r along -Z gives +1 and three quarters. Zero
    // counts as the first case, so equal directions give 0 and not a full turn.
    return crossY <= 0.0f ? a : kTwoPi - a;
}

void FindEndInsertionSlot(const IPathPart& part, const fVector3& point, uint64_t& after, uint64_t& before)
{
    const uint64_t n = part.NumEnds();
    if (n < 2)
    {
        after = 0;
        before = n - 1;
        return;
    }
    const fVector3& c = *part.Centre();
    for (uint64_t i = 1; i < n; ++i)
    {
        const float a = AngleAroundUp(c, *part.EndPos(i - 1), *part.EndPos(i));
        const float b = AngleAroundUp(c, *part.EndPos(i - 1), point);
        // Both angles start from end i - 1, so the point lies in this gap when it comes before end
        // i. With ends at 0, 120 and 240 degrees and a point at 200, i = 1 compares 200 with 120
        // and fails, i = 2 compares 80 with 120 and gives before = 1, after = 2.
        if (b < a)
        {
            after = i;
            before = i - 1;
            return;
        }
    }
    // No inner gap held the point, so it belongs in the one that wraps from the last end to the
    // first.
    after = 0;
    before = n - 1;
}

fVector3 AngleSnapDirection(const fVector3& d, float step, bool relative, const fVector3& reference)
{
    // Written as a negated comparison so that a NaN step also leaves the direction alone.
    if (!(step > 0.0f))
        return d;
    const float base = relative ? fAtan2(fVector1(reference.Z()), fVector1(reference.X())).X() : 0.0f;
    const float theta = fAtan2(fVector1(d.Z()), fVector1(d.X())).X();
    // The offset from the base is rounded, not the angle itself. With a step of 45 degrees, a base
    // of 10 and a direction at 50, 40 / 45 rounds to 1 and the result is 55; without `relative` it
    // is 45. Exact halves go to the even multiple.
    const float k = fRoundHalfEvenF((theta - base) / step);
    const float phi = step * k + base;
    return V3(std::cos(phi), 0.0f, std::sin(phi));
}

bool IntersectSegmentWithBezier(const PathEdgeCurve& curve, const fVector3& a, const fVector3& b, float samples,
                                fVector3& crossing)
{
    const float n = fRoundHalfEvenF(samples);
    // Rejects sample counts that round below 1, and NaN, before the division by `count`.
    if (!(n >= 1.0f))
        return false;
    const int32_t count = int32_t(std::min(n, 4096.0f));
    const fVector3 start = Point(curve.p[0]);
    for (int32_t k = 1; k <= count; ++k)
    {
        const fVector3 chordEnd = Point(EvaluateCurve(curve, float(k) / float(count)));
        float t = 0.0f;
        if (CrossXZ(a, b, start, chordEnd, t))
        {
            // `t` runs along a to b, so the height comes from the tested segment and not from the
            // curve.
            crossing = V3(a.X() + t * (b.X() - a.X()), a.Y() + t * (b.Y() - a.Y()), a.Z() + t * (b.Z() - a.Z()));
            return true;
        }
    }
    return false;
}

float MeasureArmEdgeClearance(const PathEdgeCurve& curve, float samples, float width, const fVector3& p,
                              const fVector3& d, bool& hitA, bool& hitB)
{
    const fVector3 e = Scale(Perp(d), 0.5f * width - kArmEdgeInset);
    const fVector3 f = Add(p, e), g = Sub(p, e);
    fVector3 x;
    // Each side line reaches 2 units behind and 2 ahead of its start, so an edge farther off
    // counts as a miss.
    hitA = IntersectSegmentWithBezier(curve, Mad(f, d, -2.0f), Mad(f, d, 2.0f), samples, x);
    // The crossing takes the side point's own height, which keeps height differences out of the
    // distance along d. A miss leaves the side point itself and so adds 0.
    const fVector3 hA = hitA ? V3(x.X(), f.Y(), x.Z()) : f;
    hitB = IntersectSegmentWithBezier(curve, Mad(g, d, 2.0f), Mad(g, d, -2.0f), samples, x);
    const fVector3 hB = hitB ? V3(x.X(), g.Y(), x.Z()) : g;
    // The larger advance wins, as both sides have to reach the edge: 0.3 and -0.1 give 0.3. Two
    // crossings behind the start give a negative result.
    return std::max(Dot(Sub(hA, f), d), Dot(Sub(hB, g), d));
}

bool FindJunctionArmPlacement(const IPathPart& part, uint64_t endA, uint64_t endB, const fVector3& point, float width,
                              bool snapMiddle, fVector3& outPosition, fVector3& outDirection,
                              std::vector<uint64_t>& merge)
{
    outDirection = V3(0.0f, 0.0f, 1.0f);
    outPosition = V3(0.0f, 0.0f, 0.0f);
    if (!part.IsValidEnd(endA) || !part.IsValidEnd(endB))
        return false;
    const PathEdgeCurve curve = BuildEndEdgeCurve(*part.EndPos(endA), *part.EndDir(endA), *part.EndPos(endB),
                                                  *part.EndDir(endB), part.EndWidth(endA)->X(),
                                                  part.EndWidth(endB)->X());
    float t = NearestCurveParameter(curve, point);
    // The bounds are exclusive: t = 0.4 becomes 0.5, while 0.35 stays as it is.
    if (snapMiddle && t > kMiddleSnapLow && t < kMiddleSnapHigh)
        t = 0.5f;
    const fVector3 tangent = Normalise(CurveDerivative(curve, t));
    // The tangent turned a quarter turn in the horizontal plane, opposite in sense to Perp: a
    // tangent along +X gives an arm along -Z.
    outDirection = V3(tangent.Z(), -tangent.Y(), -tangent.X());
    outPosition = Mad(Point(EvaluateCurve(curve, t)), outDirection, kArmEdgeInset);
    bool hitA = false, hitB = false;
    const float c = MeasureArmEdgeClearance(curve, float(part.GetCurveSubdivisions()), width, outPosition,
                                            outDirection, hitA, hitB);
    if (hitA && hitB)
    {
        // Advances below 0.01, negative ones included, leave the arm where it is, so it is not
        // pulled back into the part.
        outPosition = Mad(outPosition, outDirection, c < kSmallestArmAdvance ? 0.0f : c);
        return true;
    }
    // Side A lies along the tangent, towards end B, so a miss there means the arm overruns the
    // edge at B. Both ends are appended when both sides miss.
    if (!hitA)
        merge.push_back(endB);
    if (!hitB)
        merge.push_back(endA);
    return false;
}

bool ContainsPart(const std::vector<PathPartRef>& parts, const IPathPart* part)
{
    for (const PathPartRef& p : parts)
        if (p.Get() == part)
            return true;
    return false;
}

PathPartRef RebuildConnectedSegment(const PathPartBuilder& builder, const IPathPart& part, uint64_t end,
                                    std::vector<PathPartRef>& removed, const PathSystem& system,
                                    PathPartRef& neighbourOut, const PathChangeList* list)
{
    neighbourOut = PathPartRef();
    PathPartRef neighbour;
    uint64_t j = 0;
    // The connection query takes a counted, non-const reference, hence the cast.
    if (!system.GetConnectedPart(PathPartRef(const_cast<IPathPart*>(&part)), end, neighbour, j, list))
        return PathPartRef();
    // Set before the length test, so a caller getting null can still tell a neighbour that was no
    // short piece from no neighbour.
    neighbourOut = neighbour;
    PathPartRef result;
    // `j` is the neighbour's end touching this part. With a centre width of 4, its two ends may be
    // at most 1.04 apart.
    const bool shortPiece = neighbour->NumEnds() == 2 && j < 2 &&
                            Distance(*neighbour->EndPos(0), *neighbour->EndPos(1)) <=
                                kShortPieceFraction * neighbour->CentreWidth()->X();
    if (shortPiece && part.PartType() == PathPartType_SplineSegment)
    {
        const uint64_t far = 1 - j;
        result = CreateSegmentWithChangedEnd(static_cast<const PathSplineSegment&>(part), builder, end,
                                             *neighbour->EndPos(far), *neighbour->EndDir(far),
                                             neighbour->EndWidth(far)->X(), neighbour->EndOnGround(far));
    }
    // A neighbour already listed was absorbed or looked at earlier; the copy just built is dropped
    // so that it is not absorbed twice.
    if (ContainsPart(removed, neighbour.Get()))
        return PathPartRef();
    removed.push_back(neighbour);
    return result;
}

bool HasElementFlag(PathPartRef part, const fArray<PathEdgeElement>& elements)
{
    // A null part skips this test and is judged by its elements alone.
    if (part && part->JoinPartType() == PathJoinPartType_RidePlatform)
        return false;
    for (const PathEdgeElement& e : elements)
        if (e.endSite)
            return true;
    return false;
}
} // namespace PathEdit
} // namespace Game::PathsLib
