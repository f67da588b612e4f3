// The geometry the junction and join edits share: angles about the up axis, the insertion slot of a
// new end, angle snapping, arm placement on a part's edge with its clearance, absorbing a short
// neighbour, and the record of what a join connected. Nothing here changes a part or a list.
#pragma once

#include "Src/Game/Paths/IPathPart.h"
#include "Src/Game/Paths/PathCurves.h"

#include <cmath>
#include <vector>

namespace Game::PathsLib
{
class PathSystem;
class PathChangeList;

// Small vector helpers of the edit operations. Geometry is y up; the perpendicular of a direction
// d is (-d.z, d.y, d.x).
namespace PathEditMath
{
inline fVector3 V3(float x, float y, float z)
{
    return fVector3(x, y, z, 0.0f);
}
inline fVector3 Add(const fVector3& a, const fVector3& b)
{
    return V3(a.X() + b.X(), a.Y() + b.Y(), a.Z() + b.Z());
}
inline fVector3 Sub(const fVector3& a, const fVector3& b)
{
    return V3(a.X() - b.X(), a.Y() - b.Y(), a.Z() - b.Z());
}
inline fVector3 Scale(const fVector3& a, float s)
{
    return V3(a.X() * s, a.Y() * s, a.Z() * s);
}
inline fVector3 Mad(const fVector3& a, const fVector3& d, float s)
{
    return V3(a.X() + d.X() * s, a.Y() + d.Y() * s, a.Z() + d.Z() * s);
}
inline float Dot(const fVector3& a, const fVector3& b)
{
    return a.X() * b.X() + a.Y() * b.Y() + a.Z() * b.Z();
}
inline float DotXZ(const fVector3& a, const fVector3& b)
{
    return a.X() * b.X() + a.Z() * b.Z();
}
inline fVector3 Perp(const fVector3& d)
{
    return V3(-d.Z(), d.Y(), d.X());
}
inline fVector3 Neg(const fVector3& d)
{
    return V3(-d.X(), -d.Y(), -d.Z());
}
inline fVector3 Point(const fVector4& p)
{
    return V3(p.X(), p.Y(), p.Z());
}
// The point with its fourth lane cleared.
inline fVector3 Point(const fVector3& p)
{
    return V3(p.X(), p.Y(), p.Z());
}
inline float Distance(const fVector3& a, const fVector3& b)
{
    const fVector3 d = Sub(a, b);
    return std::sqrt(Dot(d, d));
}
// Unit length; a zero (or not finite) vector gives (1, 0, 0).
inline fVector3 Normalise(const fVector3& v)
{
    const float l = std::sqrt(Dot(v, v));
    if (!(l > 0.0f) || !std::isfinite(l))
        return V3(1.0f, 0.0f, 0.0f);
    return Scale(v, 1.0f / l);
}
// The horizontal part made unit; a vertical or zero vector gives (1, 0, 0).
inline fVector3 NormaliseXZ(const fVector3& v)
{
    return Normalise(V3(v.X(), 0.0f, v.Z()));
}
// Derivative of a cubic edge curve at t.
fVector3 CurveDerivative(const PathEdgeCurve& c, float t);
// Arc length as the sum of 256 chords.
float CurveLength(const PathEdgeCurve& c);
} // namespace PathEditMath

// What a join connected: the dragged part and end, and the part and end joined into (null when
// nothing was joined).
struct PathJoinInfo
{
    PathPartRef joinFromPart;
    uint64_t joinFromEnd = 0;
    PathPartRef joinIntoPart;
    uint64_t joinIntoEnd = 0;

    // Both references are taken over; a field that already holds its part keeps it.
    void Set(PathPartRef fromPart, uint64_t fromEnd, PathPartRef intoPart, uint64_t intoEnd);
};

namespace PathEdit
{
// The angle from q - p to r - p about the up axis, in [0, 2 pi), growing from +X towards +Z.
float AngleAroundUp(const fVector3& p, const fVector3& q, const fVector3& r);
// The consecutive ends a new end at the point goes between, the part's ends taken to run in
// increasing angle around its centre: `before` is the end before `after`.
void FindEndInsertionSlot(const IPathPart& part, const fVector3& point, uint64_t& after, uint64_t& before);
// The direction turned to a whole multiple of the step from the x axis (from the reference with
// `relative`); a horizontal unit vector. A step of 0 or less returns the direction unchanged.
fVector3 AngleSnapDirection(const fVector3& direction, float step, bool relative, const fVector3& reference);
// Places a new arm on the part's side edge running from end A to end B, nearest to the point: its
// position and outward direction. False when a side line of the arm misses the edge; the end on
// that side (B for side A, A for side B) is appended to the merge list.
bool FindJunctionArmPlacement(const IPathPart& part, uint64_t endA, uint64_t endB, const fVector3& point, float width,
                              bool snapMiddle, fVector3& outPosition, fVector3& outDirection,
                              std::vector<uint64_t>& merge);
// How far the arm must move along its direction until both side lines have met the edge.
float MeasureArmEdgeClearance(const PathEdgeCurve& curve, float samples, float width, const fVector3& position,
                              const fVector3& direction, bool& hitA, bool& hitB);
// The first chord from the curve's start to its k-th sample that the segment crosses in XZ.
bool IntersectSegmentWithBezier(const PathEdgeCurve& curve, const fVector3& a, const fVector3& b, float samples,
                                fVector3& crossing);
// Absorbs the short neighbour at end i of a spline segment: a copy with that end moved to the
// neighbour's far end, the neighbour listed in `removed`. Null when there is no neighbour, when it
// is no short piece (it is listed all the same) or when it was listed already.
PathPartRef RebuildConnectedSegment(const PathPartBuilder& builder, const IPathPart& part, uint64_t end,
                                    std::vector<PathPartRef>& removed, const PathSystem& system,
                                    PathPartRef& neighbourOut, const PathChangeList* list);
// Whether a part offers places for new ends: never a ride platform, else any end-site element.
bool HasElementFlag(PathPartRef part, const fArray<PathEdgeElement>& elements);
// Whether a point is listed (by address).
bool ContainsPart(const std::vector<PathPartRef>& parts, const IPathPart* part);
} // namespace PathEdit
} // namespace Game::PathsLib
