// Train rows: the errors of a train that cannot be built, placement once the car entities exist,
// activation once their components do, removals in any order, and trains running laps of a
// circuit with a station through the manager's frames.
#include "Src/Game/Trains/TrainComponentManager.h"
#include "tests/Src/Game/Trains/TrainTestEntities.h"
#include "tests/Src/Game/Trains/TrainTestTrack.h"
#include "tests/Src/Game/Trains/TrainTestWorld.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
using namespace TrainTest;

TEST(TrainRows, TrainsThatCannotBeBuiltSayWhy)
{
    struct Case
    {
        const char* name;
        const char* type;
        EntityID track;
        uint32_t cars;
        float start;
        const char* error;
    };
    const Case cases[] = {
        {"missing type", "Zephyr", 1, 3, 0.0f, "Could not find resource 'Zephyr.trackedRideTrain'"},
        {"no station", "Aethon", 2, 3, 0.0f, "Track (entity 2 has no station"},
        {"no cars", "Aethon", 1, 0, 0.0f, "Train type 'Aethon' needs 1 to 64 cars, not 0"},
        {"too many cars", "Aethon", 1, 5000000, 0.0f, "Train type 'Aethon' needs 1 to 64 cars, not 5000000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TrainFixture f;
        TrainSpec spec = f.Spec(c.cars, c.start);
        spec.trainType = c.type;
        spec.trackEntity = c.track;
        fStringA error;
        EXPECT_FALSE(f.trains.AddTrain(50, spec, error));
        EXPECT_STREQ(error.CStr(), c.error);
        EXPECT_FALSE(f.trains.IsPending(50));
        EXPECT_TRUE(f.world.cars.empty());
    }
    // Off an open end of the track: no start.
    Line open({{20.0f}, {30.0f, 0.0f, TBF_Station}});
    FakeTrainWorld world(open);
    TrainComponentManager trains;
    trains.Bind(&world);
    TrainSpec spec = TrainFixture().Spec(3, 60.0f);
    fStringA error;
    EXPECT_FALSE(trains.AddTrain(50, spec, error));
    EXPECT_STREQ(error.CStr(), "Starting location is not on track");
}

TEST(TrainRows, PlacedOnceTheCarsExistAndActivatedOnceTheirComponentsDo)
{
    TrainFixture f;
    fStringA error;
    ASSERT_TRUE(f.trains.AddTrain(50, f.Spec(4, 5.0f), error)) << error.CStr();
    EXPECT_EQ(f.world.cars, (std::vector<std::string>{"Front", "Middle", "Middle", "Rear"}));
    f.trains.DoComponentActivations();
    EXPECT_TRUE(f.world.calls.empty());
    EXPECT_EQ(f.trains.FindTrain(50), nullptr);
    f.world.completed.insert(10);  // the creation token
    f.trains.DoComponentActivations();
    EXPECT_EQ(f.world.calls, (std::vector<std::string>{"place 50", "components 50", "placed 50"}));
    TrackedRideTrain* train = f.trains.FindTrain(50);
    ASSERT_NE(train, nullptr);
    EXPECT_EQ(train->Sub(0).State(), TrainState::StoppedAtStation_OpeningRestraints);
    // The first car's nose is the start distance back from the station's end.
    EXPECT_NEAR(f.line.S(train->Car(0).front.current.Location()), 130.0 - 5.0, 1e-3);
    EXPECT_EQ(f.world.rideTrains, std::set<EntityID>{50});
    f.world.completed.insert(11);
    f.trains.DoComponentActivations();
    EXPECT_EQ(f.world.calls.back(), "activate 50");
    EXPECT_FALSE(f.trains.IsPending(50));
}

// A train started 5 m from the open end of its track does not fit: its walk leaves the track, and
// the train is neither run nor joined to its ride, so the ride stays shut.
TEST(TrainRows, ATrainThatDoesNotFitOnItsTrackNeverJoinsItsRide)
{
    Line open({{30.0f, 0.0f, TBF_Station}, {20.0f}});
    FakeTrainWorld world(open);
    world.stationRail = 0;
    TrainComponentManager trains;
    trains.Bind(&world);
    fStringA error;
    ASSERT_TRUE(trains.AddTrain(50, TrainFixture().Spec(4, 25.0f), error)) << error.CStr();
    for (int64_t t = 0; t < world.nextToken; ++t)
        world.completed.insert(t);
    trains.DoComponentActivations();
    trains.DoComponentActivations();
    EXPECT_EQ(world.calls, std::vector<std::string>{"place 50"});
    EXPECT_EQ(trains.FindTrain(50), nullptr);
    EXPECT_FALSE(trains.IsPending(50));
    EXPECT_TRUE(world.rideTrains.empty());
    trains.RemoveTrains(Ids({50}));
}

TEST(TrainRows, RemovalsInAnyOrderLeaveEveryTrainItsOwnPlacement)
{
    TrainFixture f;
    fStringA error;
    ASSERT_TRUE(f.trains.AddTrain(50, f.Spec(), error));
    ASSERT_TRUE(f.trains.AddTrain(51, f.Spec(2, 20.0f), error));
    ASSERT_TRUE(f.trains.AddTrain(52, f.Spec(1, 40.0f, true), error));
    // The first train goes before its cars are placed; the others keep their own.
    f.trains.RemoveTrains(Ids({50}));
    EXPECT_FALSE(f.trains.IsPending(50));
    f.CompleteAll();
    f.trains.DoComponentActivations();
    EXPECT_EQ(f.trains.FindTrain(50), nullptr);
    ASSERT_NE(f.trains.FindTrain(51), nullptr);
    EXPECT_EQ(f.trains.FindTrain(51)->CarCount(), 2u);
    EXPECT_NEAR(f.line.S(f.trains.FindTrain(51)->Car(0).front.current.Location()), 110.0, 1e-3);
    ASSERT_NE(f.trains.FindTrain(52), nullptr);
    EXPECT_TRUE(f.trains.FindTrain(52)->TestTrain());
    // A test train is never on the ride's list.
    EXPECT_EQ(f.world.rideTrains, std::set<EntityID>{51});
    // A new request in the same frame as removals of placed and pending trains.
    ASSERT_TRUE(f.trains.AddTrain(53, f.Spec(), error));
    f.trains.RemoveTrains(Ids({52, 51, 99}));
    EXPECT_TRUE(f.world.rideTrains.empty());
    f.CompleteAll();
    f.trains.DoComponentActivations();
    f.trains.DoComponentActivations();
    EXPECT_EQ(f.trains.TrainCount(), 1u);
    EXPECT_EQ(f.world.calls.back(), "activate 53");
    f.trains.RemoveTrains(Ids({53}));
    EXPECT_EQ(f.trains.TrainCount(), 0u);
}

TEST(TrainRows, ATestTrainLapsTheCircuitAndStopsAtItsStationEachTime)
{
    TrainFixture f;
    f.trains.Debug().gapCorrection = false;  // the test circuit's rails are joined, not continuous
    fStringA error;
    ASSERT_TRUE(f.trains.AddTrain(50, f.Spec(3, 0.0f, true), error));
    f.CompleteAll();
    f.trains.DoComponentActivations();
    TrackedRideTrain* train = f.trains.FindTrain(50);
    ASSERT_NE(train, nullptr);
    int stops = 0;
    bool stopped = true;
    std::vector<double> stopAt;
    for (int frame = 0; frame < 60 * 400 && stops < 3; ++frame)
    {
        f.trains.RunFrame(1.0f / 60.0f, nullptr);
        ASSERT_EQ(train->SubTrainCount(), 1u);
        const bool now = train->Sub(0).State() == TrainState::StoppedAtStation_OpeningRestraints;
        if (now && !stopped)
        {
            ++stops;
            stopAt.push_back(f.line.S(train->Car(0).front.current.Location()));
        }
        stopped = now;
    }
    ASSERT_EQ(stops, 3);
    for (double s : stopAt)
        EXPECT_NEAR(s, 130.0 - 0.25, 0.01);
}
} // namespace
