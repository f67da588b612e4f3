// Car and wheel rows.
#include "Src/Game/Trains/TrainCarComponentManagers.h"

#include "kestro/src/core/entity/ComponentRegistry.h"

#include <cstring>

namespace TrackedRides
{
// Keeps the settings of car and wheel entities in two tables keyed by entity. A batch add reads
// the spec bytes of its items and stores them one row at a time; lookups copy a row out, and
// removals erase by entity. Each table has its own mutex, taken afresh for every row added, so
// another thread can see a batch half added.
TrackedRideCarComponentManager::TrackedRideCarComponentManager() : ComponentManagerBase(fStringA("TrackedRideCar")) {}

bool TrackedRideCarComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& item : batch)
    {
        TrackedRideCarSpec spec;
        // A null spec leaves the defaults, giving a row with no train, index 0 and mass 0;
        // otherwise the pointer must lead to at least 24 readable bytes.
        if (item.spec)
            std::memcpy(&spec, item.spec, sizeof spec);
        if (!AddCarRow(item.entity, spec))
            return false;
    }
    return true;
}

bool TrackedRideCarComponentManager::AddCarRow(EntityID entity, const TrackedRideCarSpec& spec)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Assignment replaces a row already there, so a car added twice ends with its last spec,
    // unlike a wheel.
    m_cars[entity] = spec;
    return true;
}

void TrackedRideCarComponentManager::RemoveCars(const fLiteArray<EntityID>& entities)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (EntityID e : entities)
        m_cars.erase(e);
}

bool TrackedRideCarComponentManager::FindCar(EntityID entity, TrackedRideCarSpec& out) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_cars.find(entity);
    if (it == m_cars.end())
        return false;
    // Copied while the lock is held, since another thread may erase the row as soon as it is
    // released.
    out = it->second;
    return true;
}

uint64_t TrackedRideCarComponentManager::CarCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_cars.size();
}

TrackedRideWheelComponentManager::TrackedRideWheelComponentManager() : ComponentManagerBase(fStringA("TrackedRideWheel")) {}

bool TrackedRideWheelComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    // Stands in for a null spec: not reversed, joint kind 0.
    static const uint8_t kNoSpec[2] = {0, 0};
    for (const auto& item : batch)
        if (!AddWheel(item.entity, item.spec ? static_cast<const uint8_t*>(item.spec) : kNoSpec))
            return false;
    return true;
}

bool TrackedRideWheelComponentManager::AddWheel(EntityID entity, const uint8_t spec[2])
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_wheels.emplace(entity, TrackedRideWheelSettings{spec[0], spec[1]});
    return true;
}

void TrackedRideWheelComponentManager::RemoveWheels(const fLiteArray<EntityID>& entities)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (EntityID e : entities)
        m_wheels.erase(e);
}

bool TrackedRideWheelComponentManager::FindWheel(EntityID entity, TrackedRideWheelSettings& out) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_wheels.find(entity);
    if (it == m_wheels.end())
        return false;
    out = it->second;
    return true;
}

int32_t TrackedRideWheelComponentManager::LookupComponentID(const ComponentRegistry& registry)
{
    return registry.FindIdByName("TrackedRideWheel");
}
} // namespace TrackedRides
