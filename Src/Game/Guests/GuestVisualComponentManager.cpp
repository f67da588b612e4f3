// Guest visual parts: lookup by name, the logical manager's pairs and nested hide counts.
#include "Src/Game/Guests/GuestVisualComponentManager.h"

#include "Src/Game/Guests/GuestVisualMessages.h"
#include "Src/Game/Scenery/BuildingPartSet.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"

namespace Game::Guests
{
// Keeps one row per visuals entity in a dense vector, with a map from entity to row index, and
// turns hide and show requests into changes of a render flag. Adding a row looks up the parts by
// name and posts a register message to the parent; removing one posts the unregister message and
// fills the gap with the last row. The three hide setters meet in Apply, which counts requests per
// part, and ResolveMissingParts catches up on hides counted before a part had an entity.
const char* GuestVisualPartName(uint32_t part)
{
    static const char* const kNames[kPartCount] = {"Legs", "Torso", "Head", "Hair", "Accessory"};
    return part < kPartCount ? kNames[part] : "";
}

GuestVisualComponentManager::GuestVisualComponentManager() : ComponentManagerBase(fStringA("GuestVisual")) {}

void GuestVisualComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    m_links.messaging = GetMessagingManager();
    // These lookups capture raw pointers, so the world and the transform manager have to outlive
    // the calls made through m_links. Init leaves renderFlags alone; while it is null, hides are
    // counted but no flag changes.
    if (world)
        m_links.findByPath = [world](EntityID from, const char* path) { return world->FindEntityByPath(from, path); };
    if (set)
        if (auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform")))
            m_links.parentOf = [transforms](EntityID e) { return transforms->GetParentEntity(e); };
}

bool GuestVisualComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
        AddVisuals(row.entity);
    return true;
}

void GuestVisualComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        RemoveVisuals(e);
}

void GuestVisualComponentManager::AddVisuals(EntityID entity)
{
    // A repeated addition ends here, before the post, so it neither resets the hide counts nor
    // registers the visuals twice.
    if (m_rowOf.count(entity))
        return;
    Row row;
    row.entity = entity;
    for (uint32_t p = 0; p < kPartCount; ++p)
        row.parts.partEntity[p] = m_links.findByPath ? m_links.findByPath(entity, GuestVisualPartName(p)) : kNoEntity;
    m_rowOf[entity] = uint32_t(m_rows.size());
    m_rows.push_back(row);
    const EntityID parent = m_links.parentOf ? m_links.parentOf(entity) : kNoEntity;
    if (parent && m_links.messaging)
        VisualEntityMessage::Post(*m_links.messaging, VisualEntityMessage::kRegisterCode, parent, entity);
}

void GuestVisualComponentManager::ResolveMissingParts(EntityID entity)
{
    auto it = m_rowOf.find(entity);
    if (it == m_rowOf.end() || !m_links.findByPath)
        return;
    GuestVisualParts& parts = m_rows[it->second].parts;
    for (uint32_t p = 0; p < kPartCount; ++p)
    {
        if (parts.partEntity[p])
            continue;
        parts.partEntity[p] = m_links.findByPath(entity, GuestVisualPartName(p));
        // A part hidden before it was found takes its flag now.
        if (parts.partEntity[p] && parts.hideCount[p] && m_links.renderFlags)
            m_links.renderFlags->ModifyFlags(parts.partEntity[p], kHiddenFlag, true, false);
    }
}

void GuestVisualComponentManager::RemoveVisuals(EntityID entity)
{
    auto it = m_rowOf.find(entity);
    if (it == m_rowOf.end())
        return;
    const EntityID parent = m_links.parentOf ? m_links.parentOf(entity) : kNoEntity;
    if (parent && m_links.messaging)
        VisualEntityMessage::Post(*m_links.messaging, VisualEntityMessage::kUnregisterCode, parent, entity);
    // The index is copied out because the erase below invalidates the iterator.
    const uint32_t index = it->second;
    m_rowOf.erase(it);
    // With rows A, B, C, removing A copies C into row 0, maps C to 0 and drops the last row. When
    // the removed row is itself the last, the map write would bring back the entry just erased, so
    // the step is skipped.
    if (index + 1 != m_rows.size())
    {
        m_rows[index] = m_rows.back();
        m_rowOf[m_rows[index].entity] = index;
    }
    m_rows.pop_back();
}

// Only the changes 0 to 1 and 1 to 0 touch the render flag. Two hides and one show run the count
// 1, 2, 1 and leave the part hidden; the second show reaches 0 and clears the flag. The count
// moves even for a part without an entity.
void GuestVisualComponentManager::Apply(Row& row, uint32_t part, bool hidden)
{
    uint8_t& count = row.parts.hideCount[part];
    const EntityID e = row.parts.partEntity[part];
    if (hidden)
    {
        if (count++ == 0 && e && m_links.renderFlags)
            m_links.renderFlags->ModifyFlags(e, kHiddenFlag, true, false);
        return;
    }
    // A show that follows no hide would wrap the count and leave the part unhideable.
    if (count == 0)
        return;
    if (--count == 0 && e && m_links.renderFlags)
        m_links.renderFlags->ModifyFlags(e, kHiddenFlag, false, false);
}

void GuestVisualComponentManager::SetPeepHidden(EntityID entity, bool hidden)
{
    auto it = m_rowOf.find(entity);
    if (it == m_rowOf.end())
        return;
    for (uint32_t p = 0; p < kPartCount; ++p)
        Apply(m_rows[it->second], p, hidden);
}

void GuestVisualComponentManager::SetPeepHeadHidden(EntityID entity, bool hidden)
{
    auto it = m_rowOf.find(entity);
    if (it == m_rowOf.end())
        return;
    // Head hides share the counters of whole-guest hides. After one of each, the head stands at 2
    // and the legs at 1, so showing the whole guest again leaves the head hidden.
    for (uint32_t p : {uint32_t(kPartHead), uint32_t(kPartHair), uint32_t(kPartAccessory)})
        Apply(m_rows[it->second], p, hidden);
}

void GuestVisualComponentManager::SetPartHidden(EntityID entity, uint32_t part, bool hidden)
{
    auto it = m_rowOf.find(entity);
    if (it == m_rowOf.end() || part >= kPartCount)
        return;
    Apply(m_rows[it->second], part, hidden);
}

// The pointer leads into m_rows, so a later addition or removal can invalidate it.
const GuestVisualParts* GuestVisualComponentManager::Find(EntityID entity) const
{
    auto it = m_rowOf.find(entity);
    return it == m_rowOf.end() ? nullptr : &m_rows[it->second].parts;
}

uint64_t GuestVisualComponentManager::CompleteCount() const
{
    uint64_t n = 0;
    for (const Row& row : m_rows)
    {
        bool all = true;
        for (EntityID e : row.parts.partEntity)
            all = all && e != 0;
        n += all;
    }
    return n;
}
} // namespace Game::Guests
