// Where a new end goes on a spline segment, which way it faces and whether the segment can take
// it; the junction is a new segment carrying the end. A refusal only for crowding names the
// crowded ends in the merge list so the caller can merge their neighbours and try again.
#pragma once

#include "Src/Game/Paths/PathEditGeometry.h"

namespace Game::PathsLib
{
namespace PathEdit
{
// The new end nearest the position, facing out of the part. `parent`: the part is the parent of
// the pointed piece (the end is placed from the centre); `firstTry`: middle snapping on the first
// placement. A part that is no spline segment is refused.
bool PlaceJunctionEnd(const PathPartBuilder& builder, const PathPartRef& part, const fVector3& position, float width,
                      float snapStep, bool relativeSnap, bool parent, bool firstTry, PathPartRef& junction,
                      uint64_t& junctionEnd, std::vector<uint64_t>& merge);
// The new end on the edge nearest the position, facing the target point.
bool PlaceGroupJunctionEnd(const PathPartBuilder& builder, const PathPartRef& part, const fVector3& position,
                           const fVector3& target, float width, float snapStep, bool relativeSnap,
                           PathPartRef& junction, uint64_t& junctionEnd, std::vector<uint64_t>& merge);
} // namespace PathEdit
} // namespace Game::PathsLib
