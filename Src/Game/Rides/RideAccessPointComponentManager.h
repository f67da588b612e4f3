// The "RideAccessPoint" component: makes its entity the entrance, the exit or both of a guest
// destination, and clears those fields again when the component goes.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace Game::Guests
{
class GuestDestinationComponentManager;
}

namespace Game::Rides
{
// The component's specification (16 bytes).
struct RideAccessPointSpec
{
    EntityID destination = 0;
    uint8_t entrance = 0;
    uint8_t exit = 0;
    uint8_t pad[6] = {};
};
static_assert(sizeof(RideAccessPointSpec) == 16, "the RideAccessPoint specification is 16 bytes");

class RideAccessPointComponentManager final : public ComponentManagerBase
{
public:
    RideAccessPointComponentManager();
    ~RideAccessPointComponentManager() override;

    // Needs "GuestDestination" on its destination's entity.
    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return sizeof(RideAccessPointSpec); }
    // The destination's record must exist before its entrance and exit are written into it: the
    // addition waits for the destination's GuestDestination when the destination is getting one.
    void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch) override;
    const FeatureMask& DestinationMask() const { return m_destinationMask; }
    // Stops at the first failure; AddComponent never fails.
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    void SetDestinations(Game::Guests::GuestDestinationComponentManager* d) { m_destinations = d; }
    // A spec without a destination names the access point's transform parent (a gate's ride).
    void SetParentLookup(std::function<EntityID(EntityID)> parentOf) { m_parentOf = std::move(parentOf); }

    bool AddComponent(EntityID entity, const RideAccessPointSpec& spec);
    uint64_t Count() const { return m_specs.size(); }

private:
    EntityID DestinationOf(EntityID entity, const RideAccessPointSpec& spec) const;

    FeatureMask m_destinationMask;
    Game::Guests::GuestDestinationComponentManager* m_destinations = nullptr;
    std::function<EntityID(EntityID)> m_parentOf;
    std::unordered_map<EntityID, RideAccessPointSpec> m_specs;
};
} // namespace Game::Rides
