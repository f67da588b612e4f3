// Joining path ends: merging two ends at (nearly) one spot, bridging two free ends with a curve,
// joining an end into a part through a new junction on it, and the retries that connect through
// junctions facing each other when a direct join cannot be committed. Every operation works on
// copies of lists; it answers false and leaves the result untouched unless it succeeds (the one
// exception is noted at JoinEndIntoPart). Caller's thread.
#pragma once

#include "Src/Game/Paths/PathEditGeometry.h"
#include "Src/Game/Paths/PathEditRecords.h"

#include <vector>

namespace Game::PathsLib
{
inline constexpr float kPathMergeDistance = 0.1f;
inline constexpr float kPathSamePlanSpot = 0.0001f;
inline constexpr float kPathSameEnd = 0.001f;

// An earlier junction that the dragged path came from (leading segments pass it on).
struct JunctionHint
{
    PathPartRef junction;
    uint64_t end = 0;
    fVector3 position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    fVector3 secondPoint = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    std::vector<PathPartRef> removed;
    std::vector<PathPartRef> added;
};

// What the connect-through retries learnt: whether a junction was made on its parent part.
struct ConnectFlags
{
    bool usedParent = false;
};

namespace PathEdit
{
// Two end positions whose x and z both differ by less than 0.0001.
bool SamePlanSpot(const fVector3& a, const fVector3& b);

// Ends closer than 0.1 meet: two segments bend to the midpoint, a segment bends onto another
// kind's end, two join parts simply meet. False for anything else.
bool JoinCloseNewJunctionsTogether(const PathEditContext& context, PathEditResult& result, PathPartRef a,
                                   uint64_t aEnd, PathPartRef b, uint64_t bEnd, PathJoinInfo& joinInfo);
// Takes P out of the list keeping its group's parent relations right; `replacement` may become a
// copy of itself under a rebuilt parent.
void ReplaceMergedPart(const PathEditContext& context, PathPartRef part, uint64_t end, PathChangeList& list,
                       PathPartRef& replacement);
bool JoinFreeEnds(const PathEditContext& context, PathEditResult& result, PathPartRef a, uint64_t aEnd,
                  PathPartRef b, uint64_t bEnd, PathJoinInfo& joinInfo, const JunctionHint* hint);
// Records the curve join in `joinInfo` before its commit test, so the join may be reported with a
// false answer. `mergeFailure` is written in every case.
bool JoinEndIntoPart(const PathEditContext& context, PathEditResult& result, PathPartRef target,
                     const fVector3& point, PathPartRef a, uint64_t aEnd, PathJoinInfo& joinInfo,
                     PathPartRef& mergeFailure, const JunctionHint* hint);
bool TryToCreateAJunctionJoin(const PathEditContext& context, PathEditResult& result, PathPartRef a, uint64_t aEnd,
                              PathPartRef b, float lookAhead, PathPartRef& mergeFailure, PathJoinInfo& joinInfo,
                              const JunctionHint* hint);
bool ImproveConnectionBetweenJunctions(const PathEditContext& context, PathEditResult& result,
                                       const PathChangeListRef& base, PathPartRef a, uint64_t aEnd,
                                       const fVector3& point, PathPartRef b, PathJoinInfo& joinInfo);
bool ImproveConnectionToPart(const PathEditContext& context, PathEditResult& result, const PathChangeListRef& base,
                             PathPartRef segment, PathPartRef part, uint64_t end, PathJoinInfo& joinInfo);
bool ConnectThroughJunctionOnSegment(const PathEditContext& context, PathEditResult& result,
                                     const PathChangeListRef& list, PathPartRef segment, PathPartRef part,
                                     uint64_t end, bool allowParent, ConnectFlags& flags, PathJoinInfo& joinInfo);
bool ConnectThroughJunctionsOnBothSegments(const PathEditContext& context, PathEditResult& result,
                                           const PathChangeListRef& list, PathPartRef a, PathPartRef b,
                                           bool allowParent, ConnectFlags& flags, PathJoinInfo& joinInfo);
bool ConnectJoinPartThroughJunction(const PathEditContext& context, PathEditResult& result,
                                    const PathChangeListRef& list, PathPartRef joinPart, uint64_t end,
                                    PathPartRef segment, bool allowParent, bool joinPartFirst,
                                    PathJoinInfo& joinInfo);
// The curve from end a of A to end b of B (each end faced back into its part) cut into its
// segmented replacement; empty when the curve cannot be built.
std::vector<PathPartRef> BuildJoinCurve(const PathPartBuilder& builder, const PathType& type, const IPathPart& a,
                                        uint64_t aEnd, const IPathPart& b, uint64_t bEnd);
} // namespace PathEdit
} // namespace Game::PathsLib
