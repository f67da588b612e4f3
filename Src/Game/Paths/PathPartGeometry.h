// The geometry records path parts share (edge elements, surface meshes, bounds, hulls) and the
// outline operations their builders use. Outlines are closed polygons tested in the XZ plane.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

namespace Game::PathsLib
{
// Cross-section profile of a path part (metres).
inline constexpr float kPathSurfaceLift = 0.001f;
inline constexpr float kPathUndersideDepth = -0.3f;
inline constexpr float kPathFasciaOffset = 0.75f;
inline constexpr float kPathFasciaLowerRow = -0.8f;
inline constexpr float kPathFasciaSlopeDegrees = 15.0f;
inline constexpr float kPathEdgeInset = 0.1f;
inline constexpr float kPathHullBelow = 0.8f;
inline constexpr float kPathHullAbove = 3.19f;

using PathOutline = fArray<fVector3>;
using PathCollisionHulls = fArray<fArray<fVector3>>;

// Axis-aligned bounds; empty is min = +FLT_MAX, max = -FLT_MAX in every lane.
struct PathPartBounds
{
    fVector3 min;
    fVector3 max;

    static PathPartBounds Empty();
    void Grow(const fVector3& p);
    // Inclusive on all three axes (a NaN coordinate overlaps nothing).
    bool Overlaps(const PathPartBounds& o) const
    {
        const __m128 in = _mm_and_ps(_mm_cmple_ps(min.m, o.max.m), _mm_cmple_ps(o.min.m, max.m));
        return (_mm_movemask_ps(in) & 7) == 7;
    }
};

// One element of a part's element array: a side edge as a cubic Bezier curve, or (closing flag
// set) the crossing of an open end, P0 = P1 = left corner and P2 = P3 = right corner.
struct PathEdgeElement
{
    fVector4 controlPoints[4];
    fVector3 endPosition;
    fVector3 endDirection;
    fVector1 endWidth;
    uint8_t endOnGround = 0;
    uint64_t endIndex = 0;
    uint8_t closing = 0;
    uint8_t endSite = 0;
    uint8_t edge = 0;
};

// Positions (three floats each), packed normals and a triangle list counted from the mesh's
// first vertex.
struct PathSurfaceMesh
{
    fArray<float> positions;
    fArray<uint32_t> normals;
    fArray<uint16_t> indices;

    uint64_t VertexCount() const { return positions.Count() / 3; }
    void Clear();
};

// The four render groups of a part: 0 walking surface, 1 underside of raised parts (or a raised
// plaza's merged element surfaces), 2 edge geometry of raised non-queue parts, 3 supports.
struct PathPartRenderInfo
{
    PathSurfaceMesh groups[4];

    void Clear();
    bool IsEmpty() const;
};

// The caller's end-cap record: positions (three floats each), 32-bit values, 16-bit indices.
struct PathEndCapMesh
{
    fArray<float> positions;
    fArray<uint32_t> values;
    fArray<uint16_t> indices;
};

// Group 3 (supports and end caps) of a part's render info becomes a copy of the record.
void SetSupportGroup(PathPartRenderInfo& info, const PathEndCapMesh& mesh);

// A unit vector as four bytes in the order z, y, x, w: 127 * min(c, 1) + 127, rounded and
// saturated to 0..255.
uint32_t PackPathNormal(const fVector4& n);

namespace PathEdit
{
// Bounds and unique points are reset; hulls are appended to. Each hull is a convex vertical
// prism relative to the centre, bottom and top point per outline vertex, at most 14 vertices.
void BuildOutlineHullsAndBounds(const PathOutline& outline, const fVector3& centre, PathPartBounds& bounds,
                                PathCollisionHulls& hulls, PathOutline& uniquePoints);
// True when a->b properly crosses an edge of the closed polygon in XZ (both parameters strictly
// inside 0..1).
bool SegmentCrossesPolygon(const PathOutline& polygon, const fVector3& a, const fVector3& b);
// Even-odd test in XZ over the edges on the +x side of the point; a point within 0.01 of such an
// edge is outside.
bool PointInOutline(const fVector3& point, const PathOutline& polygon);
// Proper crossing of two XZ segments (both parameters strictly between 0 and 1); on true, t is
// the parameter of the crossing along a0->a1.
// Inline, and dividing only when the numerators' signs allow a crossing: the join search takes it
// for four edges of every candidate, most of which the signs rule out.
inline bool CrossXZ(const fVector3& a0, const fVector3& a1, const fVector3& b0, const fVector3& b1, float& t)
{
    const float d1x = a1.X() - a0.X(), d1z = a1.Z() - a0.Z();
    const float d2x = b1.X() - b0.X(), d2z = b1.Z() - b0.Z();
    const float denom = d1x * d2z - d1z * d2x;
    if (denom == 0.0f)
        return false;
    const float wx = b0.X() - a0.X(), wz = b0.Z() - a0.Z();
    const float sn = wx * d2z - wz * d2x, un = wx * d1z - wz * d1x;
    // A quotient of numerator and denominator of opposite signs, or of a zero numerator, is not
    // above zero (NaNs fail every comparison here and go on to the quotients, which fail too).
    if (denom > 0.0f ? (sn <= 0.0f || un <= 0.0f) : (sn >= 0.0f || un >= 0.0f))
        return false;
    const float s = sn / denom;
    const float u = un / denom;
    if (!(s > 0.0f && s < 1.0f && u > 0.0f && u < 1.0f))
        return false;
    t = s;
    return true;
}
// Proper crossing of two XZ segments (both parameters strictly between 0 and 1).
bool SegmentsCrossXZ(const fVector3& a0, const fVector3& a1, const fVector3& b0, const fVector3& b1);
} // namespace PathEdit

// A ring buffer of points used while carving outlines into convex pieces.
class ConvexRing
{
public:
    explicit ConvexRing(uint32_t capacity);

    uint32_t Count() const { return m_count; }
    const fVector3& At(uint32_t i) const { return m_points[(m_start + i) % m_capacity]; }
    bool PushBack(const fVector3& p);
    bool PushFront(const fVector3& p);
    void PopBack();
    void PopFront();
    void Erase(uint32_t i);
    // Not convex when some cyclic triple (a, b, c) turns with (a - b) x (b - c).y above 0.001.
    bool IsConvex() const;

private:
    fArray<fVector3> m_points;
    uint32_t m_capacity;
    uint32_t m_start = 0;
    uint32_t m_count = 0;
};

// Removes points of a closed outline that lie on the line of their neighbours, in place
// (|(p - q) x (q - r)|^2 below 0.001, not normalised by the lengths).
void RemoveCollinearPoints(PathOutline& points);
// The same tests on a ring buffer, in the same order.
void RemoveCollinearPoints(ConvexRing& ring);

// A flat surface over a closed outline: the top 0.001 above the points with normal n, the
// underside 0.3 below with -n and the opposite winding (unless topOnly).
void FanTriangulateOutline(const PathOutline& points, const fVector4& normal, bool topOnly, PathSurfaceMesh& top,
                           PathSurfaceMesh& underside);
} // namespace Game::PathsLib
