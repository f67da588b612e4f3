// Segmented replacement. Invariant of the cut: consecutive cut points lie less than the largest
// piece length apart along the curve (chord-wise), and the pieces keep the segment's ends.
#include "Src/Game/Paths/PathSegmentedReplacement.h"

#include "Src/Game/Paths/PathSegmentBuilders.h"

#include <algorithm>
#include <cfloat>

namespace Game::PathsLib
{
using namespace PathEditMath;

namespace
{
// Replaces a path part by a list of shorter pieces. CreateSegmentedReplacement picks the way: a
// two-ended segment of equal end widths is cut along its curve, a junction has its arms pulled in
// towards the centre with lead segments filling the gaps, and other parts come back as a single
// entry. Each lead goes through CreateSegmentedReplacement again; having two ends, it cannot reach
// the junction case, so the recursion stops there. Throughout, partOut and endOut name the piece
// and end that take over the end the caller asked about.
constexpr float kPieceLengthFraction = 0.26f;
// With a centre width of 10 the largest piece length is 2.6, and a curve no longer than 4.55 stays
// whole.
constexpr float kSplitLengthFactor = 1.75f;
constexpr float kInnerEdgeTurnDot = 0.0666667f;
constexpr float kEdgeLineReach = 2000.0f;
constexpr float kStubCentreMargin = 0.1f;

// A copy standing for the part: segments are copied, other kinds stand for themselves.
PathPartRef ReplacementCopy(const PathPartRef& part)
{
    if (part->PartType() == PathPartType_SplineSegment)
        return CreateSegmentCopy(static_cast<const PathSplineSegment&>(*part));
    return part;
}

// The piece end moved onto the ground when it must lie there or lies below it; true when it must
// lie there or was moved up.
bool GroundPieceEnd(const PathPartBuilder& builder, fVector3& p, bool mustBeOnGround)
{
    // Without ground the point stays and the requirement is returned unchanged. Over ground at
    // 1.5, a point at 1 is raised and reported as on the ground though not required to be; one at
    // 4 is left alone and gives false.
    float h = 0.0f;
    if (!builder.FindGroundHeight(p, h))
        return mustBeOnGround;
    const bool below = p.Y() < h;
    if (mustBeOnGround || below)
        p = V3(p.X(), h, p.Z());
    return mustBeOnGround || below;
}
} // namespace

namespace PathEdit
{
bool EdgeLineClear(const IPathPart& part, uint64_t k, int32_t side, const fVector3& c, const fVector3& d, float w,
                   fVector3& hit)
{
    if (!part.IsValidEnd(k))
        return true;
    const fVector3 pk = *part.EndPos(k), dk = *part.EndDir(k);
    const float wk = part.EndWidth(k)->X();
    // Callers measure to hit after a true result, so without a crossing it stands at the
    // neighbour's end.
    hit = pk;
    const float l = Dot(dk, d);
    const float sigma = side == 1 ? 1.0f : -1.0f;
    // Both edge points lie 0.1 inside the real edge, 1.9 from the middle for a width of 4. The
    // opposite signs pick the edges of the two arms that face each other.
    const fVector3 q = Mad(c, Perp(d), sigma * (0.5f * w - 0.1f));
    const fVector3 r = Mad(pk, Perp(dk), -sigma * (0.5f * wk - 0.1f));
    float t = 0.0f;
    bool behind = false;
    // The new edge's line runs from q back along -d; the neighbour's through r both ways.
    const fVector3 q1 = Mad(q, d, -kEdgeLineReach);
    const fVector3 r0 = Mad(r, dk, -kEdgeLineReach), r1 = Mad(r, dk, kEdgeLineReach);
    if (CrossXZ(q, q1, r0, r1, t))
    {
        hit = V3(q.X() + t * (q1.X() - q.X()), r.Y(), q.Z() + t * (q1.Z() - q.Z()));
        behind = Dot(Sub(hit, r), dk) < 0.0f;
    }
    // True when the arms point less than or exactly 90 degrees apart, or when the edges cross
    // inward of the neighbour's end. Otherwise r must lie at least both widths ahead of q along
    // the neighbour's direction.
    if (l >= 0.0f || behind)
        return true;
    return Dot(Sub(r, q), dk) >= wk + w;
}

void CreateSegmentedReplacement(const PathPartBuilder& builder, const PathPartRef& part, uint64_t end,
                                std::vector<PathPartRef>& list, PathPartRef& partOut, uint64_t& endOut)
{
    list.clear();
    partOut = PathPartRef();
    endOut = end;
    // A null part leaves an empty list and a null partOut.
    if (!part)
        return;
    const uint64_t k = part->NumEnds();
    const bool segment = part->PartType() == PathPartType_SplineSegment;
    if (segment && k == 2)
    {
        const float m = kPieceLengthFraction * part->CentreWidth()->X();
        // The widths must match exactly; a tapered segment is copied whole, like one too short to
        // cut.
        if (Distance(*part->EndPos(0), *part->EndPos(1)) > m && part->EndWidth(0)->X() == part->EndWidth(1)->X())
        {
            SplitLongSegment(builder, part, end, list, partOut, endOut);
            return;
        }
    }
    else if (segment && k > 2)
    {
        ShortenJunctionArms(builder, part, end, list, partOut, endOut);
        return;
    }
    partOut = ReplacementCopy(part);
    list.push_back(partOut);
}

void SplitLongSegment(const PathPartBuilder& builder, const PathPartRef& s, uint64_t a, std::vector<PathPartRef>& list,
                      PathPartRef& partOut, uint64_t& endOut)
{
    list.clear();
    const float m = kPieceLengthFraction * s->CentreWidth()->X();
    const fVector3 p0 = *s->EndPos(0), p1 = *s->EndPos(1), d0 = *s->EndDir(0), d1 = *s->EndDir(1);
    const float w0 = s->EndWidth(0)->X(), w1 = s->EndWidth(1)->X();
    const PathEdgeCurve centre = BuildEndEdgeCurve(p0, d0, p1, d1, 0.0f, 0.0f);
    const float length = CurveLength(centre);
    // These cases return s itself, not a copy. A piece length of zero must stop here, because no
    // chord could then be short enough and only the parameter limit would end the cutting.
    if (!s->IsValid(builder) || length <= kSplitLengthFactor * m || !(m > 0.0f))
    {
        list.push_back(s);
        partOut = s;
        endOut = a;
        return;
    }
    // Pieces measured along the inside of a bend stay short enough: a sharp bend is cut along its
    // inner edge and the cut points are carried back onto the centre line.
    const PathEdgeCurve plus = BuildEndEdgeCurve(p0, d0, p1, d1, w0, w1);
    const PathEdgeCurve minus = BuildEndEdgeCurve(p0, d0, p1, d1, -w0, -w1);
    const bool plusInner = Distance(Point(plus.p[3]), Point(plus.p[0])) < Distance(Point(minus.p[3]), Point(minus.p[0]));
    const PathEdgeCurve& inner = plusInner ? plus : minus;
    // End directions face outwards, so their dot is -1 on a straight run, 0 at a right angle and 1
    // on a U-turn. The inner edge is used below the limit, and only when it is no longer than the
    // centre curve.
    const bool cutInner = Dot(d1, d0) < kInnerEdgeTurnDot && !(length < CurveLength(inner));
    const PathEdgeCurve& curve = cutInner ? inner : centre;
    const float back = (plusInner ? 1.0f : -1.0f) * (0.5f * w0 - 0.1f);
    auto pointAt = [&](float t) {
        const fVector3 p = Point(EvaluateCurve(curve, t));
        if (!cutInner)
            return p;
        return Mad(p, Perp(NormaliseXZ(CurveDerivative(curve, t))), back);
    };

    std::vector<fVector3> directions{Neg(d0)}, positions{p0};
    std::vector<float> widths{w0};
    // The stack holds parameters still to be reached, nearest on top. If the chord from the last
    // kept point is too long, the midpoint is pushed and tried first. On an evenly spaced straight
    // curve of length 10 with m = 2.6, 0.5 is 5 away, so 0.25 is tried and kept at 2.5; then 0.5
    // and 0.75 follow, giving four pieces.
    std::vector<float> stack{1.0f, 0.5f};
    float last = 0.0f;
    while (!stack.empty())
    {
        const float t = stack.back();
        const fVector3 p = pointAt(t);
        const float d = Distance(positions.back(), p);
        // The 0.001 limit ends the halving even if the chord does not shrink. Points within half a
        // piece length of the last kept one are passed over to avoid slivers, and t = 1 is left to
        // the exact end point below.
        if (d < m || t - last < 0.001f)
        {
            stack.pop_back();
            if (t != 1.0f && d > 0.5f * m)
            {
                directions.push_back(Normalise(CurveDerivative(curve, t)));
                positions.push_back(p);
                widths.push_back(w0);
            }
            last = t;
        }
        else
            stack.push_back((t + last) * 0.5f);
    }
    const fVector3 gap = Sub(positions.back(), p1);
    if (std::sqrt(gap.X() * gap.X() + gap.Z() * gap.Z()) > 0.01f)
    {
        directions.push_back(d1);
        positions.push_back(p1);
        widths.push_back(w1);
    }
    const size_t n = positions.size() - 1;
    const float step = n ? (w1 - w0) / float(n) : 0.0f;
    PathPartRef parent;
    // Pieces refer to the source's own parent if it has one, so cutting a piece again still leads
    // back to the first segment.
    s->ParentPart(parent);
    if (!parent)
        parent = s;
    const bool g0 = s->EndOnGround(0), g1 = s->EndOnGround(1);
    for (size_t i = 0; i < n; ++i)
    {
        fVector3 start = positions[i], finish = positions[i + 1];
        // A cut point between the ends must be on the ground only if both ends are. For the finish
        // of one piece and the start of the next both tests reduce to g0 && g1, so neighbours
        // agree at their shared point.
        const bool startOnGround = GroundPieceEnd(builder, start, g0 && (i == 0 || g1));
        const bool endOnGround = GroundPieceEnd(builder, finish, g1 && (i + 1 == n || g0));
        // The stored directions run along the curve, so the start is negated to face outwards; for
        // the first piece this gives back d0.
        list.push_back(CreateSegmentCurve(builder, *s->GetPathType(), start, finish, Normalise(Neg(directions[i])),
                                          Normalise(directions[i + 1]), w0 + step * float(i),
                                          w0 + step * float(i + 1), startOnGround, endOnGround, parent));
    }
    endOut = a;
    // Pieces keep the source's end order, so end 0 lies on the first piece and end 1 on the last,
    // under the same index.
    partOut = list.empty() ? s : (a != 0 ? list.back() : list.front());
}

void ShortenJunctionArms(const PathPartBuilder& builder, const PathPartRef& p, uint64_t a,
                         std::vector<PathPartRef>& list, PathPartRef& partOut, uint64_t& endOut)
{
    list.clear();
    const auto& source = static_cast<const PathSplineSegment&>(*p);
    const uint64_t k = p->NumEnds();
    const float m = kPieceLengthFraction * p->CentreWidth()->X();
    PathPartRef w = CreateSegmentCopy(source);
    partOut = w;
    endOut = a;
    bool ownArmShortened = false;
    // Limits are measured on the untouched p while w collects the shortened arms, so one arm's
    // result does not shift the limits of the next.
    for (uint64_t i = 0; i < k; ++i)
    {
        const fVector3 c = *p->EndPos(i), d = *p->EndDir(i);
        const float width = p->EndWidth(i)->X();
        const bool onGround = p->EndOnGround(i);
        const uint64_t prev = (i + k - 1) % k, next = (i + 1) % k;
        fVector3 xN, xP;
        const bool hN = EdgeLineClear(*p, next, 1, c, d, width, xN);
        const bool hP = EdgeLineClear(*p, prev, 0, c, d, width, xP);
        const PathEdgeCurve b = BuildEndEdgeCurve(*p->EndPos(prev), *p->EndDir(prev), *p->EndPos(next),
                                                  *p->EndDir(next), p->EndWidth(prev)->X(), p->EndWidth(next)->X());
        const float tStar = NearestCurveParameter(b, c);
        // e is how far the end can move back along -d: the nearest of the limits set by the curve
        // between the neighbouring arms and the edge crossings. A side whose test gave false
        // counts as FLT_MAX and sets no limit.
        float e = std::min({Dot(Sub(c, Point(EvaluateCurve(b, tStar))), d), Dot(Sub(c, Point(b.p[0])), d),
                            Dot(Sub(c, Point(b.p[3])), d), hP ? Dot(Sub(c, xP), d) : FLT_MAX,
                            hN ? Dot(Sub(c, xN), d) : FLT_MAX});
        e -= 0.1f;
        // The stub keeps the part's centre behind its end: a centre left inside a leading
        // segment would make the hub and that segment collide, and the list could not commit.
        e = std::min(e, Dot(Sub(c, *p->Centre()), d) - kStubCentreMargin);
        // For a width of 10, m is 2.6. If the limits allow 6, e becomes 5.9, and a centre 5 behind
        // the end cuts it to 4.9, which is enough to shorten the arm.
        if (e > m)
        {
            const fVector3 pulled = Mad(c, d, -e);
            w = CreateSegmentWithChangedEnd(static_cast<const PathSplineSegment&>(*w), builder, i, pulled, d, width,
                                            onGround);
            // The lead's end 1 sits at the arm's old position c, so asking for end 1 below returns
            // the piece that meets the outside neighbour.
            PathPartRef lead = CreateSegmentCurve(builder, *p->GetPathType(), pulled, c, Neg(d), d, width, width,
                                                  onGround, onGround, PathPartRef());
            std::vector<PathPartRef> pieces;
            PathPartRef piece;
            uint64_t pieceEnd = 0;
            CreateSegmentedReplacement(builder, lead, 1, pieces, piece, pieceEnd);
            list.insert(list.end(), pieces.begin(), pieces.end());
            if (i == a)
            {
                partOut = piece;
                endOut = pieceEnd;
                ownArmShortened = true;
            }
        }
        // w is replaced whenever an arm is shortened, so until the requested arm has its own lead,
        // partOut must follow the newest w or it would name a hub missing from the list.
        if (!ownArmShortened)
        {
            partOut = w;
            endOut = a;
        }
    }
    // Only the final hub is listed, after all lead pieces; the intermediate ones are released.
    list.push_back(w);
}
} // namespace PathEdit
} // namespace Game::PathsLib
