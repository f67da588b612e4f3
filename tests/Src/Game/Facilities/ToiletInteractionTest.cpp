// Toilets: taking groups while there is room (and an oversized group at an empty toilet), the
// timed leave with its one-second spacing, the walk out and release, and ejection.
#include "Src/Game/Facilities/ToiletInteractionComponentManager.h"

#include "Src/Game/Facilities/FreeformQueueComponentManager.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "core/entity/EntityTestSupport.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/Src/Game/Guests/GuestMoverTestWorld.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace Game::Attractions;

namespace
{
// The toilet entity carries both the queue and the toilet component. The other four are bare
// transforms that mark points.
constexpr EntityID kToilet = 1, kInside = 2, kDoor = 3, kOutside = 4, kToiletQueuePlacement = 5;

// Records served groups in the order they are reported, and gives zero offsets so that guests walk
// to the exact points and the exit walk is exactly 6 m.
struct RecordingGuestSide final : ToiletGuestSide
{
    std::vector<uint32_t> served;
    void LeaveOffsets(uint32_t, const EntityID*, uint32_t n, float (*offsets)[2]) override
    {
        for (uint32_t k = 0; k < n; ++k)
        {
            offsets[k][0] = 0.0f;
            offsets[k][1] = 0.0f;
        }
    }
    void GroupServed(uint32_t group, EntityID) override { served.push_back(group); }
};

struct Toilets : ::testing::Test
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;
    TransformManager transforms;
    MapGuestWorld guests;
    RecordingGuestSide side;
    FreeformQueueComponentManager queues;
    // Declared after the managers and the guest side whose addresses it holds, so it is destroyed
    // before them.
    ToiletInteractionComponentManager toilets;
    // Starts well clear of the facility's ids 1 to 5, so a guest can't share an entity with a
    // point.
    EntityID nextGuest = 100;

    Toilets()
    {
        messaging.Init();
        Entity::ComponentManagerSetUpContext context;
        context.messaging = &messaging;
        transforms.ConstructInWorld(int32_t(registries.components.FindOrRegister("Transform")), &registries, context);
        // Only x differs. Inside and door coincide, so the walk out has its whole length between
        // door and outside point.
        const std::pair<EntityID, float> points[] = {{kInside, 0.0f}, {kDoor, 0.0f}, {kOutside, 6.0f}, {kToiletQueuePlacement, -3.0f}};
        for (const auto& [e, x] : points)
        {
            TransformSpec spec;
            spec.position = fVector3(x, 0.0f, 0.0f);
            // 0.7071 is both the sine and cosine of 45 degrees, which makes this a quarter turn
            // about the Y axis.
            if (e == kDoor)  // facing the way out (+X)
                spec.orientation = fQuaternion(0.0f, 0.70710678f, 0.0f, 0.70710678f);
            EXPECT_TRUE(transforms.AddComponentToEntity(e, spec, nullptr));
        }
        queues.SetServices(&messaging, &transforms, nullptr);
        queues.Mover().Init(&guests, nullptr, nullptr);
        FreeformQueueSpec queue{6, 6, kNoEntity, kToiletQueuePlacement};
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{kToilet, &queue});
        EXPECT_TRUE(queues.AddComponentsToEntities(batch, nullptr));
        // The toilets take their groups from the queue manager, so that one is set up first, with
        // its component already on the toilet entity.
        toilets.SetServices(&messaging, &transforms, &queues, &side);
        toilets.Mover().Init(&guests, nullptr, nullptr);
        toilets.Start();
    }
    ~Toilets() override
    {
        toilets.Stop();
        Drop();
    }
    void Make(float visitTime, uint16_t capacity)
    {
        ToiletInteractionSpec spec{visitTime, capacity, kInside, kDoor, kOutside};
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{kToilet, &spec});
        ASSERT_TRUE(toilets.AddComponentsToEntities(batch, nullptr));
    }
    // A group standing on the inside point already (so its walk in takes no time).
    void Queue(uint32_t group, uint32_t n)
    {
        std::vector<EntityID> ids;
        for (uint32_t k = 0; k < n; ++k)
        {
            ids.push_back(nextGuest);
            // Each guest needs a position in the world before the group is queued, since the
            // movers look guests up there.
            guests.at[nextGuest++] = fTransformQ{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        }
        ASSERT_TRUE(queues.AddGroupToQueue(kToilet, group, ids.data(), n, -1));
    }
    // Counts exit messages still in the write buffer, that is, those posted since the last swap.
    // Drop sets the count back to 0.
    uint64_t Exits() { return messaging.GetQueue(messaging.FindType(Game::Guests::GroupExitedShopMessage::kCode)->typeIndex).WriteBuffer().Count(); }
    void Drop()
    {
        for (uint32_t i = 0; i < messaging.QueueCount(); ++i)
        {
            messaging.GetQueue(i).SwapBuffers();
            messaging.GetQueue(i).ReleaseReadBuffer();
        }
    }
    // False both for a group still on its visit and for one already released, so a test that wants
    // the release must check FindVisit itself.
    bool Leaving(uint32_t group)
    {
        const ToiletVisit* v = toilets.FindVisit(group);
        return v && !v->entering;
    }
};
} // namespace

TEST_F(Toilets, AFrontGroupThatDoesNotFitBesideTheGuestsInsideWaitsUntilAGroupLeaves)
{
    Make(30.0f, 4);
    Queue(1, 3);
    Queue(2, 2);
    toilets.Advance(0.1f);
    ASSERT_NE(toilets.FindVisit(1), nullptr);
    for (int i = 0; i < 5; ++i)
        toilets.Advance(0.1f);
    // The flag means that the front group doesn't fit, not that every place is taken: one of the
    // four is still free.
    EXPECT_TRUE(toilets.FindToilet(kToilet)->full) << "3 inside + 2 > 4";
    EXPECT_EQ(toilets.FindVisit(2), nullptr);
    EXPECT_EQ(queues.GetFrontGroupSize(kToilet), 2u);
    // At most 400 frames, or 40 s, which covers the 30 s visit with its walk out and keeps a stuck
    // group from hanging the test.
    for (int i = 0; i < 400 && toilets.FindVisit(1); ++i)
        toilets.Advance(0.1f);
    ASSERT_EQ(toilets.FindVisit(1), nullptr);
    EXPECT_EQ(side.served, (std::vector<uint32_t>{1}));
    toilets.Advance(0.1f);
    EXPECT_NE(toilets.FindVisit(2), nullptr) << "taken once the first group left";
    // The count is 2, not 5, so the first group's three guests were taken off when it was
    // released.
    EXPECT_EQ(toilets.FindToilet(kToilet)->guestsInside, 2);
}

// A group larger than the toilet would otherwise block its queue for ever.
TEST_F(Toilets, AnEmptyToiletTakesItsFrontGroupWhateverItsSize)
{
    Make(10.0f, 4);
    Queue(1, 5);
    toilets.Advance(0.1f);
    ASSERT_NE(toilets.FindVisit(1), nullptr);
    EXPECT_EQ(toilets.FindToilet(kToilet)->guestsInside, 5);
    // Even a single guest has to wait now: the exception for size holds only while nobody is
    // inside.
    Queue(2, 1);
    toilets.Advance(0.1f);
    EXPECT_EQ(toilets.FindVisit(2), nullptr) << "5 inside leave no room";
}

// Door at x = 0, outside point at x = 6: a group starts to leave with 5 s of its visit left, the
// next one a second later, and each is released on reaching the outside point.
TEST_F(Toilets, GroupsLeaveWithTheExitWalkLeftAndAtLeastASecondApart)
{
    Make(20.0f, 6);
    Queue(1, 2);
    Queue(2, 2);
    const float dt = 0.25f;
    float t = 0.0f;
    float leave1 = -1.0f, leave2 = -1.0f, release1 = -1.0f;
    // 200 frames are 50 s, long enough for both 20 s visits. Each time is recorded once, at the
    // first frame that shows the change.
    for (int i = 0; i < 200; ++i)
    {
        toilets.Advance(dt);
        t += dt;
        if (leave1 < 0.0f && Leaving(1))
            leave1 = t;
        if (leave2 < 0.0f && Leaving(2))
            leave2 = t;
        if (release1 < 0.0f && leave1 > 0.0f && !toilets.FindVisit(1))
            release1 = t;
    }
    // Taken at the end of the first frame, its time runs from the second: 20 - 15 = 5 s left, the
    // time of 6 m at 1.2 m/s.
    EXPECT_FLOAT_EQ(leave1, 15.25f);
    // The spacing is checked once a frame, so the second group may start up to one frame later
    // than the full second.
    EXPECT_GE(leave2 - leave1, 1.0f);
    EXPECT_LE(leave2 - leave1, 1.0f + dt);
    // Leaving at 15.25 plus 5 s of walking gives 20.25. The tolerance covers one frame of 0.25 s.
    EXPECT_NEAR(release1, 20.25f, 0.3f) << "the visit time after being taken";
    EXPECT_EQ(side.served, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Exits(), 2u);
    EXPECT_EQ(toilets.FindToilet(kToilet)->guestsInside, 0);
    EXPECT_EQ(toilets.GroupsLeft(), 2u);
    EXPECT_EQ(toilets.GroupsEjected(), 0u);
    EXPECT_EQ(toilets.GroupsInside(), 0u);
}

TEST_F(Toilets, EjectingPostsOneExitPerGroupAndEmptiesTheToilet)
{
    Make(30.0f, 6);
    Queue(1, 2);
    Queue(2, 3);
    toilets.Advance(0.1f);
    toilets.Advance(0.1f);
    ASSERT_NE(toilets.FindVisit(2), nullptr);
    // Clears earlier messages so that the count below holds nothing but the exits posted by the
    // ejection.
    Drop();
    ASSERT_TRUE(Game::Guests::GuestDestinationBecameAccessibleMessage::Post(messaging, kToilet, false));
    Messaging::Queue& gdba = messaging.GetQueue(messaging.FindType(Game::Guests::GuestDestinationBecameAccessibleMessage::kCode)->typeIndex);
    gdba.SwapBuffers();
    // The toilet manager reacts inside this call, so the groups are gone without another Advance.
    // The exits go to a different message type's queue, which isn't swapped here, and can still be
    // counted.
    gdba.DeliverToReceiverList(Messaging::ReceiverKind::Any);
    gdba.ReleaseReadBuffer();
    EXPECT_EQ(Exits(), 2u);
    EXPECT_EQ(toilets.FindVisit(1), nullptr);
    EXPECT_EQ(toilets.FindVisit(2), nullptr);
    EXPECT_EQ(toilets.FindToilet(kToilet)->guestsInside, 0);
    // Groups that are put out are not reported as served; they count as ejected and not as having
    // left.
    EXPECT_TRUE(side.served.empty());
    EXPECT_EQ(toilets.GroupsEjected(), 2u) << "both groups were put out";
    EXPECT_EQ(toilets.GroupsLeft(), 0u);

    // An emptied toilet can take a group again. It has to be inside before the removal, or there
    // would be no exit to count.
    Queue(3, 1);
    toilets.Advance(0.1f);
    // Discards the two exits of the first ejection, so the 1 expected below belongs to the
    // removal.
    Drop();
    fLiteArray<EntityID> list;
    list.PushBack(kToilet);
    toilets.RemoveComponentFromEntities(list);
    EXPECT_EQ(Exits(), 1u) << "removal ejects too";
    EXPECT_EQ(toilets.FindToilet(kToilet), nullptr);
}
