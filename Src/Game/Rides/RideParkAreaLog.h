// The rides' park log line: per flat ride its name, its open state, its connected entrances and
// placed exits, which gates it has and whether it stands on its support base; then the parts that
// other ride areas (the tube supports) add to it.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

#include <memory>

class fStringA;
class fStringW;

namespace Game::Rides
{
class FlatRideComponentManager;
class RideStationComponentManager;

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

private:
    const FlatRideComponentManager* m_flatRides;
    const RideStationComponentManager* m_stations;
    std::unique_ptr<ParkAreaLog> m_tail;
};

// The name as UTF-8 (ICU's converter; empty when it fails).
fStringA RideNameUtf8(const fStringW& name);
} // namespace Game::Rides
