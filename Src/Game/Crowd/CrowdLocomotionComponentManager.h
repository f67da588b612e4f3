// The "CrowdLocomotion" component: guest groups as crowd particles. The manager adds the crowd's
// particle side to the locomotion base: it makes and removes particles, copies their motion each
// frame, places a regrouped group's particle and sizes it by its member count.
#pragma once

#include "Src/Game/Crowd/CrowdLinks.h"
#include "Src/Game/Crowd/CrowdLocomotionBase.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/world/Message.h"

namespace Messaging
{
class Manager;
}

namespace Game::Crowd
{
class CrowdLocomotionComponentManager final : public ComponentManagerBase,
                                              public CrowdLocomotionBase,
                                              public CrowdLocomotionLink
{
public:
    CrowdLocomotionComponentManager();
    ~CrowdLocomotionComponentManager() override;

    // The crowd's particles; null drives none.
    void SetParticleDriver(CrowdParticleDriver* particles) { m_particles = particles; }

    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override;
    // The carried-item receiver ('gicm', any thread kind) on the manager's messaging.
    void Start() override;
    void Stop() override;
    void SetMessaging(Messaging::Manager* messaging) { m_messaging = messaging; }
    void OnInventoryMessages(const Messaging::MessageBatch& batch);
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    bool AddGroup(EntityID group, uint8_t specKind) override;
    void Synchronise() override;
    bool SetMembers(EntityID group, const EntityID* guests, uint32_t count, const CrowdPlacement& placement) override;
    // The animation pass with the frame's step, then each particle held or released.
    void Update();

    bool HasParticle(EntityID particle) const override { return FindGroupRow(particle) >= 0; }
    void GuestCounts(EntityID particle, uint8_t counts[9]) const override;
    uint32_t Guests(EntityID particle, EntityID* out, uint32_t max) const override;

    // Paused (held) groups as the last Update left them.
    uint64_t HeldGroupCount() const { return m_heldGroups; }

private:
    // Synchronise's work for rows [begin, end).
    void SynchroniseRows(uint32_t begin, uint32_t end);

    CrowdParticleDriver* m_particles = nullptr;
    uint64_t m_heldGroups = 0;
    Messaging::Manager* m_messaging = nullptr;
    Messaging::MessageReceiver* m_inventoryReceiver = nullptr;
    bool m_inventoryConnected = false;
};

// The particle size value and collision radius of a group of n members; false for 7 or more
// (the particle keeps what it has). A count of 0 uses the row of 3 and 4.
bool CrowdGroupParticleSize(uint32_t members, float& size, float& radius);
} // namespace Game::Crowd
