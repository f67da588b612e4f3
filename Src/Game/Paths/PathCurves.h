// Cubic Bezier helpers of path outlines (edge curves between two ends, their apex, sampling and the
// nearest parameter) and the operations on one outline edge (carry into another frame, stream
// form). Geometry is y up; end directions point out of their part.
#pragma once

#include "Src/Game/Paths/PathPartBuilder.h"
#include "kestro/src/core/kestromath/fBezierCurve.h"

struct fTransformQ;

namespace Serialisation
{
class Reader;
class Writer;
} // namespace Serialisation

namespace Game::PathsLib
{
// Four control points, each (x, y, z, 1).
struct PathEdgeCurve
{
    fVector4 p[4];
};

inline constexpr float kPathEqualPointDistanceSq = 0.001f;
inline constexpr float kPathEndPullBack = 0.005f;

namespace PathEdit
{
// Leaves p0 heading along -d0 and arrives at p1 heading along +d1; a non-zero side offset moves
// the start (end) sideways to the edge line at offset / 2 - 0.1 from the centre line.
PathEdgeCurve BuildEndEdgeCurve(const fVector3& p0, const fVector3& d0, const fVector3& p1, const fVector3& d1,
                                float startOffset, float endOffset);
// The crossing of the two backward rays (2.5 x the chord long) pulled to within 2 x the chord of
// the midpoint, or the midpoint when the rays are parallel or do not cross.
fVector3 FindCurveApex(const fVector3& a, const fVector3& d0, const fVector3& b, const fVector3& d1);
fVector4 EvaluateCurve(const PathEdgeCurve& c, float t);
// Appends the points at i / steps for i in [0 or 1, steps or steps - 1].
void SampleEdgeCurve(const PathEdgeCurve& c, int32_t steps, bool includeStart, bool includeEnd, PathOutline& out);
// Binary refinement from 0.5 in five halving steps (last step 1/64).
float NearestCurveParameter(const PathEdgeCurve& c, const fVector3& point);
// Decides whether a two-ended segment's centre is found from its backward end rays.
bool EndLinesMeet(const fVector3& p0, const fVector3& d0, const fVector3& p1, const fVector3& d1);

// p carried from the frame of `from` into the frame of `to`: inverse of from, then to.
fVector3 CarryPoint(const fTransformQ& from, const fTransformQ& to, const fVector3& p);
fVector3 CarryDirection(const fTransformQ& from, const fTransformQ& to, const fVector3& d);
fVector3 RotateByQuaternion(const fQuaternion& q, const fVector3& v);
fQuaternion MultiplyQuaternions(const fQuaternion& a, const fQuaternion& b);
fQuaternion ConjugateQuaternion(const fQuaternion& q);

// The curve moved sideways by w (start to the left of its start tangent, end to the right of its
// end tangent), its handles scaled by the ratio of the new chord to the old one h.
PathEdgeCurve InsetCurve(const PathEdgeCurve& c, float w, float h);
PathEdgeCurve CurveOf(const PathEdgeElement& e);
// The element's curve as a maths Bezier, its points with lane 3 = 1.
fBezierCurve BezierOf(const PathEdgeElement& e);
void SetCurve(PathEdgeElement& e, const PathEdgeCurve& c);
// The edge carried into the frame of `to`; an end edge's end is regrounded by the mode (1 on the
// ground, 2 off it, otherwise on it when ground lies less than 1.0 below).
PathEdgeElement CarryEdge(const PathEdgeElement& e, const fTransformQ& from, const fTransformQ& to,
                          const PathPartBuilder& builder, int32_t groundMode);
void SaveEdge(Serialisation::Writer& w, const PathEdgeElement& e);
// The end record is cleared first; control points get w 1.
void LoadEdge(Serialisation::Reader& r, PathEdgeElement& e);
// An end-edge record of a part's end: the corners at half width less 0.1 either side, P0 = P1 the
// right corner and P2 = P3 the left (as the part's own end edges).
PathEdgeElement MakeEndEdge(const fVector3& pos, const fVector3& dir, float width, bool onGround, uint64_t index);
} // namespace PathEdit
} // namespace Game::PathsLib
