// Ride platform joins and material inheritance.
#include "Src/Game/Paths/PathPlatformJoins.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathConnectionRules.h"
#include "Src/Game/Paths/PathDeletion.h"
#include "Src/Game/Paths/PathJoinPartJunction.h"
#include "Src/Game/Paths/PathJunctions.h"
#include "Src/Game/Paths/PathLeadingSegment.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSystem.h"

#include <unordered_set>

namespace Game::PathsLib
{
using namespace PathEditMath;

namespace
{
// Gives null for a part that is not a join part, which the callers treat as a refusal.
PathPartRef InheritJoin(const IPathPart& part, const PathType& source, bool full)
{
    const auto* join = dynamic_cast<const JoinPathPart*>(&part);
    return join ? PathPartRef(join->CreateWithPathType(source, full).Get()) : PathPartRef();
}

const PathType& TypeOf(const IPathPart& part)
{
    // Static, so the reference returned for a part without a path type stays good after the call.
    static const PathType kNone;
    return part.GetPathType() ? *part.GetPathType() : kNone;
}
} // namespace

namespace PathEdit
{
bool IsInheritable(const PathType& from, const PathType& to)
{
    // The test is symmetric, so callers may pass the two types in either order.
    return from.bQueue == to.bQueue && from.sMaterialName != to.sMaterialName && from.bCanInheritMaterial &&
           to.bCanInheritMaterial;
}

void RetypeSegmentChain(const PathEditContext& context, const PathType& type, PathPartRef start, uint64_t startEnd,
                        PathPartRef stop, PathChangeList& list)
{
    const PathSystem* system = list.System();
    if (!start || !system)
        return;
    // The walk only collects. Each lookup below consults the list, so the edits wait until the
    // walk is over and every step sees the same state.
    std::vector<PathPartRef> removed, added;
    std::unordered_set<const IPathPart*> visited;
    visited.reserve(17);
    PathPartRef x;
    uint64_t entered = 0;
    if (!system->GetConnectedPart(start, startEnd, x, entered, &list))
        return;
    // A failed insert into visited means the walk has come round a ring to a segment it has
    // already collected, which ends it.
    while (x && x.Get() != stop.Get() && visited.insert(x.Get()).second)
    {
        const PathSplineSegment* s = AsSegment(x.Get());
        if (!s || x->NumEnds() != 2)
            break;
        removed.push_back(x);
        added.push_back(CreateSegmentCopyWithMaterial(*s, type));
        PathPartRef next;
        uint64_t nextEnd = 0;
        // Leaves by the opposite end: entered at 0 it goes out at 1, and the reverse. This holds
        // only because the check above admits nothing but two-ended segments.
        if (!system->GetConnectedPart(x, 1 - entered, next, nextEnd, &list))
            break;
        x = next;
        entered = nextEnd;
    }
    list.RemovePathParts(removed);
    list.AddPathParts(added);
}

// Handles three cases: two join parts (a takes b's type), one join part (it takes the other part's
// type or the context's), and a alone (it takes the context's type). Each refusal returns before
// result or joinInfo is written, so a false answer leaves both as the caller passed them.
bool UpdateConnectedPartRenderInfo(const PathEditContext& context, PathEditResult& result, PathPartRef a,
                                   uint64_t aEnd, PathPartRef b, uint64_t bEnd, PathJoinInfo& joinInfo)
{
    if (!a || !context.changeList)
        return false;
    const bool aJoin = a->PartType() == PathPartType_JoinPart;
    if (b)
    {
        const bool bJoin = b->PartType() == PathPartType_JoinPart;
        if (aJoin && bJoin)
        {
            if (!IsInheritable(TypeOf(*b), TypeOf(*a)))
                return false;
            PathChangeListRef list = context.changeList->CreateCopy(false);
            PathPartRef inherited = InheritJoin(*a, TypeOf(*b), !IsRidePlatformExitEnd(a, aEnd));
            if (!inherited)
                return false;
            joinInfo.Set(inherited, aEnd, b, bEnd);
            list->RemovePathPart(a);
            list->AddPathPart(inherited, true);
            // The chain starts beyond b's end and stops at the replacement, so the new join part
            // itself is never retyped as part of the chain.
            RetypeSegmentChain(context, TypeOf(*b), b, bEnd, inherited, *list);
            result.outputChangeList = list;
            result.SetHighlightEnd(b, int64_t(bEnd));
            return true;
        }
        if (!aJoin && !bJoin)
            return false;
        // j is the join part and o the other one, whichever way round the caller passed them.
        // These are references to the by-value parameters, which keep both parts, and the type
        // source points to, alive while the list is edited.
        const PathPartRef& j = aJoin ? a : b;
        const uint64_t je = aJoin ? aEnd : bEnd;
        const PathPartRef& o = aJoin ? b : a;
        const uint64_t oe = aJoin ? bEnd : aEnd;
        const PathType* source = nullptr;
        // The neighbour's own type comes first. The context's type is the fallback, for example
        // when the neighbour already has the join part's material but the path being built has a
        // different one.
        if (IsInheritable(TypeOf(*j), TypeOf(*o)))
            source = &TypeOf(*o);
        else if (IsInheritable(TypeOf(*j), context.pathType))
            source = &context.pathType;
        else
            return false;
        PathChangeListRef list = context.changeList->CreateCopy(false);
        PathPartRef inherited = InheritJoin(*j, *source, !IsRidePlatformExitEnd(j, je));
        if (!inherited)
            return false;
        // The replacement takes the side its original held, so a's side stays first and the end
        // numbers remain those the caller gave.
        if (aJoin)
            joinInfo.Set(inherited, aEnd, b, bEnd);
        else
            joinInfo.Set(a, aEnd, inherited, bEnd);
        list->RemovePathPart(j);
        list->AddPathPart(inherited, true);
        RetypeSegmentChain(context, *source, o, oe, inherited, *list);
        result.outputChangeList = list;
        result.SetHighlightEnd(joinInfo.joinIntoPart, int64_t(joinInfo.joinIntoEnd));
        return true;
    }
    // With no second part only a join part can change, and no chain is retyped. The joinInto
    // fields are left untouched.
    if (!aJoin || !IsInheritable(TypeOf(*a), context.pathType))
        return false;
    PathChangeListRef list = context.changeList->CreateCopy(false);
    PathPartRef inherited = InheritJoin(*a, context.pathType, !IsRidePlatformExitEnd(a, aEnd));
    if (!inherited)
        return false;
    joinInfo.joinFromPart = inherited;
    joinInfo.joinFromEnd = aEnd;
    list->RemovePathPart(a);
    list->AddPathPart(inherited, true);
    result.outputChangeList = list;
    result.SetHighlightEnd(inherited, int64_t(aEnd));
    return true;
}

bool TryToCreateRidePlatformJoin(const PathEditContext& context, PathEditResult& result, PathPartRef platform,
                                 const fVector3& position, PathPartRef& outPlatform, uint64_t& outEnd)
{
    // Cleared first, so a refusal hands back a null platform and end 0.
    outPlatform = PathPartRef();
    outEnd = 0;
    if (!platform || !context.changeList || !context.changeList->System())
        return false;
    JunctionResult junction;
    if (!TryCreateJoinPartJunction(context.changeList->System()->Builder(), platform, position, context.nWidth.X(),
                                   junction) ||
        !junction.junction)
        return false;
    // The junction part replaces the platform in a copy, and the leading segment is then built on
    // top of that copy, so both changes end up in one list.
    PathChangeListRef list = context.changeList->CreateCopy(false);
    outPlatform = junction.junction;
    outEnd = junction.junctionEnd;
    list->RemovePathPart(platform);
    list->AddPathPart(outPlatform, true);
    // A separate result keeps whatever a failed attempt wrote out of the caller's result.
    PathEditResult lead;
    PathJoinInfo info;
    if (AddLeadingSegment(PathEditContext(context, list), lead, outPlatform, outEnd, info, false, nullptr) &&
        info.joinIntoPart)
    {
        // The leading segment's result replaces the caller's whole result. The platform and end
        // are taken from info, since the step may have put another part in place of the junction.
        // Without a leading segment the new end alone still counts as success.
        result = lead;
        outPlatform = info.joinFromPart;
        outEnd = info.joinFromEnd;
    }
    else
        result.outputChangeList = list;
    // Set after the branches, because the assignment from lead would overwrite an earlier
    // highlight.
    result.SetHighlightEnd(outPlatform, int64_t(outEnd));
    return true;
}

bool TryToRemoveRidePlatformJoin(const PathEditContext& context, PathEditResult& result, PathPartRef platform,
                                 uint64_t end, PathPartRef& outPlatform)
{
    outPlatform = PathPartRef();
    const auto* join = dynamic_cast<const JoinPathPart*>(platform.Get());
    // No join part, or an end it does not have: nothing to remove, refused like a missing end.
    if (!join || !platform->IsValidEnd(end) || !context.changeList || !context.changeList->System())
        return false;
    const PathSystem& system = *context.changeList->System();
    PathChangeListRef list = context.changeList->CreateCopy(false);
    PathPartRef attached;
    uint64_t attachedEnd = 0;
    // Asked before the list is edited: the attached part has to be found through the old platform,
    // which still has this end.
    const bool hasAttached = system.GetConnectedPart(platform, end, attached, attachedEnd, list.Get());
    outPlatform = CreateJoinPartWithRemovedEnd(*join, end, system.Builder());
    list->RemovePathPart(platform);
    list->AddPathPart(outPlatform, true);
    // DeletePart works on the edited copy and supplies the result when it succeeds. With nothing
    // attached, or when the deletion is refused, the list with just the platform exchanged becomes
    // the output.
    if (!hasAttached || !DeletePart(PathEditContext(context, list), result, attached, nullptr))
    {
        result.outputChangeList = list;
        // Position and direction are read from the old platform, because the end was removed from
        // the new one.
        result.SetHighlight(outPlatform, Point(*platform->EndPos(end)), Point(*platform->EndDir(end)));
    }
    return true;
}
} // namespace PathEdit
} // namespace Game::PathsLib
