// Edge curves of path outlines and the edge record's transform and stream form.
#include "Src/Game/Paths/PathCurves.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cmath>

namespace Game::PathsLib::PathEdit
{
namespace
{
// Builds, samples, moves and stores the cubic edges that make up path outlines. A curve between
// two ends is shaped by first finding an apex from the ends' backward rays, then setting each
// handle's length from its distance to that apex. Outline edges are carried between frames by
// undoing one transform and applying the other, with end records optionally snapped to the ground.
// The functions share no state, but the stream writer and reader must keep the same field order.
constexpr float kHandleBase = 0.5666f;
constexpr float kHandleTurn = 0.1f;
constexpr float kApexRayLength = 2.5f;
constexpr float kParallelCrossSq = 0.01f;

fVector3 V3(float x, float y, float z)
{
    return fVector3(x, y, z, 0.0f);
}

fVector4 AsPoint(const fVector3& p)
{
    return fVector4(p.X(), p.Y(), p.Z(), 1.0f);
}

float Length3(__m128 v)
{
    return std::sqrt(fLane::LengthSq3(v));
}
} // namespace

fVector3 FindCurveApex(const fVector3& a, const fVector3& d0, const fVector3& b, const fVector3& d1)
{
    const fVector3 mid(fLane::WithW((a.m + b.m) * fLane::Splat(0.5f), 0.0f));
    const float s = Length3(b.m - a.m);
    if (fLane::LengthSq3(fLane::Cross3(d1.m, d0.m)) <= kParallelCrossSq)
        return mid;
    const float l = kApexRayLength * s;
    const fVector3 a1(a.m - d0.m * fLane::Splat(l));
    const fVector3 b1(b.m - d1.m * fLane::Splat(l));
    float t = 0.0f;
    if (!CrossXZ(a, a1, b, b1, t))
        return mid;
    // The crossing is found in plan only, so t places x and z along the first ray while the height
    // is simply taken from a.
    fVector3 x = V3(a.X() + t * (a1.X() - a.X()), a.Y(), a.Z() + t * (a1.Z() - a.Z()));
    const float dist = Length3(x.m - mid.m);
    if (dist > 2.0f * s)
    {
        // Moves the apex back to the limit: with a chord of 10 and a crossing 25 from the
        // midpoint, move is 5 and the apex ends 20 away.
        const float move = std::fmax(0.0f, std::fmin(2.0f * s, dist - 2.0f * s));
        const fVector3 toMid = fSafeNormalise(fVector3(mid.m - x.m), V3(0.0f, 0.0f, 0.0f));
        x = fVector3(x.m + toMid.m * fLane::Splat(move));
    }
    return x;
}

PathEdgeCurve BuildEndEdgeCurve(const fVector3& p0, const fVector3& d0, const fVector3& p1, const fVector3& d1,
                                float startOffset, float endOffset)
{
    // An offset of 4 gives 2 - 0.1 = 1.9 and -4 gives -1.9. Zero is handled apart because it means
    // the centre line, and the formula would turn it into 0.1.
    auto sideShift = [](float s) { return s == 0.0f ? 0.0f : s / 2.0f - kPathEdgeInset * (s > 0.0f ? 1.0f : -1.0f); };
    const float k0 = sideShift(startOffset), k1 = sideShift(endOffset);
    const fVector3 a(p0.m + V3(-d0.Z(), 0.0f, d0.X()).m * fLane::Splat(k0));
    // The perpendicular has the opposite sign to the one at the start because the curve travels
    // along -d0 but along +d1; offsets of equal sign therefore lie on the same side of travel.
    const fVector3 b(p1.m + V3(d1.Z(), 0.0f, -d1.X()).m * fLane::Splat(k1));
    const fVector3 m = FindCurveApex(a, d0, b, d1);
    // Opposed directions (dot -1) give 0.6666, a right angle 0.5666. On a straight run the apex is
    // the midpoint, so each handle is 0.6666 of half the chord, a third of it, and the points are
    // evenly spaced.
    const float f = kHandleBase - kHandleTurn * fLane::Dot3(d0.m, d1.m);
    const float ha = f * Length3(m.m - a.m), hb = f * Length3(m.m - b.m);
    // Each handle takes a third of the climb: with level directions and a rise of 3 the control
    // heights are 0, 1, 2, 3, a steady slope.
    const float dy = (p1.Y() - p0.Y()) / 3.0f;
    PathEdgeCurve c;
    c.p[0] = AsPoint(a);
    c.p[1] = AsPoint(fVector3(a.m - d0.m * fLane::Splat(ha) + V3(0.0f, dy, 0.0f).m));
    c.p[2] = AsPoint(fVector3(b.m - d1.m * fLane::Splat(hb) - V3(0.0f, dy, 0.0f).m));
    c.p[3] = AsPoint(b);
    return c;
}

fVector4 EvaluateCurve(const PathEdgeCurve& c, float t)
{
    const float u = 1.0f - t;
    // The weights sum to 1, so control points with lane 3 at 1 give a result with lane 3 at 1.
    const float w0 = u * u * u, w1 = 3.0f * t * u * u, w2 = 3.0f * t * t * u, w3 = t * t * t;
    return fVector4(c.p[0].m * fLane::Splat(w0) + c.p[1].m * fLane::Splat(w1) + c.p[2].m * fLane::Splat(w2) +
                    c.p[3].m * fLane::Splat(w3));
}

void SampleEdgeCurve(const PathEdgeCurve& c, int32_t steps, bool includeStart, bool includeEnd, PathOutline& out)
{
    if (steps <= 0)
        return;
    // Leaving out one end lets adjoining curves share a corner without doubling it. With 4 steps,
    // no start and the end included, the parameters are 0.25, 0.5, 0.75 and 1.
    const int32_t last = includeEnd ? steps : steps - 1;
    for (int32_t i = includeStart ? 0 : 1; i <= last; ++i)
    {
        const fVector4 p = EvaluateCurve(c, float(i) / float(steps));
        out.PushBack(fVector3(p.X(), p.Y(), p.Z(), 1.0f));
    }
}

float NearestCurveParameter(const PathEdgeCurve& c, const fVector3& point)
{
    float t = 0.5f;
    // The steps 0.25 down to 0.015625 sum to 0.484375, so the result stays between 0.015625 and
    // 0.984375 and never reaches either end exactly.
    for (float step = 0.25f; step > 0.01f; step *= 0.5f)
    {
        const float u = 1.0f - t;
        const __m128 deriv = (c.p[1].m - c.p[0].m) * fLane::Splat(3.0f * u * u) +
                             (c.p[2].m - c.p[1].m) * fLane::Splat(6.0f * u * t) +
                             (c.p[3].m - c.p[2].m) * fLane::Splat(3.0f * t * t);
        const fVector4 b = EvaluateCurve(c, t);
        // A positive dot with the tangent means the point lies further along the curve, so t moves
        // forward; otherwise, zero included, it moves back.
        t += fLane::Dot3(point.m - b.m, deriv) > 0.0f ? step : -step;
    }
    return t;
}

bool EndLinesMeet(const fVector3& p0, const fVector3& d0, const fVector3& p1, const fVector3& d1)
{
    // Directions within about 8 degrees of opposed count as a straight run, whose rays have no
    // useful crossing.
    if (fLane::Dot3(d0.m, d1.m) <= -0.99f)
        return false;
    const fVector3 v(p1.m - p0.m);
    const bool near = fLane::LengthSq3(v.m) < kPathEqualPointDistanceSq;
    const bool s0 = near || d0.X() * v.Z() - d0.Z() * v.X() >= 0.0f;
    const bool s1 = near || v.X() * d1.Z() - v.Z() * d1.X() >= 0.0f;
    // The backward rays can meet only when they leave the chord on the same side, which shows as
    // differing signs. In (x, z), from (0, 0) with d0 (-1, 0) to (1, 1) with d1 (0, 1), the signs
    // are negative and positive and the rays cross at (1, 0). Near-coincident points force both
    // flags true, so the answer is false.
    return s0 != s1;
}

fQuaternion ConjugateQuaternion(const fQuaternion& q)
{
    // This is the inverse only for a unit quaternion, which the carry functions below rely on.
    return fQuaternion(-q.f[0], -q.f[1], -q.f[2], q.f[3]);
}

fQuaternion MultiplyQuaternions(const fQuaternion& a, const fQuaternion& b)
{
    const float ax = a.f[0], ay = a.f[1], az = a.f[2], aw = a.f[3];
    const float bx = b.f[0], by = b.f[1], bz = b.f[2], bw = b.f[3];
    // With RotateByQuaternion, the product turns a vector by b first and then by a.
    return fQuaternion(aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
                       aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz);
}

fVector3 RotateByQuaternion(const fQuaternion& q, const fVector3& v)
{
    // v + 2w (q x v) + 2 q x (q x v), with q the vector part.
    const __m128 qv = fLane::WithW(q.m, 0.0f);
    const __m128 t = fLane::Cross3(qv, v.m) * fLane::Splat(2.0f);
    return fVector3(fLane::WithW(v.m + t * fLane::Splat(q.f[3]) + fLane::Cross3(qv, t), v.f[3]));
}

fVector3 CarryDirection(const fTransformQ& from, const fTransformQ& to, const fVector3& d)
{
    return RotateByQuaternion(to.orientation, RotateByQuaternion(ConjugateQuaternion(from.orientation), d));
}

fVector3 CarryPoint(const fTransformQ& from, const fTransformQ& to, const fVector3& p)
{
    const fVector3 local = RotateByQuaternion(ConjugateQuaternion(from.orientation), fVector3(p.m - from.position.m));
    const fVector3 r = RotateByQuaternion(to.orientation, local);
    return fVector3(fLane::WithW(r.m + to.position.m, p.f[3]));
}

PathEdgeCurve InsetCurve(const PathEdgeCurve& c, float w, float h)
{
    const fVector3 p0(c.p[0].X(), c.p[0].Y(), c.p[0].Z(), 0.0f), p1(c.p[3].X(), c.p[3].Y(), c.p[3].Z(), 0.0f);
    const fVector3 t0 = fSafeNormalise(fVector3(fLane::WithW(c.p[1].m - p0.m, 0.0f)));
    const fVector3 t1 = fSafeNormalise(fVector3(fLane::WithW(c.p[2].m - p1.m, 0.0f)));
    const fVector3 start(p0.m + V3(-t0.Z(), t0.Y(), t0.X()).m * fLane::Splat(w));
    // Both tangents point into the curve, so the end's runs against the travel; subtracting here
    // moves the end to the same side as the start.
    const fVector3 end(p1.m - V3(-t1.Z(), t1.Y(), t1.X()).m * fLane::Splat(w));
    // h is the old chord and must not be zero. If the chord shrinks from 10 to 8, both handles are
    // scaled by 0.8, which keeps the curve's proportions.
    const float r = Length3(end.m - start.m) / h;
    PathEdgeCurve inner;
    inner.p[0] = AsPoint(start);
    inner.p[1] = fVector4(fLane::WithW(start.m + (c.p[1].m - c.p[0].m) * fLane::Splat(r), 1.0f));
    inner.p[2] = fVector4(fLane::WithW(end.m + (c.p[2].m - c.p[3].m) * fLane::Splat(r), 1.0f));
    inner.p[3] = AsPoint(end);
    return inner;
}

PathEdgeCurve CurveOf(const PathEdgeElement& e)
{
    PathEdgeCurve c;
    for (int i = 0; i < 4; ++i)
        c.p[i] = e.controlPoints[i];
    return c;
}

fBezierCurve BezierOf(const PathEdgeElement& e)
{
    fBezierCurve b;
    for (int i = 0; i < 4; ++i)
        b.P[i] = fVector4(e.controlPoints[i].X(), e.controlPoints[i].Y(), e.controlPoints[i].Z(), 1.0f);
    return b;
}

void SetCurve(PathEdgeElement& e, const PathEdgeCurve& c)
{
    for (int i = 0; i < 4; ++i)
        e.controlPoints[i] = c.p[i];
}

PathEdgeElement CarryEdge(const PathEdgeElement& e, const fTransformQ& from, const fTransformQ& to,
                          const PathPartBuilder& builder, int32_t groundMode)
{
    PathEdgeElement out{};
    for (int i = 0; i < 4; ++i)
    {
        const fVector3 p = CarryPoint(from, to, fVector3(e.controlPoints[i].m));
        out.controlPoints[i] = fVector4(p.X(), p.Y(), p.Z(), 1.0f);
    }
    // Edges that close no end keep this zeroed end record, whatever the source held.
    out.endPosition = V3(0.0f, 0.0f, 0.0f);
    out.endDirection = V3(0.0f, 0.0f, 0.0f);
    out.endWidth = fVector1(0.0f);
    out.endOnGround = 0;
    if (e.closing)
    {
        fVector3 pos = CarryPoint(from, to, e.endPosition);
        out.endDirection = fVector3(fLane::WithW(CarryDirection(from, to, e.endDirection).m, 0.0f));
        out.endWidth = e.endWidth;
        float ground = 0.0f;
        const bool found = builder.FindGroundHeight(pos, ground);
        bool onGround;
        if (groundMode == 1)
            onGround = true;
        else if (groundMode == 2)
            onGround = false;
        else
            onGround = found && pos.Y() - ground < 1.0f;
        // Snapping needs a found height: an end at 5.0 over ground at 4.3 drops to 4.3, while mode
        // 1 without ground sets the flag but keeps the carried height.
        if (onGround && found)
            pos = fVector3(pos.X(), ground, pos.Z(), pos.W());
        out.endPosition = pos;
        out.endOnGround = onGround ? 1 : 0;
    }
    out.endIndex = e.endIndex;
    out.closing = e.closing;
    out.endSite = e.endSite;
    out.edge = e.edge;
    return out;
}

void SaveEdge(Serialisation::Writer& w, const PathEdgeElement& e)
{
    // Lane 3 is not written, as the reader restores it to 1. The stream has no field tags, so a
    // change of order or bit width here must be mirrored in LoadEdge.
    for (const fVector4& p : e.controlPoints)
    {
        w.WriteFloat(p.X());
        w.WriteFloat(p.Y());
        w.WriteFloat(p.Z());
    }
    w.WriteFloat(e.endPosition.X());
    w.WriteFloat(e.endPosition.Y());
    w.WriteFloat(e.endPosition.Z());
    w.WriteFloat(e.endDirection.X());
    w.WriteFloat(e.endDirection.Y());
    w.WriteFloat(e.endDirection.Z());
    w.WriteFloat(e.endWidth.X());
    w.WriteUInt(e.endOnGround ? 1 : 0, 1);
    // The 64-bit index goes out as two 32-bit halves, high half first.
    w.WriteUInt(uint32_t(e.endIndex >> 32), 32);
    w.WriteUInt(uint32_t(e.endIndex), 32);
    w.WriteUInt(e.closing ? 1 : 0, 1);
    w.WriteUInt(e.endSite ? 1 : 0, 1);
    w.WriteUInt(e.edge ? 1 : 0, 1);
}

void LoadEdge(Serialisation::Reader& r, PathEdgeElement& e)
{
    e = PathEdgeElement();
    for (fVector4& p : e.controlPoints)
    {
        const float x = r.ReadFloat();
        const float y = r.ReadFloat();
        const float z = r.ReadFloat();
        p = fVector4(x, y, z, 1.0f);
    }
    // Position, direction and width, in the order they were written.
    float v[7];
    for (float& f : v)
        f = r.ReadFloat();
    e.endPosition = V3(v[0], v[1], v[2]);
    e.endDirection = V3(v[3], v[4], v[5]);
    e.endWidth = fVector1(v[6]);
    e.endOnGround = r.ReadUInt(1) ? 1 : 0;
    const uint32_t high = r.ReadUInt(32);
    const uint32_t low = r.ReadUInt(32);
    e.endIndex = uint64_t(high) << 32 | low;
    e.closing = r.ReadUInt(1) ? 1 : 0;
    e.endSite = r.ReadUInt(1) ? 1 : 0;
    e.edge = r.ReadUInt(1) ? 1 : 0;
}

PathEdgeElement MakeEndEdge(const fVector3& pos, const fVector3& dir, float width, bool onGround, uint64_t index)
{
    PathEdgeElement e{};
    // A width of 4 puts each corner 1.9 from the centre line.
    const float h = 0.5f * width - kPathEdgeInset;
    const fVector3 side = V3(-dir.Z(), dir.Y(), dir.X());
    const fVector3 right(pos.m - side.m * fLane::Splat(h));
    const fVector3 left(pos.m + side.m * fLane::Splat(h));
    // Doubling the points gives handles of zero length, so the edge is a straight line from right
    // to left.
    e.controlPoints[0] = e.controlPoints[1] = AsPoint(right);
    e.controlPoints[2] = e.controlPoints[3] = AsPoint(left);
    e.endPosition = pos;
    e.endDirection = dir;
    e.endWidth = fVector1(width);
    e.endOnGround = onGround ? 1 : 0;
    e.endIndex = index;
    e.closing = 1;
    return e;
}
} // namespace Game::PathsLib::PathEdit
