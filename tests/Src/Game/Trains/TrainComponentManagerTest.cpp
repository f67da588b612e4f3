// Train rows: the errors of a train that cannot be built, placement once the car entities exist,
// activation once their components do, removals in any order, and trains running laps of a
// circuit with a station through the manager's frames.
#include "Src/Game/Trains/TrainComponentManager.h"
#include "tests/Src/Game/Trains/TrainTestEntities.h"
#include "tests/Src/Game/Trains/TrainTestTrack.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
using namespace TrainTest;

class FakeTrainWorld final : public TrainWorld
{
public:
    explicit FakeTrainWorld(Line& l) : line(l) {}
    const TrainTypeRecord* FindTrainType(const fStringA& name) override { return name == fStringA("Aethon") ? &type : nullptr; }
    bool PlaceAtStationEnd(EntityID track, TrackLocationObject& location) override
    {
        if (track != 1)
            return false;
        PlaceAtRailEnd(line.Rail(stationRail), location.Location(), 1, true);
        return true;
    }
    int64_t TakeRequestToken() override { return nextToken++; }
    bool HaveRequestsCompleted(int64_t token) override { return completed.count(token) != 0; }
    void CreateCarEntities(EntityID train, uint32_t index, const char* prefab, int64_t token, TrainCar& car) override
    {
        cars.push_back(prefab);
        car.entity = train * 100 + index;
        car.trackAttach = train * 100 + 50 + index;
    }
    void PlaceCarsOnTrack(TrackedRideTrain& train) override
    {
        // Cars 3 m apart behind the first, 2 m between their track points.
        TrackLocationObject at;
        for (uint32_t i = 0; i < train.CarCount(); ++i)
        {
            TrainCar& car = train.Car(i);
            car.mass = 400.0f;
            car.hasRear = 1;
            CopyFrom(at.Location(), train.Car(0).front.current.Location(), true, false);
            at.Move(-3.0f * float(i));
            car.front.PlaceAt(at.Location());
            at.Move(-2.0f);
            car.rear.PlaceAt(at.Location());
            car.SetPhysicsPose(car.ComputePose(false));
        }
        calls.push_back("place " + std::to_string(train.Entity()));
    }
    void AddCarComponents(TrackedRideTrain& train, int64_t token) override { calls.push_back("components " + std::to_string(train.Entity())); }
    void ActivateTrain(EntityID train) override { calls.push_back("activate " + std::to_string(train)); }
    void AddRideTrain(EntityID ride, EntityID train) override { rideTrains.insert(train); }
    void RemoveRideTrain(EntityID ride, EntityID train) override { rideTrains.erase(train); }
    void OnTrainPlaced(EntityID ride, EntityID train, bool test) override { calls.push_back("placed " + std::to_string(train)); }
    TrainStationServices* Stations() override { return nullptr; }

    Line& line;
    size_t stationRail = 1;
    const char* front[1] = {"Front"};
    const char* middle[1] = {"Middle"};
    const char* rear[1] = {"Rear"};
    TrainTypeRecord type{front, 1, middle, 1, rear, 1, 0.0f, 0.0f, 0.0f};
    int64_t nextToken = 10;
    std::set<int64_t> completed;
    std::vector<std::string> cars;
    std::vector<std::string> calls;
    std::set<EntityID> rideTrains;
};

struct TrainFixture
{
    TrainFixture() : line({{100.0f}, {30.0f, 0.0f, TBF_Station}, {120.0f}}, true), world(line) { trains.Bind(&world); }
    TrainSpec Spec(uint32_t cars = 3, float start = 0.0f, bool test = false) const
    {
        TrainSpec s;
        s.trackEntity = 1;
        s.trackedRideEntity = 1;
        s.numCars = cars;
        s.startDistance = start;
        s.isTestTrain = test;
        s.trainType = "Aethon";
        return s;
    }
    void CompleteAll()
    {
        for (int64_t t = 0; t < world.nextToken; ++t)
            world.completed.insert(t);
    }
    Line line;
    FakeTrainWorld world;
    TrainComponentManager trains;
};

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
