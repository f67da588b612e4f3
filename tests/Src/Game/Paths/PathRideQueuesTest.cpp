// Ride queue tracking and queue-start crowd goals: a booth, queue and platform make one registry
// entry whose goal stands at the queue's start with offsets of half its width; a goal waits for
// its join-part entities; breaking the queue removes the goal ('cdfr') and tells the ride
// ('rqum', flag 0); a re-completed queue answers for the ride; a platform alone sends one 'rqum'.
#include "Src/Game/Paths/PathRideQueues.h"

#include "PathFollowUpFake.h"
#include "PathTestPart.h"
#include "PathSystemFixture.h"
#include "Src/Game/Paths/PathSystem.h"

using namespace PathsTest;

namespace
{
class PathRideQueuesFixture : public PathSystemFixture
{
protected:
    void SetUp() override
    {
        PathSystemFixture::SetUp();
        system->SetFollowUpServices(&crowd);
    }
    void TearDown() override
    {
        for (PathPartRef* p : {&booth, &q1, &q2, &platform})
            p->Release();
        PathSystemFixture::TearDown();
    }

    // A queue tile along x from cx - 1 to cx + 1, 2 m wide.
    static PathPartRef Queue(float cx)
    {
        TestPartDesc d = RectanglePart(cx, 0.0f, 1.0f, 1.0f);
        d.kind = PathPartType_SplineSegment;
        d.type = PathType::QueueDefaults();
        return TestPathPart::Make(d);
    }
    // A join part along x from cx - 1 to cx + 1 with the given end widths, of owner 77; a booth
    // is laid with the queue path type.
    static PathPartRef Join(float cx, int32_t kind, float width0, float width1)
    {
        TestPartDesc d = RectanglePart(cx, 0.0f, 1.0f, 1.5f);
        if (kind == PathJoinPartType_RideEntranceBooth)
            d.type = PathType::QueueDefaults();
        d.kind = PathPartType_JoinPart;
        d.joinKind = kind;
        d.joinOwner = 77;
        d.endWidths[0] = fVector1(width0);
        d.endWidths[1] = fVector1(width1);
        return TestPathPart::Make(d);
    }
    // Booth (x -4..-2, its end 1 meets the queue), queue (-2..2) and platform (2..4, entrance end 0).
    void LayRide(bool entities)
    {
        booth = Join(-3.0f, PathJoinPartType_RideEntranceBooth, 2.0f, 2.0f);
        q1 = Queue(-1.0f);
        q2 = Queue(1.0f);
        platform = Join(3.0f, PathJoinPartType_RidePlatform, 3.0f, 4.0f);
        world->joinTargets[booth.Get()] = 300;
        world->joinTargets[platform.Get()] = 400;
        if (entities)
            crowd.known = {300, 400};
        Commit({booth, platform});
        crowd.queueUpdates.clear();
        Commit({q1, q2});
    }

    PathFollowUpFake crowd;
    PathPartRef booth, q1, q2, platform;
};
} // namespace

TEST_F(PathRideQueuesFixture, ACompletedQueueMakesItsGoalAndMessages)
{
    LayRide(true);
    // The entry was processed on the commit: one 'rqum' (1, 1) with the centre line, a goal, a 'cdfa'.
    EXPECT_TRUE(system->RideQueues().Registry().empty());
    ASSERT_EQ(crowd.queueUpdates.size(), 1u);
    const RideQueueUpdate& u = crowd.queueUpdates[0];
    EXPECT_EQ(u.platform, 400u);
    EXPECT_EQ(u.booth, 300u);
    EXPECT_EQ(u.firstFlag, 1);
    EXPECT_EQ(u.secondFlag, 1);
    EXPECT_FLOAT_EQ(u.width, 1.8f);  // the queue's 2 m less twice the edge inset
    EXPECT_GT(u.centreLine.Segments().Count(), 0u);
    // The centre line runs from the booth towards the platform.
    EXPECT_LT(u.centreLine.GetPosition(fVector1(0.0f)).X(), u.centreLine.GetPosition(fVector1(1.0f)).X());

    const auto goals = crowd.MadeFrom("CrowdGoal_QueueStart");
    ASSERT_EQ(goals.size(), 1u);
    const PathEntityRequest& g = *goals[0];
    EXPECT_EQ(g.entityName, "CrowdGoal");
    EXPECT_EQ(g.parent, system->EntryOf(platform.Get()));
    ASSERT_EQ(g.properties.size(), 3u);
    EXPECT_EQ(g.properties[0].name, "AttractionLocalRoot");
    EXPECT_EQ(g.properties[0].entity, 400u);
    EXPECT_EQ(g.properties[1].name, "StartPositionOffset");
    EXPECT_FLOAT_EQ(g.properties[1].vector.X(), -0.9f);
    EXPECT_EQ(g.properties[2].name, "EndPositionOffset");
    EXPECT_FLOAT_EQ(g.properties[2].vector.X(), 0.9f);
    EXPECT_NEAR(g.transform.position.X(), u.centreLine.GetPosition(fVector1(0.0f)).X(), 1e-5f);
    // The queue start is a world position: taken as an offset from the platform's entry, the goal
    // would stand at twice its place and no route would reach it.
    EXPECT_TRUE(g.worldSpace);
    ASSERT_EQ(crowd.features.size(), 1u);
    EXPECT_TRUE(crowd.features[0].added);
    EXPECT_EQ(crowd.features[0].goal, crowd.made.begin()->first);

    // Breaking the queue: the goal goes ('cdfr' with its transform), the ride hears flag 0.
    crowd.queueUpdates.clear();
    Commit({}, {q2});
    ASSERT_EQ(crowd.features.size(), 2u);
    EXPECT_FALSE(crowd.features[1].added);
    EXPECT_EQ(crowd.features[1].goal, crowd.features[0].goal);
    EXPECT_FLOAT_EQ(crowd.features[1].transform.position.X(), g.transform.position.X());
    EXPECT_TRUE(crowd.destroyed.count(crowd.features[0].goal));
    ASSERT_EQ(crowd.queueUpdates.size(), 1u);
    EXPECT_EQ(crowd.queueUpdates[0].platform, 400u);
    EXPECT_EQ(crowd.queueUpdates[0].booth, 300u);
    EXPECT_EQ(crowd.queueUpdates[0].firstFlag, 0);
    EXPECT_EQ(crowd.queueUpdates[0].secondFlag, 0);  // the platform's entrance no longer leads to a queue
    EXPECT_EQ(crowd.queueUpdates[0].centreLine.Segments().Count(), 0u);
}

TEST_F(PathRideQueuesFixture, AGoalWaitsForItsJoinPartEntities)
{
    LayRide(false);
    EXPECT_EQ(system->RideQueues().Registry().size(), 1u);
    EXPECT_TRUE(crowd.queueUpdates.empty());
    system->RideQueues().UpdateQueueStartCrowdGoals();
    EXPECT_TRUE(crowd.MadeFrom("CrowdGoal_QueueStart").empty());
    crowd.known = {300, 400};
    system->RideQueues().UpdateQueueStartCrowdGoals();
    EXPECT_EQ(crowd.MadeFrom("CrowdGoal_QueueStart").size(), 1u);
    EXPECT_EQ(crowd.queueUpdates.size(), 1u);
    EXPECT_EQ(crowd.features.size(), 1u);
    EXPECT_TRUE(system->RideQueues().Registry().empty());
}

// A removal and an addition that completes the same ride again in one commit: the new entry
// answers for the ride, no removal 'rqum' is sent.
TEST_F(PathRideQueuesFixture, AReCompletedQueueSendsNoRemoval)
{
    LayRide(true);
    crowd.queueUpdates.clear();
    Commit({Queue(1.0f)}, {q2});
    ASSERT_EQ(crowd.queueUpdates.size(), 1u);
    EXPECT_EQ(crowd.queueUpdates[0].firstFlag, 1);
    EXPECT_EQ(crowd.MadeFrom("CrowdGoal_QueueStart").size(), 1u);  // the old goal went, a new one came
}

TEST_F(PathRideQueuesFixture, APlatformWithoutABoothSendsOneUpdate)
{
    PathPartRef p = Join(20.0f, PathJoinPartType_RidePlatform, 3.0f, 4.0f);
    world->joinTargets[p.Get()] = 500;
    crowd.known = {500};
    Commit({p, Queue(18.0f)});
    ASSERT_EQ(crowd.queueUpdates.size(), 1u);
    EXPECT_EQ(crowd.queueUpdates[0].platform, 500u);
    EXPECT_EQ(crowd.queueUpdates[0].booth, 0u);
    EXPECT_EQ(crowd.queueUpdates[0].secondFlag, 1);  // made without a booth in the chain
    EXPECT_TRUE(crowd.MadeFrom("CrowdGoal_QueueStart").empty());
    EXPECT_TRUE(crowd.features.empty());
}
