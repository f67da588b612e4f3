// Ride destination statistics from the content database.
#include "Src/Game/Rides/RideGuestDestinationComponentManager.h"

#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"

namespace Game::Rides
{
RideGuestDestinationComponentManager::RideGuestDestinationComponentManager()
    : ComponentManagerBase(fStringA("RideGuestDestination"))
{
}

RideGuestDestinationComponentManager::~RideGuestDestinationComponentManager() = default;

void RideGuestDestinationComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    // Links given earlier through SetLinks win over the set's manager. The cast gives null when
    // the found manager has another type.
    if (set && !m_destinations)
        m_destinations =
            dynamic_cast<Game::Guests::GuestDestinationComponentManager*>(set->FindManager(fStringA("GuestDestination")));
}

bool RideGuestDestinationComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
    {
        // A row without a specification falls back to the default one, whose null key means no
        // statistics are loaded.
        RideGuestDestinationSpec spec;
        if (row.spec)
            spec = *static_cast<const RideGuestDestinationSpec*>(row.spec);
        if (!AddComponent(row.entity, spec))
            return false;
    }
    return true;
}

// The result of the statistics load is ignored, so a ride with no database row still gets its
// component and doesn't fail the batch.
bool RideGuestDestinationComponentManager::AddComponent(EntityID entity, const RideGuestDestinationSpec& spec)
{
    {
        // This scope must end before LoadDestinationStats, which takes the same non-recursive
        // mutex; holding it across the call would deadlock.
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_opened && m_services)
        {
            // Set before the query is opened, so an open that yields null is not tried again for
            // later rides. Without services the flag stays false, and a later add can still open
            // the statement.
            m_opened = true;
            ++m_opens;
            m_query = m_services->OpenRidesQuery("GetRideDestinationStats");
        }
    }
    if (spec.rideKey && spec.rideKey[0])
        LoadDestinationStats(entity, fStringA(spec.rideKey));
    return true;
}

bool RideGuestDestinationComponentManager::LoadDestinationStats(EntityID entity, const fStringA& key)
{
    // Held from Run to the last column read, because the shared statement holds one ride's row at
    // a time and another Run would replace it.
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_query || !m_query->Run(key))
        return false;
    Game::Guests::GuestDestinationRecord* r = m_destinations ? m_destinations->FindDestination(entity) : nullptr;
    if (!r)
        return true;
    r->excitement = float(m_query->Real(0));
    r->intensity = float(m_query->Real(1));
    r->nausea = float(m_query->Real(2));
    // Clears every need effect first, so entries other than 0 and 5, which the row supplies, keep
    // nothing from earlier contents.
    for (float& need : r->needEffect)
        need = 0.0f;
    r->needEffect[0] = float(m_query->Real(3));
    r->needEffect[5] = float(m_query->Real(4));
    r->shopAppeal = 0.0f;
    r->extra = float(m_query->Int(5));
    r->pricePerGuest = r->referencePrice = uint32_t(m_query->Int(6));
    return true;
}
} // namespace Game::Rides
