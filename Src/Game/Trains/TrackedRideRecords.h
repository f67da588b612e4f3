// What a tracked ride keeps of its trains: the train type it runs, the cars per train and the
// trains and test trains it made; and the "TrackedRide" save block of those records (test trains
// are never saved). Loading reads into records that the ride's component takes over when it is
// added.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Serialisation
{
class Reader;
class Writer;
}

namespace TrackedRides
{
struct TrackedRideRecord
{
    static constexpr const char* kDefaultTrainType = "Aethon";
    static constexpr uint32_t kDefaultCarsPerTrain = 3;

    std::vector<EntityID> trains;
    fStringA trainType = fStringA(kDefaultTrainType);
    uint32_t carsPerTrain = kDefaultCarsPerTrain;
    EntityID ride = kNoEntity;
    std::vector<EntityID> testTrains;
    // Set while the ride holds its one no-open and one no-guests reason for want of a train.
    bool noTrain = false;

    // Appends the train unless it is listed already.
    void AddTrain(EntityID train);
};

struct LoadedTrackedRide
{
    std::vector<EntityID> trains;
    fStringA trainType = fStringA(TrackedRideRecord::kDefaultTrainType);
    uint32_t carsPerTrain = TrackedRideRecord::kDefaultCarsPerTrain;
};

namespace TrackedRideSave
{
constexpr uint32_t kVersion = 2;
constexpr const char* kName = "TrackedRide";

// A count, then one entity save index per entry (0 for an entity the save has no index for).
void WriteEntityRefArray(Serialisation::Writer& writer, const std::vector<EntityID>& ids);
// Appends the entries as they are read, mapped through the load's entity table; stops at the
// first failed read (a damaged count runs out of bytes, never into memory). False when it stopped.
bool ReadEntityRefArray(Serialisation::Reader& reader, std::vector<EntityID>& out);

// The records in row order; nothing at all, not even the count, when there are none.
void Write(Serialisation::Writer& writer, const std::vector<const TrackedRideRecord*>& records);
// Fills out by ride entity (an entity met twice takes its last entry). Saves before version 2
// hold no train type or car count: those rides get the defaults. False when the block did not
// read whole; what was read before the damage stays in out.
bool Read(Serialisation::Reader& reader, uint32_t savedVersion, std::map<EntityID, LoadedTrackedRide>& out);
} // namespace TrackedRideSave
} // namespace TrackedRides
