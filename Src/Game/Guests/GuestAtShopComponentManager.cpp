// Groups served in place at a shop.
#include "Src/Game/Guests/GuestAtShopComponentManager.h"

#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"

#include <algorithm>

namespace Game::Guests
{
// Steps each group's visit through two timed waits with the purchase between them. Adding
// components gathers a group's guests into one visit keyed by group id; Advance then runs the
// clock, has the brain serve the group once, and afterwards posts the exit and queues the
// removals. Those removals come back through RemoveComponentFromEntities, which shrinks the visit
// and erases it with its last guest.
GuestAtShopComponentManager::GuestAtShopComponentManager() : ComponentManagerBase(fStringA("GuestAtShop")) {}

GuestAtShopComponentManager::~GuestAtShopComponentManager() = default;

void GuestAtShopComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    m_messaging = GetMessagingManager();
    if (set)
        m_brain = dynamic_cast<GuestBrainComponentManager*>(FindComponentManagerByName(*set, "GuestBrain"));
}

void GuestAtShopComponentManager::SetServices(Messaging::Manager* messaging, GuestBrainComponentManager* brain)
{
    m_messaging = messaging;
    m_brain = brain;
}

bool GuestAtShopComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* spec = static_cast<const GuestAtShopSpec*>(batch[i].spec);
        if (!spec)
            continue;
        // The first member of a group creates the visit; later ones find it by the same id and
        // join it.
        ShopVisit& visit = m_visits[uint32_t(spec->groupId)];
        visit.group = uint32_t(spec->groupId);
        visit.shop = spec->shop;
        // The array has six slots, and this test keeps count from running past them.
        if (visit.count < 6)
            visit.members[visit.count++] = batch[i].entity;
    }
    return true;
}

void GuestAtShopComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
    {
        const EntityID guest = entities[i];
        // The brain names the group; a guest it no longer knows is looked for in every visit.
        auto it = m_brain ? m_visits.find(m_brain->GroupOfGuest(guest)) : m_visits.end();
        if (it == m_visits.end())
            for (it = m_visits.begin(); it != m_visits.end(); ++it)
                if (std::find(it->second.members, it->second.members + it->second.count, guest) !=
                    it->second.members + it->second.count)
                    break;
        if (it == m_visits.end())
            continue;
        ShopVisit& visit = it->second;
        EntityID* at = std::find(visit.members, visit.members + visit.count, guest);
        if (at == visit.members + visit.count)
            continue;
        if (visit.count == 1)
        {
            // The erase ends the life of visit and at, so the loop moves on without touching them.
            m_visits.erase(it);
            continue;
        }
        *at = visit.members[visit.count - 1];
        // The last guest has just been copied into the gap, which keeps the used slots packed but
        // not in order: removing B from A, B, C, D leaves A, D, C.
        visit.members[--visit.count] = kNoEntity;
    }
}

void GuestAtShopComponentManager::Advance(float dt)
{
    for (auto& [group, visit] : m_visits)
    {
        visit.time += dt;
        if (visit.time <= kBeforePurchase)
            continue;
        if (visit.bought == 0)
        {
            if (m_brain)
                m_brain->ServeGroupAtShop(group, visit.shop);
            visit.bought = 1;
            ++m_servedInPlace;
            // Subtracting instead of zeroing carries the overshoot into the second wait: a visit
            // at 2.25 s goes on from 0.25 s.
            visit.time -= kBeforePurchase;
            continue;
        }
        // Posted every frame until the removals have taken the last member.
        if (m_messaging)
            GroupExitedShopMessage::Post(*m_messaging, int32_t(group), visit.shop);
        // Queued, because a direct removal could erase the visit this loop is standing on.
        if (m_brain && m_brain->Links().queueRemoveComponent)
            for (uint64_t k = 0; k < visit.count; ++k)
                m_brain->Links().queueRemoveComponent(visit.members[k], "GuestAtShop");
    }
}

const ShopVisit* GuestAtShopComponentManager::FindVisit(uint32_t group) const
{
    auto it = m_visits.find(group);
    return it == m_visits.end() ? nullptr : &it->second;
}
} // namespace Game::Guests
