// apis.trackedrides' train requests: a train and a test train asked for on a tracked ride go to
// its record's lists and are destroyed together; entity 0 and an entity without the component
// raise the method's own error.
#include "Src/Game/Trains/TrackedRideComponentManager.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

namespace
{
class TrackedRidesScript : public ParkScriptWorld
{
};
} // namespace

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
