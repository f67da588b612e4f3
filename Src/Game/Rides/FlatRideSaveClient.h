// The "FlatRide" world-save client: every flat ride's edit token with its requested open state
// and display name; loading recreates the rides through the manager. Saves before version 5
// named ride types differently: their keys are mapped through the "Rides" database.
#pragma once

#include "data/serialisation/WorldSerialisation.h"

#include <cstdint>

namespace Game::Rides
{
class FlatRideComponentManager;
class FlatRideEditToken;

class FlatRideSaveClient final : public Serialisation::WorldSerialisationClient
{
public:
    static constexpr uint32_t kVersion = 5;
    static constexpr const char* kName = "FlatRide";

    // Registers itself; the destructor unregisters.
    FlatRideSaveClient(Serialisation::WorldSerialisation& serialisation, FlatRideComponentManager& rides);
    ~FlatRideSaveClient() override;

    void Save(Serialisation::Writer& writer) override;
    bool AcceptsOlderVersion(uint32_t savedVersion) override { return savedVersion > 1; }
    // True when the count's records all read whole and the block ends with them.
    bool Stage(Serialisation::Reader& reader, uint32_t savedVersion) override;
    // Applies a staged block; unstaged, it stages first and makes nothing when that fails.
    void Load(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Discard() override { m_staged = false; }

    // Writes or reads the client's block without a registry (the content writer and tests).
    static void SaveRides(Serialisation::Writer& writer, FlatRideComponentManager& rides);
    static uint32_t LoadRides(Serialisation::Reader& reader, uint32_t savedVersion, FlatRideComponentManager& rides);

private:
    static bool MapPreV5Key(FlatRideEditToken& token, FlatRideComponentManager& rides);
    static bool ReadsWhole(Serialisation::Reader& reader, uint32_t savedVersion);

    Serialisation::WorldSerialisation& m_serialisation;
    FlatRideComponentManager& m_rides;
    bool m_staged = false;
};
} // namespace Game::Rides
