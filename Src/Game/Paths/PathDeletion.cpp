// Deleting parts and removing ends. The repairs recurse only through level parts that are removed
// (a stub and what lies beyond it), each step removing a part from the list, so the walk ends.
#include "Src/Game/Paths/PathDeletion.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSegmentedReplacement.h"
#include "Src/Game/Paths/PathPlacedHull.h"
#include "Src/Game/Paths/PathSystem.h"

namespace Game::PathsLib
{
using namespace PathEditMath;

namespace
{
// The replacement of a segment rebuilt without one end.
std::vector<PathPartRef> ReplaceWithoutEnd(const PathPartBuilder& builder, const PathSplineSegment& segment,
                                           uint64_t end)
{
    std::vector<PathPartRef> parts;
    const PathPartRef rebuilt = CreateSegmentWithRemovedEnd(segment, builder, end);
    // An empty result means that nothing remains once the end is gone; callers then remove the
    // part and add nothing.
    if (!rebuilt)
        return parts;
    PathPartRef piece;
    uint64_t pieceEnd = 0;
    PathEdit::CreateSegmentedReplacement(builder, rebuilt, 0, parts, piece, pieceEnd);
    return parts;
}

bool InGroup(const std::vector<PathPartRef>& group, const IPathPart* part)
{
    return PathEdit::ContainsPart(group, part);
}
} // namespace

namespace PathEdit
{
const PathSplineSegment* AsSegment(const IPathPart* part)
{
    // The kind is tested before the cast, and a null part gives null, so callers can pass an
    // unchecked pointer.
    return part && part->PartType() == PathPartType_SplineSegment ? dynamic_cast<const PathSplineSegment*>(part)
                                                                   : nullptr;
}

bool IsShortStub(const IPathPart& part)
{
    if (!AsSegment(&part) || part.NumEnds() != 2)
        return false;
    // The limit grows with the part's own width, and a length exactly at it still counts as a
    // stub.
    return Distance(Point(*part.EndPos(0)), Point(*part.EndPos(1))) <= part.CentreWidth()->X() * kPathShortStubFactor;
}

PathPartRef CreateJoinPartWithRemovedEnd(const JoinPathPart& part, uint64_t end, const PathPartBuilder& builder)
{
    const ShapePlazaElement* element = part.Element();
    // Without an outline or a valid end the caller gets an unchanged clone, which is why
    // DetachEndFromDeletedPart compares the end counts before using the result.
    if (!element || !part.IsValidEnd(end))
        return PathPartRef(part.Clone().Get());
    const fArray<PathEdgeElement>& edges = *element->GetEdges();
    const fVector3 at = Point(*part.EndPos(end));
    // Ends and outline edges are numbered separately, since an outline may also have edges that
    // close no end. The edge is therefore matched by position, within 0.001 on each axis, and the
    // end's own number serves only if no edge matches.
    uint64_t drop = end;
    for (uint64_t i = 0; i < edges.Count(); ++i)
        if (edges[i].closing && std::fabs(edges[i].endPosition.X() - at.X()) <= 0.001f &&
            std::fabs(edges[i].endPosition.Y() - at.Y()) <= 0.001f &&
            std::fabs(edges[i].endPosition.Z() - at.Z()) <= 0.001f)
        {
            drop = i;
            break;
        }
    fArray<PathEdgeElement> kept;
    for (uint64_t i = 0; i < edges.Count(); ++i)
        if (i != drop)
            kept.PushBack(edges[i]);
    // All other properties are copied from the old part, so the new one differs only in its
    // outline.
    JoinPathPart::Desc d;
    d.type = *part.GetPathType();
    d.grounded = part.IsGrounded();
    d.joinType = part.JoinPartType();
    d.joinIndex = part.JoinIndex();
    d.ownerID = part.JoinPartOwner();
    d.transform = part.Transform();
    d.drawExtrusion = part.DrawsExtrusion();
    d.resourcePoints = part.ResourcePoints();
    return PathPartRef(JoinPathPart::Create(kept, d, builder).Get());
}

bool IsPartBlocked(const PathSystem& system, const IPathPart& part)
{
    PathWorldServices* world = system.World();
    const PathCollisionHulls* hulls = part.GetCollisionHulls();
    // With no world to ask or no hulls to test, the part counts as unblocked.
    if (!world || !hulls)
        return false;
    const fVector3 centre = Point(*part.Centre());
    for (const fArray<fVector3>& hull : *hulls)
    {
        if (hull.IsEmpty())
            continue;
        const PathPlacedHull placed(hull, centre);
        std::vector<EntityID> hits;
        world->QueryConvexHull(placed.Data(), placed.Count(), kPathBlockingFilter, hits);
        if (!hits.empty())
            return true;
    }
    return false;
}

bool AreEndsLevel(PathPartRef a, PathPartRef b)
{
    if (!a || !b)
        return false;
    // A ramp is a raised part whose first two ends differ in height by the tolerance or more.
    // Grounded parts and parts with fewer than two ends never count, whatever their slope.
    auto ramp = [](const IPathPart& p) {
        return p.NumEnds() > 1 && !p.IsGrounded() &&
               std::fabs(p.EndPos(1)->Y() - p.EndPos(0)->Y()) >= kPathLevelTolerance;
    };
    if (ramp(*a))
        return false;
    if (b->NumEnds() < 2 || b->IsGrounded())
        return true;
    return !ramp(*b);
}

void HighlightFirstOneEnded(PathEditResult& result, const std::vector<PathPartRef>& affected)
{
    for (const PathPartRef& p : affected)
        if (p && p->NumEnds() == 1)
        {
            // The end direction points out of the part, so it is negated to make the highlight
            // point inwards.
            result.SetHighlight(p, Point(*p->Centre()), Neg(*p->EndDir(0)));
            return;
        }
}

// Closes the end that faced a deleted part, editing the given list directly. Segments with one end
// or at least three are rebuilt without it, level two-ended ones are shortened, and stubs and
// raised ramps are removed whole. Joins other than ride platforms lose the matching outline edge.
// New parts are appended to affected when it is given.
void DetachEndFromDeletedPart(const PathEditContext& context, PathChangeList& list, PathPartRef part, uint64_t end,
                              std::vector<PathPartRef>* affected)
{
    PathSystem* system = list.System();
    if (!part || !system || !part->IsValidEnd(end))
        return;
    const PathPartBuilder& builder = system->Builder();
    if (const PathSplineSegment* segment = AsSegment(part.Get()))
    {
        const uint64_t ends = part->NumEnds();
        if (ends == 1 || ends >= 3)
        {
            PathEditResult discarded;
            std::vector<PathPartRef> built;
            PathChangeListRef listRef(&list);
            // This works on a copy of the list and leaves its result in discarded, so the same
            // removal and additions are repeated on the real list below.
            if (RemoveEndFromJunction(PathEditContext(context, listRef), discarded, part, end, &built))
            {
                list.RemovePathPart(part);
                list.AddPathParts(built);
                if (affected)
                    affected->insert(affected->end(), built.begin(), built.end());
            }
            return;
        }
        PathPartRef shorten;
        part->ParentPart(shorten);
        // Only two-ended parts get this far. A piece with a parent is shortened through that
        // parent; a part without one must be longer than a stub and level or grounded.
        if (!shorten && !IsShortStub(*part) && ends >= 1 &&
            (part->IsGrounded() || std::fabs(part->EndPos(0)->Y() - part->EndPos(1)->Y()) < kPathLevelTolerance))
            shorten = part;
        if (const PathSplineSegment* s = AsSegment(shorten.Get()))
        {
            // The parent numbers its ends differently from the piece, so the end is looked up by
            // position.
            const std::vector<PathPartRef> replacement =
                ReplaceWithoutEnd(builder, *s, shorten->FindClosestEnd(*part->EndPos(end)));
            list.RemovePathParts(list.GetPartGroup(part));
            list.AddPathParts(replacement);
            if (affected)
                affected->insert(affected->end(), replacement.begin(), replacement.end());
            return;
        }
        (void)segment;
        // What remains is removed whole, so anything standing on it keeps it in place.
        if (IsPartBlocked(*system, *part))
            return;
        PathPartRef next;
        uint64_t nextEnd = 0;
        // The far neighbour is looked up before the removal, while the list still holds this part.
        // With two ends, 1 - end is the other one.
        const bool beyond = ends >= 2 && system->GetConnectedPart(part, 1 - end, next, nextEnd, &list);
        list.RemovePathPart(part);
        if (beyond && AreEndsLevel(part, next))
            DetachEndFromDeletedPart(context, list, next, nextEnd, affected);
        return;
    }
    if (part->PartType() == PathPartType_JoinPart && part->JoinPartType() != PathJoinPartType_RidePlatform)
    {
        const auto* join = dynamic_cast<const JoinPathPart*>(part.Get());
        if (!join)
            return;
        PathPartRef closed = CreateJoinPartWithRemovedEnd(*join, end, builder);
        // Fewer ends proves that an edge was really dropped; an unchanged clone is not swapped in.
        if (closed && closed->NumEnds() < part->NumEnds())
        {
            list.RemovePathPart(part);
            list.AddPathPart(closed, true);
            if (affected)
                affected->push_back(closed);
        }
    }
}

bool DeletePart(const PathEditContext& context, PathEditResult& result, PathPartRef part,
                std::vector<PathPartRef>* affected)
{
    if (!part || !context.changeList || !context.changeList->System())
        return false;
    PathSystem& system = *context.changeList->System();
    // All edits go to a copy, so the context's own list stays as it was if the deletion is
    // refused.
    PathChangeListRef list = context.changeList->CreateCopy(false);
    PathPartRef top;
    part->ParentPart(top);
    if (!top)
        top = part;
    // The group is taken before the repairs change the list, and every member is checked for
    // blocking before any edit: one blocked piece refuses the whole deletion.
    const std::vector<PathPartRef> group = list->GetPartGroup(part);
    for (const PathPartRef& member : group)
        if (IsPartBlocked(system, *member))
            return false;

    // A neighbour found at the top part's end is never one of the group's own pieces (a parent
    // shares its outer ends with them).
    auto neighbourAt = [&](const PathChangeList& in, uint64_t i, PathPartRef& c, uint64_t& ce) {
        return system.GetConnectedPart(top, i, c, ce, &in) && c && !InGroup(group, c.Get()) && c.Get() != top.Get();
    };
    for (uint64_t i = 0; i < top->NumEnds(); ++i)
    {
        PathPartRef c;
        uint64_t ce = 0;
        // Only level neighbours are repaired; one that meets the part across a ramp keeps its end.
        if (neighbourAt(*list, i, c, ce) && AreEndsLevel(top, c))
            DetachEndFromDeletedPart(context, *list, c, ce, affected);
    }
    list->RemovePathParts(list->GetPartGroup(part));
    list->RemovePathParts(group);

    // If the repaired list cannot be committed, the repairs are given up: a fresh copy removes
    // just the group, and affected is refilled with the untouched neighbours, including those that
    // are not level.
    if (!list->CanCommit())
    {
        list = context.changeList->CreateCopy(false);
        if (affected)
        {
            affected->clear();
            for (uint64_t i = 0; i < top->NumEnds(); ++i)
            {
                PathPartRef c;
                uint64_t ce = 0;
                if (neighbourAt(*list, i, c, ce))
                    affected->push_back(c);
            }
        }
        list->RemovePathParts(group);
    }
    list->SetFromDeleteOperation(true);
    result.outputChangeList = list;
    if (affected)
        HighlightFirstOneEnded(result, *affected);
    return true;
}

bool RemoveEndFromJunction(const PathEditContext& context, PathEditResult& result, PathPartRef part, uint64_t end,
                           std::vector<PathPartRef>* affected)
{
    const PathSplineSegment* segment = AsSegment(part.Get());
    if (!segment || !part->IsValidEnd(end) || !context.changeList || !context.changeList->System())
        return false;
    PathChangeListRef list = context.changeList->CreateCopy(false);
    // Despite the name, any segment with a valid end is accepted. The part is replaced by what is
    // left of it, or simply removed when the replacement is empty, and the outcome goes into a
    // copy of the context's list.
    const std::vector<PathPartRef> replacement = ReplaceWithoutEnd(list->System()->Builder(), *segment, end);
    list->RemovePathPart(part);
    list->AddPathParts(replacement);
    if (affected)
        affected->insert(affected->end(), replacement.begin(), replacement.end());
    result.outputChangeList = list;
    if (affected)
        HighlightFirstOneEnded(result, *affected);
    return true;
}
} // namespace PathEdit
} // namespace Game::PathsLib
