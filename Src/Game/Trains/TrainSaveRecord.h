// A train as the "Train" save client keeps it: its prefab and type names, its track and ride, per
// car its two track locations and measured gap, per subtrain the state of its run and its station
// sequence. On load the names, the two entities and the car count build the train again at its
// station; once its cars are placed it is put back where the record left it, when it still fits.
#pragma once

#include "Src/Game/Track/TrackLocation.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <vector>

namespace Serialisation
{
class Reader;
class Writer;
}

namespace TrackedRides
{
using Game::TrackLib::SavedTrackLocation;

struct SavedTrainCar
{
    SavedTrackLocation front;
    SavedTrackLocation rear;
    float measuredGap = 0.0f;
};

struct SavedSubTrain
{
    uint64_t firstCar = 0;
    uint64_t lastCar = 0;
    float speed = 0.0f;
    uint8_t state = 0;
    int32_t stationCounter = 0;
    uint32_t trackFlags = 0;
    SavedTrackLocation stop;
    float halfStationLength = 0.0f;
    float finalBrakingDistance = 0.0f;
    bool approachForwards = true;
    float openingTimer = 0.0f;
    float waitTimer = 0.0f;
    float closingTimer = 0.0f;
};

struct TrainSaveRecord
{
    static constexpr const char* kClientName = "Train";
    static constexpr uint32_t kVersion = 6;
    // Versions above 3 are read; before 6 there is no ride entity, before 5 no opening timer.
    static constexpr uint32_t kOldestVersion = 4;

    fStringA trainPrefabName;
    fStringA trainType;
    EntityID trackEntity = kNoEntity;
    EntityID trackedRideEntity = kNoEntity;
    std::vector<SavedTrainCar> cars;
    std::vector<SavedSubTrain> subTrains;

    // In the layout of the given version (the current one but in tests of older files).
    void Write(Serialisation::Writer& writer, uint32_t version = kVersion) const;
    // Reads entry by entry and gives the record up at the first read that fails: a damaged count
    // never runs on over bytes that are not there. False then.
    bool Read(Serialisation::Reader& reader, uint32_t version);
};
} // namespace TrackedRides
