// Spline segment: outlines from the ends, the fan containment test, validity and the stream form.
#include "Src/Game/Paths/PathSplineSegment.h"

#include "Src/Game/Paths/PathCurves.h"
#include "Src/Game/Paths/PathOutlineFan.h"
#include "Src/Game/Paths/PathSurfaceMeshes.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

#include <algorithm>
#include <cmath>

namespace Game::PathsLib
{
namespace
{
constexpr float kMinEndDistance = 1.0f / 300.0f;
// Largest rise per unit of horizontal distance, a slope of about 30 degrees.
constexpr float kMaxSlope = 0.58f;
constexpr float kInwardStub = 0.48f;
// Three degrees in radians.
constexpr float kEndRayTurn = 3.0f * 0.017453292f;

fVector3 Vec(float x, float y, float z)
{
    return fVector3(x, y, z, 0.0f);
}

fVector3 Add(const fVector3& a, const fVector3& b, float s)
{
    return fVector3(a.m + b.m * fLane::Splat(s));
}

// Quarter turn in the ground plane: (1, 0, 0) gives (0, 0, 1). Height is dropped without
// rescaling, so a sloped direction gives a vector shorter than 1 and corners placed with it sit
// closer in.
fVector3 LeftOf(const fVector3& d)
{
    return Vec(-d.Z(), 0.0f, d.X());
}

float HorizontalDistance(const fVector3& a, const fVector3& b)
{
    const float dx = a.X() - b.X(), dz = a.Z() - b.Z();
    return std::sqrt(dx * dx + dz * dz);
}

// A positive angle turns +x towards +z, the same sense as LeftOf.
fVector3 TurnAboutVertical(const fVector3& v, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return Vec(v.X() * c - v.Z() * s, v.Y(), v.X() * s + v.Z() * c);
}

void WriteVec3(Serialisation::Writer& w, const fVector3& v)
{
    w.WriteFloat(v.X());
    w.WriteFloat(v.Y());
    w.WriteFloat(v.Z());
}

fVector3 ReadVec3(Serialisation::Reader& r)
{
    // Named locals fix the read order as x, y, z; calls placed directly in the argument list could
    // run in any order.
    const float x = r.ReadFloat();
    const float y = r.ReadFloat();
    const float z = r.ReadFloat();
    return Vec(x, y, z);
}
} // namespace

PathSplineSegment::PathSplineSegment()
{
    m_bounds = PathPartBounds::Empty();
    m_centreWidth = fVector1(0.0f);
}

// Appends to the four parallel end arrays together, so one index means the same end in each.
// Nothing derived is updated: BuildRenderInfo has to run after the last end is added.
void PathSplineSegment::AddEnd(const fVector3& pos, const fVector3& dir, float width, bool onGround)
{
    m_endPositions.PushBack(pos);
    m_endDirections.PushBack(dir);
    m_endWidths.PushBack(fVector1(width));
    m_endOnGround.PushBack(onGround ? 1 : 0);
    m_endCount = m_endPositions.Count();
}

void PathSplineSegment::CopyEnd(const PathSplineSegment& from, uint64_t index)
{
    AddEnd(from.m_endPositions[index], from.m_endDirections[index], from.m_endWidths[index].X(),
           from.m_endOnGround[index] != 0);
}

// Copies field by field, so a member added to the class has to be added here as well or copies
// will lack it.
void PathSplineSegment::CopyFrom(const PathSplineSegment& s)
{
    m_centre = s.m_centre;
    m_centreWidth = s.m_centreWidth;
    m_endCount = s.m_endCount;
    m_grounded = s.m_grounded;
    m_endPositions = s.m_endPositions;
    m_endDirections = s.m_endDirections;
    m_endWidths = s.m_endWidths;
    m_endOnGround = s.m_endOnGround;
    m_pathType = s.m_pathType;
    m_parent = s.m_parent;
    m_edges = s.m_edges;
    m_bounds = s.m_bounds;
    m_outline = s.m_outline;
    m_collisionOutline = s.m_collisionOutline;
    m_innerOutline = s.m_innerOutline;
    m_polylines = s.m_polylines;
    m_renderInfo = s.m_renderInfo;
    m_outlinePoints = s.m_outlinePoints;
    m_geometryValid = s.m_geometryValid;
}

// Uses the distance in space, height included: with a centre width of 10, ends up to 2.6 apart
// count as short. A segment without exactly two ends is never short.
bool PathSplineSegment::IsShort() const
{
    return m_endCount == 2 &&
           std::sqrt(fLane::LengthSq3(m_endPositions[0].m - m_endPositions[1].m)) <= 0.26f * m_centreWidth.X();
}

void PathSplineSegment::ParentPart(PathPartRef& out) const
{
    out = m_endCount <= 2 ? m_parent : PathPartRef();
}

void PathSplineSegment::SetEndCapMesh(const PathEndCapMesh& mesh)
{
    SetSupportGroup(m_renderInfo, mesh);
}

// One end puts the centre half a centre width behind it: an end at x = 10 facing +x with width 8
// gives x = 6. Two ends put it where their lines, run back into the part, meet. With any other
// count the centre keeps the value it was given, so it must be set beforehand.
void PathSplineSegment::ComputeCentre()
{
    if (m_endCount == 1)
    {
        m_centre = Add(m_endPositions[0], m_endDirections[0], -m_centreWidth.X() / 2.0f);
        return;
    }
    if (m_endCount != 2)
        return;
    const fVector3& p0 = m_endPositions[0];
    const fVector3& p1 = m_endPositions[1];
    const fVector3& d0 = m_endDirections[0];
    const fVector3& d1 = m_endDirections[1];
    if (PathEdit::EndLinesMeet(p0, d0, p1, d1))
    {
        // The lines are drawn inward by the wider end plus the distance between the ends, so their
        // length grows with the segment.
        const float l = std::max(m_endWidths[0].X(), m_endWidths[1].X()) + std::sqrt(fLane::LengthSq3(p1.m - p0.m));
        float t = 0.0f;
        const fVector3 a1 = Add(p0, d0, -l);
        if (PathEdit::CrossXZ(p0, a1, p1, Add(p1, d1, -l), t))
        {
            // t is the fraction of the way from p0 to a1. The crossing is found in plan only, so
            // the height is taken as the mean of the two ends.
            m_centre = Vec(p0.X() + t * (a1.X() - p0.X()), (p0.Y() + p1.Y()) / 2.0f, p0.Z() + t * (a1.Z() - p0.Z()));
            return;
        }
    }
    // Ends whose lines do not meet, such as those of a straight segment, use the midpoint.
    m_centre = fVector3(fLane::WithW((p0.m + p1.m) * fLane::Splat(0.5f), 0.0f));
}

// Needs m_centre to be current for fewer than two ends, as those shapes are drawn around it. From
// two ends up, each side runs from the left corner of one end to the right corner of the next, so
// the ends must be stored in order round the part. When `edges` is given it also receives the end
// edges and sides in that same order.
PathOutline PathSplineSegment::BuildOutline(int32_t n, const PathPartBuilder& builder, float e,
                                            fArray<PathEdgeElement>* edges, bool inset) const
{
    PathOutline points;
    // Four arcs for an end count below two, else one side per end, each of at most n + 1 samples:
    // one block up front instead of a growth every few samples.
    if (n > 0)
        points.Reserve(uint64_t(n + 1) * (m_endCount < 2 ? 4u : m_endCount));
    // Width 8 with no extra gives 3.9, and with an extra of -2 gives 2.9.
    auto half = [e](float w) { return (w + e) / 2.0f - kPathEdgeInset; };
    // Corners of a raised segment's on-ground ends rest on the ground found near them.
    auto groundCorner = [&](fVector3 p, bool endOnGround) {
        float h = 0.0f;
        // If no ground is found, the corner keeps its height. Only the height changes, so the plan
        // shape is the same either way.
        if (!m_grounded && endOnGround && builder.FindGroundHeight(p, h))
            p = fVector3(p.X(), h, p.Z(), p.W());
        return p;
    };
    auto addSide = [&](const PathEdgeCurve& c, uint64_t endIndex) {
        if (!edges)
            return;
        PathEdgeElement side{};
        PathEdit::SetCurve(side, c);
        side.endIndex = endIndex;
        side.endSite = 1;
        side.edge = 1;
        edges->PushBack(side);
    };
    auto addEndEdge = [&](const fVector3& right, const fVector3& left, uint64_t index) {
        if (!edges)
            return;
        PathEdgeElement end{};
        // All four control points lie on the two corners, so the edge runs straight from right to
        // left without a bend.
        end.controlPoints[0] = end.controlPoints[1] = fVector4(right.X(), right.Y(), right.Z(), 1.0f);
        end.controlPoints[2] = end.controlPoints[3] = fVector4(left.X(), left.Y(), left.Z(), 1.0f);
        end.endPosition = m_endPositions[index];
        end.endDirection = m_endDirections[index];
        end.endWidth = m_endWidths[index];
        end.endOnGround = m_endOnGround[index];
        end.endIndex = index;
        end.closing = 1;
        end.endSite = 1;
        edges->PushBack(end);
    };

    if (m_endCount == 0)
    {
        const float r = half(m_centreWidth.X());
        const fVector3& c = m_centre;
        const fVector3 px = Add(c, Vec(1, 0, 0), r), pz = Add(c, Vec(0, 0, 1), r);
        const fVector3 nx = Add(c, Vec(1, 0, 0), -r), nz = Add(c, Vec(0, 0, 1), -r);
        // Four quarter arcs form a circle through +x, +z, -x and -z. Directions point out of each
        // arc, as an end's direction points out of the part: the first arc leaves px towards +z,
        // so its start direction is -z.
        const PathEdgeCurve arcs[4] = {
            PathEdit::BuildEndEdgeCurve(px, Vec(0, 0, -1), pz, Vec(-1, 0, 0), 0, 0),
            PathEdit::BuildEndEdgeCurve(pz, Vec(1, 0, 0), nx, Vec(0, 0, -1), 0, 0),
            PathEdit::BuildEndEdgeCurve(nx, Vec(0, 0, 1), nz, Vec(1, 0, 0), 0, 0),
            PathEdit::BuildEndEdgeCurve(nz, Vec(-1, 0, 0), px, Vec(0, 0, 1), 0, 0),
        };
        for (const PathEdgeCurve& a : arcs)
            addSide(a, 0);
        // Neighbouring arcs share a joint, so each leaves out its last sample and the next arc
        // supplies that point.
        for (const PathEdgeCurve& a : arcs)
            PathEdit::SampleEdgeCurve(a, n, true, false, points);
        return points;
    }

    if (m_endCount == 1)
    {
        fVector3 p = m_endPositions[0];
        const fVector3& d = m_endDirections[0];
        const fVector3 q = LeftOf(d);
        // The centre width sets the whole shape here; the end's own width is only recorded in the
        // edge element.
        const float r = half(m_centreWidth.X());
        const fVector3& m = m_centre;
        if (inset)
            p = Add(p, d, -kPathEndPullBack);
        const bool onGround = m_endOnGround[0] != 0;
        const fVector3 left = groundCorner(Add(p, q, r), onGround);
        const fVector3 right = groundCorner(Add(p, q, -r), onGround);
        const fVector3 negD(fLane::Zero() - d.m), negQ(fLane::Zero() - q.m);
        const fVector3 mq = Add(m, q, r), mnq = Add(m, q, -r), mnd = Add(m, d, -r);
        // The outline goes from the left corner back past the centre, round behind it and forward
        // to the right corner. For an end at x = 10 facing +x, width 8 and centre x = 6, the (x,
        // z) points are (10, 3.9), (6, 3.9), (2.1, 0), (6, -3.9) and (10, -3.9).
        const PathEdgeCurve curves[4] = {
            PathEdit::BuildEndEdgeCurve(left, d, mq, negD, 0, 0),
            PathEdit::BuildEndEdgeCurve(mq, d, mnd, negQ, 0, 0),
            PathEdit::BuildEndEdgeCurve(mnd, q, mnq, d, 0, 0),
            PathEdit::BuildEndEdgeCurve(mnq, negD, right, d, 0, 0),
        };
        addEndEdge(right, left, 0);
        for (const PathEdgeCurve& c : curves)
            addSide(c, 0);
        for (int i = 0; i < 3; ++i)
            PathEdit::SampleEdgeCurve(curves[i], n, true, false, points);
        // The last curve keeps its final sample, because no further curve starts at the right
        // corner.
        PathEdit::SampleEdgeCurve(curves[3], n, true, true, points);
        return points;
    }

    for (uint64_t i = 0; i < m_endCount; ++i)
    {
        // The first pass joins the last end to end 0, which closes the ring. With two ends, pass 0
        // draws the side from end 1 to end 0 and pass 1 the side from end 0 to end 1.
        const uint64_t prev = i == 0 ? m_endCount - 1 : i - 1;
        fVector3 o = m_endPositions[prev];
        fVector3 t = m_endPositions[i];
        const fVector3& dPrev = m_endDirections[prev];
        const fVector3& dI = m_endDirections[i];
        if (inset)
        {
            o = Add(o, dPrev, -kPathEndPullBack);
            t = Add(t, dI, -kPathEndPullBack);
        }
        const fVector3 qPrev = LeftOf(dPrev), qI = LeftOf(dI);
        const float wPrev = m_endWidths[prev].X(), wI = m_endWidths[i].X();
        float pairExtra = e;
        // A positive extra is limited where the widened edge lines of the two ends cross. With
        // width 8 and a crossing 4.5 from the end's middle, the pair gets (4.5 - 3.9) / 2 = 0.3; a
        // crossing nearer than 3.9 gives no extra. Zero and negative extras pass through
        // unchanged.
        if (e > 0.0f)
        {
            float s = 0.0f;
            const fVector3 oEnd = Add(o, qPrev, half(wPrev));
            if (PathEdit::CrossXZ(o, oEnd, t, Add(t, qI, -half(wI)), s))
            {
                const float dist = s * HorizontalDistance(o, oEnd);
                pairExtra = std::max(0.0f, (dist - (wPrev / 2.0f - kPathEdgeInset)) / 2.0f);
            }
        }
        auto halfPair = [pairExtra](float w) { return (w + pairExtra) / 2.0f - kPathEdgeInset; };
        const fVector3 a = groundCorner(Add(o, qPrev, halfPair(wPrev)), m_endOnGround[prev] != 0);
        const fVector3 b = groundCorner(Add(o, qPrev, -halfPair(wPrev)), m_endOnGround[prev] != 0);
        const fVector3 c = groundCorner(Add(t, qI, -halfPair(wI)), m_endOnGround[i] != 0);
        const PathEdgeCurve side = PathEdit::BuildEndEdgeCurve(a, dPrev, c, dI, 0, 0);
        // The end edge b to a comes before the side a to c, and the next pass starts its end edge
        // at c, so the elements follow one another round the part without a gap.
        addEndEdge(b, a, prev);
        addSide(side, prev);
        PathEdit::SampleEdgeCurve(side, n, true, true, points);
    }
    return points;
}

// The order matters: the centre comes first because outlines and hulls are built from it, and
// CheckGeometry comes last because it reads the hulls and outline points made here. The edge list
// is cleared first, as BuildOutline only appends to it.
void PathSplineSegment::BuildRenderInfo(const PathPartBuilder& builder)
{
    ComputeCentre();
    m_edges.Clear();
    const int32_t n = GetCurveSubdivisions();
    m_outline = BuildOutline(n, builder, 0.0f, &m_edges, false);
    m_collisionOutline = BuildOutline(n, builder, 0.0f, nullptr, true);
    const SymbolHandle& extrusion = IsGrounded() ? m_pathType.sGroundExtrusionName : m_pathType.sElevatedExtrusionName;
    if (extrusion.IsNull())
        m_innerOutline = m_outline;
    else
    {
        float g = 0.0f;
        if (!builder.FindExtrusionWidth(extrusion, g))
            g = 0.0f;
        // An extra of -2g moves each side in by g: width 8 and g = 0.5 give 3.4 instead of 3.9. An
        // extrusion without a known width uses g = 0, which still leaves the ends pulled back.
        m_innerOutline = BuildOutline(n, builder, -2.0f * g, nullptr, true);
    }
    // Hulls and bounds come from an outline with at most two subdivisions per curve, which keeps
    // the hull point count low whatever n is.
    const PathOutline coarse = BuildOutline(std::min(n, 2), builder, 0.0f, nullptr, true);
    m_polylines.Clear();
    PathEdit::BuildOutlineHullsAndBounds(coarse, m_centre, m_bounds, m_polylines, m_outlinePoints);

    fVector4 up(0.0f, 1.0f, 0.0f, 0.0f);
    if (m_endCount == 2 && m_endPositions[0].Y() != m_endPositions[1].Y())
    {
        const fVector3 u = fSafeNormalise(fVector3(fLane::WithW(m_endPositions[1].m - m_endPositions[0].m, 0.0f)));
        // The part of the vertical that stands at right angles to the line u between the ends: u =
        // (0.8, 0.6, 0) gives (-0.48, 0.64, 0).
        up = fVector4(-u.X() * u.Y(), u.X() * u.X() + u.Z() * u.Z(), -u.Y() * u.Z(), 0.0f);
        if (up.Y() < 0.0f)
            up = fVector4(fLane::Zero() - up.m);
    }
    PathEdit::BuildPathPartRenderGeometry(m_outline, m_edges, IsGrounded(), up, n, m_pathType, m_renderInfo, false);
    m_geometryValid = CheckGeometry();
}

// Reads the results of the last hull build as well as the ends, so it is meaningful only after
// BuildOutlineHullsAndBounds has run. The first failed test decides.
bool PathSplineSegment::CheckGeometry() const
{
    const uint64_t n = m_endCount;
    auto halfInset = [this](uint64_t i) { return m_endWidths[i].X() / 2.0f - kPathEdgeInset; };
    for (uint64_t i = 0; n >= 2 && i < n; ++i)
        for (uint64_t j = i + 1; j < n; ++j)
        {
            const fVector3& pi = m_endPositions[i];
            const fVector3& pj = m_endPositions[j];
            const float flat = HorizontalDistance(pi, pj);
            if (flat < kMinEndDistance)
                return false;
            // Ends 10 apart in plan may differ in height by up to 5.8. The distance test above has
            // already ruled out ends stacked over each other.
            if (std::fabs(pi.Y() - pj.Y()) > kMaxSlope * flat)
                return false;
            const fVector3 qi = LeftOf(m_endDirections[i]), qj = LeftOf(m_endDirections[j]);
            // The end edges, each shortened by the inset, must not cross in plan; heights play no
            // part, so an end passing above another one fails too.
            if (PathEdit::SegmentsCrossXZ(Add(pi, qi, halfInset(i)), Add(pi, qi, -halfInset(i)),
                                          Add(pj, qj, halfInset(j)), Add(pj, qj, -halfInset(j))))
                return false;
        }
    if (n >= 1 && m_outlinePoints.Count() < 3)
        return false;
    if (n >= 2)
    {
        auto edgeL = [this](uint64_t i) { return Add(m_endPositions[i], LeftOf(m_endDirections[i]), m_endWidths[i].X() / 2.0f); };
        auto edgeR = [this](uint64_t i) { return Add(m_endPositions[i], LeftOf(m_endDirections[i]), -m_endWidths[i].X() / 2.0f); };
        for (uint64_t k = 0; k < n; ++k)
        {
            // c is the end under test, b the one before it and a the one after it, wrapping round.
            // With two ends, a and b are both the other end.
            const uint64_t c = k == 0 ? n - 1 : k - 1;
            const uint64_t b = c == 0 ? n - 1 : c - 1;
            const uint64_t a = (c + 1) % n;
            const fVector3 stubEnd = Add(m_endPositions[c], m_endDirections[c], -kInwardStub);
            // A short stub from the middle of the end into the part must not cross the straight
            // lines that join its corners to the neighbouring ends. A crossing means the end faces
            // so far sideways that its path would leave through a side at once.
            if (PathEdit::SegmentsCrossXZ(m_endPositions[c], stubEnd, edgeR(c), edgeL(b)) ||
                PathEdit::SegmentsCrossXZ(m_endPositions[c], stubEnd, edgeL(c), edgeR(a)))
                return false;
        }
    }
    if (n == 2)
    {
        const fVector3& p0 = m_endPositions[0];
        const fVector3& p1 = m_endPositions[1];
        const fVector3 n0(fLane::Zero() - m_endDirections[0].m), n1(fLane::Zero() - m_endDirections[1].m);
        const float l = std::max(m_endWidths[0].X(), m_endWidths[1].X()) + fLane::LengthSq3(p0.m - p1.m);
        // Each inward ray is tried turned 3 degrees either way, and one of the four pairs meeting
        // inside is enough. This lets straight segments pass, whose unturned rays never cross at a
        // single point: with ends 10 apart, rays turned to the same side meet half way, about 0.26
        // off the line.
        const float turns[2] = {kEndRayTurn, -kEndRayTurn};
        for (float t1 : turns)
            for (float t0 : turns)
            {
                const fVector3 r1 = Add(p1, TurnAboutVertical(n1, t1), l);
                const fVector3 r0 = Add(p0, TurnAboutVertical(n0, t0), l);
                float s = 0.0f;
                if (!PathEdit::CrossXZ(p1, r1, p0, r0, s))
                    continue;
                const fVector3 x = Vec(p1.X() + s * (r1.X() - p1.X()), 0.0f, p1.Z() + s * (r1.Z() - p1.Z()));
                if (fLane::Dot3(x.m - p0.m, n0.m) > 0.0f && fLane::Dot3(x.m - p1.m, n1.m) > 0.0f)
                    return true;
            }
        return false;
    }
    // Dead ends and closed pieces have no pair of ends to compare, so having at least one hull
    // decides.
    if (n <= 1)
        return !m_polylines.IsEmpty();
    // More than two ends: the end-fit answers of the edit operations never change the outcome.
    return true;
}

bool PathSplineSegment::ContainsIn(const PathOutline& outline, const fVector3& point) const
{
    // Bounds grown by 0.01, inclusive, in one compare of all lanes (the fourth is ignored).
    const __m128 grow = fLane::Splat(0.01f);
    const int inside = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(point.m, m_bounds.min.m - grow),
                                                  _mm_cmple_ps(point.m, m_bounds.max.m + grow)));
    // Bits 0 to 2 are x, y and z, and all three must be set. Height counts here, so a point far
    // above the part is rejected before the fan test. A NaN coordinate fails its compare and
    // counts as outside.
    if ((inside & 7) != 7)
        return false;
    return PathEdit::PointInOutlineFan(point, m_centre, outline);
}

bool PathSplineSegment::Contains(const fVector3& point) const
{
    return ContainsIn(m_outline, point);
}

// The outer outline of the interface is m_innerOutline: equal to m_outline without an extrusion,
// otherwise drawn in by the extrusion width. The bounds test is the same as for Contains.
bool PathSplineSegment::ContainsInOuterOutline(const fVector3& point) const
{
    return ContainsIn(m_innerOutline, point);
}

void PathSplineSegment::GatherForSave(fArray<PathPartRef>& parts, PathPartSaveIndex& indices) const
{
    if (indices.Contains(this))
        return;
    // The parent must get the lower index, because the loader can resolve only parts it has
    // already read. Parent chains must not loop: a part enters the index only after its parent has
    // returned. This uses m_parent directly, so a segment with more than two ends saves its parent
    // although ParentPart reports none.
    if (m_parent && !indices.Contains(m_parent.Get()))
        m_parent->GatherForSave(parts, indices);
    // The index is the count before the push, which is the position the part takes on the next
    // line.
    indices.Insert(this, parts.Count());
    parts.PushBack(PathPartRef(const_cast<PathSplineSegment*>(this)));
}

void PathSplineSegment::Serialise(Serialisation::Writer& writer, const PathPartSaveIndex& indices) const
{
    SerialiseAs(writer, indices, PathType::kCurrentVersion);
}

// Field order and bit widths must match LoadPathSplineSegment; note that the ground bit goes
// before the width. Only source data is written, derived fields being rebuilt on load, and the
// version affects the path type alone.
void PathSplineSegment::SerialiseAs(Serialisation::Writer& w, const PathPartSaveIndex& indices, uint32_t version) const
{
    WriteVec3(w, m_centre);
    w.WriteFloat(m_centreWidth.X());
    w.WriteUInt(m_grounded ? 1 : 0, 1);
    w.WriteUInt(uint32_t(m_endCount), 32);
    for (uint64_t i = 0; i < m_endCount; ++i)
    {
        WriteVec3(w, m_endPositions[i]);
        WriteVec3(w, m_endDirections[i]);
        w.WriteUInt(m_endOnGround[i] ? 1 : 0, 1);
        w.WriteFloat(m_endWidths[i].X());
    }
    m_pathType.Save(w, version);
    // Parents are stored as index + 1 so that 0 can mean none: index 4 is written as 5 and loaded
    // from partsSoFar[4]. A parent absent from the index is also written as 0.
    const uint64_t* parent = m_parent ? indices.Find(m_parent.Get()) : nullptr;
    if (parent)
        w.WriteUInt(uint32_t(*parent + 1), 32);
    else
        w.WriteInt(0);
}

PathPartRef LoadPathSplineSegment(Serialisation::Reader& r, const std::vector<PathPartRef>& partsSoFar,
                                  uint32_t version, const PathPartBuilder& builder)
{
    fRefHandle<PathSplineSegment> s(new PathSplineSegment());
    // The pointers lead into the segment itself, so they hold for as long as s does.
    PathSplineSegment::Fields f = s->Edit();
    *f.centre = ReadVec3(r);
    *f.centreWidth = fVector1(r.ReadFloat());
    *f.grounded = r.ReadUInt(1) != 0;
    const uint32_t ends = r.ReadUInt(32);
    // Ends are appended as read: a count the stream cannot hold ends with the data, never sizes
    // an array up front.
    for (uint32_t i = 0; i < ends; ++i)
    {
        if (!r.HasMore() || r.HasFailed())
            return PathPartRef();
        const fVector3 pos = ReadVec3(r);
        const fVector3 dir = ReadVec3(r);
        const bool onGround = r.ReadUInt(1) != 0;
        const float width = r.ReadFloat();
        s->AddEnd(pos, dir, width, onGround);
    }
    *f.pathType = PathType::Load(r, version);
    const uint32_t parent = r.ReadUInt(32);
    // Checked before the parent number is used, since a failed read leaves nothing to rely on.
    if (r.HasFailed())
        return PathPartRef();
    if (parent != 0 && parent <= partsSoFar.size())
        *f.parent = partsSoFar[parent - 1];
    // Without terrain the segment keeps empty outlines and hulls and reports itself invalid until
    // BuildRenderInfo runs. When it does run, the centre just read is replaced for one or two ends
    // and kept for other counts.
    if (builder.HasTerrain())
        s->BuildRenderInfo(builder);
    return PathPartRef(s.Get());
}

// Entries must not be null. Parts with exactly equal centres may end up in either order, as
// std::sort is not stable.
void SortPartsByCentre(fArray<PathPartRef>& parts)
{
    std::sort(parts.begin(), parts.end(), [](const PathPartRef& a, const PathPartRef& b) {
        const fVector3& x = *a->Centre();
        const fVector3& y = *b->Centre();
        if (x.X() != y.X())
            return x.X() < y.X();
        if (x.Y() != y.Y())
            return x.Y() < y.Y();
        return x.Z() < y.Z();
    });
}
} // namespace Game::PathsLib
