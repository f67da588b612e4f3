// Tracked rides: their default trains, train requests, the shut ride while no train is placed,
// destroying all trains, and the records through a save and a load.
#include "Src/Game/Trains/TrackedRideComponentManager.h"
#include "data/serialisation/SerialisationReader.h"
#include "tests/data/serialisation/SaveBytesSupport.h"

#include "tests/Src/Game/Trains/TrainTestEntities.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using namespace TrackedRides;

// Drives the tracked ride manager against a fake world that notes requests, removals and reasons
// instead of making trains. CreateTrain queues a request and lists the returned id in the ride's
// record; OnTrainPlaced with a normal train then lifts the ride's no-train reason, and
// DestroyAllTrains puts it back. The fake keeps reasons as a signed count per ride, so a doubled
// add or remove shows up as 2 or -1. The last test carries records through Save, Stage and Load
// into a second manager.
class FakeRideWorld final : public TrackedRideWorld
{
public:
    EntityID QueueCreateTrain(const TrainRequest& r) override
    {
        requests.push_back(r);
        // The request is noted even when it is refused. Granted ids run up from 900, clear of the
        // ride ids used in the tests.
        return refuse ? kNoEntity : next++;
    }
    void RemoveEntities(const std::vector<EntityID>& e) override { removed.insert(removed.end(), e.begin(), e.end()); }
    void AddNoTrainReasons(EntityID ride) override { ++reasons[ride]; }
    void RemoveNoTrainReasons(EntityID ride) override { --reasons[ride]; }
    void SetTrainSeatCount(EntityID train, EntityID ride) override { seatCounts.push_back({train, ride}); }

    EntityID next = 900;
    bool refuse = false;
    std::vector<TrainRequest> requests;
    std::vector<EntityID> removed;
    std::map<EntityID, int> reasons;
    std::vector<std::pair<EntityID, EntityID>> seatCounts;
};

using TrainTest::Ids;

struct RideFixture
{
    RideFixture() { rides.Bind(&world, nullptr); }
    // Declared before the manager, so the world is built first and outlives the manager that holds
    // its address.
    FakeRideWorld world;
    TrackedRideComponentManager rides;
};

TEST(TrackedRides, ANewRideRunsDefaultTrainsAndStaysShutUntilOneIsPlaced)
{
    RideFixture f;
    ASSERT_TRUE(f.rides.AddTrackedRide(40));
    // Adding the same ride twice succeeds but must not add a second reason, or one placed train
    // could not open the ride.
    ASSERT_TRUE(f.rides.AddTrackedRide(40));
    EXPECT_EQ(f.world.reasons[40], 1);
    const EntityID test = f.rides.CreateTrain(40, 7, 0.0f, true);
    const EntityID normal = f.rides.CreateTrain(40, -1, 12.5f, false);
    ASSERT_EQ(f.world.requests.size(), 2u);
    const TrainRequest& r = f.world.requests[1];
    EXPECT_EQ(r.trackEntity, 40u);
    EXPECT_EQ(r.rideEntity, 40u);
    EXPECT_EQ(r.cars, 3u);
    EXPECT_EQ(r.trainType, fStringA("Aethon"));
    EXPECT_EQ(r.startDistance, 12.5f);
    EXPECT_FALSE(r.testTrain);
    EXPECT_FALSE(r.stationary);
    EXPECT_EQ(f.world.requests[0].parent, 7);
    EXPECT_EQ(r.parent, TrainRequest::kNoParent);
    EXPECT_TRUE(f.world.requests[0].testTrain);

    // A placed test train leaves the ride shut; the first normal one opens it, once.
    f.rides.OnTrainPlaced(40, test, true);
    EXPECT_EQ(f.world.reasons[40], 1);
    EXPECT_TRUE(f.world.seatCounts.empty());
    f.rides.OnTrainPlaced(40, normal, false);
    f.rides.OnTrainPlaced(40, normal, false);
    // The same train was placed twice; lifting the reason both times would leave -1 here.
    EXPECT_EQ(f.world.reasons[40], 0);
    EXPECT_EQ(f.world.seatCounts.front(), std::make_pair(normal, EntityID(40)));

    TrackedRideRecord record;
    ASSERT_TRUE(f.rides.Record(40, record));
    EXPECT_EQ(record.trains, std::vector<EntityID>{normal});
    EXPECT_EQ(record.testTrains, std::vector<EntityID>{test});
}

TEST(TrackedRides, RequestsForOtherEntitiesMakeNothing)
{
    RideFixture f;
    // Entity 41 was never added as a ride, so the call ends before any request reaches the world.
    EXPECT_EQ(f.rides.CreateTrain(41, -1, 0.0f, false), kNoEntity);
    EXPECT_TRUE(f.world.requests.empty());
    f.rides.AddTrackedRide(40);
    f.world.refuse = true;
    // This time the request does go out, but the refused train must not be listed in the record.
    EXPECT_EQ(f.rides.CreateTrain(40, -1, 0.0f, false), kNoEntity);
    TrackedRideRecord record;
    ASSERT_TRUE(f.rides.Record(40, record));
    EXPECT_TRUE(record.trains.empty());
}

TEST(TrackedRides, DestroyingAllTrainsShutsTheRideOnce)
{
    RideFixture f;
    f.rides.AddTrackedRide(40);
    const EntityID a = f.rides.CreateTrain(40, -1, 0.0f, false);
    const EntityID t = f.rides.CreateTrain(40, -1, 0.0f, true);
    const EntityID b = f.rides.CreateTrain(40, -1, 0.0f, false);
    f.rides.OnTrainPlaced(40, a, false);
    EXPECT_EQ(f.world.reasons[40], 0);
    f.rides.DestroyAllTrains(40);
    // The ride is already shut and has no trains, so the second call must neither raise the count
    // to 2 nor remove anything again.
    f.rides.DestroyAllTrains(40);
    EXPECT_EQ(f.world.reasons[40], 1);
    // Normal trains go first, then test trains: the ids were given as a = 900, t = 901, b = 902,
    // and the removal order is 900, 902, 901.
    EXPECT_EQ(f.world.removed, (std::vector<EntityID>{a, b, t}));
    TrackedRideRecord record;
    ASSERT_TRUE(f.rides.Record(40, record));
    EXPECT_TRUE(record.trains.empty());
    EXPECT_TRUE(record.testTrains.empty());
}

TEST(TrackedRides, RemovedRidesGiveBackTheirReasonsInAnyOrder)
{
    RideFixture f;
    for (EntityID ride : {40, 41, 42})
        f.rides.AddTrackedRide(ride);
    const EntityID train = f.rides.CreateTrain(41, -1, 0.0f, false);
    f.rides.OnTrainPlaced(41, train, false);
    // Ride 40 still has its reason and goes from 1 to 0. Ride 41 lost its reason when its train
    // was placed, so taking it away again would give -1.
    f.rides.RemoveTrackedRides(Ids({40, 41}));
    // A train placed after its ride went tells nobody.
    f.rides.OnTrainPlaced(40, 950, false);
    // Destroying the trains of a removed ride must not add a reason, so the count for 41 stays 0.
    f.rides.DestroyAllTrains(41);
    // The single entry comes from the placement on ride 41 before it was removed.
    EXPECT_EQ(f.world.seatCounts.size(), 1u);
    EXPECT_EQ(f.world.reasons[40], 0);
    EXPECT_EQ(f.world.reasons[41], 0);
    EXPECT_EQ(f.world.reasons[42], 1);
    // The remaining ride kept its record when the last row moved.
    EXPECT_TRUE(f.rides.IsTrackedRide(42));
    EXPECT_FALSE(f.rides.IsTrackedRide(41));
}

SaveBytes::Bytes SaveRides(TrackedRideComponentManager& rides, Serialisation::EntityIDTable& ids)
{
    // Writing fills ids with the entities it meets, so the caller can count them afterwards.
    return SaveBytes::WriteBytes([&](Serialisation::BinaryWriter& w) { rides.Save(w); }, &ids);
}

TEST(TrackedRides, RecordsComeBackAfterASaveWithoutTheirTestTrains)
{
    RideFixture f;
    f.rides.AddTrackedRide(40);
    const EntityID a = f.rides.CreateTrain(40, -1, 0.0f, false);
    f.rides.CreateTrain(40, -1, 0.0f, true);
    Serialisation::EntityIDTable ids;
    const SaveBytes::Bytes bytes = SaveRides(f.rides, ids);
    ASSERT_EQ(ids.Count(), 2u);  // the ride, then its normal train
    (void)a;

    RideFixture g;
    // Save index 1 loads as entity 5001 and index 2 as 5002, which makes 5001 the ride and 5002
    // its train.
    Serialisation::LoadedEntityIDs loaded = SaveBytes::LoadedIds(2);
    Serialisation::BinaryReader stage(bytes.data(), bytes.size());
    stage.SetEntityIDs(&loaded);
    ASSERT_TRUE(g.rides.Stage(stage, TrackedRideSave::kVersion));
    // A reader moves on as it reads, so Load gets a new one that starts at the front of the same
    // bytes.
    Serialisation::BinaryReader load(bytes.data(), bytes.size());
    load.SetEntityIDs(&loaded);
    g.rides.Load(load, TrackedRideSave::kVersion);
    // The loaded record waits for its ride's component.
    EXPECT_FALSE(g.rides.IsTrackedRide(5001));
    g.rides.AddTrackedRide(5001);
    // Train 5002 is already in the loaded record, so announcing it must not list it twice.
    g.rides.AddLoadedTrain(5001, 5002);
    TrackedRideRecord record;
    ASSERT_TRUE(g.rides.Record(5001, record));
    EXPECT_EQ(record.trains, std::vector<EntityID>{5002});
    EXPECT_TRUE(record.testTrains.empty());
    EXPECT_EQ(record.trainType, fStringA("Aethon"));
    // The loaded train is listed but has not been placed, so the ride starts shut.
    EXPECT_EQ(g.world.reasons[5001], 1);

    // A damaged block stages false and loads nothing.
    RideFixture h;
    // One byte short is enough: the ride added afterwards starts with no trains rather than with
    // part of the saved list.
    const SaveBytes::Bytes cut(bytes.begin(), bytes.end() - 1);
    Serialisation::BinaryReader bad(cut.data(), cut.size());
    bad.SetEntityIDs(&loaded);
    h.rides.Load(bad, TrackedRideSave::kVersion);
    h.rides.AddTrackedRide(5001);
    ASSERT_TRUE(h.rides.Record(5001, record));
    EXPECT_TRUE(record.trains.empty());
}
} // namespace
