// The "Track" world-save client: every holder with its transform, ride type, track prefab and
// saved sections. Loading recreates each holder's Track entity with its saved id under one
// completion token, and repairs the ride type and prefab from the "TrackedRides" database.
#pragma once

#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

namespace Game::TrackLib
{
class TrackComponentManager;
class TrackHolderWorld;

// The "TrackedRides" database's statements and the prefab manager's names.
class TrackRideTypes
{
public:
    // "GetTrackPrefabForRide" gives a row for the ride type.
    virtual bool KnowsRideType(const fStringA& rideType) = 0;
    // "GuessRideTypeFromTrackPrefab": the first column of its row, false without one.
    virtual bool GuessRideType(const fStringA& trackPrefab, fStringA& rideType) = 0;
    virtual bool PrefabExists(const fStringA& prefab) = 0;
    // A loaded track whose saved ride type or prefab was not known, and what it runs as instead.
    virtual void ReportRepair(const fStringA& savedType, const fStringA& rideType, const fStringA& savedPrefab,
                              const fStringA& trackPrefab)
    {
    }

protected:
    ~TrackRideTypes() = default;
};

class TrackSaveClient final : public Serialisation::WorldSerialisationClient
{
public:
    static constexpr uint32_t kVersion = 11;
    static constexpr const char* kName = "Track";

    // Registers itself; the destructor unregisters.
    TrackSaveClient(Serialisation::WorldSerialisation& serialisation, TrackComponentManager& track, TrackHolderWorld& world,
                    TrackRideTypes* types);
    ~TrackSaveClient() override;

    void Save(Serialisation::Writer& writer) override { SaveTracks(writer, m_track); }
    bool AcceptsOlderVersion(uint32_t savedVersion) override { return savedVersion > 2; }
    bool Stage(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Load(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Discard() override { m_staged = false; }

    // The block without a registry (the content writer and tests).
    static void SaveTracks(Serialisation::Writer& writer, TrackComponentManager& track);
    // False at the first record that does not read whole or a section that does not load; the
    // holders read before stay.
    static bool LoadTracks(Serialisation::Reader& reader, uint32_t savedVersion, TrackComponentManager& track,
                           TrackHolderWorld& world, TrackRideTypes* types);
    // The ride type and prefab as a load repairs them.
    static void RepairRideType(TrackRideTypes* types, fStringA& rideType, fStringA& trackPrefab);

private:
    // Without a track and world it only reads.
    static bool ReadTracks(Serialisation::Reader& reader, uint32_t savedVersion, TrackComponentManager* track,
                           TrackHolderWorld* world, TrackRideTypes* types);

    Serialisation::WorldSerialisation& m_serialisation;
    TrackComponentManager& m_track;
    TrackHolderWorld& m_world;
    TrackRideTypes* m_types;
    bool m_staged = false;
};
} // namespace Game::TrackLib
