// Discomfort and obstacle discs and the feature messages that move them.
#include "Src/Game/Crowd/CrowdFeatureComponentManagers.h"

#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"

namespace Game::Crowd
{
// Adding, moving and removing discs all go through here. `add` false takes a disc back, so the row
// must still hold the radius and amount it was added with. Without a crowd nothing is applied, yet
// callers still keep the row and its flag.
void CrowdDiscManagerBase::Apply(const Row& row, const fVector3& at, bool add)
{
    if (!m_crowd)
        return;
    if (m_discomfort)
        m_crowd->SetDiscomfort(at, row.radius, row.amount, add);
    else
        m_crowd->SetObstacle(at, row.radius, add);
}

bool CrowdDiscManagerBase::AddDisc(EntityID entity, float radius, float amount)
{
    Row& row = m_rows[entity];
    row.radius = radius;
    row.amount = amount;
    // Without a transform manager the disc is placed at the origin.
    const fVector3 p = m_transforms ? m_transforms->GetWorldTransform(entity).position : fVector3(0.0f, 0.0f, 0.0f);
    Apply(row, p, true);
    row.applied = 1;
    return true;
}

void CrowdDiscManagerBase::RemoveDisc(EntityID entity)
{
    auto it = m_rows.find(entity);
    if (it == m_rows.end())
        return;
    // A disc already withdrawn by a removed message has the flag cleared and is not taken off a
    // second time.
    if (it->second.applied)
    {
        const fVector3 p = m_transforms ? m_transforms->GetWorldTransform(entity).position : fVector3(0.0f, 0.0f, 0.0f);
        Apply(it->second, p, false);
    }
    // Erased last, as Apply reads the radius and amount from this row.
    m_rows.erase(it);
}

void CrowdDiscManagerBase::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
        RemoveDisc(entities[i]);
}

const CrowdDiscManagerBase::Row* CrowdDiscManagerBase::RowOf(EntityID entity) const
{
    auto it = m_rows.find(entity);
    // The pointer stays valid while other rows come and go, but not past the removal of this
    // entity's row.
    return it == m_rows.end() ? nullptr : &it->second;
}

void CrowdDiscManagerBase::OnFeatureMessages(const Messaging::MessageBatch& batch)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* msg = static_cast<const CrowdFeatureMessage*>(batch[i]);
        auto it = m_rows.find(msg->feature);
        // Messages for features without a row in this manager are passed over: the discomfort and
        // obstacle managers listen to the same message types.
        if (it == m_rows.end())
            continue;
        Row& row = it->second;
        if (msg->code == CrowdFeatureMessage::kAddedCode)
        {
            // A second 'cdfa' applies the disc a second time, as its announcers expect.
            Apply(row, msg->currentPosition, true);
            row.applied = 1;
        }
        else if (msg->code == CrowdFeatureMessage::kMovedCode)
        {
            // Taken off at the old place, then put on at the new one: a move from x = 5 to x = 8
            // withdraws the disc at 5 and applies it at 8.
            Apply(row, msg->previousPosition, false);
            Apply(row, msg->currentPosition, true);
            row.applied = 1;
        }
        else if (msg->code == CrowdFeatureMessage::kRemovedCode)
        {
            Apply(row, msg->previousPosition, false);
            // The row stays, so a later added message can apply the disc again with the same
            // radius and amount.
            row.applied = 0;
        }
    }
}

bool CrowdDiscomfortComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* spec = static_cast<const CrowdDiscomfortSpec*>(batch[i].spec);
        // A failure ends the batch at once; entities handled before it keep their discs.
        if (!AddDiscomfort(batch[i].entity, spec->radius, spec->amount))
            return false;
    }
    return true;
}

bool CrowdObstacleComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
        if (!AddObstacle(batch[i].entity, static_cast<const CrowdObstacleSpec*>(batch[i].spec)->radius))
            return false;
    return true;
}
} // namespace Game::Crowd
