// The "GuestLost" component: a group whose particle found no way on is taken out of the crowd and
// brought back near the park's first entrance, and the brain told ('gpad') at every step until its
// new behaviour removes the component. Without an entrance it retries after 1 to 4 s, drawn from
// the masked minimal-standard generator.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>

class TransformManager;

namespace Game::Crowd
{
class CrowdSimulation;
}

namespace Game::Guests
{
class GuestEntranceExitComponentManager;

class GuestLostComponentManager final : public ComponentManagerBase
{
public:
    static constexpr uint32_t kMaxMembers = 6;

    struct LostGroup
    {
        EntityID members[kMaxMembers] = {};
        uint32_t count = 0;
        float timer = 0.0f;  ///< [s]; 0 for a new group, so its first step tries at once
    };

    struct Links
    {
        TransformManager* transforms = nullptr;
        Crowd::CrowdSimulation* crowd = nullptr;
        GuestEntranceExitComponentManager* entrances = nullptr;
        // The brain's 'gpad'.
        std::function<void(uint32_t group)> postGroupFound;
        // In [0, 1); the masked minimal-standard generator without it.
        std::function<float()> random;
    };

    GuestLostComponentManager();

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return 4; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    Links& GetLinks() { return m_links; }
    void Advance(float dt);
    // The frame task, with the manager's step time.
    void Advance() { Advance(TimeStep()); }

    const LostGroup* FindGroup(uint32_t group) const;
    uint64_t GroupCount() const { return m_groups.size(); }
    uint64_t GuestCount() const { return m_groupOfGuest.size(); }
    uint64_t FoundPosts() const { return m_foundPosts; }

private:
    Links m_links;
    // Ordered so that a step visits the groups in a fixed order.
    std::map<uint32_t, LostGroup> m_groups;
    std::unordered_map<EntityID, uint32_t> m_groupOfGuest;
    uint64_t m_foundPosts = 0;
};
} // namespace Game::Guests
