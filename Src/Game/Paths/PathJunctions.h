// Junction creation on path parts: the pointed part (or its parent) gets one more end at the
// pointed place, crowding neighbours are merged in, and the result is cut into committable
// pieces. The operations only report the parts a change list must add and remove; they never
// change a list or the network. Caller's thread; the list is only read, under its own lock.
#pragma once

#include "Src/Game/Paths/PathEditGeometry.h"

namespace Game::PathsLib
{
struct JunctionResult
{
    // The part that carries the new end after cutting (null on failure) and the end's index.
    PathPartRef junction;
    uint64_t junctionEnd = 0;
    std::vector<PathPartRef> added;
    std::vector<PathPartRef> removed;
    // The junction was made on the parent of the pointed piece.
    bool usedParent = false;
    // The neighbour that blocked a merge, or null.
    PathPartRef mergeFailurePart;

    void Reset();
};

namespace PathEdit
{
// A new end at the edge point of the part nearest the position, facing out of the part. False
// with an empty result without a list, a part or a path system behind the list.
bool TryCreateJunctionOnPart(PathChangeList* list, const PathPartRef& part, const fVector3& position, float width,
                             float snapStep, bool relativeSnap, bool allowParent, JunctionResult& result);
// A new end on the edge nearest the position, facing the target point.
bool TryCreateGroupJunctionOnPart(PathChangeList* list, const PathPartRef& part, const fVector3& position,
                                  const fVector3& target, float width, float snapStep, bool relativeSnap,
                                  JunctionResult& result);
// Neighbours cut from a parent that could no longer be committed beside the junction are
// detached from it: copies without a parent replace them in the result.
void ReplaceParentedNeighbours(PathChangeList& list, JunctionResult& result);
} // namespace PathEdit
} // namespace Game::PathsLib
