// The two managers that turn a ride prefab's declared places into a station's working places:
// "RideNavigation" for flat rides (a flat ride is its own station; its places are ordered by the
// "RideSeat" script's reservation data once the ride exists) and "TrackStationLayout" for the
// stations of tracked rides (the first n places, n the seat count of the ride's trains). Both hand
// the result to the station navigation and the station guest list.
#pragma once

#include "Src/Game/Rides/StationNavigationComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/world/Message.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace Game::Rides
{
class StationGuestListComponentManager;
class StationGuestServices;

// A declared place: its entity and its standing positions (x, y, z each).
struct StationPlaceSpec
{
    EntityID place = kNoEntity;
    const float* positions = nullptr;
    uint64_t count = 0;
};
// The specification of both components (16 bytes): the declared places.
struct StationPlacesSpec
{
    const StationPlaceSpec* places = nullptr;
    uint64_t count = 0;
};
static_assert(sizeof(StationPlacesSpec) == 16, "the station layout specifications are 16 bytes");

// What both managers keep: the declared places per station and the managers they feed.
class StationPlaceLists
{
public:
    void SetLinks(StationNavigationComponentManager* navigation, StationGuestListComponentManager* guestList,
                  StationGuestServices* seats)
    {
        m_navigation = navigation;
        m_guestList = guestList;
        m_seats = seats;
    }
    // Appends the declared places, with copies of their positions.
    void SetStationPlaces(EntityID station, const StationPlacesSpec& spec);
    std::vector<StationPlace> PlacesOf(EntityID station) const;

protected:
    void Publish(EntityID station, const std::vector<StationPlace>& places, bool routes);

    StationNavigationComponentManager* m_navigation = nullptr;
    StationGuestListComponentManager* m_guestList = nullptr;
    StationGuestServices* m_seats = nullptr;
    mutable std::mutex m_lock;
    std::unordered_map<EntityID, std::vector<StationPlace>> m_places;
};

class RideNavigationComponentManager final : public ComponentManagerBase, public StationPlaceLists
{
public:
    RideNavigationComponentManager();
    ~RideNavigationComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return sizeof(StationPlacesSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    void SetMessaging(Messaging::Manager* messaging) { m_messaging = messaging; }
    // Main thread ('ride').
    void OnFlatRidesCreated(const Messaging::MessageBatch& batch);
    // Orders the places as the reservation data lists them; an answer of another length, or one
    // naming a place the station does not declare, changes nothing.
    void RebuildStation(EntityID station);

private:
    Messaging::Manager* m_messaging = nullptr;
};

class TrackStationLayoutComponentManager final : public ComponentManagerBase, public StationPlaceLists
{
public:
    using RideOf = std::function<EntityID(EntityID station)>;
    using HasFeature = std::function<bool(EntityID station)>;
    using TrainsOf = std::function<std::vector<EntityID>(EntityID ride)>;

    TrackStationLayoutComponentManager();
    ~TrackStationLayoutComponentManager() override;

    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return sizeof(StationPlacesSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // The ride of a station (its "RideStation" entry) and whether it carries "stationnavigation".
    void SetLookups(RideOf rideOf, HasFeature hasNavigation)
    {
        m_rideOf = std::move(rideOf);
        m_hasNavigation = std::move(hasNavigation);
    }
    // The trains a ride has already placed: a station made after them (a loaded park's platform
    // comes after its saved train) takes its seat count from the first.
    void SetTrainLookup(TrainsOf trainsOf) { m_trainsOf = std::move(trainsOf); }

    void AddStationLayout(EntityID station, const StationPlacesSpec& spec);
    // A train of the ride was placed: its seat count decides the active places.
    void SetTrainSeatCount(EntityID train, EntityID ride);
    void RebuildStation(EntityID station);

    // The id of the feature "stationnavigation" (set at Configure).
    uint32_t NavigationFeature() const { return m_featureId; }
    bool HasRide(EntityID ride) const;
    uint32_t SeatCount(EntityID ride) const;

private:
    struct StationEntry
    {
        EntityID ride = kNoEntity;
        bool navigation = false;
    };
    struct RideEntry
    {
        uint32_t seats = 0;
        std::set<EntityID> stations;
    };

    RideOf m_rideOf;
    HasFeature m_hasNavigation;
    TrainsOf m_trainsOf;
    uint32_t m_featureId = 0;
    std::unordered_map<EntityID, StationEntry> m_stations;
    std::map<EntityID, RideEntry> m_rides;
};
} // namespace Game::Rides
