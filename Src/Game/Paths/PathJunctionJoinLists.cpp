// Junction join change lists.
#include "Src/Game/Paths/PathJunctionJoinLists.h"

#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"

namespace Game::PathsLib
{
namespace
{
PathChangeListRef NewPrimaryList(PathJoinPartComponentManager& joins)
{
    PathSystemComponentManager* systems = joins.PathSystems();
    return systems ? systems->CreateChangeList(systems->GetPrimaryPathSystemEntityID()) : PathChangeListRef();
}
} // namespace

PathChangeListRef CreateJunctionJoinChangeList(PathJoinPartComponentManager& joins, PathJoinPartSourceRef,
                                               const fTransformQ&, const fTransformQ&, PathChangeListRef base)
{
    return base ? base->CreateCopy(false) : NewPrimaryList(joins);
}

PathChangeListRef CreateRemoveJunctionJoinChangeList(PathJoinPartComponentManager& joins, EntityID,
                                                     PathChangeListRef base)
{
    return base ? base : NewPrimaryList(joins);
}

PathChangeListRef RemoveJoinPathPartAndStubs(PathPartRef, PathChangeListRef list)
{
    return list;
}

PathChangeListRef GetJunctionJoinChangeListForEntity(PathJoinPartComponentManager& joins, EntityID, EntityID,
                                                     const fTransformQ&)
{
    return NewPrimaryList(joins);
}

PathChangeListRef GetRemoveJunctionJoinChangeListForGroupID(PathJoinPartComponentManager& joins, EntityID group)
{
    return CreateRemoveJunctionJoinChangeList(joins, group, PathChangeListRef());
}
} // namespace Game::PathsLib
