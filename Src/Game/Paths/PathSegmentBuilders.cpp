// Segment builders: tiles, curves, copies, added/removed/changed ends and the transformed copy.
#include "Src/Game/Paths/PathSegmentBuilders.h"

#include "Src/Game/Paths/PathCurves.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cmath>

namespace Game::PathsLib
{
namespace
{
// Makes new path segments, either from positions and directions or out of an existing segment,
// which is left unchanged. Each function fills a fresh segment through AddEnd, CopyEnd, CopyFrom
// or the fields Edit returns, then hands it to Finish. Finish builds the render info last, so that
// it works from the finished fields, and skips it for the plain copies, which pass no builder. New
// end points go through GroundEnd, except in CreateTransformedCopy, which snaps heights to the
// global vertical grid and applies its own ground rule.
PathVerticalGrid s_verticalGrid;

// The returned reference is made while s still holds the segment, so the count cannot reach zero
// in between.
PathPartRef Finish(fRefHandle<PathSplineSegment>& s, const PathPartBuilder* builder)
{
    if (builder)
        s->BuildRenderInfo(*builder);
    return PathPartRef(s.Get());
}
} // namespace

PathVerticalGrid& GetGlobalVerticalGrid()
{
    return s_verticalGrid;
}

namespace PathEdit
{
// Drops Y and scales the rest to length 1: (3, 5, 4) has a flat length of 5 and gives (0.6, 0,
// 0.8). The division comes before the test, so a zero length yields non-finite values that are
// discarded by the fallback.
fVector3 FlatDirection(const fVector3& d)
{
    const float x = d.X(), z = d.Z();
    const float len = std::sqrt(x * x + z * z);
    const fVector3 n(x / len, 0.0f, z / len, 0.0f);
    if (!(len > 0.0f) || !std::isfinite(n.X()) || !std::isfinite(n.Z()))
        return fVector3(0.0f, 0.0f, 1.0f, 0.0f);
    return n;
}

// With ground at 3, a point at 2 is lifted to 3 in either case, while a point at 4 comes down to 3
// only if onGround is set. Where no ground is found the point stays put, even for an end marked as
// on the ground.
fVector3 GroundEnd(const PathPartBuilder& builder, const fVector3& p, bool onGround)
{
    float h = 0.0f;
    if (builder.FindGroundHeight(p, h) && (onGround || p.Y() < h))
        return fVector3(p.X(), h, p.Z(), p.W());
    return p;
}
} // namespace PathEdit

PathPartRef CreateSegmentSingleTile(const PathPartBuilder& builder, const PathType& type, const fVector3& position,
                                    float width, bool grounded)
{
    fRefHandle<PathSplineSegment> s(new PathSplineSegment());
    PathSplineSegment::Fields f = s->Edit();
    *f.centre = PathEdit::GroundEnd(builder, position, grounded);
    *f.grounded = grounded;
    *f.centreWidth = fVector1(width);
    *f.pathType = type;
    return Finish(s, &builder);
}

PathPartRef CreateSegmentOneEndedTile(const PathPartBuilder& builder, const PathType& type, const fVector3& position,
                                      const fVector3& direction, float width, bool endOnGround, bool grounded)
{
    fRefHandle<PathSplineSegment> s(new PathSplineSegment());
    PathSplineSegment::Fields f = s->Edit();
    *f.grounded = grounded;
    *f.centreWidth = fVector1(width);
    *f.pathType = type;
    // Only endOnGround decides the height of the end; grounded is stored for the segment as a
    // whole and need not agree with it.
    s->AddEnd(PathEdit::GroundEnd(builder, position, endOnGround), PathEdit::FlatDirection(direction), width,
              endOnGround);
    return Finish(s, &builder);
}

// The centre width is the mean of the end widths, 5 for 4 and 6, and the segment counts as
// grounded only if both ends do. End 0 is always A and end 1 always B, which callers rely on when
// they address an end by index.
PathPartRef CreateSegmentCurve(const PathPartBuilder& builder, const PathType& type, const fVector3& posA,
                               const fVector3& posB, const fVector3& dirA, const fVector3& dirB, float widthA,
                               float widthB, bool aOnGround, bool bOnGround, PathPartRef parent)
{
    fRefHandle<PathSplineSegment> s(new PathSplineSegment());
    PathSplineSegment::Fields f = s->Edit();
    *f.centreWidth = fVector1((widthA + widthB) * 0.5f);
    *f.grounded = aOnGround && bOnGround;
    *f.pathType = type;
    s->AddEnd(PathEdit::GroundEnd(builder, posA, aOnGround), PathEdit::FlatDirection(dirA), widthA, aOnGround);
    s->AddEnd(PathEdit::GroundEnd(builder, posB, bOnGround), PathEdit::FlatDirection(dirB), widthB, bOnGround);
    *f.parent = std::move(parent);
    return Finish(s, &builder);
}

PathPartRef CreateSegmentCopy(const PathSplineSegment& segment)
{
    fRefHandle<PathSplineSegment> s(new PathSplineSegment());
    s->CopyFrom(segment);
    return Finish(s, nullptr);
}

PathPartRef CreateSegmentCopyWithParent(const PathSplineSegment& segment, PathPartRef parent)
{
    fRefHandle<PathSplineSegment> s(new PathSplineSegment());
    s->CopyFrom(segment);
    *s->Edit().parent = std::move(parent);
    return Finish(s, nullptr);
}

PathPartRef CreateSegmentCopyWithMaterial(const PathSplineSegment& segment, const PathType& other)
{
    fRefHandle<PathSplineSegment> s(new PathSplineSegment());
    s->CopyFrom(segment);
    // t refers to the copy's own type, so the assignments below leave the source segment's type
    // alone. An extrusion name the segment has is replaced even by a null one, whereas a null
    // support name in the other type is ignored.
    PathType& t = *s->Edit().pathType;
    t.sMaterialName = other.sMaterialName;
    if (!t.sGroundExtrusionName.IsNull())
        t.sGroundExtrusionName = other.sGroundExtrusionName;
    if (!t.sElevatedExtrusionName.IsNull())
        t.sElevatedExtrusionName = other.sElevatedExtrusionName;
    if (!t.sPathSupportName.IsNull() && !other.sPathSupportName.IsNull())
        t.sPathSupportName = other.sPathSupportName;
    return Finish(s, nullptr);
}

PathPartRef CreateSegmentWithAddedEnd(const PathSplineSegment& src, const PathPartBuilder& builder, uint64_t index,
                                      const fVector3& position, const fVector3& direction, float width, bool onGround)
{
    fRefHandle<PathSplineSegment> s(new PathSplineSegment());
    const uint64_t n = src.NumEnds();
    float sum = width;
    // Runs one step past the last source end so that index == n appends. The new end goes in
    // before source end index, moving that end and those after it up by one. Index must not exceed
    // n. The width sum starts with the new end: 7 added to 4 and 4 gives 15 / 3 = 5.
    for (uint64_t i = 0; i <= n; ++i)
    {
        if (i == index)
            s->AddEnd(PathEdit::GroundEnd(builder, position, onGround), direction, width, onGround);
        if (i < n)
        {
            s->CopyEnd(src, i);
            sum += src.EndWidth(i)->X();
        }
    }
    PathSplineSegment::Fields f = s->Edit();
    *f.grounded = src.IsGrounded() && onGround;
    *f.centreWidth = fVector1(sum / float(n + 1));
    *f.pathType = *src.GetPathType();
    *f.parent = src.Parent();
    *f.centre = *src.Centre();
    return Finish(s, &builder);
}

// Ends after the removed one move down by one. The grounded flag is worked out afresh from the
// remaining ends, so taking away the only raised end can make the segment grounded.
PathPartRef CreateSegmentWithRemovedEnd(const PathSplineSegment& src, const PathPartBuilder& builder, uint64_t index)
{
    fRefHandle<PathSplineSegment> s(new PathSplineSegment());
    float sum = 0.0f;
    bool allOnGround = true;
    for (uint64_t i = 0; i < src.NumEnds(); ++i)
    {
        if (i == index)
            continue;
        s->CopyEnd(src, i);
        sum += src.EndWidth(i)->X();
        allOnGround = allOnGround && src.EndOnGround(i);
    }
    PathSplineSegment::Fields f = s->Edit();
    *f.parent = src.Parent();
    // With no end left there is nothing to average, and dividing by the count would be a division
    // by zero, so the source's centre width and flag are kept.
    if (s->NumEnds())
    {
        *f.centreWidth = fVector1(sum / float(s->NumEnds()));
        *f.grounded = allOnGround;
    }
    else
    {
        *f.centreWidth = *src.CentreWidth();
        *f.grounded = src.IsGrounded();
    }
    *f.pathType = *src.GetPathType();
    *f.centre = *src.Centre();
    return Finish(s, &builder);
}

PathPartRef CreateSegmentWithChangedEnd(const PathSplineSegment& src, const PathPartBuilder& builder, uint64_t index,
                                        const fVector3& position, const fVector3& direction, float width,
                                        bool onGround)
{
    fRefHandle<PathSplineSegment> s(new PathSplineSegment());
    const uint64_t n = src.NumEnds();
    float sum = 0.0f;
    for (uint64_t i = 0; i < n; ++i)
    {
        // The sum includes the old width of the changed end, which is taken out again below:
        // widths 4, 4, 4 with one changed to 1 give (1 - 4 + 12) / 3 = 3.
        sum += src.EndWidth(i)->X();
        if (i == index)
            s->AddEnd(PathEdit::GroundEnd(builder, position, onGround), direction, width, onGround);
        else
            s->CopyEnd(src, i);
    }
    PathSplineSegment::Fields f = s->Edit();
    *f.grounded = src.IsGrounded() && onGround;
    const float old = index < n ? src.EndWidth(index)->X() : 0.0f;
    *f.centreWidth = fVector1(n ? (width - old + sum) / float(n) : src.CentreWidth()->X());
    *f.pathType = *src.GetPathType();
    *f.centre = *src.Centre();
    return Finish(s, &builder);
}

void PathSplineSegment::CreateTransformedCopy(PathPartRef& out, const fTransformQ& from, const fTransformQ& to,
                                              PathPartBuilder& builder, int32_t groundMode) const
{
    fRefHandle<PathSplineSegment> s(new PathSplineSegment());
    const PathVerticalGrid& grid = GetGlobalVerticalGrid();
    bool all = true;
    for (uint64_t i = 0; i < m_endCount; ++i)
    {
        fVector3 p = PathEdit::CarryPoint(from, to, m_endPositions[i]);
        // Only the height is snapped, before the ground search, so the ground rule sees the
        // snapped value. The size test prevents a division by zero.
        if (grid.enabled && grid.size > 0.0f)
            p = fVector3(p.X(), std::nearbyint(p.Y() / grid.size) * grid.size, p.Z(), p.W());
        const fVector3 d = PathEdit::CarryDirection(from, to, m_endDirections[i]);
        float h = 0.0f;
        const bool found = builder.FindGroundHeight(p, h);
        // Mode 0 decides by height: on the ground if ground is found and the end is less than 1.0
        // above it, or below it. At size 1, a height of 3.4 snaps to 3; over ground at 2.3 that is
        // 0.7, so the end drops to 2.3. Mode 1 forces the flag on, even where no ground is found,
        // and other values force it off.
        const bool onGround = groundMode == 0 ? found && p.Y() - h < 1.0f : groundMode == 1;
        if (onGround && found)
            p = fVector3(p.X(), h, p.Z(), p.W());
        s->AddEnd(p, d, m_endWidths[i].X(), onGround);
        all = all && onGround;
    }
    Fields f = s->Edit();
    *f.centreWidth = m_centreWidth;
    *f.pathType = m_pathType;
    *f.grounded = all;
    *f.centre = PathEdit::CarryPoint(from, to, m_centre);
    out = Finish(s, &builder);
}
} // namespace Game::PathsLib
