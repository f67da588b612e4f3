// The "Ride" component: the root entity of a ride, flat or tracked, with its stations and its
// trains (a flat ride's cabins; a flat ride is its own) in the order they were added.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Game::Rides
{
class RideStationComponentManager;

struct RideRecord
{
    uint8_t specByte = 0;
    std::vector<EntityID> stations;
    std::vector<EntityID> trains;
};

class RideComponentManager final : public ComponentManagerBase
{
public:
    RideComponentManager();
    ~RideComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return 1; }
    // Every entity of a batch is accepted.
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    void SetStations(RideStationComponentManager* stations) { m_stations = stations; }

    // Lookups find or create: a ride without a record gets an empty one.
    void AddStation(EntityID ride, EntityID station);
    void RemoveStation(EntityID ride, EntityID station);
    void AddTrain(EntityID ride, EntityID train);
    void RemoveTrain(EntityID ride, EntityID train);
    // The first station's teleport point; the identity without a station.
    fTransformQ GetGuestTeleportPointTransform(EntityID ride);

    // A copy of the ride's record (empty without one).
    RideRecord Record(EntityID ride) const;
    bool HasRecord(EntityID ride) const;

private:
    RideRecord& FindOrCreate(EntityID ride);

    RideStationComponentManager* m_stations = nullptr;
    mutable std::mutex m_lock;
    std::unordered_map<EntityID, RideRecord> m_rides;
};
} // namespace Game::Rides
