// CrowdGoal rows, goal groups by type, goal cells and the feature messages that move them.
#include "Src/Game/Crowd/CrowdGoalComponentManager.h"

#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"

#include <cctype>

namespace Game::Crowd
{
namespace
{
// Keeps one row per goal entity and ties each goal to a goal group in the crowd. Adding a goal
// finds or creates its group and fills in nine goal cells; later feature messages replace them
// with a single cell or clear them. Removing the last goal of a group queues the group's removal.
// Group ids are handed out here, while group additions, removals and particle assignments are
// queued on the crowd. Without a crowd the rows and ids are still kept, but no cells are.
const std::string g_noGroupType = "noGroupType";

// The nine points a new goal covers: its own sub-cell and the eight around it.
const float g_goalCellOffsets[9][2] = {{0.0f, 0.0f},    {0.01f, 1.01f},  {0.01f, -1.01f},
                                       {1.01f, 1.01f},  {1.01f, 0.0f},   {1.01f, -1.01f},
                                       {-1.01f, 1.01f}, {-1.01f, 0.0f}, {-1.01f, -1.01f}};

// Letter case does not change the symbol: "a" and "A" both give 5381 * 33 + 97 = 177670. The type
// map compares the names themselves, so names differing in case share a symbol but not a group.
uint64_t GoalSymbolHash(const std::string& text)
{
    uint64_t h = 5381;
    // The inner cast keeps bytes above 127 from reaching tolower as negative values, which is
    // undefined.
    for (char c : text)
        h = h * 33 + uint64_t(uint8_t(std::tolower(uint8_t(c))));
    return h;
}

GoalCell MakeGoalCell(float x, float z, float height)
{
    GoalCell cell;
    CrowdCellHit hit;
    // A point off the grid still yields a goal cell, with kNoCell as its cell and the height
    // filled in.
    if (CrowdGrid::CellAt(x, z, hit))
    {
        cell.cell = hit.cell;
        cell.subCell = int32_t(hit.subCell);
    }
    cell.height = height;
    return cell;
}
} // namespace

bool CrowdGoalComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
        if (!AddGoal(batch[i].entity, *static_cast<const CrowdGoalSpec*>(batch[i].spec)))
            return false;
    return true;
}

void CrowdGoalComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
        RemoveGoal(entities[i]);
}

bool CrowdGoalComponentManager::AddGoal(EntityID entity, const CrowdGoalSpec& spec)
{
    // Adding a goal again starts over, so its old group loses the cells. If it was the last of its
    // type, even the same type name gets a new group id.
    if (m_rows.count(entity))
        RemoveGoal(entity);
    Row& row = m_rows[entity];
    // Follows the row count by doubling: five rows take it through 1, 2 and 4 to 8. Removal leaves
    // it alone.
    while (m_rowCapacity < m_rows.size())
        m_rowCapacity = m_rowCapacity ? m_rowCapacity * 2 : 1;
    const bool typed = spec.groupType && spec.groupType[0];
    row.typeName = typed ? std::string(spec.groupType) : g_noGroupType;
    row.noType = !typed;
    row.goal.groupType = GoalSymbolHash(row.typeName);
    CrowdGoalGroup* group = nullptr;
    int32_t id = -1;
    // An untyped goal skips the lookup, so it cannot join another goal's group.
    auto known = typed ? m_groupIdsByType.find(row.typeName) : m_groupIdsByType.end();
    if (known != m_groupIdsByType.end())
    {
        id = known->second;
        group = m_crowd ? m_crowd->GetGoalGroup(id) : nullptr;
    }
    else
    {
        // Ids count up and are not reused, so an id still held for a removed group cannot come to
        // mean a newer one.
        id = m_nextGoalGroupId++;
        group = new CrowdGoalGroup();
        // A new group starts at zero references. This one belongs to the method and is dropped by
        // the Release at the end; without a crowd that deletes the group and only the id remains.
        group->AddRef();
        if (m_crowd)
            m_crowd->QueueGoalGroupAdd(id, group);
        if (typed)
            m_groupIdsByType[row.typeName] = id;
    }
    m_groupIdsByEntity[entity] = id;
    for (int k = 0; k < 3; ++k)
    {
        row.goal.extraA[k] = spec.extraA[k];
        row.goal.extraB[k] = spec.extraB[k];
        row.goal.offset[k] = spec.offset[k];
    }
    if (group)
    {
        fVector3 p(0.0f, 0.0f, 0.0f);
        if (m_transforms)
            p = m_transforms->GetWorldTransform(entity).position;
        const float gx = p.X() + spec.offset[0], gz = p.Z() + spec.offset[2], gy = p.Y() + spec.offset[1];
        // The group may already be queued with the crowd or shared with other goals, so its cells
        // are filled under the lock.
        group->lock.AcquireExclusive();
        std::vector<GoalCell>& cells = group->goalCellsByEntity[entity];
        cells.clear();
        for (const auto& o : g_goalCellOffsets)
            cells.push_back(MakeGoalCell(gx + o[0], gz + o[1], gy));
        group->lock.ReleaseExclusive();
        group->Release();
    }
    return true;
}

void CrowdGoalComponentManager::RemoveGoal(EntityID entity)
{
    auto it = m_rows.find(entity);
    if (it == m_rows.end())
        return;
    // Refers into the map, and the type name is read further down, so the row is erased last.
    const Row& row = it->second;
    auto idIt = m_groupIdsByEntity.find(entity);
    const int32_t id = idIt == m_groupIdsByEntity.end() ? -1 : idIt->second;
    // An untyped goal is alone in its group, so the whole group goes and its cells need no
    // separate erasing.
    if (row.noType)
    {
        if (m_crowd && id != -1)
            m_crowd->QueueGoalGroupRemoval(id);
    }
    else if (CrowdGoalGroup* group = m_crowd && id != -1 ? m_crowd->GetGoalGroup(id) : nullptr)
    {
        group->lock.AcquireExclusive();
        group->goalCellsByEntity.erase(entity);
        // Counts entries, not cells: a goal whose cells were cleared by a message still keeps its
        // group alive.
        const bool last = group->goalCellsByEntity.empty();
        group->lock.ReleaseExclusive();
        if (last)
        {
            // Forgetting the type makes the next goal of that name create a new group instead of
            // finding the one being removed.
            m_groupIdsByType.erase(row.typeName);
            m_crowd->QueueGoalGroupRemoval(id);
        }
        group->Release();
    }
    else if (!m_crowd)
    {
        // Without a crowd the type map alone tracks the goals of a type.
        bool others = false;
        for (const auto& other : m_rows)
            if (other.first != entity && other.second.typeName == row.typeName)
                others = true;
        if (!others)
            m_groupIdsByType.erase(row.typeName);
    }
    m_groupIdsByEntity.erase(entity);
    m_rows.erase(it);
}

void CrowdGoalComponentManager::SetParticleGoal(EntityID particle, EntityID goal)
{
    if (!m_crowd)
        return;
    bool free = false;
    if (!m_crowd->FindParticle(particle, free) || !free)
        return;
    int32_t id = -1;
    // Entity 0 queues -1, which takes the particle out of its group. An unknown goal instead
    // leaves the particle's assignment unchanged.
    if (goal != 0)
    {
        auto it = m_groupIdsByEntity.find(goal);
        if (it == m_groupIdsByEntity.end())
            return;
        id = it->second;
    }
    m_crowd->QueueParticleGoal(particle, id);
}

int32_t CrowdGoalComponentManager::GoalGroupOf(EntityID goal) const
{
    auto it = m_groupIdsByEntity.find(goal);
    return it == m_groupIdsByEntity.end() ? -1 : it->second;
}

// The pointer stays valid while other goals come and go, until this goal is removed or added
// again.
const CrowdGoalRow* CrowdGoalComponentManager::RowOf(EntityID goal) const
{
    auto it = m_rows.find(goal);
    return it == m_rows.end() ? nullptr : &it->second.goal;
}

// An untyped goal answers "noGroupType"; the empty string means there is no such goal.
const std::string& CrowdGoalComponentManager::GroupTypeName(EntityID goal) const
{
    static const std::string kNone;
    auto it = m_rows.find(goal);
    return it == m_rows.end() ? kNone : it->second.typeName;
}

void CrowdGoalComponentManager::OnFeatureMessages(const Messaging::MessageBatch& batch)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* msg = static_cast<const CrowdFeatureMessage*>(batch[i]);
        if (msg->code != CrowdFeatureMessage::kAddedCode && msg->code != CrowdFeatureMessage::kMovedCode &&
            msg->code != CrowdFeatureMessage::kRemovedCode)
            continue;
        // A feature without a goal row here is passed over, since the feature messages are shared
        // with the other managers.
        auto it = m_rows.find(msg->feature);
        if (it == m_rows.end())
            continue;
        SetSingleCell(msg->feature, it->second, msg->currentPosition, msg->code == CrowdFeatureMessage::kRemovedCode);
    }
}

void CrowdGoalComponentManager::SetSingleCell(EntityID entity, const Row& row, const fVector3& position, bool clearOnly)
{
    const int32_t id = GoalGroupOf(entity);
    CrowdGoalGroup* group = m_crowd && id != -1 ? m_crowd->GetGoalGroup(id) : nullptr;
    if (!group)
        return;
    group->lock.AcquireExclusive();
    auto cells = group->goalCellsByEntity.find(entity);
    if (cells != group->goalCellsByEntity.end())
    {
        // The entry itself stays, even when it ends up empty, because RemoveGoal tells the last
        // goal of a group by the entries.
        cells->second.clear();
        // The feature's orientation does not turn the offset.
        if (!clearOnly)
            cells->second.push_back(MakeGoalCell(position.X() + row.goal.offset[0], position.Z() + row.goal.offset[2],
                                                 position.Y() + row.goal.offset[1]));
    }
    group->lock.ReleaseExclusive();
    group->Release();
}

int32_t CrowdGoalComponentManager::LookupComponentID(const ComponentRegistry& registry)
{
    return registry.FindIdByName("CrowdGoal");
}

} // namespace Game::Crowd
