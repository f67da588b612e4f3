// Spline evaluation by arc length: a bisection over segment boundaries, then one interpolation
// in the segment's parameter row; no sampling after the table is built.
#include "kestro/src/core/kestromath/fSpline.h"

#include <cmath>

namespace
{
// Evaluates a chain of Bezier segments, taken from a resource or held as own curves, at a
// parameter t from 0 to 1. Without a length table each segment gets an equal share of t, and the
// length of own curves is the sum of their chords. BuildLengthTable makes t a fraction of arc
// length instead. Position and tangent both go through FindSegment, then SegmentCurve.
float Chord(const fBezierCurve& c) { return std::sqrt(fLane::LengthSq3(c.P[0].m - c.P[3].m)); }
} // namespace

fSpline::fSpline(const SplineRes* source) : m_source(source)
{
    m_segmentCount = source ? float(source->nodeCount) - 1.0f : 0.0f;
    m_length = source ? source->length : 0.0f;
}

fSpline::fSpline(const fArray<fBezierCurve>& curves) : m_source(nullptr), m_segmentCount(float(curves.Count())), m_length(0.0f)
{
    m_segments = curves;
    for (const fBezierCurve& c : curves)
        m_length += Chord(c);
}

// An existing length table is not extended, so t cannot reach the new segment until
// BuildLengthTable runs again.
void fSpline::AddSegment(const fBezierCurve& curve)
{
    m_segments.PushBack(curve);
    m_segmentCount += 1.0f;
    m_length += Chord(curve);
}

bool fSpline::BuildLengthTable(const fMatrix44& matrix, uint32_t samplesPerSegment)
{
    const uint64_t n = m_source ? m_source->SegmentCount() : m_segments.Count();
    if (n == 0 || samplesPerSegment < 2)
        return false;
    const fMatrix44 m = matrix; // the matrix may live inside this spline's own segments
    m_samplesPerSegment = samplesPerSegment;
    if (m_source)
        m_segments.Resize(n);
    m_cumulative.Resize(n + 1);
    m_rows.Resize(uint64_t(samplesPerSegment) * n);

    m_cumulative[0] = 0.0f;
    for (uint64_t i = 0; i < n; ++i)
    {
        if (m_source)
            SplineRes::GetSegment(*m_source, uint32_t(i), m_segments[i]);
        // The matrix is applied to the stored control points in place. Resource segments are
        // reloaded on each build, but own curves keep the result, so a second build transforms
        // them again.
        m_segments[i].AsMatrix44().Multiply(m);
        fVector1 length;
        fBezierCurve::BuildLengthSamples(m_segments[i], length, &m_rows[samplesPerSegment * i], samplesPerSegment);
        m_cumulative[i + 1] = m_cumulative[i] + length.f[0];
    }
    const float total = m_cumulative[n];
    if (total > 0.0f)
    {
        for (uint64_t i = 1; i < n; ++i)
            m_cumulative[i] /= total;
    }
    else
    {
        // Nothing to measure by: every segment takes an equal share of t, as before the table.
        for (uint64_t i = 1; i < n; ++i)
            m_cumulative[i] = float(i) / float(n);
    }
    // Set directly so that the last boundary is exactly 1, whichever branch ran.
    m_cumulative[n] = 1.0f;
    m_length = total;
    return true;
}

fVector1 fSpline::FindSegment(const fVector1& t, uint32_t& segment) const
{
    const float tt = t.f[0];
    float u;
    if (!m_cumulative.IsEmpty())
    {
        // The bisection ends with t above boundary lo and at or below boundary hi, except at the
        // table's ends. With boundaries 0, 0.25, 1, t = 0.25 gives segment 0 at u = 1, and t = 0.5
        // gives segment 1 at u = 1/3.
        uint64_t lo = 0, hi = m_cumulative.Count() - 1;
        while (lo + 1 < hi)
        {
            const uint64_t mid = (lo + hi) / 2;
            if (m_cumulative[mid] < tt)
                lo = mid;
            else
                hi = mid;
        }
        segment = uint32_t(lo);
        const float span = m_cumulative[hi] - m_cumulative[lo];
        // A zero-length segment has no span to divide; its start stands for all of it.
        u = span > 0.0f ? (tt - m_cumulative[lo]) / span : 0.0f;
        u = u < 1.0f ? u : 1.0f;
    }
    else
    {
        const float d = tt * m_segmentCount;
        float s = std::floor(d);
        // With 3 segments, t = 1 gives d = 3, clamped to segment 2 at u = 1. The test against 0
        // must come second, because a count of 0 makes this limit -1.
        if (s > m_segmentCount - 1.0f)
            s = m_segmentCount - 1.0f;
        if (s < 0.0f)
            s = 0.0f;
        segment = uint32_t(s);
        u = d - s;
        u = u > 1.0f ? 1.0f : u;
    }
    // A t below 0 counts as 0 (and keeps the row lookup inside the row).
    u = u > 0.0f ? u : 0.0f;

    if (!m_rows.IsEmpty())
    {
        const uint32_t S = m_samplesPerSegment;
        const float* row = &m_rows[uint64_t(S) * segment];
        const float e = u * float(S - 1);
        float k = std::floor(e);
        // Capping k at S - 2 keeps row[ki + 1] inside the row. With S = 5, u = 1 gives e = 4, k =
        // 3 and a full step to row[4].
        if (k > float(S - 2))
            k = float(S - 2);
        const uint32_t ki = uint32_t(k);
        u = row[ki] + (e - k) * (row[ki + 1] - row[ki]);
    }
    fVector1 result(u);
    return result;
}

bool fSpline::SegmentCurve(uint32_t segment, fBezierCurve& out) const
{
    // Stored segments come before the resource, so after a build the transformed copies are the
    // ones read.
    if (!m_segments.IsEmpty())
    {
        if (segment >= m_segments.Count())
            return false;
        out = m_segments[segment];
        return true;
    }
    return m_source && SplineRes::GetSegment(*m_source, segment, out);
}

fVector4 fSpline::GetPosition(const fVector1& t) const
{
    uint32_t segment;
    const fVector1 u = FindSegment(t, segment);
    fBezierCurve curve;
    // A spline without this segment yields the origin as a point, lane 3 = 1; GetTangent returns
    // lane 3 = 0, a direction.
    if (!SegmentCurve(segment, curve))
        return fVector4(0.0f, 0.0f, 0.0f, 1.0f);
    return curve.Position(u.f[0]);
}

fVector4 fSpline::GetTangent(const fVector1& t) const
{
    uint32_t segment;
    const fVector1 u = FindSegment(t, segment);
    fBezierCurve curve;
    if (!SegmentCurve(segment, curve))
        return fVector4(0.0f, 0.0f, 0.0f, 0.0f);
    return curve.Tangent(u.f[0]);
}
