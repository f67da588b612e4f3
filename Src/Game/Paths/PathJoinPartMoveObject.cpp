// The path join part's move object. The junction join lists come with junction joins; until then
// the list built for a move or a removal is its base (the general list when chained) as it
// stands, as it is for an owner without join shapes.
#include "Src/Game/Paths/PathJoinPartMoveObject.h"

#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "kestro/src/core/entity/TransformManager.h"

namespace Game::PathsLib
{
namespace
{
// The junction join list on `base`: a copy of it, or a new empty list on the primary path system
// without one.
PathChangeListRef JunctionJoinList(PathJoinPartComponentManager* joins, const PathChangeListRef& base)
{
    if (base)
        return base->CreateCopy(false);
    PathSystemComponentManager* systems = joins ? joins->PathSystems() : nullptr;
    return systems ? systems->CreateChangeList(systems->GetPrimaryPathSystemEntityID()) : PathChangeListRef();
}
} // namespace

PathJoinPartMoveObject::PathJoinPartMoveObject(PathJoinPartComponentManager* joins,
                                               Editors::GeneralPathChangeListHolder* hierarchy,
                                               PathJoinPartSourceRef source)
    : m_joins(joins), m_hierarchy(hierarchy), m_source(std::move(source))
{
    m_transform.orientation = fQuaternion::Identity();
    m_transform.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    EntityID owner = 0;
    if (m_source && m_joins && m_joins->Transforms() && m_source->GetOwnerEntity(owner) && owner != kNoJoinGroup)
        m_transform = m_joins->Transforms()->GetWorldTransform(owner);
}

PathChangeListRef PathJoinPartMoveObject::ChainedBase() const
{
    if (!m_chained || !m_hierarchy)
        return PathChangeListRef();
    return PathChangeListRef(m_hierarchy->GetGeneralPathChangeList());
}

void PathJoinPartMoveObject::ApplyToGeneralList(const PathChangeListRef& built)
{
    PathChangeList* general = m_hierarchy ? m_hierarchy->GetGeneralPathChangeList() : nullptr;
    if (general && built && built.Get() != general)
        general->CopyFrom(*built);
}

void PathJoinPartMoveObject::SetTransform(const fTransformQ& transform)
{
    m_transform = transform;
    ApplyToGeneralList(JunctionJoinList(m_joins, ChainedBase()));
}

void PathJoinPartMoveObject::Destroy()
{
    ApplyToGeneralList(JunctionJoinList(m_joins, ChainedBase()));
}
} // namespace Game::PathsLib
