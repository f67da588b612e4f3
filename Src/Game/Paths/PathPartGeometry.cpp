// Outline carving into convex prisms, bounds, the point-in-outline test and the surface fan.
// Carving invariant: every accepted ring is convex (turning from +X towards +Z) and its closing
// diagonal lies inside the remaining outline, so the pieces tile the outline without overlap.
#include "Src/Game/Paths/PathPartGeometry.h"

#include <cfloat>
#include <cmath>

namespace Game::PathsLib
{
namespace
{
// Turns a part's outline into collision prisms, bounds and drawable surfaces.
// BuildOutlineHullsAndBounds drops near-duplicate and collinear points, then repeatedly grows a
// convex ring from the start of the remaining outline, cuts it off and extrudes it into a hull.
// ConvexRing is the bounded buffer that lets this growth be tried at either end and undone.
// FanTriangulateOutline separately appends a centre fan to the top and underside meshes.
constexpr float kCollinearLimit = 0.001f;
// Compared with a squared distance, so points closer than about 0.0316 count as one.
constexpr float kUniquePointLimit = 0.001f;
constexpr float kDiagonalShorten = 0.001f;
// Each ring point becomes two hull points, so a hull holds at most 28.
constexpr uint32_t kMaxHullRing = 14;

// The cross product grows with the side lengths, so the limit is not a fixed angle: two sides
// about 1 long with a sideways drift of 0.03 give 0.0009 and count as collinear. Height takes part
// as well.
bool OutlinePointsCollinear(const fVector3& p, const fVector3& q, const fVector3& r)
{
    return fLane::LengthSq3(fLane::Cross3(p.m - q.m, q.m - r.m)) < kCollinearLimit;
}

fVector3 OutlineOffset(const fVector3& p, float dy)
{
    return fVector3(p.X(), p.Y() + dy, p.Z(), p.W());
}

// Exact comparison works for finding ring points in the outline because they are unmodified copies
// of its points.
bool ExactSamePoint(const fVector3& a, const fVector3& b)
{
    return a.X() == b.X() && a.Y() == b.Y() && a.Z() == b.Z();
}

// The diagonal a->b less 0.001 at each end, so shared end points do not count as crossings.
bool ShortenedDiagonalCrosses(const PathOutline& polygon, const fVector3& a, const fVector3& b)
{
    const fVector3 dir = fSafeNormalise(fVector3(b.m - a.m));
    const __m128 step = dir.m * fLane::Splat(kDiagonalShorten);
    return PathEdit::SegmentCrossesPolygon(polygon, fVector3(a.m + step), fVector3(b.m - step));
}

void RotateOutlineByOne(PathOutline& f)
{
    if (f.Count() < 2)
        return;
    // Copied by value because the erase shifts the element it came from.
    const fVector3 first = f[0];
    f.Erase(uint64_t(0));
    f.PushBack(first);
}

void AppendPackedVertex(PathSurfaceMesh& mesh, const fVector3& p, uint32_t normal)
{
    mesh.positions.PushBack(p.X());
    mesh.positions.PushBack(p.Y());
    mesh.positions.PushBack(p.Z());
    mesh.normals.PushBack(normal);
}
} // namespace

PathPartBounds PathPartBounds::Empty()
{
    // Inverted corners let the first Grow set both min and max to that point.
    return {fVector3(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX), fVector3(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX)};
}

void PathPartBounds::Grow(const fVector3& p)
{
    min = fVector3(fLane::Min(min.m, p.m));
    max = fVector3(fLane::Max(max.m, p.m));
}

void PathSurfaceMesh::Clear()
{
    positions.Clear();
    normals.Clear();
    indices.Clear();
}

void PathPartRenderInfo::Clear()
{
    for (PathSurfaceMesh& g : groups)
        g.Clear();
}

bool PathPartRenderInfo::IsEmpty() const
{
    for (const PathSurfaceMesh& g : groups)
        if (!g.positions.IsEmpty() || !g.normals.IsEmpty() || !g.indices.IsEmpty())
            return false;
    return true;
}

void SetSupportGroup(PathPartRenderInfo& info, const PathEndCapMesh& mesh)
{
    PathSurfaceMesh& g = info.groups[3];
    g.positions = mesh.positions;
    g.normals = mesh.values;
    g.indices = mesh.indices;
}

uint32_t PackPathNormal(const fVector4& n)
{
    auto packByte = [](float c) -> uint32_t {
        const float v = std::nearbyint(std::fmin(c, 1.0f) * 127.0f + 127.0f);
        // Converting a negative float to unsigned is undefined, so values at or below zero are
        // answered first.
        if (!(v > 0.0f))
            return 0;
        return v >= 255.0f ? 255u : uint32_t(v);
    };
    // The lowest byte is Z, then Y, X and W. A normal of (0, 1, 0, 0) packs to 0x7F7FFE7F, since 0
    // maps to 127 and 1 to 254.
    return packByte(n.Z()) | packByte(n.Y()) << 8 | packByte(n.X()) << 16 | packByte(n.W()) << 24;
}

// A capacity of 0 becomes 1 so that the modulo steps have a valid divisor.
ConvexRing::ConvexRing(uint32_t capacity) : m_capacity(capacity ? capacity : 1)
{
    m_points.Resize(m_capacity);
}

bool ConvexRing::PushBack(const fVector3& p)
{
    if (m_count == m_capacity)
        return false;
    m_points[(m_start + m_count) % m_capacity] = p;
    ++m_count;
    return true;
}

bool ConvexRing::PushFront(const fVector3& p)
{
    if (m_count == m_capacity)
        return false;
    // Adding the capacity first keeps the unsigned value from wrapping below zero: start 0 in a
    // ring of 14 moves to slot 13.
    m_start = (m_start + m_capacity - 1) % m_capacity;
    m_points[m_start] = p;
    ++m_count;
    return true;
}

void ConvexRing::PopBack()
{
    if (m_count)
        --m_count;
}

void ConvexRing::PopFront()
{
    if (!m_count)
        return;
    m_start = (m_start + 1) % m_capacity;
    --m_count;
}

void ConvexRing::Erase(uint32_t i)
{
    if (i >= m_count)
        return;
    // Later points move back one slot, through the wrap if needed, while the start slot stays put.
    for (uint32_t k = i; k + 1 < m_count; ++k)
        m_points[(m_start + k) % m_capacity] = At(k + 1);
    --m_count;
}

bool ConvexRing::IsConvex() const
{
    for (uint32_t i = 0; i < m_count; ++i)
    {
        const fVector3& a = At(i);
        const fVector3& b = At((i + 1) % m_count);
        const fVector3& c = At((i + 2) % m_count);
        // A positive Y beyond the limit is a turn the wrong way. In XZ, (0,0), (1,0), (1,1) gives
        // -1 and passes; the reverse order gives 1 and fails. Straight runs pass.
        if (fLaneValue(fLane::Cross3(a.m - b.m, b.m - c.m)).f[1] > kCollinearLimit)
            return false;
    }
    return true;
}

void RemoveCollinearPoints(PathOutline& points)
{
    // The index stays after an erase so the same start meets its new neighbours: points at x = 0,
    // 1, 2, 3 on a line lose 1 and then 2.
    for (uint64_t i = 0; points.Count() > 2 && i + 2 < points.Count();)
    {
        if (OutlinePointsCollinear(points[i], points[i + 1], points[i + 2]))
            points.Erase(i + 1);
        else
            ++i;
    }
    // The loop does not test the last or the first point as a middle point, so the two wrapping
    // triples follow, with the count read again in between.
    uint64_t n = points.Count();
    if (n > 2 && OutlinePointsCollinear(points[n - 2], points[n - 1], points[0]))
        points.Erase(n - 1);
    n = points.Count();
    if (n >= 3 && OutlinePointsCollinear(points[n - 1], points[0], points[1]))
        points.Erase(uint64_t(0));
}

void RemoveCollinearPoints(ConvexRing& ring)
{
    for (uint32_t i = 0; ring.Count() > 2 && i + 2 < ring.Count();)
    {
        if (OutlinePointsCollinear(ring.At(i), ring.At(i + 1), ring.At(i + 2)))
            ring.Erase(i + 1);
        else
            ++i;
    }
    uint32_t n = ring.Count();
    if (n > 2 && OutlinePointsCollinear(ring.At(n - 2), ring.At(n - 1), ring.At(0)))
        ring.PopBack();
    n = ring.Count();
    if (n >= 3 && OutlinePointsCollinear(ring.At(n - 1), ring.At(0), ring.At(1)))
        ring.PopFront();
}

void FanTriangulateOutline(const PathOutline& points, const fVector4& normal, bool topOnly, PathSurfaceMesh& top,
                           PathSurfaceMesh& underside)
{
    const uint64_t n = points.Count();
    if (n == 0)
        return;
    const uint32_t a = PackPathNormal(normal);
    const uint32_t b = PackPathNormal(fVector4(fLane::Zero() - normal.m));
    fArray<uint16_t> t;
    fArray<uint16_t> u;
    __m128 sum = fLane::Zero();
    for (const fVector3& p : points)
    {
        // Taken before the append, so it is this vertex's own index. Indices count from the start
        // of the mesh, which lets several outlines share one, but they are 16 bits wide.
        t.PushBack(uint16_t(top.VertexCount()));
        AppendPackedVertex(top, OutlineOffset(p, kPathSurfaceLift), a);
        if (!topOnly)
        {
            u.PushBack(uint16_t(underside.VertexCount()));
            AppendPackedVertex(underside, OutlineOffset(p, kPathUndersideDepth), b);
        }
        sum = sum + p.m;
    }
    const fVector3 c(sum * fLane::Splat(1.0f / float(n)));
    const uint16_t tc = uint16_t(top.VertexCount());
    AppendPackedVertex(top, OutlineOffset(c, kPathSurfaceLift), a);
    // Each side makes one triangle with the centre, and point 0 pairs with the last point to close
    // the fan. A square adds 5 vertices and 12 indices.
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint64_t prev = i == 0 ? n - 1 : i - 1;
        top.indices.PushBack(tc);
        top.indices.PushBack(t[i]);
        top.indices.PushBack(t[prev]);
    }
    if (topOnly)
        return;
    const uint16_t uc = uint16_t(underside.VertexCount());
    AppendPackedVertex(underside, OutlineOffset(c, kPathUndersideDepth), b);
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint64_t prev = i == 0 ? n - 1 : i - 1;
        // The two outline points are swapped against the top fan so that these triangles face the
        // other way.
        underside.indices.PushBack(uc);
        underside.indices.PushBack(u[prev]);
        underside.indices.PushBack(u[i]);
    }
}

namespace PathEdit
{
bool SegmentsCrossXZ(const fVector3& a0, const fVector3& a1, const fVector3& b0, const fVector3& b1)
{
    float t = 0.0f;
    return CrossXZ(a0, a1, b0, b1, t);
}

bool SegmentCrossesPolygon(const PathOutline& polygon, const fVector3& a, const fVector3& b)
{
    const uint64_t n = polygon.Count();
    for (uint64_t i = 0; i < n; ++i)
        if (SegmentsCrossXZ(a, b, polygon[i], polygon[(i + 1) % n]))
            return true;
    return false;
}

bool PointInOutline(const fVector3& point, const PathOutline& polygon)
{
    const uint64_t n = polygon.Count();
    if (n == 0)
        return false;
    bool inside = false;
    const float ax = point.X(), az = point.Z();
    for (uint64_t i = 0; i < n; ++i)
    {
        const fVector3& e = polygon[i == 0 ? n - 1 : i - 1];
        const fVector3& c = polygon[i];
        // The half-open range counts a shared corner once: at z = 2, a side from 0 to 2 is skipped
        // and the next, from 2 to 5, is taken. Level sides do not span, so the division below has
        // a non-zero divisor.
        const bool spans = (c.Z() <= az && az < e.Z()) || (e.Z() <= az && az < c.Z());
        if (!spans)
            continue;
        const float xAt = e.X() + (az - e.Z()) * (c.X() - e.X()) / (c.Z() - e.Z());
        if (!(xAt > ax))
            continue;
        const fVector3 dir = fSafeNormalise(fVector3(c.m - e.m), fVector3(0.0f, 0.0f, 1.0f, 0.0f));
        const __m128 rel = point.m - e.m;
        const __m128 foot = e.m + dir.m * fLane::Splat(fLane::Dot3(dir.m, rel));
        // A point within 0.01 of the line through a crossed side is outside, whatever the count so
        // far. The distance is 3D, so a height gap can prevent this.
        if (fLane::LengthSq3(point.m - foot) < 0.0001f)
            return false;
        inside = !inside;
    }
    return inside;
}

void BuildOutlineHullsAndBounds(const PathOutline& outline, const fVector3& centre, PathPartBounds& bounds,
                                PathCollisionHulls& hulls, PathOutline& uniquePoints)
{
    bounds = PathPartBounds::Empty();
    // Cleared before the outline is read, so the two must be different objects. The hulls are not
    // cleared; new ones are appended.
    uniquePoints.Clear();
    float minY = centre.Y(), maxY = centre.Y();
    PathOutline f;
    // At most every outline point is unique.
    uniquePoints.Reserve(outline.Count());
    f.Reserve(outline.Count());
    for (const fVector3& q : outline)
    {
        bounds.Grow(q);
        minY = std::fmin(minY, q.Y());
        maxY = std::fmax(maxY, q.Y());
        bool seen = false;
        for (const fVector3& u : uniquePoints)
            if (fLane::LengthSq3(u.m - q.m) < kUniquePointLimit)
            {
                seen = true;
                break;
            }
        if (seen)
            continue;
        uniquePoints.PushBack(q);
        // The carved copy is relative to the centre, and so are the hulls, while bounds and
        // uniquePoints keep the outline's own coordinates.
        f.PushBack(fVector3(q.m - centre.m));
    }
    if (uniquePoints.Count() > 2)
    {
        RemoveCollinearPoints(uniquePoints);
        RemoveCollinearPoints(f);
    }
    // Stretches the bounds over the hulls' height. This comes before the early return, so an
    // outline too small to carve still gets usable bounds.
    bounds.Grow(fVector3(centre.X(), minY - kPathHullBelow, centre.Z(), centre.W()));
    bounds.Grow(fVector3(centre.X(), maxY + kPathHullAbove, centre.Z(), centre.W()));

    if (f.Count() < 3)
        return;
    // Failures add up over the whole carving and are not reset by an accepted ring: 8 points allow
    // 15 failed starts, and the 16th ends it.
    const uint64_t limit = 2 * f.Count();
    uint64_t failures = 0;
    while (f.Count() >= 3)
    {
        const uint64_t n = f.Count();
        ConvexRing ring(kMaxHullRing);
        ring.PushBack(f[0]);
        ring.PushBack(f[1]);
        ring.PushBack(f[2]);
        // With three points left, the closing diagonal is itself an outline side and needs no
        // crossing test. Rotating such a triangle would not change its turn, hence the break.
        if (!ring.IsConvex() || (n != 3 && ShortenedDiagonalCrosses(f, f[2], f[0])))
        {
            if (n == 3)
                break;
            RotateOutlineByOne(f);
            if (++failures >= limit)
                break;
            continue;
        }
        // The ring holds f[0] to f[j - 1]. Each further point must keep it convex and have a clear
        // closing diagonal to f[0]; the first that does not is taken back.
        uint64_t j = 3;
        while (ring.Count() < kMaxHullRing && j < n)
        {
            ring.PushBack(f[j]);
            if (!ring.IsConvex() || ShortenedDiagonalCrosses(f, f[j], f[0]))
            {
                ring.PopBack();
                break;
            }
            ++j;
        }
        // Grows the other end backwards from the last point. With n = 8 and j = 5 it may take f[7]
        // and f[6], then stops at k = 5, leaving f[5] to the remainder.
        for (uint64_t k = n - 1;;)
        {
            if (ring.Count() > kMaxHullRing - 1 || j >= k)
                break;
            ring.PushFront(f[k]);
            if (!ring.IsConvex() || ShortenedDiagonalCrosses(f, f[k], f[j - 1]))
            {
                ring.PopFront();
                break;
            }
            --k;
        }
        const fVector3 first = ring.At(0);
        const fVector3 last = ring.At(ring.Count() - 1);
        // Only inner ring points leave the outline; the first and last stay as ends of the cut
        // that the remainder shares. A convex hexagon taken whole loses 4 points, and the 2 left
        // end the loop.
        for (uint32_t r = 1; r + 1 < ring.Count(); ++r)
        {
            const fVector3 p = ring.At(r);
            for (uint64_t i = 0; i < f.Count(); ++i)
                if (ExactSamePoint(f[i], p) && !ExactSamePoint(p, first) && !ExactSamePoint(p, last))
                {
                    f.Erase(i);
                    break;
                }
        }
        // Outline points are unique, so an accepted ring always takes a point away; the guard
        // keeps a degenerate outline from spinning here all the same.
        const bool progressed = f.Count() < n;
        // Must follow the erasing above, or the collinear points dropped here would stay in the
        // outline.
        RemoveCollinearPoints(ring);
        if (ring.Count() > 2)
        {
            fArray<fVector3>& hull = hulls.EmplaceBack();
            for (uint32_t r = 0; r < ring.Count(); ++r)
            {
                hull.PushBack(OutlineOffset(ring.At(r), -kPathHullBelow));
                hull.PushBack(OutlineOffset(ring.At(r), kPathHullAbove));
            }
        }
        if (!progressed)
            break;
    }
}
} // namespace PathEdit
} // namespace Game::PathsLib
