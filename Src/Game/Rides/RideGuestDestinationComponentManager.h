// The "RideGuestDestination" component: fills a ride's guest-destination record from the "Rides"
// database's "GetRideDestinationStats" row for the ride type's key. The statement is prepared once
// per manager, on the first ride, and kept.
#pragma once

#include "Src/Game/Rides/RideWorldServices.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <memory>
#include <mutex>

namespace Game::Guests
{
class GuestDestinationComponentManager;
}

namespace Game::Rides
{
// The component's specification: the ride type's key (null or empty: no statistics).
struct RideGuestDestinationSpec
{
    const char* rideKey = nullptr;
};

class RideGuestDestinationComponentManager final : public ComponentManagerBase
{
public:
    RideGuestDestinationComponentManager();
    ~RideGuestDestinationComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return sizeof(RideGuestDestinationSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    // The record keeps what it was given.
    void RemoveComponentFromEntities(const fLiteArray<EntityID>&) override {}

    void SetLinks(RideWorldServices* services, Game::Guests::GuestDestinationComponentManager* destinations)
    {
        m_services = services;
        m_destinations = destinations;
    }

    bool AddComponent(EntityID entity, const RideGuestDestinationSpec& spec);
    // True when the key's row was copied into the entity's destination record.
    bool LoadDestinationStats(EntityID entity, const fStringA& key);
    uint32_t StatementOpens() const { return m_opens; }

private:
    RideWorldServices* m_services = nullptr;
    Game::Guests::GuestDestinationComponentManager* m_destinations = nullptr;
    // One statement instance, stepped by one ride at a time.
    std::mutex m_lock;
    std::unique_ptr<RideRowQuery> m_query;
    bool m_opened = false;
    uint32_t m_opens = 0;
};
} // namespace Game::Rides
