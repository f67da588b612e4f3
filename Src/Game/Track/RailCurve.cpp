// Join point curves, the arc-length adapter and frame sampling along any rail curve.
#include "Src/Game/Track/RailCurve.h"

#include "kestro/src/core/kestromath/fBezierCurve.h"
#include "kestro/src/core/kestromath/fMathApprox.h"

#include <algorithm>
#include <cmath>

namespace Game::TrackLib
{
namespace
{
constexpr float kRailCurvePi = 3.14159265358979f;

fVector3 RailCurveNormalise(const fVector3& v)
{
    return fSafeNormalise(v, fVector3(0.0f, 0.0f, 1.0f, 0.0f));
}

float RailCurveDot(const fVector3& a, const fVector3& b)
{
    return fLane::Dot3(a, b);
}

fVector3 RailCurveCross(const fVector3& a, const fVector3& b)
{
    return fVector3(fLane::WithW(fLane::Cross3(a, b), 0.0f));
}

fVector3 RailCurveScale(const fVector3& v, float s)
{
    return fVector3(v.m * _mm_set1_ps(s));
}

// up turned about the unit axis by an angle of the given cosine and sine (Rodrigues, with up split
// along and across the axis).
fVector3 RailCurveTurn(const fVector3& up, const fVector3& axis, float c, float s)
{
    const float along = RailCurveDot(up, axis);
    const fVector3 across(up.m - RailCurveScale(axis, along).m);
    return fVector3(RailCurveScale(across, c).m + RailCurveScale(RailCurveCross(axis, across), s).m +
                    RailCurveScale(axis, along).m);
}

// The up axis E, given in the plane across G, carried into the plane across h by a turn about B.
fVector3 RailCurveCarryUp(const fVector3& h, const fVector3& G, const fVector3& B, const fVector3& E)
{
    const fVector3 K = RailCurveNormalise(RailCurveCross(B, h));
    const fVector3 L = RailCurveNormalise(RailCurveCross(B, G));
    return fVector3(RailCurveScale(K, RailCurveDot(L, E)).m +
                    RailCurveScale(RailCurveCross(h, K), RailCurveDot(RailCurveCross(G, L), E)).m);
}

bool RailCurveIsZero(const fVector3& v)
{
    return v.X() == 0.0f && v.Y() == 0.0f && v.Z() == 0.0f;
}

// One side of a join point curve: the join point's up turned about its forward by the twist angle,
// then carried into the plane across h by the turn about h x (position - join point), or about
// the join point's up where that is zero. Gives the side's up and right.
void RailCurveSideUp(const fRotation& joinRotation, float c, float s, const fVector3& h, const fVector3& position,
                     const fVector4& joinPosition, fVector3& up, fVector3& right)
{
    const fVector3 E = RailCurveTurn(joinRotation.U, joinRotation.F, c, s);
    fVector3 B = RailCurveCross(h, fVector3(fLane::WithW(position.m - joinPosition.m, 0.0f)));
    if (RailCurveIsZero(B))
        B = joinRotation.U;
    up = RailCurveCarryUp(h, joinRotation.F, B, E);
    right = RailCurveCross(up, h);
}
} // namespace

fTransform JoinPointFrame(const JoinPointData& point)
{
    fTransform t = JoinPointData::GetTransform(point);
    t.P.f[3] = 1.0f;
    return t;
}

void JoinPointCurve::Build()
{
    m_startRotation = JoinPointData::GetRotation(m_start);
    m_endRotation = JoinPointData::GetRotation(m_end);
    const fVector3& f0 = m_startRotation.F;
    const fVector3& f1 = m_endRotation.F;
    const fVector4 p0(m_start.pos[0], m_start.pos[1], m_start.pos[2], 1.0f);
    const fVector4 p3(m_end.pos[0], m_end.pos[1], m_end.pos[2], 1.0f);
    const float chord = std::sqrt(fLane::LengthSq3(p3.m - p0.m));
    // Parallel ends get a third of the chord per handle, opposite ends 0.4667 of it.
    const float d = chord * (0.4f + RailCurveDot(f0, f1) * (1.0f / 3.0f - 0.4f));
    m_points[0] = p0;
    m_points[1] = fVector4(fLane::WithW(p0.m + RailCurveScale(f0, d).m, 1.0f));
    m_points[2] = fVector4(fLane::WithW(p3.m - RailCurveScale(f1, d).m, 1.0f));
    m_points[3] = p3;
    fBezierCurve bezier;
    for (int i = 0; i < 4; ++i)
        bezier.P[i] = m_points[i];
    fVector1 length;
    fBezierCurve::BuildLengthSamples(bezier, length, m_table, 16);
    m_length = length.X();
    m_rollWrapSign = EvaluateFrame(0.25f).roll < 0.0f ? ~0u : 0u;
}

float JoinPointCurve::TableParameter(float t) const
{
    const float a = 15.0f * t;
    const int k = std::clamp(int(std::floor(a)), 0, 14);
    return m_table[k] + (a - float(k)) * (m_table[k + 1] - m_table[k]);
}

JoinPointCurve::Frame JoinPointCurve::EvaluateFrameAt(float t, float u) const
{
    const float v = 1.0f - u;
    const fVector4* P = m_points;
    const fVector3 position(fLane::WithW(_mm_set1_ps(v * v * v) * P[0].m + _mm_set1_ps(3.0f * u * v * v) * P[1].m +
                                             _mm_set1_ps(3.0f * u * u * v) * P[2].m + _mm_set1_ps(u * u * u) * P[3].m,
                                         1.0f));
    const fVector3 derivative(fLane::WithW(_mm_set1_ps(3.0f * v * v) * (P[1].m - P[0].m) +
                                               _mm_set1_ps(6.0f * u * v) * (P[2].m - P[1].m) +
                                               _mm_set1_ps(3.0f * u * u) * (P[3].m - P[2].m),
                                           0.0f));
    const fVector3 h = RailCurveNormalise(derivative);

    // Each end's roll rate fades with the distance from its join point; both fades, and then both
    // turns' sines and cosines, in one four-lane call each.
    constexpr float kLog2E = 1.44269504f;
    const fVector4 fades = fExp2V(fVector4(-t * m_length * kLog2E, -(1.0f - t) * m_length * kLog2E, 0.0f, 0.0f));
    const float a0 = m_start.twist * (1.0f - fades.X());
    const float a1 = -m_end.twist * (1.0f - fades.Y());
    fVector4 cosines;
    const fVector4 sines = fSinCosV(cosines, fVector4(a0, a1, 0.0f, 0.0f));

    // Each end's up axis, turned by its twist, carried from the join point's forward into h.
    fVector3 Q, rightS, Z, R1;
    RailCurveSideUp(m_startRotation, cosines.X(), sines.X(), h, position, P[0], Q, rightS);
    RailCurveSideUp(m_endRotation, cosines.Y(), sines.Y(), h, position, P[3], Z, R1);

    Frame out;
    out.frame.R = rightS;
    out.frame.U = fVector3(fLane::WithW(Q, 0.0f));
    out.frame.F = h;
    out.frame.P = position;
    out.roll = fAtan2(fVector1(RailCurveDot(R1, Q)), fVector1(RailCurveDot(R1, rightS))).X();
    return out;
}

fTransform JoinPointCurve::GetTransform(float t) const
{
    if (t == 0.0f)
        return JoinPointFrame(m_start);
    if (t == 1.0f)
        return JoinPointFrame(m_end);
    return TransformAt(t, TableParameter(t));
}

fTransform JoinPointCurve::TransformAt(float t, float u) const
{
    Frame f = EvaluateFrameAt(t, u);
    float r = f.roll;
    // The sign at t = 0.25 picks the branch, so the roll never jumps by a turn along the curve.
    if (m_rollWrapSign && r > 0.5f * kRailCurvePi)
        r -= 2.0f * kRailCurvePi;
    else if (!m_rollWrapSign && r < -0.5f * kRailCurvePi)
        r += 2.0f * kRailCurvePi;
    const float eased = r * (t * t * (3.0f - 2.0f * t));
    fVector1 cosine;
    const float s = fSinCos(cosine, fVector1(eased)).X(), c = cosine.X();
    const fVector3 right = f.frame.R, up = f.frame.U;
    f.frame.R = fVector3(RailCurveScale(up, s).m + RailCurveScale(right, c).m);
    f.frame.U = fVector3(RailCurveScale(up, c).m - RailCurveScale(right, s).m);
    return f.frame;
}

uint32_t RailCurve::SampleTransforms(std::vector<fTransform>& out, const RailCurve& curve, float n, bool centred,
                                     bool upright, const fTransform& offset, float parameterOffset)
{
    const uint32_t whole = n > 0.0f ? uint32_t(n) : 0u;
    const uint32_t count = centred ? whole : whole + 1u;
    out.reserve(out.size() + count);
    for (uint32_t k = 0; k < count; ++k)
    {
        const float t = centred ? (float(k) + 0.5f + parameterOffset) / n : float(k) / n;
        const fTransform T = curve.GetTransform(t);
        fTransform r;
        r.R = T.TransformDirection(offset.R);
        r.U = upright ? fVector3(0.0f, 1.0f, 0.0f, 0.0f) : T.TransformDirection(offset.U);
        r.F = T.TransformDirection(offset.F);
        r.P = fVector3(fLane::WithW(T.TransformPoint(offset.P), 1.0f));
        r.R.f[3] = r.F.f[3] = 0.0f;
        if (!upright)
            r.U.f[3] = 0.0f;
        out.push_back(r);
    }
    return count;
}

float ArcLengthCurve::Build(const fVector3& offsetPoint)
{
    const uint32_t n = std::max(1u, uint32_t(std::ceil(m_inner->GetLength() * 16.0f)));
    m_table.clear();
    m_table.reserve(n + 1u);
    float distance = 0.0f;
    fVector3 previous;
    for (uint32_t k = 0; k <= n; ++k)
    {
        const float parameter = float(k) / float(n);
        const fVector3 p = m_inner->GetTransform(parameter).TransformPoint(offsetPoint);
        if (k)
            distance += std::sqrt(fLane::LengthSq3(p.m - previous.m));
        previous = p;
        m_table.push_back({parameter, distance});
    }
    m_length = distance;
    return m_length;
}

fTransform ArcLengthCurve::GetTransform(float t) const
{
    if (!m_useTable || m_table.size() < 2)
        return m_inner->GetTransform(t);
    const float x = t * m_length;
    size_t i = 1;
    while (i + 1 < m_table.size() && m_table[i].distance < x)
        ++i;
    const Sample& a = m_table[i - 1];
    const Sample& b = m_table[i];
    const float span = b.distance - a.distance;
    const float f = span > 0.0f ? std::clamp((x - a.distance) / span, 0.0f, 1.0f) : 0.0f;
    return m_inner->GetTransform(a.parameter + f * (b.parameter - a.parameter));
}
} // namespace Game::TrackLib
