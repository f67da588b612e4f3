// Shared answers of the path part kinds: ends, containment and the outline collision tests.
#include "Src/Game/Paths/PathPartBase.h"

#include "Src/Game/Paths/PathOutlineFan.h"
#include "kestro/src/core/startup/TypeIdCounter.h"

#include <cfloat>
#include <cmath>

namespace Game::PathsLib
{
namespace
{
// Answers where a point, another part or a polygon lies against a path part, and keeps the part's
// ends. InitBase fills the end arrays, which the end searches and the curve subdivision choice
// then read. Overlap questions go from cheap to dear: bounds first, then centre points against
// outlines, then crossing sides in XZ. Outlines may be null, which counts as no hit, but bounds
// are read without a null check. The subdivision settings are one object shared by all parts.
struct FlatBox
{
    float x0, z0, x1, z1;
};

// Works on whole lanes and then drops the height lane. An empty outline would give an inverted box
// (x0 = FLT_MAX, x1 = -FLT_MAX), so the caller returns before asking for one.
FlatBox FlatBoxOf(const PathOutline& o)
{
    __m128 lo = fLane::Splat(FLT_MAX), hi = fLane::Splat(-FLT_MAX);
    for (const fVector3& p : o)
    {
        lo = fLane::Min(lo, p.m);
        hi = fLane::Max(hi, p.m);
    }
    const fLaneValue l(lo), h(hi);
    return FlatBox{l.f[0], l.f[2], h.f[0], h.f[2]};
}

// Compares the side's own box, so a slanted side that only passes near a corner is kept too; the
// pairwise test settles those. Strict comparisons also keep a side that just touches the box.
bool SideTouches(const fVector3& a, const fVector3& b, const FlatBox& box)
{
    return !(std::fmax(a.X(), b.X()) < box.x0 || std::fmin(a.X(), b.X()) > box.x1 || std::fmax(a.Z(), b.Z()) < box.z0 ||
             std::fmin(a.Z(), b.Z()) > box.z1);
}

// Sides outside the overlap of the two outlines' boxes cannot cross a side of the other outline,
// so only the sides that reach into it are tested pairwise (same answers as testing all pairs).
bool OutlinesCrossXZ(const PathOutline& a, const PathOutline& b)
{
    const uint64_t na = a.Count(), nb = b.Count();
    if (na == 0 || nb == 0)
        return false;
    const FlatBox ba = FlatBoxOf(a), bb = FlatBoxOf(b);
    // Boxes spanning x 0 to 10 and 8 to 20 leave 8 to 10. Spans 0 to 10 and 12 to 20 leave x0 = 12
    // above x1 = 10, which means no overlap.
    const FlatBox both{std::fmax(ba.x0, bb.x0), std::fmax(ba.z0, bb.z0), std::fmin(ba.x1, bb.x1), std::fmin(ba.z1, bb.z1)};
    if (both.x0 > both.x1 || both.z0 > both.z1)
        return false;
    constexpr uint64_t kLocal = 256;
    uint32_t sidesA[kLocal], sidesB[kLocal];
    uint64_t ka = 0, kb = 0;
    // Guards the fixed index lists: with more than 256 sides on either outline both filter loops
    // are skipped, so nothing is written past their ends, and all pairs are tested instead.
    bool all = na > kLocal || nb > kLocal;
    for (uint64_t i = 0; !all && i < na; ++i)
        if (SideTouches(a[i], a[i + 1 == na ? 0 : i + 1], both))
            sidesA[ka++] = uint32_t(i);
    for (uint64_t k = 0; !all && k < nb; ++k)
        if (SideTouches(b[k], b[k + 1 == nb ? 0 : k + 1], both))
            sidesB[kb++] = uint32_t(k);
    if (all)
    {
        for (uint64_t i = 0; i < na; ++i)
            for (uint64_t k = 0; k < nb; ++k)
                if (PathEdit::SegmentsCrossXZ(a[i], a[(i + 1) % na], b[k], b[(k + 1) % nb]))
                    return true;
        return false;
    }
    for (uint64_t i = 0; i < ka; ++i)
    {
        const fVector3& a0 = a[sidesA[i]];
        const fVector3& a1 = a[sidesA[i] + 1 == na ? 0 : sidesA[i] + 1];
        for (uint64_t k = 0; k < kb; ++k)
            if (PathEdit::SegmentsCrossXZ(a0, a1, b[sidesB[k]], b[sidesB[k] + 1 == nb ? 0 : sidesB[k] + 1]))
                return true;
    }
    return false;
}

const uint32_t s_pathPartTypeId = g_interfaceIdCounter.Take();
// Handed out by mutable reference, so a change affects later GetCurveSubdivisions calls on every
// part.
PathCurveSubdivisionSettings s_curveSubdivisions;
} // namespace

uint32_t IPathPart::ClassTypeID()
{
    return s_pathPartTypeId;
}

PathCurveSubdivisionSettings& GetPathCurveSubdivisionSettings()
{
    return s_curveSubdivisions;
}

uint32_t* PathPartBase::GetTypeID(uint32_t& out) const
{
    out = ClassTypeID();
    return &out;
}

void PathPartBase::InitBase(const fVector3& centre, bool grounded, const fArray<fVector3>& endPositions,
                            const fArray<fVector3>& endDirections, const fArray<fVector1>& endWidths)
{
    m_centre = centre;
    m_grounded = grounded;
    m_endPositions = endPositions;
    m_endDirections = endDirections;
    m_endWidths = endWidths;
    // The positions alone set the count: with 3 positions and 4 widths, the fourth width is
    // dropped before the mean is taken.
    m_endCount = endPositions.Count();
    // The three arrays answer every index below endCount.
    m_endDirections.Resize(m_endCount);
    m_endWidths.Resize(m_endCount);
    if (m_endCount == 0)
    {
        m_centreWidth = fVector1(1.0f);
        return;
    }
    float sum = 0.0f;
    for (uint64_t i = 0; i < m_endCount; ++i)
        sum += m_endWidths[i].X();
    m_centreWidth = fVector1(sum / float(m_endCount));
}

uint64_t PathPartBase::FindClosestEnd(const fVector3& position) const
{
    float best = FLT_MAX;
    const uint64_t n = NumEnds();
    // Starting at n makes "none found" an index that IsValidEnd rejects, so check the result
    // before using it with EndPos.
    uint64_t bestIndex = n;
    for (uint64_t i = 0; i < n; ++i)
    {
        const float d = fLane::LengthSq3(position.m - EndPos(i)->m);
        if (d < best)
        {
            best = d;
            bestIndex = i;
        }
    }
    return bestIndex;
}

uint64_t PathPartBase::FindOppositeEnd(uint64_t index) const
{
    const fVector3& c = *Centre();
    // With the centre at x = 5 and ends at x = 2 and x = 9, end 0 mirrors to x = 8 and end 1 is
    // chosen. A part with a single end gets that same end back. The index must be below NumEnds.
    const fVector3 mirrored(c.m - (EndPos(index)->m - c.m));
    return FindClosestEnd(mirrored);
}

bool PathPartBase::ContainsAgainst(const PathOutline* outline, const fVector3& point) const
{
    const PathPartBounds* b = GetBounds();
    // The negated range also rejects a coordinate that is not a number. This is the only place
    // height counts, because the outline test works in XZ. The outer outline is held to the same
    // bounds.
    for (int i = 0; i < 3; ++i)
        if (!(point[i] >= b->min[i] - 0.01f && point[i] <= b->max[i] + 0.01f))
            return false;
    return outline && PathEdit::PointInOutlineWide(point, *outline);
}

bool PathPartBase::Contains(const fVector3& point) const
{
    return ContainsAgainst(GetContainmentOutline(), point);
}

bool PathPartBase::ContainsInOuterOutline(const fVector3& point) const
{
    return ContainsAgainst(GetOuterOutline(), point);
}

bool PathPartBase::CollidesWithPart(const PathPartRef& other) const
{
    if (!other)
        return false;
    if (!GetBounds()->Overlaps(*other->GetBounds()))
        return false;
    // Catches a part lying wholly within the other, where no sides cross.
    if (Contains(*other->Centre()) || other->Contains(*Centre()))
        return true;
    const PathOutline* mine = GetCollisionOutline();
    const PathOutline* theirs = other->GetCollisionOutline();
    return mine && theirs && OutlinesCrossXZ(*mine, *theirs);
}

bool PathPartBase::IntersectsPolygon(const PathOutline& polygon, const PathPartBounds& bounds) const
{
    // The caller's bounds must enclose the polygon, since a miss here ends the test.
    if (!bounds.Overlaps(*GetBounds()))
        return false;
    if (!polygon.IsEmpty())
    {
        __m128 sum = fLane::Zero();
        for (const fVector3& p : polygon)
            sum = sum + p.m;
        // The mean of the polygon's points must also pass the part's height bounds, while the
        // reverse test below ignores height except close to a side.
        if (Contains(fVector3(sum * fLane::Splat(1.0f / float(polygon.Count())))))
            return true;
    }
    if (PathEdit::PointInOutline(*Centre(), polygon))
        return true;
    // The part's own outline (not the pulled-back collision outline) meets the polygon.
    const PathOutline* mine = GetContainmentOutline();
    return mine && OutlinesCrossXZ(*mine, polygon);
}

int32_t PathPartBase::GetCurveSubdivisions() const
{
    const PathCurveSubdivisionSettings& s = GetPathCurveSubdivisionSettings();
    const int32_t kind = PartType();
    if (kind == PathPartType_SplineSegment && NumEnds() == 2)
    {
        const fVector3& a = *EndPos(0);
        const fVector3& b = *EndPos(1);
        const float width = CentreWidth()->X();
        // For a width of 4 the limit is 1.04, so ends 1 apart make a short piece whether or not it
        // is grounded.
        if (std::sqrt(fLane::LengthSq3(a.m - b.m)) <= 0.26f * width)
            return s.shortPiece;
        if (!IsGrounded() && std::fabs(a.Y() - b.Y()) >= 0.1f)
            return s.shortPiece;
    }
    if (kind == PathPartType_JoinPart && JoinPartType() == PathJoinPartType_RidePlatform)
        return s.ridePlatform;
    return s.standard;
}
} // namespace Game::PathsLib
