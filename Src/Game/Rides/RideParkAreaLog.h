// The rides' park log line: per flat ride its name, its open state, its connected entrances and
// placed exits, which gates it has and whether it stands on its support base; with the station
// managers linked, its station's state, places, entrance and exit routes, reserved and seated
// places, its destination's ratings and its reaction factors; the station walkers and how far
// from their stations they stand in the world; then the parts other ride areas (the tube
// supports) add to it.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"
#include "kestro/src/core/entity/EntityID.h"

#include <memory>

class fStringA;
class fStringW;
class TransformManager;

namespace Game::Guests
{
class GuestBrainComponentManager;
class GuestDestinationComponentManager;
class GuestOnRideReactionsStatsCollectorComponentManager;
}

namespace Game::Rides
{
class FlatRideComponentManager;
class RideStationComponentManager;
class StationGuestListComponentManager;
class StationNavigationComponentManager;
class RideEINComponentManager;
class GuestOnNavSplineComponentManager;

class RideParkAreaLog final : public ParkAreaLog
{
public:
    // A non-empty line of `tail` follows the flat rides after "; ".
    RideParkAreaLog(const FlatRideComponentManager* flatRides, const RideStationComponentManager* stations,
                    std::unique_ptr<ParkAreaLog> tail = nullptr)
        : m_flatRides(flatRides), m_stations(stations), m_tail(std::move(tail))
    {
    }
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;
    void SetStationLinks(StationGuestListComponentManager* guestList, StationNavigationComponentManager* navigation,
                         RideEINComponentManager* ratings, const Game::Guests::GuestDestinationComponentManager* destinations)
    {
        m_guestList = guestList;
        m_navigation = navigation;
        m_ratings = ratings;
        m_destinations = destinations;
    }
    void SetReactionStats(const Game::Guests::GuestOnRideReactionsStatsCollectorComponentManager* stats) { m_stats = stats; }
    // The guests' brain, which charges each finished visit to its ride.
    void SetBrain(const Game::Guests::GuestBrainComponentManager* brain) { m_brain = brain; }
    // The station walkers, measured in the world against their stations.
    void SetWalkers(GuestOnNavSplineComponentManager* walkers, TransformManager* transforms)
    {
        m_walkers = walkers;
        m_transforms = transforms;
    }

private:
    void WriteStation(EntityID ride, fStringA& line) const;

    const FlatRideComponentManager* m_flatRides;
    const RideStationComponentManager* m_stations;
    std::unique_ptr<ParkAreaLog> m_tail;
    StationGuestListComponentManager* m_guestList = nullptr;
    StationNavigationComponentManager* m_navigation = nullptr;
    RideEINComponentManager* m_ratings = nullptr;
    const Game::Guests::GuestDestinationComponentManager* m_destinations = nullptr;
    const Game::Guests::GuestOnRideReactionsStatsCollectorComponentManager* m_stats = nullptr;
    const Game::Guests::GuestBrainComponentManager* m_brain = nullptr;
    GuestOnNavSplineComponentManager* m_walkers = nullptr;
    TransformManager* m_transforms = nullptr;
};

// The name as UTF-8 (ICU's converter; empty when it fails).
fStringA RideNameUtf8(const fStringW& name);
} // namespace Game::Rides
