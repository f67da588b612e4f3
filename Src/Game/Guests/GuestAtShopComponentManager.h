// The "GuestAtShop" component: a group served where it stands at a shop without a queue. Its
// visit waits two seconds, runs the brain's purchase step, waits two more and then posts 'gres'
// and removes the component from every member; the visit goes with its last member. Invariant:
// a visit's first `count` member slots hold its guests.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>
#include <map>

namespace Game::Guests
{
class GuestBrainComponentManager;

struct ShopVisit
{
    uint32_t group = 0;
    EntityID members[6] = {};
    EntityID shop = kNoEntity;
    uint64_t count = 0;
    float time = 0.0f;
    uint8_t bought = 0;
};

class GuestAtShopComponentManager final : public ComponentManagerBase
{
public:
    static constexpr float kBeforePurchase = 2.0f;  // s
    static constexpr float kAfterPurchase = 2.0f;   // s

    GuestAtShopComponentManager();
    ~GuestAtShopComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return 16; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    // Tests and worlds without a component set. Removals go through the brain's links.
    void SetServices(Messaging::Manager* messaging, GuestBrainComponentManager* brain);

    void Advance(float dt);
    // The frame task, with the manager's step time.
    void Advance() { Advance(TimeStep()); }
    const ShopVisit* FindVisit(uint32_t group) const;
    // Groups that have bought where they stood, over the world's life.
    uint64_t GroupsServedInPlace() const { return m_servedInPlace; }

private:
    Messaging::Manager* m_messaging = nullptr;
    GuestBrainComponentManager* m_brain = nullptr;
    std::map<uint32_t, ShopVisit> m_visits;  // by group, visited in group order
    uint64_t m_servedInPlace = 0;
};
} // namespace Game::Guests
