// The rides' park log line: per flat ride its name, its open state, its connected entrances and
// placed exits, which gates it has and whether it stands on its support base.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

class fStringA;
class fStringW;

namespace Game::Rides
{
class FlatRideComponentManager;
class RideStationComponentManager;

class RideParkAreaLog final : public ParkAreaLog
{
public:
    RideParkAreaLog(const FlatRideComponentManager* flatRides, const RideStationComponentManager* stations)
        : m_flatRides(flatRides), m_stations(stations)
    {
    }
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

private:
    const FlatRideComponentManager* m_flatRides;
    const RideStationComponentManager* m_stations;
};

// The name as UTF-8 (ICU's converter; empty when it fails).
fStringA RideNameUtf8(const fStringW& name);
} // namespace Game::Rides
