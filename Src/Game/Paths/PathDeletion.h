// Deleting path parts and removing junction ends. A deletion also tidies what hung from the part:
// junctions lose the arm, a continued segment falls back to its parent's shape, a level segment
// loses the touching end, a short stub goes too, a facility join loses the end. Parts that are not
// level are never repaired. Every operation works on a copy of the context's list and hands the
// copy back in the result; the list passed in is never changed. Caller's thread.
#pragma once

#include "Src/Game/Paths/PathEditGeometry.h"
#include "Src/Game/Paths/PathEditRecords.h"

namespace Game::PathsLib
{
class PathSplineSegment;
class JoinPathPart;

inline constexpr float kPathLevelTolerance = 0.1f;
inline constexpr float kPathShortStubFactor = 0.26f;
// The blocking query's filter (what stands on a path part).
inline constexpr uint16_t kPathBlockingFilter = 0x80;

namespace PathEdit
{
// The part as a spline segment, or null for the other kinds.
const PathSplineSegment* AsSegment(const IPathPart* part);
// A spline segment with exactly two ends no farther apart than 0.26 times its centre width.
bool IsShortStub(const IPathPart& part);
// Something stands on the part: a hit of the spatial database's blocking query on any of its
// collision hulls.
bool IsPartBlocked(const PathSystem& system, const IPathPart& part);
// False when A is an elevated ramp (two or more ends whose first two heights differ by 0.1 or
// more); else true unless B is such a ramp. Both references are taken over.
bool AreEndsLevel(PathPartRef a, PathPartRef b);

// A copy of the join part (join fields and snap points kept) whose shape loses the element
// carrying the end: the end element whose position matches the end's within 0.001, else the
// element at the end's index. The chain closes straight across the gap.
PathPartRef CreateJoinPartWithRemovedEnd(const JoinPathPart& part, uint64_t end, const PathPartBuilder& builder);

// The part and its group taken out, neighbours repaired. False (result untouched) for a null part
// or when any part of the group is blocked. A list that cannot be committed with its repairs
// falls back to the plain removal. `affected` receives the parts that gained a free end; its
// first one-ended part is highlighted.
bool DeletePart(const PathEditContext& context, PathEditResult& result, PathPartRef part,
                std::vector<PathPartRef>* affected);
// A spline segment rebuilt without one end (cut into its segmented replacement). False for other
// kinds or an end the part does not have.
bool RemoveEndFromJunction(const PathEditContext& context, PathEditResult& result, PathPartRef part, uint64_t end,
                           std::vector<PathPartRef>* affected);
// Repairs the part whose end touched a part being deleted, directly on `list`.
void DetachEndFromDeletedPart(const PathEditContext& context, PathChangeList& list, PathPartRef part, uint64_t end,
                              std::vector<PathPartRef>* affected);
// The first affected part with exactly one end, highlighted facing back into it.
void HighlightFirstOneEnded(PathEditResult& result, const std::vector<PathPartRef>& affected);
} // namespace PathEdit
} // namespace Game::PathsLib
