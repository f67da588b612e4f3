// A train manager's world for tests: a line of rails with a station, car entities numbered after
// their train, request tokens completed by hand, and the calls the manager made.
#pragma once

#include "Src/Game/Trains/TrainComponentManager.h"
#include "tests/Src/Game/Trains/TrainTestTrack.h"

#include <set>
#include <string>
#include <vector>

namespace TrainTest
{
// Answers the manager without real entities or loading: car ids are filled in at once, while a
// token counts as complete only after a test puts it in completed. Several calls add a line to
// calls, so their order can be checked.
class FakeTrainWorld final : public TrainWorld
{
public:
    explicit FakeTrainWorld(Line& l) : line(l) {}
    // Only "Aethon" is known; other names give null. The pointer is to a member, so it is valid as
    // long as this world.
    const TrainTypeRecord* FindTrainType(const fStringA& name) override { return name == fStringA("Aethon") ? &type : nullptr; }
    bool PlaceAtStationEnd(EntityID track, TrackLocationObject& location) override
    {
        if (track != 1)
            return false;
        // End 1 is the rail's far end: in the fixture, 100 + 30 = 130 m from the line's start.
        PlaceAtRailEnd(line.Rail(stationRail), location.Location(), 1, true);
        return true;
    }
    int64_t TakeRequestToken() override { return nextToken++; }
    bool HaveRequestsCompleted(int64_t token) override { return completed.count(token) != 0; }
    void CreateCarEntities(EntityID train, uint32_t index, const char* prefab, int64_t token, TrainCar& car) override
    {
        cars.push_back(prefab);
        // Train 7's car 2 becomes entity 702 with track attachment 752. The two ranges stay apart
        // only while a train has at most 50 cars.
        car.entity = train * 100 + index;
        car.trackAttach = train * 100 + 50 + index;
    }
    bool PlaceCarsOnTrack(TrackedRideTrain& train) override
    {
        // Cars 3 m apart behind the first, 2 m between their track points; the walk stops at the
        // first car off the track.
        calls.push_back("place " + std::to_string(train.Entity()));
        TrackLocationObject at;
        for (uint32_t i = 0; i < train.CarCount(); ++i)
        {
            TrainCar& car = train.Car(i);
            car.mass = 400.0f;
            car.hasRear = 1;
            // Each car is measured from the first car's front, not from its neighbour: car 2 gets
            // its front at -6 m and its rear at -8 m. The first car must therefore be placed
            // before this call.
            CopyFrom(at.Location(), train.Car(0).front.current.Location(), true, false);
            at.Move(-3.0f * float(i));
            car.front.PlaceAt(at.Location());
            at.Move(-2.0f);
            car.rear.PlaceAt(at.Location());
            if (!car.CurrentOnTrack())
                return false;
            car.SetPhysicsPose(car.ComputePose(false));
        }
        return true;
    }
    void AddCarComponents(TrackedRideTrain& train, int64_t token) override { calls.push_back("components " + std::to_string(train.Entity())); }
    void ActivateTrain(EntityID train) override { calls.push_back("activate " + std::to_string(train)); }
    void AddRideTrain(EntityID ride, EntityID train) override { rideTrains.insert(train); }
    void RemoveRideTrain(EntityID ride, EntityID train) override { rideTrains.erase(train); }
    void OnTrainPlaced(EntityID ride, EntityID train, bool test) override { calls.push_back("placed " + std::to_string(train)); }
    TrainStationServices* Stations() override { return nullptr; }
    EntityID QueueLoadedTrain(const LoadedTrainRequest& request) override
    {
        loadedTrains.push_back(request);
        return request.entity;
    }

    Line& line;
    size_t stationRail = 1;
    const char* front[1] = {"Front"};
    const char* middle[1] = {"Middle"};
    const char* rear[1] = {"Rear"};
    // Holds the addresses of the three arrays above, so a copied world would still point into the
    // one it was copied from.
    TrainTypeRecord type{front, 1, middle, 1, rear, 1, 0.0f, 0.0f, 0.0f};
    int64_t nextToken = 10;
    std::set<int64_t> completed;
    std::vector<std::string> cars;
    std::vector<std::string> calls;
    std::set<EntityID> rideTrains;
    std::vector<LoadedTrainRequest> loadedTrains;
};

struct TrainFixture
{
    // Line, world and manager are declared in the order they depend on each other, so the manager
    // is destroyed first and the line last.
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
        s.trainPrefabName = "CoasterTrain";
        return s;
    }
    void CompleteAll()
    {
        // Covers just the tokens handed out so far: with nextToken at 13, tokens 0 to 12. A later
        // request needs another call.
        for (int64_t t = 0; t < world.nextToken; ++t)
            world.completed.insert(t);
    }
    Line line;
    FakeTrainWorld world;
    TrainComponentManager trains;
};
} // namespace TrainTest
