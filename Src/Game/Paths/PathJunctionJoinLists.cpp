// Junction join change lists. Every removal and leading segment works on a copy of the list it is
// given, so the caller's base list is never changed; a step the edit rules refuse is left out.
#include "Src/Game/Paths/PathJunctionJoinLists.h"

#include "Src/Game/Paths/PathConnectionRules.h"
#include "Src/Game/Paths/PathDeletion.h"
#include "Src/Game/Paths/PathJoinPartBuilding.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathLeadingSegment.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "kestro/src/core/entity/TransformManager.h"

namespace Game::PathsLib
{
namespace
{
// The context a free end of a new join part is led with.
PathEditContext LeadingContext(const PathSystem& system, const PathChangeListRef& list, const PathPartRef& part,
                               uint64_t end)
{
    // A platform end takes the system's path or queue context, so an exit is led with path and an
    // entrance with queue whatever type the join part itself has. Any other end keeps the part's
    // own type when it has one.
    PathEditContext c(list);
    if (PathEdit::IsRidePlatformExitEnd(part, end))
        c = PathEditContext(system.PathContext(), list);
    else if (PathEdit::IsRidePlatformEntranceEnd(part, end))
        c = PathEditContext(system.QueueContext(), list);
    else if (part->GetPathType())
        c.pathType = *part->GetPathType();
    c.pathSystem = list->System();
    // The led segment is as wide as the end it starts from and one width long, so an end 4 wide
    // asks for a piece 4 by 4. Snapping and slope are zeroed so that editor settings carried by
    // the chosen context cannot turn or tilt it.
    const fVector1 width = *part->EndWidth(end);
    c.nWidth = width;
    c.nLength = width;
    c.nAngleSnap = fVector1(0.0f);
    c.bAngleSnapEnabled = false;
    c.nSlope = fVector1(0.0f);
    return c;
}

fTransformQ IdentityTransform()
{
    fTransformQ t;
    t.orientation = fQuaternion::Identity();
    t.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    return t;
}
} // namespace

PathChangeListRef RemoveJoinPathPartAndStubs(PathPartRef part, PathChangeListRef list)
{
    if (!part || !list)
        return list;
    PathEditResult result;
    std::vector<PathPartRef> affected;
    if (!PathEdit::DeletePart(PathEditContext(list), result, part, &affected) || !result.outputChangeList)
        return list;
    list = result.outputChangeList;
    for (const PathPartRef& a : affected)
    {
        // Only segments left with one end or none are taken; a segment with two or more ends still
        // links something and stays.
        if (!PathEdit::AsSegment(a.Get()) || a->NumEnds() > 1)
            continue;
        // Each stub is deleted from the list the previous deletion produced, so the removals add
        // up. A refused stub is passed over and the loop goes on.
        PathEditResult stub;
        if (PathEdit::DeletePart(PathEditContext(list), stub, a, nullptr) && stub.outputChangeList)
            list = stub.outputChangeList;
    }
    return list;
}

// Works in two passes: first every shape's old part is swapped for a new one, then the free ends
// are led. The second pass needs all new parts in the list, because an end that meets a sibling
// part counts as connected and must not get a leading segment.
PathChangeListRef CreateJunctionJoinChangeList(PathJoinPartComponentManager& joins, PathJoinPartSourceRef source,
                                               const fTransformQ& previous, const fTransformQ& current,
                                               PathChangeListRef base)
{
    PathSystem* system = joins.PrimaryPathSystem();
    if (!system)
        return base ? base->CreateCopy(false) : PathChangeListRef();
    PathChangeListRef list = base ? base->CreateCopy(false) : system->CreateChangeList();
    if (!source)
        return list;

    EntityID shapeEntity = 0;
    source->GetShapeEntity(shapeEntity);
    fArray<ShapeRecord> shapes;
    switch (source->GetShapeSourceKind())
    {
    case PathJoinPartSource::kShapesFromComponent:
    {
        const fArray<ShapeRecord>* found = joins.JoinShapes(shapeEntity);
        // Leaving here, before any removal, keeps the owner's existing join parts in place while
        // the component has no shapes.
        if (!found || found->IsEmpty())
            return list;
        shapes = *found;
        break;
    }
    case PathJoinPartSource::kShapesFromResourceData:
        PathJoinPartRegistry::AppendJoinShapesFromResourceData(source->GetShapeResourceData(), shapes);
        break;
    case PathJoinPartSource::kShapeRecords:
        if (const fArray<ShapeRecord>* records = source->GetShapeRecords())
            shapes = *records;
        break;
    default:
        return list;
    }

    EntityID owner = kNoJoinGroup;
    source->GetOwnerEntity(owner);
    std::vector<PathPartRef> made;
    for (uint64_t i = 0; i < shapes.Count(); ++i)
    {
        // Old and new parts are paired by shape index: the part built earlier from shape 2 is
        // removed just before shape 2 is built again. The order of the shapes therefore has to
        // stay stable between calls.
        list = RemoveJoinPathPartAndStubs(FindJoinPartByShapeIndex(joins, owner, i), list);
        PathPartRef part = BuildJoinPart(joins, joins.JoinResources(), shapes[i], i, shapeEntity, owner, current,
                                         previous, *system);
        // The old part is already out of the list at this point, so a shape that cannot be built
        // leaves its index without a part.
        if (!part)
            continue;
        list->AddPathPart(part, true);
        made.push_back(part);
    }

    for (PathPartRef q : made)
        for (uint64_t e = 0; e < q->NumEnds(); ++e)
        {
            PathPartRef connected;
            uint64_t connectedEnd = 0;
            // The lookup goes through the working list, so it sees uncommitted parts and leading
            // segments added for earlier ends.
            if (system->GetConnectedPart(q, e, connected, connectedEnd, list.Get()))
                continue;
            PathEditResult result;
            PathJoinInfo info;
            // A leading segment counts only if it joined into another part. Otherwise its result
            // is dropped and the list stays as it was, which leaves the end free rather than
            // ending in a loose stub.
            if (!PathEdit::AddLeadingSegment(LeadingContext(*system, list, q, e), result, q, e, info, false,
                                             nullptr) ||
                !info.joinIntoPart)
                continue;
            if (result.outputChangeList && result.outputChangeList.Get() != list.Get())
                list = result.outputChangeList;
            // Joining can put a copy in place of the join part. The remaining ends must be read
            // from that copy, since the old one is no longer the part in the list.
            if (info.joinFromPart && info.joinFromPart.Get() != q.Get())
                q = info.joinFromPart;
        }
    return list;
}

PathChangeListRef CreateRemoveJunctionJoinChangeList(PathJoinPartComponentManager& joins, EntityID group,
                                                     PathChangeListRef base)
{
    PathSystem* system = joins.PrimaryPathSystem();
    if (!system)
        return base;
    PathChangeListRef list = base ? base : system->CreateChangeList();
    // Each removal starts from the list the previous one returned; a refused removal hands back
    // the same list, so the other parts of the group are still removed.
    for (const PathPartRef& part : joins.GetJoinPartsFromGroupID(group))
        list = RemoveJoinPathPartAndStubs(part, list);
    return list;
}

PathChangeListRef GetJunctionJoinChangeListForEntity(PathJoinPartComponentManager& joins, EntityID entity,
                                                     EntityID owner, const fTransformQ& previous)
{
    PathJoinPartSourceRef source = joins.FindJoinPart(owner);
    // The identity matters only when a source exists but there is no transform manager. Without a
    // source the call below returns its new list before it reads either transform.
    fTransformQ current = IdentityTransform();
    if (source && joins.Transforms())
        current = joins.Transforms()->GetWorldTransform(entity);
    return CreateJunctionJoinChangeList(joins, source, previous, current, PathChangeListRef());
}

PathChangeListRef GetRemoveJunctionJoinChangeListForGroupID(PathJoinPartComponentManager& joins, EntityID group)
{
    return CreateRemoveJunctionJoinChangeList(joins, group, PathChangeListRef());
}
} // namespace Game::PathsLib
