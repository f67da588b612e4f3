// Joining path ends. The connect-through retries share one finish: the two ends to connect are
// merged when close, else bridged by a curve, and the attempt counts only when its list can be
// committed.
#include "Src/Game/Paths/PathJoins.h"

#include "Src/Game/Paths/PathConnectionRules.h"
#include "Src/Game/Paths/PathDeletion.h"
#include "Src/Game/Paths/PathJoinSearch.h"
#include "Src/Game/Paths/PathJunctions.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSegmentedReplacement.h"
#include "Src/Game/Paths/PathSystem.h"

namespace Game::PathsLib
{
using namespace PathEditMath;

namespace
{
// Falls back to a default-built builder when the context has no list or its list no system. That
// fallback is static because the caller gets a reference, which has to outlive this call.
const PathPartBuilder& BuilderOf(const PathEditContext& context)
{
    static const PathPartBuilder kNoTerrain;
    return context.changeList && context.changeList->System() ? context.changeList->System()->Builder() : kNoTerrain;
}

// Tests each axis on its own, so the tolerance is a box rather than a sphere. Height counts here,
// unlike in SamePlanSpot, and a NaN coordinate makes the ends differ.
bool SameEnd(const fVector3& a, const fVector3& b)
{
    return std::fabs(a.X() - b.X()) < kPathSameEnd && std::fabs(a.Y() - b.Y()) < kPathSameEnd &&
           std::fabs(a.Z() - b.Z()) < kPathSameEnd;
}

// A copy of the list with a junction's removed parts taken out and its added parts put in.
PathChangeListRef ApplyJunction(const PathChangeList& list, const JunctionResult& j)
{
    // The edits go into a copy, so the list passed in stays usable as the base for another attempt
    // if this junction leads nowhere.
    PathChangeListRef out = list.CreateCopy(false);
    out->RemovePathParts(j.removed);
    out->AddPathParts(j.added);
    return out;
}

PathChangeListRef HintBase(const PathEditContext& context, const JunctionHint& hint)
{
    // The callers have already checked context.changeList for null. The hint is applied to the
    // context's own list, so the curve or junction that a caller has just tried on its working
    // copy is not carried along.
    PathChangeListRef out = context.changeList->CreateCopy(false);
    out->AddPathParts(hint.added);
    out->RemovePathParts(hint.removed);
    return out;
}

// Zero stands for "no snapping". JoinEndIntoPart relies on that when it decides whether a second,
// unsnapped junction is worth trying.
float SnapStep(const PathEditContext& context)
{
    return context.bAngleSnapEnabled ? context.nAngleSnap.X() : 0.0f;
}

// The aim of a junction on a segment: half the width from its (parent's) centre towards t.
fVector3 JunctionAim(const PathEditContext& context, const IPathPart& segment, const fVector3& target)
{
    // A piece of a longer segment is measured from its parent's centre, so the pieces of one
    // parent share the same starting point for the aim.
    PathPartRef parent;
    segment.ParentPart(parent);
    const fVector3 c = Point(parent ? *parent->Centre() : *segment.Centre());
    const fVector3 d = Sub(Point(target), c);
    const float l = std::sqrt(Dot(d, d));
    // A target on the centre, or a distance that is not finite, gives +Z instead of a division
    // that would yield NaN. For a centre at the origin, a target at (30, 0, 40) and width 8, the
    // length is 50, the direction (0.6, 0, 0.8) and the aim (2.4, 0, 3.2).
    const fVector3 n = l > 0.0f && std::isfinite(l) ? Scale(d, 1.0f / l) : V3(0.0f, 0.0f, 1.0f);
    return Mad(c, n, context.nWidth.X() * 0.5f);
}

// The shared finish of the connect-through variants on list L2.
bool FinishConnectThrough(const PathEditContext& context, PathEditResult& result, const PathChangeListRef& l2,
                          const PathPartRef& first, uint64_t firstEnd, const PathPartRef& second, uint64_t secondEnd,
                          bool refuseSameSpot, PathJoinInfo& joinInfo)
{
    // Works on copies of the result and the join info, so a failed attempt leaves the caller's
    // values as they were and the next retry starts from the same state.
    PathEditResult trial = result;
    PathJoinInfo recorded;
    const PathEditContext onL2(context, l2);
    if (!PathEdit::JoinCloseNewJunctionsTogether(onL2, trial, first, firstEnd, second, secondEnd, recorded))
    {
        // Reached when the merge was declined, for instance because one end lies well above the
        // other. Such ends leave a curve no length in plan, so the callers that pass true give up
        // here.
        if (refuseSameSpot && PathEdit::SamePlanSpot(*first->EndPos(firstEnd), *second->EndPos(secondEnd)))
            return false;
        // The curve goes straight into l2, so callers must hand over a list made for this attempt
        // alone, such as the one ApplyJunction returns.
        l2->AddPathParts(
            PathEdit::BuildJoinCurve(BuilderOf(context), context.pathType, *first, firstEnd, *second, secondEnd));
        recorded.Set(first, firstEnd, second, secondEnd);
        trial.outputChangeList = l2;
        trial.SetHighlightEnd(second, int64_t(secondEnd));
    }
    // One test serves both routes: JoinCloseNewJunctionsTogether reports success without asking
    // whether its list can be committed, so that has to be settled here.
    if (!trial.outputChangeList || !trial.outputChangeList->CanCommit())
        return false;
    result = trial;
    joinInfo = recorded;
    return true;
}
} // namespace

namespace PathEdit
{
// Height is ignored, so two ends stacked above each other count as one spot. Callers use this to
// avoid building a curve between ends that have practically no distance in plan.
bool SamePlanSpot(const fVector3& a, const fVector3& b)
{
    return std::fabs(a.X() - b.X()) < kPathSamePlanSpot && std::fabs(a.Z() - b.Z()) < kPathSamePlanSpot;
}

// Builds one curve between the two ends and cuts it into pieces. The pieces are returned without
// being added to a list, and the vector is empty when no curve could be made.
std::vector<PathPartRef> BuildJoinCurve(const PathPartBuilder& builder, const PathType& type, const IPathPart& a,
                                        uint64_t aEnd, const IPathPart& b, uint64_t bEnd)
{
    std::vector<PathPartRef> parts;
    // An end's direction points out of its part, so each is reversed: where the curve meets a
    // part, the two ends face each other. Width and ground state are taken per end, which lets the
    // curve run between two different widths.
    const PathPartRef curve =
        CreateSegmentCurve(builder, type, Point(*a.EndPos(aEnd)), Point(*b.EndPos(bEnd)), Neg(*a.EndDir(aEnd)),
                           Neg(*b.EndDir(bEnd)), a.EndWidth(aEnd)->X(), b.EndWidth(bEnd)->X(), a.EndOnGround(aEnd),
                           b.EndOnGround(bEnd), PathPartRef());
    if (!curve)
        return parts;
    // The cut also reports a piece and an end of it; joins have no use for them and return just
    // the pieces.
    PathPartRef piece;
    uint64_t pieceEnd = 0;
    CreateSegmentedReplacement(builder, curve, 0, parts, piece, pieceEnd);
    return parts;
}

// Takes a part out of the list ahead of its replacement. If the part belongs to a parent, the
// whole group goes and its other segments come back under a changed parent. The replacement is
// read and may be exchanged for a copy with that parent, so the caller must add it to the list
// after this call, not before.
void ReplaceMergedPart(const PathEditContext& context, PathPartRef part, uint64_t end, PathChangeList& list,
                       PathPartRef& replacement)
{
    PathPartRef parent;
    part->ParentPart(parent);
    if (!parent)
    {
        list.RemovePathPart(part);
        return;
    }
    // The group is read while the list still holds it, since the removal below needs all of it and
    // the loop then walks the same members.
    const std::vector<PathPartRef> group = list.GetPartGroup(part);
    const PathPartBuilder& builder = BuilderOf(context);
    PathPartRef newParent;
    const PathSplineSegment* parentSegment = AsSegment(parent.Get());
    // The parent is reshaped just when the merged end is also the parent's own end, with the same
    // end index on parent, part and replacement. For a piece whose moved end lies elsewhere,
    // newParent stays null and the remaining segments are copied with a null parent.
    if (parentSegment && replacement && parent->IsValidEnd(end) && replacement->IsValidEnd(end) &&
        SameEnd(*parent->EndPos(end), *part->EndPos(end)))
        newParent = CreateSegmentWithChangedEnd(*parentSegment, builder, end, Point(*replacement->EndPos(end)),
                                                Point(*replacement->EndDir(end)), replacement->EndWidth(end)->X(),
                                                replacement->EndOnGround(end));
    list.RemovePathParts(group);
    for (const PathPartRef& member : group)
    {
        // The merged part itself is skipped because the caller adds its replacement; copying it
        // here would bring the old shape back beside the new one.
        const PathSplineSegment* s = AsSegment(member.Get());
        if (member.Get() == part.Get() || !s)
            continue;
        list.AddPathPart(CreateSegmentCopyWithParent(*s, newParent), true);
    }
    // With no new parent the replacement is handed back unchanged.
    if (newParent)
        if (const PathSplineSegment* r = AsSegment(replacement.Get()))
            replacement = CreateSegmentCopyWithParent(*r, newParent);
}

// Merges two near ends without a curve. Two segments meet halfway, a lone segment is moved onto
// the other part's end, and two join parts stay as they are. On false, neither result nor joinInfo
// has been written, so callers can go on to a curve with the same variables.
bool JoinCloseNewJunctionsTogether(const PathEditContext& context, PathEditResult& result, PathPartRef a,
                                   uint64_t aEnd, PathPartRef b, uint64_t bEnd, PathJoinInfo& joinInfo)
{
    if (!a || !b || !context.changeList || !a->IsValidEnd(aEnd) || !b->IsValidEnd(bEnd))
        return false;
    const fVector3 pa = Point(*a->EndPos(aEnd)), pb = Point(*b->EndPos(bEnd));
    // Written as a negated "less than" so that a NaN distance is refused too. A distance of
    // exactly kPathMergeDistance does not merge.
    if (!(Distance(pa, pb) < kPathMergeDistance))
        return false;
    const PathPartBuilder& builder = BuilderOf(context);
    const PathSplineSegment* sa = AsSegment(a.Get());
    const PathSplineSegment* sb = AsSegment(b.Get());
    PathChangeListRef list = context.changeList->CreateCopy(false);
    if (sa && sb)
    {
        const fVector3 m = Scale(Add(pa, pb), 0.5f);
        // The two directions face each other, so subtracting averages them. With a facing (1, 0,
        // 0) and b facing (0, 0, -1), the halved difference is (0.5, 0, 0.5), normalised to about
        // (0.707, 0, 0.707). One segment gets this and the other its negative, so the path runs
        // through the midpoint without a kink.
        const fVector3 d = Normalise(Scale(Sub(Point(*a->EndDir(aEnd)), Point(*b->EndDir(bEnd))), 0.5f));
        PathPartRef na = CreateSegmentWithChangedEnd(*sa, builder, aEnd, m, d, a->EndWidth(aEnd)->X(),
                                                     a->EndOnGround(aEnd));
        PathPartRef nb = CreateSegmentWithChangedEnd(*sb, builder, bEnd, m, Neg(d), b->EndWidth(bEnd)->X(),
                                                     b->EndOnGround(bEnd));
        // Both calls come before the additions and before joinInfo is filled, because each may
        // exchange na or nb for a copy with a new parent. Recording them earlier would leave
        // references to parts that are not in the list.
        ReplaceMergedPart(context, a, aEnd, *list, na);
        ReplaceMergedPart(context, b, bEnd, *list, nb);
        list->AddPathPart(na, true);
        list->AddPathPart(nb, true);
        joinInfo.Set(na, aEnd, nb, bEnd);
        result.outputChangeList = list;
        result.SetHighlightEnd(nb, int64_t(bEnd));
        return true;
    }
    if (sa || sb)
    {
        // From here s is the segment that gives way and o the part that stays fixed, whichever of
        // them was passed first.
        const PathPartRef& s = sa ? a : b;
        const uint64_t se = sa ? aEnd : bEnd;
        const PathPartRef& o = sa ? b : a;
        const uint64_t oe = sa ? bEnd : aEnd;
        // The segment takes over the fixed end's position and reversed direction but keeps its own
        // width and ground state.
        PathPartRef ns = CreateSegmentWithChangedEnd(*AsSegment(s.Get()), builder, se, Point(*o->EndPos(oe)),
                                                     Neg(*o->EndDir(oe)), s->EndWidth(se)->X(), s->EndOnGround(se));
        ReplaceMergedPart(context, s, se, *list, ns);
        list->AddPathPart(ns, true);
        // The join info keeps the caller's order, a's side first and b's second, with the reshaped
        // segment in place of the original.
        if (sa)
            joinInfo.Set(ns, aEnd, b, bEnd);
        else
            joinInfo.Set(a, aEnd, ns, bEnd);
        result.outputChangeList = list;
        result.SetHighlightEnd(o, int64_t(oe));
        return true;
    }
    // Neither part is a segment, so nothing can be bent. Two join parts this close count as
    // joined, and the output is a plain copy of the list.
    if (a->PartType() != PathPartType_JoinPart || b->PartType() != PathPartType_JoinPart)
        return false;
    joinInfo.Set(a, aEnd, b, bEnd);
    result.outputChangeList = list;
    result.SetHighlightEnd(b, int64_t(bEnd));
    return true;
}

// Tries the cheapest join first: a merge, then a curve, then, if a hint names a junction, moving
// that junction to where b's end can be reached.
bool JoinFreeEnds(const PathEditContext& context, PathEditResult& result, PathPartRef a, uint64_t aEnd,
                  PathPartRef b, uint64_t bEnd, PathJoinInfo& joinInfo, const JunctionHint* hint)
{
    if (!a || !b || !context.changeList || !a->IsValidEnd(aEnd) || !b->IsValidEnd(bEnd))
        return false;
    PathChangeListRef list = context.changeList->CreateCopy(false);
    const PathEditContext onList(context, list);
    if (JoinCloseNewJunctionsTogether(onList, result, a, aEnd, b, bEnd, joinInfo))
        return true;
    // The merge has been declined and the ends share a spot in plan, so a curve is not attempted,
    // and neither is the hint.
    if (SamePlanSpot(*a->EndPos(aEnd), *b->EndPos(bEnd)))
        return false;
    // Changes the list that onList was made with. That matters below, because
    // ImproveConnectionToPart declines to run unless its context's list cannot be committed.
    list->AddPathParts(BuildJoinCurve(BuilderOf(context), context.pathType, *a, aEnd, *b, bEnd));
    if (list->CanCommit())
    {
        joinInfo.Set(a, aEnd, b, bEnd);
        result.outputChangeList = list;
        result.SetHighlightEnd(b, int64_t(bEnd));
        return true;
    }
    if (hint && hint->junction)
    {
        // Separate outputs keep a failed improvement away from the caller's result and joinInfo.
        PathEditResult improved;
        PathJoinInfo info;
        if (ImproveConnectionToPart(onList, improved, HintBase(context, *hint), hint->junction, b, bEnd, info) &&
            improved.outputChangeList && improved.outputChangeList->CanCommit())
        {
            result = improved;
            joinInfo = info;
            return true;
        }
    }
    return false;
}

// Makes a junction on the target near the given point and joins a's end to it by merge or curve.
// When angle snapping spoils the curve, the junction is made again without snapping, and the hint
// is the last resort.
bool JoinEndIntoPart(const PathEditContext& context, PathEditResult& result, PathPartRef target,
                     const fVector3& point, PathPartRef a, uint64_t aEnd, PathJoinInfo& joinInfo,
                     PathPartRef& mergeFailure, const JunctionHint* hint)
{
    if (!target || !a || !context.changeList || !a->IsValidEnd(aEnd))
        return false;
    const float snap = SnapStep(context);
    JunctionResult junction;
    const bool made = TryCreateJunctionOnPart(context.changeList.Get(), target, point, context.nWidth.X(), snap,
                                              context.bRelativeSnap, true, junction);
    // Passed on before the success test, so the caller learns of the part even when no junction
    // was made.
    mergeFailure = junction.mergeFailurePart;
    // A junction that would remove a itself is refused, since the end to be joined would vanish
    // from the list with it.
    if (!made || !junction.junction || ContainsPart(junction.removed, a.Get()))
        return false;
    PathChangeListRef list = ApplyJunction(*context.changeList, junction);
    PathPartRef j = junction.junction;
    uint64_t je = junction.junctionEnd;
    const PathEditContext onList(context, list);
    if (JoinCloseNewJunctionsTogether(onList, result, a, aEnd, j, je, joinInfo))
        return true;
    const PathPartBuilder& builder = BuilderOf(context);
    if (snap > 0.0f && !SamePlanSpot(*j->EndPos(je), *a->EndPos(aEnd)))
    {
        // A trial curve shows whether the snapped junction can be reached. If it can, the curve is
        // taken out again and the common code below builds the final one.
        const std::vector<PathPartRef> test = BuildJoinCurve(builder, context.pathType, *a, aEnd, *j, je);
        list->AddPathParts(test);
        if (list->CanCommit())
            list->RemovePathParts(test);
        else
        {
            JunctionResult second;
            // Asked of the context's list, not the working list, which already holds the first
            // junction and would offer a target that has been cut up.
            const bool again = TryCreateJunctionOnPart(context.changeList.Get(), target, point, context.nWidth.X(),
                                                       0.0f, context.bRelativeSnap, true, second);
            mergeFailure = second.mergeFailurePart;
            if (again && second.junction && !ContainsPart(second.removed, a.Get()))
            {
                // Undoes the trial curve and the first junction, putting back the parts it had
                // removed, before the second junction goes in. Without this the list would hold
                // the pieces of both junctions at once.
                list->RemovePathParts(test);
                list->RemovePathParts(junction.added);
                list->AddPathParts(junction.removed);
                list->RemovePathParts(second.removed);
                list->AddPathParts(second.added);
                j = second.junction;
                je = second.junctionEnd;
                // The unsnapped junction can lie elsewhere than the first, so its end may now be
                // near enough to merge.
                if (JoinCloseNewJunctionsTogether(onList, result, a, aEnd, j, je, joinInfo))
                    return true;
            }
        }
    }
    // Ends on one spot in plan skip the curve and go on to the hint.
    if (!SamePlanSpot(*j->EndPos(je), *a->EndPos(aEnd)))
    {
        list->AddPathParts(BuildJoinCurve(builder, context.pathType, *a, aEnd, *j, je));
        joinInfo.Set(a, aEnd, j, je);
        if (list->CanCommit())
        {
            result.outputChangeList = list;
            result.SetHighlightEnd(j, int64_t(je));
            return true;
        }
    }
    if (hint && hint->junction)
    {
        PathEditResult improved;
        PathJoinInfo info;
        if (ImproveConnectionBetweenJunctions(onList, improved, HintBase(context, *hint), hint->junction, hint->end,
                                              hint->position, target, info) &&
            improved.outputChangeList && improved.outputChangeList->CanCommit())
        {
            result = improved;
            joinInfo = info;
            return true;
        }
    }
    return false;
}

// Chooses between the two kinds of join. If b's facing end is free, the ends are joined directly;
// if it is taken, or b has no ends, a junction is made on b instead. mergeFailure is written on
// the junction route alone.
bool TryToCreateAJunctionJoin(const PathEditContext& context, PathEditResult& result, PathPartRef a, uint64_t aEnd,
                              PathPartRef b, float lookAhead, PathPartRef& mergeFailure, PathJoinInfo& joinInfo,
                              const JunctionHint* hint)
{
    if (!a || !b || !context.changeList || !context.changeList->System() || !a->IsValidEnd(aEnd))
        return false;
    fVector3 point;
    // Besides choosing the end, this yields the point it was chosen by, either ahead of a's end or
    // that end itself. JoinEndIntoPart later places its junction by it.
    const uint64_t e = FindFacingEnd(a, aEnd, lookAhead, b, &point);
    const PathType none;
    const PathType& aType = a->GetPathType() ? *a->GetPathType() : none;
    const PathType& bType = b->GetPathType() ? *b->GetPathType() : none;
    // The rules are asked from both sides, each part being tested against the other's type. A part
    // without a type is treated as having a default one.
    if (!CanConnectWithPart(b, aType, &e, a, &aEnd) || !CanConnectWithPart(a, bType, &aEnd, b, &e))
        return false;
    PathPartRef connected;
    uint64_t connectedEnd = 0;
    // The connection is looked up through the context's list, so uncommitted changes in it are
    // taken into account.
    if (b->NumEnds() > 0 && b->IsValidEnd(e) &&
        !context.changeList->System()->GetConnectedPart(b, e, connected, connectedEnd, context.changeList.Get()))
        return JoinFreeEnds(context, result, a, aEnd, b, e, joinInfo, hint);
    return JoinEndIntoPart(context, result, b, point, a, aEnd, joinInfo, mergeFailure, hint);
}

// A retry for a join whose list cannot be committed; with a list that can, it returns false at
// once. It starts again from base and lets the junctions be placed afresh, facing each other.
bool ImproveConnectionBetweenJunctions(const PathEditContext& context, PathEditResult& result,
                                       const PathChangeListRef& base, PathPartRef a, uint64_t aEnd,
                                       const fVector3& point, PathPartRef b, PathJoinInfo& joinInfo)
{
    if (!a || !b || !base || !context.changeList || context.changeList->CanCommit())
        return false;
    PathChangeListRef list = base->CreateCopy(false);
    const bool aJoin = a->PartType() == PathPartType_JoinPart, bJoin = b->PartType() == PathPartType_JoinPart;
    // Equal answers mean that neither part or both are join parts, and both cases take the
    // two-junction route.
    if (aJoin == bJoin)
    {
        ConnectFlags flags;
        if (ConnectThroughJunctionsOnBothSegments(context, result, list, a, b, true, flags, joinInfo))
            return true;
        // If the first attempt did not use a parent, forbidding parents would just repeat it, so
        // the second attempt is skipped.
        if (!flags.usedParent)
            return false;
        ConnectFlags again;
        return ConnectThroughJunctionsOnBothSegments(context, result, list, a, b, false, again, joinInfo);
    }
    const PathPartRef& join = aJoin ? a : b;
    const PathPartRef& other = aJoin ? b : a;
    // aEnd belongs to a, so when b is the join part its end has to be found from the point
    // instead.
    const uint64_t end = aJoin ? aEnd : b->FindClosestEnd(point);
    // Passing aJoin as the order flag keeps a's side first in the join info, whichever of the two
    // is the join part.
    return ConnectJoinPartThroughJunction(context, result, list, join, end, other, true, aJoin, joinInfo);
}

bool ImproveConnectionToPart(const PathEditContext& context, PathEditResult& result, const PathChangeListRef& base,
                             PathPartRef segment, PathPartRef part, uint64_t end, PathJoinInfo& joinInfo)
{
    if (!segment || !part || !base || !context.changeList || context.changeList->CanCommit())
        return false;
    // A junction is going to be placed along this part, so anything but a segment is turned away.
    if (!AsSegment(segment.Get()))
        return false;
    PathChangeListRef list = base->CreateCopy(false);
    ConnectFlags flags;
    // The same two steps as in ImproveConnectionBetweenJunctions: first with parents allowed, then
    // without them if one was used.
    if (ConnectThroughJunctionOnSegment(context, result, list, segment, part, end, true, flags, joinInfo))
        return true;
    if (!flags.usedParent)
        return false;
    ConnectFlags again;
    return ConnectThroughJunctionOnSegment(context, result, list, segment, part, end, false, again, joinInfo);
}

bool ConnectThroughJunctionOnSegment(const PathEditContext& context, PathEditResult& result,
                                     const PathChangeListRef& list, PathPartRef segment, PathPartRef part,
                                     uint64_t end, bool allowParent, ConnectFlags& flags, PathJoinInfo& joinInfo)
{
    if (!segment || !part || !list || !part->IsValidEnd(end))
        return false;
    JunctionResult j;
    // The snap step is zero, so the junction can face the part's end directly rather than at the
    // nearest snapped angle.
    const bool made = TryCreateJunctionOnPart(list.Get(), segment, JunctionAim(context, *segment, *part->EndPos(end)),
                                              context.nWidth.X(), 0.0f, context.bRelativeSnap, allowParent, j);
    // Set before the failure test because the caller reads it after a false return to decide on a
    // second attempt.
    flags.usedParent = j.usedParent;
    if (!made || !j.junction)
        return false;
    return FinishConnectThrough(context, result, ApplyJunction(*list, j), j.junction, j.junctionEnd, part, end, true,
                                joinInfo);
}

bool ConnectThroughJunctionsOnBothSegments(const PathEditContext& context, PathEditResult& result,
                                           const PathChangeListRef& list, PathPartRef a, PathPartRef b,
                                           bool allowParent, ConnectFlags& flags, PathJoinInfo& joinInfo)
{
    if (!a || !b || !list)
        return false;
    // Each segment aims at the other's centre, taken from the parent if there is one, so the aim
    // does not depend on which piece was passed.
    auto centreOf = [](const IPathPart& p) {
        PathPartRef parent;
        p.ParentPart(parent);
        return Point(parent ? *parent->Centre() : *p.Centre());
    };
    JunctionResult ja, jb;
    const bool madeA = TryCreateJunctionOnPart(list.Get(), a, JunctionAim(context, *a, centreOf(*b)),
                                               context.nWidth.X(), 0.0f, context.bRelativeSnap, allowParent, ja);
    // Both junctions are worked out against the same unchanged list. The second is not tried when
    // the first failed, and its usedParent then keeps its initial value.
    const bool madeB = madeA && TryCreateJunctionOnPart(list.Get(), b, JunctionAim(context, *b, centreOf(*a)),
                                                        context.nWidth.X(), 0.0f, context.bRelativeSnap, allowParent,
                                                        jb);
    flags.usedParent = ja.usedParent || jb.usedParent;
    if (!madeA || !madeB || !ja.junction || !jb.junction)
        return false;
    // Both sets of removals come before both sets of additions, so the second junction's removals
    // cannot take out what the first has just added.
    PathChangeListRef l2 = list->CreateCopy(false);
    l2->RemovePathParts(ja.removed);
    l2->RemovePathParts(jb.removed);
    l2->AddPathParts(ja.added);
    l2->AddPathParts(jb.added);
    return FinishConnectThrough(context, result, l2, ja.junction, ja.junctionEnd, jb.junction, jb.junctionEnd, true,
                                joinInfo);
}

bool ConnectJoinPartThroughJunction(const PathEditContext& context, PathEditResult& result,
                                    const PathChangeListRef& list, PathPartRef joinPart, uint64_t end,
                                    PathPartRef segment, bool allowParent, bool joinPartFirst,
                                    PathJoinInfo& joinInfo)
{
    if (!joinPart || !segment || !list || !list->System() || !joinPart->IsValidEnd(end))
        return false;
    PathPartRef connected;
    uint64_t connectedEnd = 0;
    // A join part's end can hold one connection, so an end that is already taken in this list is
    // refused before a junction is made.
    if (list->System()->GetConnectedPart(joinPart, end, connected, connectedEnd, list.Get()))
        return false;
    JunctionResult j;
    const bool made =
        TryCreateJunctionOnPart(list.Get(), segment, JunctionAim(context, *segment, *joinPart->EndPos(end)),
                                context.nWidth.X(), 0.0f, context.bRelativeSnap, allowParent, j);
    if (!made || !j.junction)
        return false;
    const PathChangeListRef l2 = ApplyJunction(*list, j);
    // The order decides which side is recorded first, and the second side gets the highlight when
    // a curve is built. Both calls pass false for refuseSameSpot, so ends on one spot in plan
    // still go on to the curve and CanCommit decides.
    if (joinPartFirst)
        return FinishConnectThrough(context, result, l2, joinPart, end, j.junction, j.junctionEnd, false, joinInfo);
    return FinishConnectThrough(context, result, l2, j.junction, j.junctionEnd, joinPart, end, false, joinInfo);
}
} // namespace PathEdit
} // namespace Game::PathsLib
