// The path join part's move object: each move builds the junction join list that re-joins the
// owner at its new transform (on the general list when chained) and copies it into that list.
#include "Src/Game/Paths/PathJoinPartMoveObject.h"

#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathJunctionJoinLists.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "kestro/src/core/entity/TransformManager.h"

namespace Game::PathsLib
{
// Turns each move or removal of a join part into a path change list. SetTransform and Destroy both
// pass ChainedBase as the list to build on, which is null unless the object is chained, and hand
// the result to ApplyToGeneralList. Without a join manager neither of them builds anything.
PathJoinPartMoveObject::PathJoinPartMoveObject(PathJoinPartComponentManager* joins,
                                               Editors::GeneralPathChangeListHolder* hierarchy,
                                               PathJoinPartSourceRef source)
    : m_joins(joins), m_hierarchy(hierarchy), m_source(std::move(source))
{
    m_transform.orientation = fQuaternion::Identity();
    m_transform.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    EntityID owner = 0;
    // If the source, manager, transforms or owner is missing, identity at the origin stays and
    // becomes the previous transform of the first SetTransform.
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
    // A chained build may return the general list itself, which already holds the changes, so
    // copying it onto itself is skipped.
    if (general && built && built.Get() != general)
        general->CopyFrom(*built);
}

void PathJoinPartMoveObject::SetTransform(const fTransformQ& transform)
{
    // Kept before the overwrite because the join list is built from both the old and the new
    // transform.
    const fTransformQ previous = m_transform;
    m_transform = transform;
    if (m_joins)
        ApplyToGeneralList(CreateJunctionJoinChangeList(*m_joins, m_source, previous, transform, ChainedBase()));
}

void PathJoinPartMoveObject::Destroy()
{
    EntityID group = kNoJoinGroup;
    if (m_joins && m_source && m_source->GetOwnerEntity(group))
        ApplyToGeneralList(CreateRemoveJunctionJoinChangeList(*m_joins, group, ChainedBase()));
}
} // namespace Game::PathsLib
