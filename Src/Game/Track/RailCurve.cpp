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

// fLane::WithW in registers: lanes 0-2 kept bit for bit, lane 3 = w (0 or 1).
__m128 RailCurveWithW(__m128 v, float w)
{
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 r = _mm_and_ps(v, xyz);
    return w == 0.0f ? r : _mm_or_ps(r, _mm_setr_ps(0.0f, 0.0f, 0.0f, w));
}

// fSafeNormalise with the (0, 0, 1) fallback, inline on the per-frame path (the same arithmetic).
fVector3 RailCurveNormalise(const fVector3& v)
{
    const __m128 fallback = _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f);
    const float length = __builtin_sqrtf(fLane::Dot3(v.m, v.m));
    if (length == 0.0f)
        return fVector3(fallback);
    const __m128 r = v.m * fLane::Splat(1.0f / length);
    return fVector3(fLane::Select(fLane::NonFiniteMask(r), fallback, r));
}

float RailCurveDot(const fVector3& a, const fVector3& b)
{
    return fLane::Dot3(a, b);
}

fVector3 RailCurveScale(const fVector3& v, float s)
{
    return fVector3(v.m * _mm_set1_ps(s));
}

// Both sides of a join point curve at once, lane 0 the start side and lane 1 the end side, each
// vector as three lanes of x, y and z: the join point's up turned about its forward by the twist
// angle, then carried into the plane across h by the turn about h x (position - join point), or
// about the join point's up where that is zero. The arithmetic is the same per lane, in the same
// order, as one side at a time; the four normalisations share one square root and division.
using RailCurveLanes = JoinPointCurve::SideLanes;

RailCurveLanes RailCurveLaneCross(const RailCurveLanes& a, const RailCurveLanes& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

__m128 RailCurveLaneDot(const RailCurveLanes& a, const RailCurveLanes& b)
{
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

RailCurveLanes RailCurveLaneScale(const RailCurveLanes& a, __m128 s)
{
    return {a.x * s, a.y * s, a.z * s};
}

RailCurveLanes RailCurveLaneAdd(const RailCurveLanes& a, const RailCurveLanes& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

RailCurveLanes RailCurveLanesOf(const fVector3& start, const fVector3& end)
{
    return {_mm_setr_ps(start.X(), end.X(), 0.0f, 0.0f), _mm_setr_ps(start.Y(), end.Y(), 0.0f, 0.0f),
            _mm_setr_ps(start.Z(), end.Z(), 0.0f, 0.0f)};
}

// Lanes 0 and 1 of three-lane vectors back as vectors (lane 3 = 0), by shuffles.
void RailCurveLanesOut(const RailCurveLanes& v, fVector3& lane0, fVector3& lane1)
{
    const __m128 xy = _mm_unpacklo_ps(v.x, v.y);
    const __m128 z0 = _mm_unpacklo_ps(v.z, _mm_setzero_ps());
    lane0 = fVector3(_mm_movelh_ps(xy, z0));
    lane1 = fVector3(_mm_movehl_ps(z0, xy));
}

// The parts of both sides' up axes that stay the same along the curve.
JoinPointCurve::Sides RailCurveSidesOf(const fRotation& start, const fRotation& end, const fVector4& startPosition,
                                       const fVector4& endPosition)
{
    JoinPointCurve::Sides s;
    s.up = RailCurveLanesOf(start.U, end.U);
    s.forward = RailCurveLanesOf(start.F, end.F);
    const RailCurveLanes& U = s.up;
    const RailCurveLanes& F = s.forward;
    const __m128 along = RailCurveLaneDot(U, F);
    s.across = {U.x - F.x * along, U.y - F.y * along, U.z - F.z * along};
    s.turned = RailCurveLaneCross(F, s.across);
    s.along = RailCurveLaneScale(F, along);
    s.position = RailCurveLanesOf(fVector3(startPosition.m), fVector3(endPosition.m));
    return s;
}

void RailCurveBothSidesUp(const JoinPointCurve::Sides& sides, const fVector4& cosines, const fVector4& sines,
                          const fVector3& h, const fVector3& position, fVector3& upStart, fVector3& rightStart,
                          __m128& rollDots)
{
    const RailCurveLanes& U = sides.up;
    const RailCurveLanes& F = sides.forward;
    const RailCurveLanes H = {_mm_set1_ps(h.X()), _mm_set1_ps(h.Y()), _mm_set1_ps(h.Z())};
    const RailCurveLanes E = RailCurveLaneAdd(
        RailCurveLaneAdd(RailCurveLaneScale(sides.across, cosines.m), RailCurveLaneScale(sides.turned, sines.m)), sides.along);
    const RailCurveLanes D = {_mm_set1_ps(position.X()) - sides.position.x, _mm_set1_ps(position.Y()) - sides.position.y,
                              _mm_set1_ps(position.Z()) - sides.position.z};
    RailCurveLanes B = RailCurveLaneCross(H, D);
    const __m128 zero = _mm_setzero_ps();
    const __m128 isZero = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(B.x, zero), _mm_cmpeq_ps(B.y, zero)), _mm_cmpeq_ps(B.z, zero));
    B = {fLane::Select(isZero, U.x, B.x), fLane::Select(isZero, U.y, B.y), fLane::Select(isZero, U.z, B.z)};
    // K = B x H in lanes 0-1 and L = B x F in lanes 2-3 of one set of lanes, normalised together,
    // (0, 0, 1) where a length is 0 or the result is not finite.
    const RailCurveLanes BB = {_mm_movelh_ps(B.x, B.x), _mm_movelh_ps(B.y, B.y), _mm_movelh_ps(B.z, B.z)};
    const RailCurveLanes HF = {_mm_movelh_ps(H.x, F.x), _mm_movelh_ps(H.y, F.y), _mm_movelh_ps(H.z, F.z)};
    const RailCurveLanes KLraw = RailCurveLaneCross(BB, HF);
    const __m128 lengths = _mm_sqrt_ps(RailCurveLaneDot(KLraw, KLraw));
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), lengths);
    const __m128 lengthZero = _mm_cmpeq_ps(lengths, zero);
    const RailCurveLanes KLscaled = RailCurveLaneScale(KLraw, inverse);
    // A lane is bad where any of x, y, z is NaN or infinite (the lowest bit set turns an infinity
    // into a NaN; an unordered compare finds a NaN in either operand).
    const __m128 one = fLane::FromBits(1u);
    const __m128 tx = _mm_or_ps(KLscaled.x, one), ty = _mm_or_ps(KLscaled.y, one), tz = _mm_or_ps(KLscaled.z, one);
    const __m128 bad = _mm_or_ps(lengthZero, _mm_or_ps(_mm_cmpunord_ps(tx, ty), _mm_cmpunord_ps(tz, tz)));
    const RailCurveLanes KL = {fLane::Select(bad, zero, KLscaled.x), fLane::Select(bad, zero, KLscaled.y),
                               fLane::Select(bad, _mm_set1_ps(1.0f), KLscaled.z)};
    const RailCurveLanes L = {_mm_movehl_ps(KL.x, KL.x), _mm_movehl_ps(KL.y, KL.y), _mm_movehl_ps(KL.z, KL.z)};
    // H x K in lanes 0-1 and F x L in lanes 2-3.
    const RailCurveLanes HKFL = RailCurveLaneCross(HF, KL);
    const RailCurveLanes FL = {_mm_movehl_ps(HKFL.x, HKFL.x), _mm_movehl_ps(HKFL.y, HKFL.y), _mm_movehl_ps(HKFL.z, HKFL.z)};
    const RailCurveLanes Q = RailCurveLaneAdd(RailCurveLaneScale(KL, RailCurveLaneDot(L, E)),
                                              RailCurveLaneScale(HKFL, RailCurveLaneDot(FL, E)));
    const RailCurveLanes right = RailCurveLaneCross(Q, H);
    fVector3 upEnd, rightEnd;
    RailCurveLanesOut(Q, upStart, upEnd);
    RailCurveLanesOut(right, rightStart, rightEnd);
    // The end-side right against the start-side up (lane 0) and right (lane 1), summed as Dot3.
    const RailCurveLanes endRight = {_mm_shuffle_ps(right.x, right.x, _MM_SHUFFLE(1, 1, 1, 1)),
                                     _mm_shuffle_ps(right.y, right.y, _MM_SHUFFLE(1, 1, 1, 1)),
                                     _mm_shuffle_ps(right.z, right.z, _MM_SHUFFLE(1, 1, 1, 1))};
    const RailCurveLanes startAxes = {_mm_unpacklo_ps(Q.x, right.x), _mm_unpacklo_ps(Q.y, right.y), _mm_unpacklo_ps(Q.z, right.z)};
    rollDots = RailCurveLaneDot(endRight, startAxes);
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
    m_sides = RailCurveSidesOf(m_startRotation, m_endRotation, p0, p3);
    fBezierCurve bezier;
    for (int i = 0; i < 4; ++i)
        bezier.P[i] = m_points[i];
    fVector1 length;
    fBezierCurve::BuildLengthSamples(bezier, length, m_table, 16);
    m_length = length.X();
    m_rollWrapSign = EvaluateFrame(0.25f).roll < 0.0f ? ~0u : 0u;
}

JoinPointCurve::Frame JoinPointCurve::EvaluateFrameAt(float t, float u) const
{
    const float v = 1.0f - u;
    const fVector4* P = m_points;
    const fVector3 position(RailCurveWithW(_mm_set1_ps(v * v * v) * P[0].m + _mm_set1_ps(3.0f * u * v * v) * P[1].m +
                                             _mm_set1_ps(3.0f * u * u * v) * P[2].m + _mm_set1_ps(u * u * u) * P[3].m,
                                         1.0f));
    const fVector3 derivative(RailCurveWithW(_mm_set1_ps(3.0f * v * v) * (P[1].m - P[0].m) +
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
    fVector3 Q, rightS;
    __m128 rollDots;
    RailCurveBothSidesUp(m_sides, cosines, sines, h, position, Q, rightS, rollDots);

    Frame out;
    out.frame.R = rightS;
    out.frame.U = fVector3(RailCurveWithW(Q, 0.0f));
    out.frame.F = h;
    out.frame.P = position;
    out.roll = fAtan2V(fVector4(rollDots), fVector4(_mm_shuffle_ps(rollDots, rollDots, _MM_SHUFFLE(1, 1, 1, 1)))).X();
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
    fVector4 cosine;
    const float s = fSinCosV(cosine, fVector4(_mm_set1_ps(eased))).X(), c = cosine.X();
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
