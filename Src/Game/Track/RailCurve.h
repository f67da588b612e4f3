// A rail's centre-line curve: its length and its frame (right, up, forward, position) at t in
// [0, 1]. Join point curves are arc-length parameterised through a 16-entry table, so evaluating
// one never searches; t = 0 and t = 1 answer the join points' own frames bit for bit.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "scripting/game/JoinPointData.h"

#include <cstdint>
#include <vector>

namespace Game::TrackLib
{
class RailCurve
{
public:
    virtual ~RailCurve() = default;
    virtual float GetLength() const = 0;
    // Rows R, U, F (lane 3 = 0) and the position (lane 3 = 1).
    virtual fTransform GetTransform(float t) const = 0;

    // Appends n + 1 frames at k / n (not centred) or n frames at (k + 0.5 + parameterOffset) / n
    // (centred), each the offset expressed in the curve's frame; upright replaces the up row by
    // (0, 1, 0). n counts by its integer part and divides as given; returns the number appended.
    static uint32_t SampleTransforms(std::vector<fTransform>& out, const RailCurve& curve, float n, bool centred,
                                     bool upright, const fTransform& offset, float parameterOffset);
};

// Rows X, Y, Z and the origin (lane 3 = 1): the identity offset of SampleTransforms.
inline fTransform IdentityRailFrame()
{
    fTransform t;
    t.R = fVector3(1.0f, 0.0f, 0.0f, 0.0f);
    t.U = fVector3(0.0f, 1.0f, 0.0f, 0.0f);
    t.F = fVector3(0.0f, 0.0f, 1.0f, 0.0f);
    t.P = fVector3(0.0f, 0.0f, 0.0f, 1.0f);
    return t;
}

// The frame of a join point as a rail frame: its rotation rows and its position with lane 3 = 1.
fTransform JoinPointFrame(const JoinPointData& point);

// One cubic Bezier between two join points, its ends leaving along their forward axes; roll is
// carried from the start frame and eased towards the end frame, with each end's twist fading
// with distance from its join point.
class JoinPointCurve final : public RailCurve
{
public:
    struct Frame
    {
        fTransform frame;  // start-side rows and the position
        float roll;        // angle of the end-side right in the start-side (right, up) plane
    };

    JoinPointCurve(const JoinPointData& start, const JoinPointData& end) : m_start(start), m_end(end) {}
    void Build();

    float GetLength() const override { return m_length; }
    fTransform GetTransform(float t) const override;
    Frame EvaluateFrame(float t) const { return EvaluateFrameAt(t, TableParameter(t)); }
    // The Bezier parameter at arc-length parameter t, from the 16-entry table.
    float TableParameter(float t) const
    {
        const float a = 15.0f * t;
        // The piece floor(a) clamped to [0, 14] (NaN: 0), truncating only values already in range.
        const int k = a > 0.0f ? int(a < 14.0f ? a : 14.0f) : 0;
        return m_table[k] + (a - float(k)) * (m_table[k + 1] - m_table[k]);
    }
    // The frame at arc-length parameter t whose Bezier parameter is u (t = 0 and 1 not special).
    Frame EvaluateFrameAt(float t, float u) const;
    fTransform TransformAt(float t, float u) const;

    const JoinPointData& Start() const { return m_start; }
    const JoinPointData& End() const { return m_end; }
    const fVector4* ControlPoints() const { return m_points; }
    const float* ParameterTable() const { return m_table; }

private:
    JoinPointData m_start;
    JoinPointData m_end;
    fVector4 m_points[4];
    float m_table[16] = {};
    float m_length = 0.0f;
    uint32_t m_rollWrapSign = 0;
    fRotation m_startRotation;
    fRotation m_endRotation;

public:
    // Both ends' constants of the frame's up axis, lane 0 the start side and lane 1 the end side,
    // each vector as three lanes of x, y and z; Build fills them so a frame only does the parts
    // that vary along the curve.
    struct SideLanes
    {
        __m128 x, y, z;
    };
    struct Sides
    {
        SideLanes up, forward, across, turned, along, position;
    };

private:
    Sides m_sides = {};
};

// Re-parameterises an inner curve by the length of the path an offset point traces in its frame
// (one sample per 1/16 m of the inner curve). The inner curve is not owned.
class ArcLengthCurve final : public RailCurve
{
public:
    ArcLengthCurve(const RailCurve& inner, bool useTable) : m_inner(&inner), m_useTable(useTable) {}
    float Build(const fVector3& offsetPoint);
    float GetLength() const override { return m_length; }
    fTransform GetTransform(float t) const override;

private:
    struct Sample
    {
        float parameter;
        float distance;
    };
    const RailCurve* m_inner;
    bool m_useTable;
    float m_length = 0.0f;
    std::vector<Sample> m_table;
};
} // namespace Game::TrackLib
