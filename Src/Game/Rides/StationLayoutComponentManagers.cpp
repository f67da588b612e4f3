// Station places of flat and tracked rides.
#include "Src/Game/Rides/StationLayoutComponentManagers.h"

#include "Src/Game/Rides/Messages/RideMessages.h"
#include "Src/Game/Rides/StationGuestListComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <algorithm>

namespace Game::Rides
{
namespace
{
// Keeps the order of the list, because for a flat ride that order is the seat order taken from the
// reservation data. Positions are dropped, as the guest list is given only the place ids.
std::vector<EntityID> PlaceIds(const std::vector<StationPlace>& places)
{
    std::vector<EntityID> ids;
    for (const StationPlace& p : places)
        ids.push_back(p.place);
    return ids;
}

// The cast holds because both managers report sizeof(StationPlacesSpec) as their spec size. A null
// pointer stays null, so callers test the row's spec before they dereference the result.
const StationPlacesSpec* SpecOf(const void* spec) { return static_cast<const StationPlacesSpec*>(spec); }
} // namespace

void StationPlaceLists::SetStationPlaces(EntityID station, const StationPlacesSpec& spec)
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<StationPlace>& list = m_places[station];
    // A null array counts as empty whatever its count says, here and for the positions below. The
    // station still gets its entry in m_places, with an empty list.
    for (uint64_t i = 0; spec.places && i < spec.count; ++i)
    {
        StationPlace p;
        p.place = spec.places[i].place;
        for (uint64_t k = 0; spec.places[i].positions && k < spec.places[i].count; ++k)
        {
            // Positions are packed as three floats each, so position k = 2 starts at float 6.
            const float* xyz = spec.places[i].positions + 3 * k;
            p.positions.push_back({xyz[0], xyz[1], xyz[2]});
        }
        list.push_back(std::move(p));
    }
}

// Returns a copy, so the caller can read it after the lock is gone. An unknown station gives an
// empty list.
std::vector<StationPlace> StationPlaceLists::PlacesOf(EntityID station) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_places.find(station);
    return it == m_places.end() ? std::vector<StationPlace>() : it->second;
}

// Call it without m_lock held: it enters other managers, which do their own locking. With routes
// false the guest list still learns the places, but no paths are planned for them. A link that is
// not set is skipped.
void StationPlaceLists::Publish(EntityID station, const std::vector<StationPlace>& places, bool routes)
{
    if (routes && m_navigation)
        m_navigation->SetPlaces(station, places);
    if (m_guestList)
        m_guestList->SetPlaces(station, PlaceIds(places));
}

RideNavigationComponentManager::RideNavigationComponentManager() : ComponentManagerBase(fStringA("RideNavigation")) {}

RideNavigationComponentManager::~RideNavigationComponentManager() = default;

void RideNavigationComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    // Links given earlier through SetLinks or SetMessaging win over the lookup by name. Without a
    // messaging manager no handler is registered, and the places then keep their declared order
    // and go unpublished unless RebuildStation is called directly.
    if (set)
    {
        if (!m_navigation)
            m_navigation =
                dynamic_cast<StationNavigationComponentManager*>(set->FindManager(fStringA("StationNavigation")));
        if (!m_guestList)
            m_guestList = dynamic_cast<StationGuestListComponentManager*>(set->FindManager(fStringA("StationGuestList")));
    }
    if (!m_messaging)
        m_messaging = GetMessagingManager();
    if (!m_messaging)
        return;
    if (const MessageTypeInfo* type = m_messaging->FindType(FlatRideCreatedMessage::kCode))
        RegisterMessageHandler(type->typeIndex,
                               Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnFlatRidesCreated(b); }),
                               Messaging::ReceiverKind::Main);
}

bool RideNavigationComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    // Only stores the places. Publishing waits for the flat ride created message, since the seat
    // order comes from a script that needs the ride to exist.
    for (const auto& row : batch)
        if (row.spec)
            SetStationPlaces(row.entity, *SpecOf(row.spec));
    return true;
}

void RideNavigationComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (EntityID station : entities)
        m_places.erase(station);
}

void RideNavigationComponentManager::OnFlatRidesCreated(const Messaging::MessageBatch& batch)
{
    // The code is checked before the cast, so a message of another type in the batch is passed
    // over.
    for (uint64_t k = 0; k < batch.Count(); ++k)
        if (batch[k]->code == FlatRideCreatedMessage::kCode)
            for (EntityID ride : static_cast<const FlatRideCreatedMessage*>(batch[k])->rides)
                RebuildStation(ride);
}

void RideNavigationComponentManager::RebuildStation(EntityID station)
{
    std::vector<EntityID> order;
    // The script is asked before m_lock is taken, because the call may wait for the main thread,
    // and that thread must not find the lock held here.
    if (!m_seats || !m_seats->ReservationData(station, order))
        return;
    std::vector<StationPlace> ordered;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_places.find(station);
        if (it == m_places.end() || order.size() != it->second.size())
            return;
        // Matches each reserved seat id to a declared place. With places A, B, C and the order C,
        // A, B the new list is C, A, B, each with its own positions.
        for (EntityID id : order)
        {
            auto p = std::find_if(it->second.begin(), it->second.end(),
                                  [&](const StationPlace& place) { return place.place == id; });
            if (p == it->second.end())
                return;
            ordered.push_back(*p);
        }
        // Stored only after every id was matched, so an early return above leaves the old order
        // whole. Publishing follows outside the lock, from the local copy.
        it->second = ordered;
    }
    Publish(station, ordered, true);
}

TrackStationLayoutComponentManager::TrackStationLayoutComponentManager()
    : ComponentManagerBase(fStringA("TrackStationLayout"))
{
}

TrackStationLayoutComponentManager::~TrackStationLayoutComponentManager() = default;

void TrackStationLayoutComponentManager::Configure()
{
    // The id is found by name, so it is the same one that the station navigation manager registers
    // as its provided feature, whichever of the two is configured first.
    if (ComponentRegistries* registries = GetRegistries())
        m_featureId = registries->features.FindOrRegister(fStringA("stationnavigation"));
}

void TrackStationLayoutComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    if (!set)
        return;
    if (!m_navigation)
        m_navigation = dynamic_cast<StationNavigationComponentManager*>(set->FindManager(fStringA("StationNavigation")));
    if (!m_guestList)
        m_guestList = dynamic_cast<StationGuestListComponentManager*>(set->FindManager(fStringA("StationGuestList")));
}

bool TrackStationLayoutComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    // A row without a specification still registers its station, with no places, so that the
    // station counts towards its ride.
    for (const auto& row : batch)
        AddStationLayout(row.entity, row.spec ? *SpecOf(row.spec) : StationPlacesSpec{});
    return true;
}

void TrackStationLayoutComponentManager::AddStationLayout(EntityID station, const StationPlacesSpec& spec)
{
    // Both lookups run before the lock is taken. A lookup that is not set gives no ride and no
    // navigation.
    const EntityID ride = m_rideOf ? m_rideOf(station) : kNoEntity;
    const bool navigation = m_hasNavigation && m_hasNavigation(station);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The ride entry must exist before the train is asked below, since SetTrainSeatCount
        // ignores a ride that has no station here.
        m_rides[ride].stations.insert(station);
        StationEntry& e = m_stations[station];
        e.ride = ride;
        e.navigation = navigation;
    }
    SetStationPlaces(station, spec);
    // Only a ride whose seat count is still 0 asks its trains, and the first one is enough.
    if (m_trainsOf && SeatCount(ride) == 0)
        for (EntityID train : m_trainsOf(ride))
        {
            SetTrainSeatCount(train, ride);
            break;
        }
    // Needed even after the train was asked: when the ride's count was already known, say 16 from
    // an earlier station, nothing above has published this new station.
    RebuildStation(station);
}

void TrackStationLayoutComponentManager::RebuildStation(EntityID station)
{
    std::vector<StationPlace> active;
    bool navigation = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto e = m_stations.find(station);
        if (e == m_stations.end())
            return;
        navigation = e->second.navigation;
        auto r = m_rides.find(e->second.ride);
        const uint32_t seats = r == m_rides.end() ? 0 : r->second.seats;
        auto p = m_places.find(station);
        // The smaller number wins: 24 places with 16 seats give the first 16, and 12 places with
        // 16 seats give all 12. With no seats known yet an empty list is published.
        if (p != m_places.end())
            active.assign(p->second.begin(), p->second.begin() + std::min<size_t>(p->second.size(), seats));
    }
    Publish(station, active, navigation);
}

void TrackStationLayoutComponentManager::SetTrainSeatCount(EntityID train, EntityID ride)
{
    {
        // An early check that spares the script call for a ride without stations. The lock is
        // released before the script is asked, as that may wait for the main thread.
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_rides.count(ride))
            return;
    }
    std::vector<EntityID> seats;
    if (m_seats)
        m_seats->ReservationData(train, seats);
    std::vector<EntityID> stations;
    {
        // The ride is looked up again because its last station may have been removed while the
        // script ran. An unchanged count ends here, so a second train with the same seats does not
        // cause the routes to be planned anew.
        std::lock_guard<std::mutex> hold(m_lock);
        auto r = m_rides.find(ride);
        if (r == m_rides.end() || r->second.seats == uint32_t(seats.size()))
            return;
        r->second.seats = uint32_t(seats.size());
        // The ids are copied because RebuildStation takes m_lock itself, and a std::mutex must not
        // be locked twice by one thread.
        stations.assign(r->second.stations.begin(), r->second.stations.end());
    }
    for (EntityID station : stations)
        RebuildStation(station);
}

void TrackStationLayoutComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (EntityID station : entities)
    {
        m_places.erase(station);
        auto e = m_stations.find(station);
        if (e == m_stations.end())
            continue;
        auto r = m_rides.find(e->second.ride);
        if (r != m_rides.end())
        {
            r->second.stations.erase(station);
            // The seat count goes with the ride's last station. A station added later starts from
            // 0 and asks the trains again.
            if (r->second.stations.empty())
                m_rides.erase(r);
        }
        m_stations.erase(e);
    }
}

bool TrackStationLayoutComponentManager::HasRide(EntityID ride) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_rides.count(ride) != 0;
}

uint32_t TrackStationLayoutComponentManager::SeatCount(EntityID ride) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto r = m_rides.find(ride);
    return r == m_rides.end() ? 0 : r->second.seats;
}
} // namespace Game::Rides
