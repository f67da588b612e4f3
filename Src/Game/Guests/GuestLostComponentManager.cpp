// Lost groups brought back near the first park entrance.
#include "Src/Game/Guests/GuestLostComponentManager.h"

#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestEntranceExit.h"
#include "Src/Game/Guests/GuestGroupMembers.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/time/MaskedMinStdRandom.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"

namespace Game::Guests
{
// Collects lost guests by group and, when a group's timer runs out, sets its members down near the
// first park entrance and reports the group found. Adding fills both the group table and the
// guest-to-group map; removal goes through that map to reach the group. Advance drives the timers
// and postpones a group while no usable entrance exists.
GuestLostComponentManager::GuestLostComponentManager() : ComponentManagerBase(fStringA("GuestLost")) {}

void GuestLostComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    if (set)
    {
        m_links.transforms = static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform"));
        m_links.entrances =
            static_cast<GuestEntranceExitComponentManager*>(FindComponentManagerByName(*set, "GuestEntranceExit"));
    }
    if (world)
        m_links.crowd = world->GetServiceTable().Find<Crowd::CrowdSimulation>();
}

bool GuestLostComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
    {
        if (!row.spec)
            continue;
        const uint32_t g = uint32_t(static_cast<const GuestLostSpec*>(row.spec)->groupId);
        LostGroup& group = m_groups[g];
        m_groupOfGuest[row.entity] = g;
        // Groups have at most six guests: a seventh is mapped but never placed.
        if (group.count < kMaxMembers)
            group.members[group.count++] = row.entity;
        // Without a parent, local and world transforms are the same, which lets Advance place the
        // guest by writing a world position with SetLocalTransform.
        if (m_links.transforms)
            m_links.transforms->ClearParent(row.entity, true);
    }
    return true;
}

void GuestLostComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID guest : entities)
    {
        auto found = m_groupOfGuest.find(guest);
        if (found == m_groupOfGuest.end())
            continue;
        const uint32_t g = found->second;
        // The group id was copied above because erasing invalidates the iterator.
        m_groupOfGuest.erase(found);
        auto it = m_groups.find(g);
        if (it == m_groups.end())
            continue;
        LostGroup& group = it->second;
        if (group.count <= 1)
        {
            m_groups.erase(it);
            continue;
        }
        // The count drops only if the guest was in the array, so a mapped seventh guest leaves it
        // unchanged.
        if (RemoveGroupMember(group.members, group.count, guest))
            --group.count;
    }
}

const GuestLostComponentManager::LostGroup* GuestLostComponentManager::FindGroup(uint32_t group) const
{
    auto it = m_groups.find(group);
    return it == m_groups.end() ? nullptr : &it->second;
}

void GuestLostComponentManager::Advance(float dt)
{
    for (auto& [id, group] : m_groups)
    {
        group.timer -= dt;
        if (group.timer > 0.0f)
            continue;
        const EntityID entrance =
            m_links.entrances && !m_links.entrances->Entrances().empty() ? m_links.entrances->Entrances().front() : 0;
        TransformManager* transforms = m_links.transforms;
        // An entrance that has no transform yet counts as none, and the group waits.
        if (entrance && transforms && transforms->FindSlot(entrance) != kNoTransform)
        {
            for (uint32_t i = 0; i < group.count; ++i)
            {
                // Each member draws its own point; without a crowd simulation they all stand at
                // the entrance's own transform.
                const fTransformQ at = m_links.crowd ? Crowd::RandomCrowdPointNear(entrance, *m_links.crowd, *transforms)
                                                     : transforms->GetWorldTransform(entrance);
                transforms->SetLocalTransform(group.members[i], at);
            }
            ++m_foundPosts;
            // Called while m_groups is being iterated, so the link must not remove this group's
            // components before it returns.
            if (m_links.postGroupFound)
                m_links.postGroupFound(id);
            continue;
        }
        const float r = m_links.random ? m_links.random() : MaskedMinStdRandom::Next();
        // Adding to the timer keeps the overshoot: at -0.1 with r = 0.5 the next try is due in
        // 2.4. For r from 0 to 1 the added delay is 1 to 4.
        group.timer += 1.0f + 3.0f * r;
    }
}
} // namespace Game::Guests
