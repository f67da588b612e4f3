// apis.trackedrides' train requests: a train and a test train asked for on a tracked ride go to
// its record's lists and are destroyed together; entity 0 and an entity without the component
// raise the method's own error.
#include "Src/Game/Trains/TrackedRideComponentManager.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class TrackedRidesScript : public ParkScriptWorld
{
};

// Keeps the requests the scripts make, so that their arguments can be read back.
class RequestRecorder final : public TrackedRides::TrackedRideWorld
{
public:
    EntityID QueueCreateTrain(const TrackedRides::TrainRequest& r) override
    {
        requests.push_back(r);
        return 700 + requests.size();
    }
    void RemoveEntities(const std::vector<EntityID>&) override {}
    void AddNoTrainReasons(EntityID) override {}
    void RemoveNoTrainReasons(EntityID) override {}
    void SetTrainSeatCount(EntityID, EntityID) override {}

    std::vector<TrackedRides::TrainRequest> requests;
};
} // namespace

TEST_F(TrackedRidesScript, TheSecondArgumentIsTheNewTrainsParent)
{
    // Absent: none (-1); an integer or an exactly integral number as it is; anything else 0.
    const struct
    {
        const char* call;
        int64_t parent;
        float startDistance;
        bool testTrain;
    } cases[] = {
        {"T:CreateTrainOnTrackedRide(4100)", -1, 0.0f, false},
        {"T:CreateTrainOnTrackedRide(4100, 55, 12.5)", 55, 12.5f, false},
        {"T:CreateTrainOnTrackedRide(4100, 56.0, 'far')", 56, 0.0f, false},
        {"T:CreateTrainOnTrackedRide(4100, 'a parent')", 0, 0.0f, false},
        {"T:CreateTestTrainOnTrackedRide(4100)", -1, 0.0f, true},
        {"T:CreateTestTrainOnTrackedRide(4100, 57)", 57, 0.0f, true},
        {"T:CreateTestTrainOnTrackedRide(4100, 2.5)", 0, 0.0f, true},
        {"T:CreateTestTrainOnTrackedRide(4100, {})", 0, 0.0f, true},
    };
    RequestRecorder recorder;
    WithPark([&](GameWorld& world) {
        auto* rides = dynamic_cast<TrackedRides::TrackedRideComponentManager*>(world.FindComponentManager("TrackedRide"));
        ASSERT_NE(rides, nullptr);
        ASSERT_TRUE(rides->AddTrackedRide(4100));
        rides->Bind(&recorder, nullptr);
        for (const auto& c : cases)
        {
            recorder.requests.clear();
            EXPECT_EQ(Run((std::string("local T = apis.trackedrides\n") + c.call).c_str()), "") << c.call;
            ASSERT_EQ(recorder.requests.size(), 1u) << c.call;
            const TrackedRides::TrainRequest& r = recorder.requests[0];
            EXPECT_EQ(r.parent, c.parent) << c.call;
            EXPECT_EQ(r.startDistance, c.startDistance) << c.call;
            EXPECT_EQ(r.testTrain, c.testTrain) << c.call;
            EXPECT_EQ(r.rideEntity, 4100u) << c.call;
        }
        rides->DestroyAllTrains(4100);
    });
}

TEST_F(TrackedRidesScript, TrainRequestsReachTheRideAndBadEntitiesRaise)
{
    WithPark([&](GameWorld& world) {
        auto* rides = dynamic_cast<TrackedRides::TrackedRideComponentManager*>(world.FindComponentManager("TrackedRide"));
        ASSERT_NE(rides, nullptr);
        ASSERT_TRUE(rides->AddTrackedRide(4100));
        EXPECT_EQ(Run("local T = apis.trackedrides\n"
                      "local train = T:CreateTrainOnTrackedRide(4100, -1, 12.5)\n"
                      "local test = T:CreateTestTrainOnTrackedRide(4100)\n"
                      "assert(train ~= 0 and test ~= 0 and train ~= test)\n"
                      "trains = {train, test}"),
                  "");
        TrackedRides::TrackedRideRecord record;
        ASSERT_TRUE(rides->Record(4100, record));
        EXPECT_EQ(record.trains.size(), 1u);
        EXPECT_EQ(record.testTrains.size(), 1u);
        EXPECT_EQ(Run("apis.trackedrides:DestroyAllTrainsOnTrackedRide(4100)"), "");
        ASSERT_TRUE(rides->Record(4100, record));
        EXPECT_TRUE(record.trains.empty() && record.testTrains.empty());

        const struct
        {
            const char* call;
            const char* error;
        } cases[] = {
            {"apis.trackedrides:CreateTrainOnTrackedRide(0)", "CreateTrainOnTrackedRide: Null nEntityID (0) specified"},
            {"apis.trackedrides:CreateTestTrainOnTrackedRide(4101)", "CreateTestTrainOnTrackedRide: Entity is not a tracked ride"},
            {"apis.trackedrides:DestroyAllTrainsOnTrackedRide(4101)", "DestroyAllTrainsOnTrackedRide: Entity is not a tracked ride"},
        };
        for (const auto& c : cases)
            EXPECT_NE(Run(c.call).find(c.error), std::string::npos) << c.call;
    });
}
