// The spline segment builders. Segments are never edited in place: each builder makes a new
// segment from ends or from another segment and hands the caller one counted reference.
#pragma once

#include "Src/Game/Paths/PathSplineSegment.h"

namespace Game::PathsLib
{
// The vertical grid that carried segment ends snap to (the program keeps it on, size 1).
struct PathVerticalGrid
{
    bool enabled = true;
    float size = 1.0f;
};
PathVerticalGrid& GetGlobalVerticalGrid();

namespace PathEdit
{
// (0, 0, 1) when the direction has no horizontal length.
fVector3 FlatDirection(const fVector3& d);
// Moved onto ground found within 3.0 when the end is on the ground or lies below the ground.
fVector3 GroundEnd(const PathPartBuilder& builder, const fVector3& p, bool onGround);
} // namespace PathEdit

PathPartRef CreateSegmentSingleTile(const PathPartBuilder& builder, const PathType& type, const fVector3& position,
                                    float width, bool grounded);
PathPartRef CreateSegmentOneEndedTile(const PathPartBuilder& builder, const PathType& type, const fVector3& position,
                                      const fVector3& direction, float width, bool endOnGround, bool grounded);
PathPartRef CreateSegmentCurve(const PathPartBuilder& builder, const PathType& type, const fVector3& posA,
                               const fVector3& posB, const fVector3& dirA, const fVector3& dirB, float widthA,
                               float widthB, bool aOnGround, bool bOnGround, PathPartRef parent);
PathPartRef CreateSegmentCopy(const PathSplineSegment& segment);
PathPartRef CreateSegmentCopyWithParent(const PathSplineSegment& segment, PathPartRef parent);
// Material always from the other type; extrusions only where the segment has them; support only
// where both have one.
PathPartRef CreateSegmentCopyWithMaterial(const PathSplineSegment& segment, const PathType& other);
// Index up to the end count; the new end's direction is kept as given.
PathPartRef CreateSegmentWithAddedEnd(const PathSplineSegment& segment, const PathPartBuilder& builder,
                                      uint64_t index, const fVector3& position, const fVector3& direction,
                                      float width, bool onGround);
PathPartRef CreateSegmentWithRemovedEnd(const PathSplineSegment& segment, const PathPartBuilder& builder,
                                        uint64_t index);
PathPartRef CreateSegmentWithChangedEnd(const PathSplineSegment& segment, const PathPartBuilder& builder,
                                        uint64_t index, const fVector3& position, const fVector3& direction,
                                        float width, bool onGround);
} // namespace Game::PathsLib
