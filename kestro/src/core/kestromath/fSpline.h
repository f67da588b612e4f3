// Piecewise cubic Bezier spline over a spline resource or over curves of its own. Once the length
// table is built, the parameter t in [0, 1] is the fraction of arc length; before, each segment
// takes an equal share of t. The cumulative table, when built, starts at 0 and ends at exactly 1.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/SplineRes.h"
#include "kestro/src/core/kestromath/fBezierCurve.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cstdint>

class alignas(16) fSpline
{
public:
    // Over resource data (may be null), which must outlive the spline. Tables stay empty.
    explicit fSpline(const SplineRes* source = nullptr);
    // Owning copies of the curves; the length starts as the sum of their chords.
    explicit fSpline(const fArray<fBezierCurve>& curves);

    void AddSegment(const fBezierCurve& curve);

    // Transforms the segments by matrix (a resource spline starts again from its nodes, a curve
    // spline is transformed in place each call) and builds the cumulative table and S parameters
    // per segment. False, with nothing changed, without a segment or with S < 2.
    bool BuildLengthTable(const fMatrix44& matrix, uint32_t samplesPerSegment);
    bool BuildLengthTable(const fTransform& transform, uint32_t samplesPerSegment)
    {
        return BuildLengthTable(transform.AsMatrix44(), samplesPerSegment);
    }

    // Local parameter u (lane 0) and segment of t; t outside [0, 1] counts as its nearer end.
    fVector1 FindSegment(const fVector1& t, uint32_t& segment) const;
    // Without a segment to evaluate, the position is (0, 0, 0, 1) and the tangent 0.
    fVector4 GetPosition(const fVector1& t) const;
    fVector4 GetTangent(const fVector1& t) const;

    const SplineRes* Source() const { return m_source; }
    float SegmentCount() const { return m_segmentCount; }
    float Length() const { return m_length; }
    const fArray<float>& Cumulative() const { return m_cumulative; }
    const fArray<fBezierCurve>& Segments() const { return m_segments; }
    const fArray<float>& ParameterRows() const { return m_rows; }
    uint32_t SamplesPerSegment() const { return m_samplesPerSegment; }

private:
    bool SegmentCurve(uint32_t segment, fBezierCurve& out) const;

    const SplineRes* m_source;
    float m_segmentCount;
    float m_length;
    fArray<float> m_cumulative;
    fArray<fBezierCurve> m_segments;
    fArray<float> m_rows;
    uint32_t m_samplesPerSegment = 0;
};
