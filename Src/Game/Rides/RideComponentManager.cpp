// Ride records.
#include "Src/Game/Rides/RideComponentManager.h"

#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Rides/RideStationComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"

#include <algorithm>

namespace Game::Rides
{
namespace
{
// Keeps a record for each ride with its stations and trains, and answers where guests teleport to
// by asking the station manager about the ride's first station. Additions create a missing record,
// while removals only look one up, so the parts of a ride may come and go in any order. One mutex
// guards the records, and the public methods that touch them take it themselves, so none of these
// may be called with it already held.
void RemoveFirstEqual(std::vector<EntityID>& list, EntityID entity)
{
    auto it = std::find(list.begin(), list.end(), entity);
    if (it != list.end())
        list.erase(it);
}

// The member pointer picks the list, so stations and trains share this code. One matching entry
// goes per call: taking 7 from 7, 9, 7 leaves 9, 7. The caller holds the lock.
void RemoveFromRide(std::unordered_map<EntityID, RideRecord>& rides, EntityID ride, std::vector<EntityID> RideRecord::*list,
                      EntityID entity)
{
    // A ride whose record went first (its components are removed in any order) keeps none.
    auto r = rides.find(ride);
    if (r != rides.end())
        RemoveFirstEqual(r->second.*list, entity);
}
} // namespace

RideComponentManager::RideComponentManager() : ComponentManagerBase(fStringA("Ride")) {}

RideComponentManager::~RideComponentManager() = default;

void RideComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    if (set && !m_stations)
        m_stations = dynamic_cast<RideStationComponentManager*>(set->FindManager(fStringA("RideStation")));
}

bool RideComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A station or train may have made the record already. Only the byte is set then, and the
    // lists stay as they are.
    for (const auto& row : batch)
        FindOrCreate(row.entity).specByte = row.spec ? *static_cast<const uint8_t*>(row.spec) : 0;
    return true;
}

void RideComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (EntityID e : entities)
        m_rides.erase(e);
}

// The caller must hold the lock, and must not use the reference after releasing it, since a
// removal could erase the record.
RideRecord& RideComponentManager::FindOrCreate(EntityID ride) { return m_rides[ride]; }

void RideComponentManager::AddStation(EntityID ride, EntityID station)
{
    std::lock_guard<std::mutex> hold(m_lock);
    FindOrCreate(ride).stations.push_back(station);
}

void RideComponentManager::RemoveStation(EntityID ride, EntityID station)
{
    std::lock_guard<std::mutex> hold(m_lock);
    RemoveFromRide(m_rides, ride, &RideRecord::stations, station);
}

void RideComponentManager::AddTrain(EntityID ride, EntityID train)
{
    std::lock_guard<std::mutex> hold(m_lock);
    FindOrCreate(ride).trains.push_back(train);
}

void RideComponentManager::RemoveTrain(EntityID ride, EntityID train)
{
    std::lock_guard<std::mutex> hold(m_lock);
    RemoveFromRide(m_rides, ride, &RideRecord::trains, train);
}

fTransformQ RideComponentManager::GetGuestTeleportPointTransform(EntityID ride)
{
    // Only the id leaves the locked block, so the station manager is called without this manager's
    // lock held.
    EntityID first = kNoEntity;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const RideRecord& r = FindOrCreate(ride);
        if (!r.stations.empty())
            first = r.stations.front();
    }
    if (first == kNoEntity || !m_stations)
        return IdentityTransform();
    return m_stations->GetGuestTeleportPointTransform(first);
}

RideRecord RideComponentManager::Record(EntityID ride) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_rides.find(ride);
    return it == m_rides.end() ? RideRecord() : it->second;
}

bool RideComponentManager::HasRecord(EntityID ride) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_rides.count(ride) != 0;
}
} // namespace Game::Rides
