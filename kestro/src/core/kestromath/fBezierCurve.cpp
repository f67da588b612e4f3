// Cubic evaluation, splitting and arc-length sampling of one Bezier segment.
#include "kestro/src/core/kestromath/fBezierCurve.h"

#include <cmath>

using namespace fLane;

namespace
{
// Lane 3 is summed too, so with lane 3 of the control points at 1 it ends as the sum of the
// weights: 1 for a position, 0 for a tangent.
inline __m128 Weighted(const fBezierCurve& c, __m128 w)
{
    const fLaneValue wl(w);
    return ((Splat(wl.f[0]) * c.P[0].m + Splat(wl.f[1]) * c.P[1].m) + Splat(wl.f[2]) * c.P[2].m) + Splat(wl.f[3]) * c.P[3].m;
}

inline __m128 Lerp(__m128 a, __m128 b, __m128 s, __m128 t) { return s * a + t * b; }

inline float Distance3(__m128 a, __m128 b) { return std::sqrt(LengthSq3(b - a)); }
} // namespace

fVector4 fBezierCurve::Position(float u) const
{
    const float s = 1.0f - u;
    // The first two factors give s^3, u*s^2, s*u^2 and u^3. At u = 0.5 the final weights are
    // 0.125, 0.375, 0.375 and 0.125.
    const __m128 w = (_mm_setr_ps(s, u, s, u) * _mm_setr_ps(s * s, s * s, u * u, u * u)) * _mm_setr_ps(1.0f, 3.0f, 3.0f, 1.0f);
    return Weighted(*this, w);
}

fVector4 fBezierCurve::Tangent(float u) const
{
    const float s = 1.0f - u;
    // Expands to -3s^2, 3s^2 - 6su, 6su - 3u^2 and 3u^2. At u = 0 that leaves 3 * (P1 - P0).
    const __m128 w = (_mm_setr_ps(s * s, s * s, u * u, u * u) - Splat(s * u) * _mm_setr_ps(0.0f, 2.0f, 2.0f, 0.0f))
                     * _mm_setr_ps(-3.0f, 3.0f, -3.0f, 3.0f);
    return Weighted(*this, w);
}

void fBezierCurve::Split(const fBezierCurve& curve, const fVector1& t, fBezierCurve& first, fBezierCurve& second)
{
    const __m128 tt = Splat(t.f[0]);
    const __m128 s = Splat(1.0f - t.f[0]);
    const __m128 p0 = curve.P[0], p1 = curve.P[1], p2 = curve.P[2], p3 = curve.P[3];
    const __m128 p01 = Lerp(p0, p1, s, tt), p12 = Lerp(p1, p2, s, tt), p23 = Lerp(p2, p3, s, tt);
    const __m128 p012 = Lerp(p01, p12, s, tt), p123 = Lerp(p12, p23, s, tt);
    const __m128 p0123 = Lerp(p012, p123, s, tt);
    // first and second may alias curve: every input was read above.
    first.P[0] = WithW(p0, 1.0f);
    first.P[1] = WithW(p01, 1.0f);
    first.P[2] = WithW(p012, 1.0f);
    first.P[3] = WithW(p0123, 1.0f);
    second.P[0] = WithW(p0123, 1.0f);
    second.P[1] = WithW(p123, 1.0f);
    second.P[2] = WithW(p23, 1.0f);
    second.P[3] = WithW(p3, 1.0f);
}

fArray<fBezierCurve> fBezierCurve::SplitRange(const fBezierCurve& curve, const fVector1& t0, const fVector1& t1)
{
    fArray<fBezierCurve> pieces;
    fBezierCurve a, b;
    if (t0.f[0] == 0.0f || t1.f[0] == 1.0f)
    {
        // With t0 = 0 the cut is at t1, otherwise at t0. For the full range 0 to 1 the second
        // piece collapses onto P3.
        Split(curve, t0.f[0] == 0.0f ? t1 : t0, a, b);
        pieces.PushBack(a);
        pieces.PushBack(b);
        return pieces;
    }
    Split(curve, t0, a, b);
    pieces.PushBack(a);
    fBezierCurve c, d;
    // b covers only t0 to 1, so t1 is rescaled to b's own range: 0.25 and 0.75 give 0.5 / 0.75 =
    // 2/3. The divisor is not zero, because t0 = 1 implies t1 = 1, which returned above.
    Split(b, fVector1((t1.f[0] - t0.f[0]) / (1.0f - t0.f[0])), c, d);
    pieces.PushBack(c);
    pieces.PushBack(d);
    return pieces;
}

fVector1 fBezierCurve::BuildLengthSamples(const fBezierCurve& curve, fVector1& length, float* row, uint32_t samples)
{
    constexpr int kSteps = 256;
    float us[kSteps + 1];
    float lengths[kSteps + 1];
    us[0] = 0.0f;
    lengths[0] = 0.0f;
    __m128 previous = curve.P[0];
    float u = 0.0f;
    float running = 0.0f;
    for (int i = 1; i <= kSteps; ++i)
    {
        // 1/256 is exact in binary, so the summed u ends on exactly 1 and the last point is P3.
        u += 0.00390625f;
        const __m128 point = curve.Position(u);
        // Lengths are sums of straight chords, so apart from rounding the total never exceeds the
        // true arc length.
        running += Distance3(previous, point);
        us[i] = u;
        lengths[i] = running;
        previous = point;
    }
    const float total = running;

    if (samples >= 2)
    {
        row[0] = 0.0f;
        row[samples - 1] = 1.0f;
        if (total > 0.0f)
        {
            const float step = total / float(samples - 1);
            float target = 0.0f;
            // j is not reset between samples: the targets only rise, so one walk serves the whole
            // row. Total 8 with 5 samples gives targets 2, 4 and 6.
            int j = 1;
            for (uint32_t k = 1; k + 1 < samples; ++k)
            {
                target += step;
                // Bounded so that rounding in the summed targets can never walk off the table.
                while (j < kSteps && lengths[j] < target)
                    ++j;
                const float span = lengths[j] - lengths[j - 1];
                // Coinciding points give a zero span; f = 0 then avoids a division by zero.
                const float f = span > 0.0f ? (target - lengths[j - 1]) / span : 0.0f;
                row[k] = us[j - 1] + f * (us[j] - us[j - 1]);
            }
        }
        else
        {
            // No length to share out: every parameter is an equal share, as before the table.
            for (uint32_t k = 1; k + 1 < samples; ++k)
                row[k] = float(k) / float(samples - 1);
        }
    }
    length = fVector1(_mm_setr_ps(total, 0.0f, 0.0f, 0.0f));
    return length;
}
