// Guest destinations.
#include "Src/Game/Guests/GuestDestinationComponentManager.h"

#include "Src/Game/Guests/GuestMessages.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/world/Message.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"

#include <algorithm>

namespace Game::Guests
{
// Stores guest destinations in four parallel arrays that share one index, with maps from the
// destination entity and from its goal to that index. Init fetches the messaging manager and the
// source of positions, Start connects the receiver for accessibility messages, and Stop
// disconnects it. Adding and removing must change all four arrays and both maps together. The
// searches scan the arrays from the front, one measuring at goals and the other at the
// destinations' own entities.
GuestDestinationComponentManager::GuestDestinationComponentManager()
    : ComponentManagerBase(fStringA("GuestDestination"))
{
    m_receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) {
        for (uint64_t i = 0; i < b.Count(); ++i)
        {
            const auto* m = static_cast<const GuestDestinationBecameAccessibleMessage*>(b[i]);
            SetAccessible(m->destination, m->accessible != 0);
        }
    });
}

GuestDestinationComponentManager::~GuestDestinationComponentManager()
{
    // The receiver's callback captures this object, so it must leave the queue before it is
    // released. Stop does nothing if Start never connected.
    GuestDestinationComponentManager::Stop();
    m_receiver->Release();
}

void GuestDestinationComponentManager::Configure()
{
    if (ComponentRegistries* registries = GetRegistries())
        AddProvidedFeature(registries->features.FindOrRegister(fStringA(kFeatureName)), false, 0);
}

void GuestDestinationComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    m_messaging = GetMessagingManager();
    // Without a Transform manager, m_positions keeps whatever SetPositions gave it; if that is
    // empty too, WorldPosition answers false for everything.
    auto* transforms = set ? static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform")) : nullptr;
    if (transforms)
        m_positions = [transforms](EntityID e, fVector3& out) {
            // The local transform is tested first so that an entity without one reports no
            // position.
            if (transforms->GetLocalTransform(e) == nullptr)
                return false;
            out = transforms->GetWorldTransform(e).position;
            return true;
        };
}

void GuestDestinationComponentManager::Start()
{
    // A repeated Start returns here, so the receiver is not added to the queue twice.
    if (m_connected || !m_messaging)
        return;
    if (const MessageTypeInfo* type = m_messaging->FindType(GuestDestinationBecameAccessibleMessage::kCode))
        m_messaging->GetQueue(type->typeIndex).AddReceiver(&m_receiver, Messaging::ReceiverKind::Any);
    m_connected = true;
}

void GuestDestinationComponentManager::Stop()
{
    if (!m_connected)
        return;
    if (const MessageTypeInfo* type = m_messaging->FindType(GuestDestinationBecameAccessibleMessage::kCode))
        m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_receiver);
    m_connected = false;
}

bool GuestDestinationComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    // A row without a specification still gets a record, with no goal and not accessible, so
    // searches by radius pass over it until both are set.
    for (const auto& row : batch)
        AddDestination(row.entity, row.spec ? *static_cast<const GuestDestinationSpec*>(row.spec) : GuestDestinationSpec());
    return true;
}

void GuestDestinationComponentManager::AddDestination(EntityID entity, const GuestDestinationSpec& spec)
{
    // Taken before the arrays grow, so it is the slot that all four push_backs fill.
    const uint32_t index = uint32_t(m_records.size());
    m_byEntity[entity] = index;
    m_entities.push_back(entity);
    // When two destinations name the same goal, the later one owns the map entry. This is why
    // removal and SetGoalEntity compare the index before erasing.
    if (spec.goalEntity != 0)
        m_byGoal[spec.goalEntity] = index;
    m_goals.push_back(spec.goalEntity);
    // The arrival and departure entities and the shop appeal are not in the specification and
    // start at 0. FindDestinationsNear skips the record until SetArrivalEntity is called.
    GuestDestinationRecord r;
    r.destination = entity;
    for (int j = 0; j < 6; ++j)
        r.needEffect[j] = spec.needEffect[j];
    r.excitement = spec.excitement;
    r.intensity = spec.intensity;
    r.nausea = spec.nausea;
    r.pricePerGuest = spec.pricePerGuest;
    r.referencePrice = spec.referencePrice;
    r.extra = spec.extra;
    r.kind = spec.kind;
    r.accessible = spec.accessible;
    m_records.push_back(r);
    m_radii.push_back(spec.searchRadius);
    // Called last, when the record is complete and the listener can already look it up by entity.
    if (m_added)
        m_added(entity);
}

void GuestDestinationComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        auto it = m_byEntity.find(e);
        if (it == m_byEntity.end())
            continue;
        // The last slot fills the gap. Removing index 1 of 4 copies slot 3 into slot 1, points the
        // maps at 1 and drops slot 3, so record pointers and indices held from before may now mean
        // another destination.
        const uint32_t i = it->second;
        const uint32_t last = uint32_t(m_records.size() - 1);
        const EntityID goal = m_goals[i];
        auto goalIt = m_byGoal.find(goal);
        if (goal != 0 && goalIt != m_byGoal.end() && goalIt->second == i)
            m_byGoal.erase(goalIt);
        m_byEntity.erase(it);
        // Skipped when the removed slot is itself the last; otherwise the map write below would
        // put the erased entity back.
        if (i != last)
        {
            m_entities[i] = m_entities[last];
            m_goals[i] = m_goals[last];
            m_records[i] = m_records[last];
            m_radii[i] = m_radii[last];
            m_byEntity[m_entities[i]] = i;
            // Only repointed if the entry belonged to the moved slot, since a shared goal may
            // point to another one.
            auto moved = m_byGoal.find(m_goals[i]);
            if (m_goals[i] != 0 && moved != m_byGoal.end() && moved->second == last)
                moved->second = i;
        }
        m_entities.pop_back();
        m_goals.pop_back();
        m_records.pop_back();
        m_radii.pop_back();
    }
}

GuestDestinationRecord* GuestDestinationComponentManager::FindDestination(EntityID destination)
{
    // The pointer is into a vector, so it must not be kept across an add or a remove.
    auto it = m_byEntity.find(destination);
    return it == m_byEntity.end() ? nullptr : &m_records[it->second];
}

const GuestDestinationRecord* GuestDestinationComponentManager::FindDestination(EntityID destination) const
{
    auto it = m_byEntity.find(destination);
    return it == m_byEntity.end() ? nullptr : &m_records[it->second];
}

EntityID GuestDestinationComponentManager::GoalOf(EntityID destination) const
{
    // A result of 0 means either an unknown destination or one without a goal.
    auto it = m_byEntity.find(destination);
    return it == m_byEntity.end() ? 0 : m_goals[it->second];
}

bool GuestDestinationComponentManager::SetGoalEntity(EntityID destination, EntityID goal)
{
    auto it = m_byEntity.find(destination);
    if (it == m_byEntity.end())
        return false;
    const uint32_t index = it->second;
    // The old goal's entry goes before the new one is written, so setting the same goal again
    // leaves it mapped.
    auto old = m_byGoal.find(m_goals[index]);
    if (m_goals[index] != 0 && old != m_byGoal.end() && old->second == index)
        m_byGoal.erase(old);
    m_goals[index] = goal;
    if (goal != 0)
        m_byGoal[goal] = index;
    return true;
}

bool GuestDestinationComponentManager::SetArrivalEntity(EntityID destination, EntityID entity)
{
    GuestDestinationRecord* r = FindDestination(destination);
    if (!r)
        return false;
    r->arrivalEntity = entity;
    return true;
}

void GuestDestinationComponentManager::ClearArrivalEntity(EntityID destination)
{
    // The record stays, but without an arrival entity it is no longer offered to groups.
    if (GuestDestinationRecord* r = FindDestination(destination))
        r->arrivalEntity = 0;
}

bool GuestDestinationComponentManager::SetDepartureEntity(EntityID destination, EntityID entity)
{
    GuestDestinationRecord* r = FindDestination(destination);
    if (!r)
        return false;
    r->departureEntity = entity;
    return true;
}

void GuestDestinationComponentManager::ClearDepartureEntity(EntityID destination)
{
    if (GuestDestinationRecord* r = FindDestination(destination))
        r->departureEntity = 0;
}

void GuestDestinationComponentManager::SetAccessible(EntityID destination, bool accessible)
{
    if (GuestDestinationRecord* r = FindDestination(destination))
        r->accessible = accessible ? 1 : 0;
}

EntityID GuestDestinationComponentManager::FindDestinationAt(const fVector3& position, uint8_t kind, float within) const
{
    EntityID nearest = 0;
    // Distances are compared squared, so within 2 means at most 4. A destination exactly at the
    // limit counts, and on a tie the later slot wins.
    float best = within * within;
    fVector3 at;
    for (size_t i = 0; i < m_records.size(); ++i)
    {
        if (m_records[i].kind != kind || !WorldPosition(m_entities[i], at))
            continue;
        const float dx = at.X() - position.X(), dy = at.Y() - position.Y(), dz = at.Z() - position.Z();
        const float d = dx * dx + dy * dy + dz * dz;
        if (d <= best)
        {
            best = d;
            nearest = m_entities[i];
        }
    }
    return nearest;
}

uint32_t GuestDestinationComponentManager::FindDestinationsNear(const fVector3& p, float radius, EntityID* entities,
                                                                const GuestDestinationRecord** records) const
{
    uint32_t count = 0;
    // Stops at the first kMaxFound matches in slot order, not the nearest ones. The caller's two
    // arrays must hold that many entries.
    for (size_t i = 0; i < m_records.size() && count < kMaxFound; ++i)
    {
        const float own = m_radii[i];
        // A destination's own radius can only narrow the search: with a search radius of 100, an
        // own radius of 30 gives 900, while 200 gives 10000. Zero or less means no limit of its
        // own.
        const float limit = own > 0.0f ? std::min(own * own, radius * radius) : radius * radius;
        fVector3 at;
        if (m_goals[i] == 0 || !WorldPosition(m_goals[i], at))
            continue;
        const float dx = at.X() - p.X(), dy = at.Y() - p.Y(), dz = at.Z() - p.Z();
        const GuestDestinationRecord& r = m_records[i];
        if (dx * dx + dy * dy + dz * dz < limit && r.accessible != 0 && r.arrivalEntity != 0)
        {
            entities[count] = m_entities[i];
            records[count] = &r;
            ++count;
        }
    }
    return count;
}
} // namespace Game::Guests
