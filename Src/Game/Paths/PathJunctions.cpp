// Junction creation on path parts: the parent attempt, the snap onto the part's edge, the merge
// loop and the clean-up of neighbours cut from a parent. Every merge lists its neighbour in
// `removed` once; a neighbour met again ends the merge, so the loop always ends.
#include "Src/Game/Paths/PathJunctions.h"

#include "Src/Game/Paths/PathJoinPartJunction.h"
#include "Src/Game/Paths/PathJunctionPlacement.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSegmentedReplacement.h"
#include "Src/Game/Paths/PathSystem.h"

#include <algorithm>

namespace Game::PathsLib
{
void JunctionResult::Reset()
{
    junction = PathPartRef();
    junctionEnd = 0;
    added.clear();
    removed.clear();
    usedParent = false;
    mergeFailurePart = PathPartRef();
}

namespace
{
// Each merge either fails, or lists a neighbour that was not listed before: the passes are
// bounded by the parts in the network; this cap only guards against a network that is not.
constexpr uint32_t kMaxMergePasses = 4096;

// The junction cut into committable pieces: `added` and the piece that carries the new end.
void CutJunction(const PathPartBuilder& builder, const PathPartRef& junction, uint64_t end, JunctionResult& result)
{
    PathPartRef piece;
    uint64_t pieceEnd = end;
    PathEdit::CreateSegmentedReplacement(builder, junction, end, result.added, piece, pieceEnd);
    result.junction = piece;
    result.junctionEnd = pieceEnd;
}

void EraseRef(std::vector<PathPartRef>& parts, const IPathPart* part)
{
    parts.erase(std::remove_if(parts.begin(), parts.end(), [&](const PathPartRef& p) { return p.Get() == part; }),
                parts.end());
}

// Merges the neighbours at the listed ends into the current part. Returns the merged part, or
// null when a merge failed (the neighbour that blocked it goes to `failure`). `stopOnCountChange`:
// a merge that changes the end count ends the list (its indices no longer hold).
PathPartRef MergeListedEnds(const PathPartBuilder& builder, PathChangeList& list, PathPartRef current,
                            const std::vector<uint64_t>& merge, bool stopOnCountChange, JunctionResult& result,
                            PathPartRef& failure)
{
    const PathSystem& system = *list.System();
    for (uint64_t end : merge)
    {
        const uint64_t count = current->NumEnds();
        // A merged part is in no list: its connections are found by position, where its moved
        // end meets both the absorbed neighbour's far end and the next part. They are looked up
        // in a view of the list without the parts already absorbed, so the search answers the
        // next part. The pointed part itself keeps the list's own links.
        PathChangeListRef view;
        if (!list.AddedParts().Contains(current.Get()) && !system.IsCommitted(current.Get()))
        {
            view = list.CreateCopy(false);
            view->RemovePathParts(result.removed);
        }
        PathPartRef neighbour;
        PathPartRef merged = PathEdit::RebuildConnectedSegment(builder, *current, end, result.removed, system,
                                                               neighbour, view ? view.Get() : &list);
        if (!merged || !merged->IsValid(builder))
        {
            failure = neighbour;
            return PathPartRef();
        }
        current = merged;
        if (stopOnCountChange && merged->NumEnds() != count)
            break;
    }
    return current;
}
} // namespace

namespace PathEdit
{
void ReplaceParentedNeighbours(PathChangeList& list, JunctionResult& result)
{
    const PathPartRef& junction = result.junction;
    if (!junction || (junction->PartType() == PathPartType_SplineSegment && junction->NumEnds() == 2))
        return;
    const PathSystem& system = *list.System();
    PathChangeListRef trial = list.CreateCopy(false);
    trial->RemovePathParts(result.removed);
    trial->AddPathParts(result.added);
    const uint64_t ends = junction->NumEnds();
    for (uint64_t i = 0; i < ends; ++i)
    {
        PathPartRef neighbour, parent;
        uint64_t j = 0;
        if (!system.GetConnectedPart(result.junction, i, neighbour, j, trial.Get()))
            continue;
        neighbour->ParentPart(parent);
        if (!parent)
            continue;
        const std::vector<PathPartRef> group = trial->GetPartGroup(neighbour);
        trial->RemovePathParts(group);
        if (trial->CanCommitPart(parent, {}))
            continue;
        for (const PathPartRef& member : group)
        {
            if (ContainsPart(result.added, member.Get()))
                EraseRef(result.added, member.Get());
            else
                result.removed.push_back(member);
            if (member->PartType() != PathPartType_SplineSegment)
                continue;
            PathPartRef copy = CreateSegmentCopyWithParent(static_cast<const PathSplineSegment&>(*member), PathPartRef());
            result.added.push_back(copy);
            if (result.junction.Get() == member.Get())
                result.junction = copy;
        }
    }
}

bool TryCreateJunctionOnPart(PathChangeList* list, const PathPartRef& part, const fVector3& position, float width,
                             float snapStep, bool relativeSnap, bool allowParent, JunctionResult& result)
{
    result.Reset();
    if (!list || !part || !list->System())
        return false;
    const PathPartBuilder& builder = list->System()->Builder();
    if (part->PartType() == PathPartType_JoinPart)
    {
        if (!HasElementFlag(part, *part->GetElements()))
            return false;
        return TryCreateJoinPartJunction(builder, part, position, width, result);
    }
    if (part->PartType() != PathPartType_SplineSegment)
        return false;
    result.removed.push_back(part);
    std::vector<uint64_t> merge;
    PathPartRef junction;
    uint64_t end = 0;

    PathPartRef parent;
    part->ParentPart(parent);
    if (allowParent && snapStep > 0.0f && parent && parent->PartType() == PathPartType_SplineSegment &&
        PlaceJunctionEnd(builder, parent, position, width, snapStep, relativeSnap, true, false, junction, end, merge))
    {
        CutJunction(builder, junction, end, result);
        result.removed = list->GetPartGroup(part);
        result.usedParent = true;
        ReplaceParentedNeighbours(*list, result);
        return true;
    }

    fVector3 at = position;
    if (part->NumEnds() > 1)
    {
        uint64_t a = 0, b = 0;
        FindEndInsertionSlot(*part, position, a, b);
        fVector3 direction;
        std::vector<uint64_t> ignored;
        FindJunctionArmPlacement(*part, b, a, position, width, false, at, direction, ignored);
    }

    PathPartRef current = part;
    bool firstTry = true;
    for (uint32_t pass = 0; current && pass < kMaxMergePasses; ++pass)
    {
        if (PlaceJunctionEnd(builder, current, at, width, snapStep, relativeSnap, false, firstTry, junction, end,
                             merge))
        {
            CutJunction(builder, junction, end, result);
            ReplaceParentedNeighbours(*list, result);
            return true;
        }
        firstTry = false;
        if (merge.empty())
            return false;
        PathPartRef failure;
        current = MergeListedEnds(builder, *list, current, merge, true, result, failure);
        if (!current)
            result.mergeFailurePart = failure;
    }
    return false;
}

bool TryCreateGroupJunctionOnPart(PathChangeList* list, const PathPartRef& part, const fVector3& position,
                                  const fVector3& target, float width, float snapStep, bool relativeSnap,
                                  JunctionResult& result)
{
    result.Reset();
    if (!list || !part || !list->System())
        return false;
    const PathPartBuilder& builder = list->System()->Builder();
    result.removed.push_back(part);
    if (part->PartType() != PathPartType_SplineSegment)
        return false;
    std::vector<uint64_t> merge;
    PathPartRef junction;
    uint64_t end = 0;
    PathPartRef current = part;
    for (uint32_t pass = 0; current && pass < kMaxMergePasses; ++pass)
    {
        if (PlaceGroupJunctionEnd(builder, current, position, target, width, snapStep, relativeSnap, junction, end,
                                  merge))
        {
            CutJunction(builder, junction, end, result);
            ReplaceParentedNeighbours(*list, result);
            return true;
        }
        if (merge.empty())
            return false;
        PathPartRef failure;
        current = MergeListedEnds(builder, *list, current, merge, false, result, failure);
    }
    return false;
}
} // namespace PathEdit
} // namespace Game::PathsLib
