// Ride platform joins and material inheritance: a platform's join part gains an end for a new
// entrance or exit path (extended at once by a leading segment) or loses one; a join part takes
// the surface of the path joined to it, and the plain segments beyond can be retyped with it.
// Lists are copied, never changed (RetypeSegmentChain works on the list it is given). Caller's thread.
#pragma once

#include "Src/Game/Paths/PathEditGeometry.h"
#include "Src/Game/Paths/PathEditRecords.h"

namespace Game::PathsLib
{
namespace PathEdit
{
// Same queue flag, different materials, both allow inheriting.
bool IsInheritable(const PathType& from, const PathType& to);

bool TryToCreateRidePlatformJoin(const PathEditContext& context, PathEditResult& result, PathPartRef platform,
                                 const fVector3& position, PathPartRef& outPlatform, uint64_t& outEnd);
// The platform loses the end, and the part attached there is deleted when it can be. False only
// for a part that is not a join part or an end it does not have.
bool TryToRemoveRidePlatformJoin(const PathEditContext& context, PathEditResult& result, PathPartRef platform,
                                 uint64_t end, PathPartRef& outPlatform);
bool UpdateConnectedPartRenderInfo(const PathEditContext& context, PathEditResult& result, PathPartRef a,
                                   uint64_t aEnd, PathPartRef b, uint64_t bEnd, PathJoinInfo& joinInfo);
// From the start part's end, every two-ended spline segment up to the stop part, a junction, a
// plaza, a join part or the start of a ring is replaced in `list` by a copy with the type's material.
void RetypeSegmentChain(const PathEditContext& context, const PathType& type, PathPartRef start, uint64_t startEnd,
                        PathPartRef stop, PathChangeList& list);
} // namespace PathEdit
} // namespace Game::PathsLib
