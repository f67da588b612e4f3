// Reads arbitrary bytes as the "Train" client's block: the first byte picks the saved version (4,
// 5 or 6), the rest is the block, loaded into a train manager whose world only counts the trains
// queued again. Built with KESTRO_FUZZ_SEED_WRITER it writes blocks of our own records.
#include "FuzzEngineMemory.h"
#include "Src/Game/Trains/TrainComponentManager.h"
#include "data/serialisation/SaveEntityIDs.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <cstdint>
#include <vector>

namespace
{
using namespace TrackedRides;

#ifdef KESTRO_FUZZ_SEED_WRITER
// Returns the selector byte and then the block: a 32-bit train count and, for each train, a 32-bit
// saved id followed by its record. The framing is written by hand here, so it must stay in step
// with what TrainComponentManager::Load reads.
std::vector<uint8_t> TrainBlock(uint32_t trains, uint32_t version)
{
    fMemoryStream stream;
    Serialisation::BinaryWriter w(&stream);
    Serialisation::EntityIDTable ids;
    // The writer shares the table that SaveEntityID uses below, so both draw on one numbering. It
    // has to be set before the first record is written.
    w.SetEntityIDTable(&ids);
    w.WriteUInt(trains, 32);
    for (uint32_t i = 0; i < trains; ++i)
    {
        w.WriteUInt(ids.SaveEntityID(EntityID(200 + i)), 32);
        TrainSaveRecord r;
        r.trainPrefabName = fStringA("CoasterTrain");
        r.trainType = fStringA("Aethon");
        r.trackEntity = 100;
        r.trackedRideEntity = 100;
        for (uint32_t c = 0; c < 3; ++c)
        {
            SavedTrainCar car;
            car.front.sectionEntity = 101;
            car.front.railPath = fStringA("RailSection");
            car.front.t = 0.5f;
            // Copied only once front is filled, so both ends of the car get the same section, path
            // and t.
            car.rear = car.front;
            car.measuredGap = 2.0f;
            r.cars.push_back(car);
        }
        SavedSubTrain s;
        // The three cars have indices 0 to 2, so this one sub-train ends at the last car.
        s.lastCar = 2;
        s.waitTimer = 3.0f;
        r.subTrains.push_back(s);
        r.Write(w, version);
    }
    const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
    // Inverse of the fuzzer's 4 + data[0] % 3: version 6 is stored as 2 and read back as 4 + 2 =
    // 6. Change both together.
    std::vector<uint8_t> seed{uint8_t(version - 4)};
    seed.insert(seed.end(), data, data + stream.GetSize());
    return seed;
}
#else
// A world that places nothing and counts what a load queues.
class CountingTrainWorld final : public TrainWorld
{
public:
    const TrainTypeRecord* FindTrainType(const fStringA&) override { return nullptr; }
    bool PlaceAtStationEnd(EntityID, TrackLocationObject&) override { return false; }
    int64_t TakeRequestToken() override { return 7; }
    // Matches any token, so code that polls for completion never has to wait in this world.
    bool HaveRequestsCompleted(int64_t) override { return true; }
    void CreateCarEntities(EntityID, uint32_t, const char*, int64_t, TrainCar&) override {}
    bool PlaceCarsOnTrack(TrackedRideTrain&) override { return true; }
    void AddCarComponents(TrackedRideTrain&, int64_t) override {}
    void ActivateTrain(EntityID) override {}
    void AddRideTrain(EntityID, EntityID) override {}
    void RemoveRideTrain(EntityID, EntityID) override {}
    void OnTrainPlaced(EntityID, EntityID, bool) override {}
    TrainStationServices* Stations() override { return nullptr; }
    EntityID QueueLoadedTrain(const LoadedTrainRequest& request) override
    {
        // Counts every call, whatever the request holds; the entry point compares the total with
        // the manager's pending loads.
        ++queued;
        return request.entity;
    }
    uint64_t queued = 0;
};
#endif
} // namespace

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    // Versions 4 and 5 get one train each, version 6 gets two, so one seed also covers the step
    // from one record to the next.
    for (uint32_t version : {4u, 5u, 6u})
        seeds.push_back(TrainBlock(version == 6 ? 2 : 1, version));
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartEngineMemory();
    if (size < 1)
        return 0;
    // Any byte gives a valid version: 5 % 3 = 2 selects version 6.
    const uint32_t version = 4u + data[0] % 3u;
    CountingTrainWorld world;
    TrainComponentManager trains;
    // Bound before Load, which queues trains through this world. The world is declared before the
    // manager and so outlives it.
    trains.Bind(&world);
    Serialisation::LoadedEntityIDs ids;
    // Slot 0 holds entity 0 and slot n holds 200 + n up to 16, so slot 3 is entity 203.
    ids.Table().PushBack(0);
    for (uint32_t i = 1; i <= 16; ++i)
        ids.Table().PushBack(200 + i);
    // With a one-byte input the reader gets zero bytes, so an empty block is tried too.
    Serialisation::BinaryReader r(data + 1, size - 1);
    r.SetEntityIDs(&ids);
    // No result is looked at: the count check and the shutdown below run whether or not the block
    // was read to its end.
    trains.Load(r, version);
    // Every queued train but the ones without a saved entity waits in the pending loads.
    if (trains.PendingLoadCount() > world.queued)
        __builtin_trap();
    trains.TakeLoadToken();
    trains.Shutdown();
    return 0;
}
#endif
