/*
 * Checks the random choice of a wander point: which points may be chosen, how evenly, and whether
 * the shared index order survives removals and parallel use. Points are added as components,
 * switched off and on by crowd feature messages, and filtered by a route answer that the fixture
 * takes from a map. Choices reorder a shared list of indices, which is why a removal has to
 * rebuild it and why threads must not damage it.
 */
#include "Src/Game/Guests/GuestWanderPointComponentManager.h"

#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace Game::Guests;

namespace
{
struct GuestWanderPoints : ::testing::Test
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    GuestWanderPointComponentManager points;
    std::map<EntityID, uint32_t> routes;  // absent: 2 (a route)

    GuestWanderPoints()
    {
        messaging.Init();
        // The answer depends on the goal alone. find() does not insert, so several threads may ask
        // at once as long as no test changes the map meanwhile.
        points.SetServices(&messaging, [this](EntityID goal, const fVector3&) {
            auto it = routes.find(goal);
            return it == routes.end() ? 2u : it->second;
        });
        points.Start();
    }
    ~GuestWanderPoints() override
    {
        // Stops the manager first, then empties each queue before messaging is destroyed.
        points.Stop();
        for (uint32_t i = 0; i < messaging.QueueCount(); ++i)
        {
            messaging.GetQueue(i).SwapBuffers();
            messaging.GetQueue(i).ReleaseReadBuffer();
        }
    }
    // Adds every id from the first to the last, both included.
    void Add(EntityID from, EntityID to)
    {
        Entity::NativeAddBatch batch;
        for (EntityID e = from; e <= to; ++e)
            batch.PushBack({e, nullptr});
        EXPECT_TRUE(points.AddComponentsToEntities(batch, nullptr));
    }
    // Delivers one feature message of the code for the entity.
    void Feature(uint32_t code, EntityID e)
    {
        ASSERT_TRUE(Game::Crowd::CrowdFeatureMessage::Post(messaging, code, e, fTransformQ(), fTransformQ()));
        const MessageTypeInfo* type = messaging.FindType(code);
        Messaging::Queue& q = messaging.GetQueue(type->typeIndex);
        // The swap moves the posted message to the read side, where it can be delivered; releasing
        // the buffer makes the queue ready for the next call.
        q.SwapBuffers();
        q.DeliverToReceiverList(Messaging::ReceiverKind::Any);
        q.ReleaseReadBuffer();
    }
};
} // namespace

TEST_F(GuestWanderPoints, NoPointsOrOnlyTheCurrentOneAnswerNone)
{
    EXPECT_EQ(points.ChooseRandomWanderPoint(fVector3(0, 0, 0), 0), 0u);
    Add(5, 5);
    // The last argument is the point the guest is at, with 0 for none, and an answer of 0 means
    // that no point was found. So point 5 is refused here but chosen below.
    EXPECT_EQ(points.ChooseRandomWanderPoint(fVector3(0, 0, 0), 5), 0u);
    EXPECT_EQ(points.ChooseRandomWanderPoint(fVector3(0, 0, 0), 0), 5u);
}

// Over many choices: never the current, an unusable or an unroutable point; a route answer of 0
// (no start part) counts as reachable; the rest are chosen uniformly.
TEST_F(GuestWanderPoints, ChoicesAreUniformOverTheUsableReachableOthers)
{
    Add(1, 10);
    routes[3] = 1;  // no route
    routes[4] = 0;  // no start part: reachable
    Feature(Game::Crowd::CrowdFeatureMessage::kRemovedCode, 6);
    Feature(Game::Crowd::CrowdFeatureMessage::kRemovedCode, 77);  // not a wander point: ignored
    EXPECT_FALSE(points.IsUsable(6));
    EXPECT_FALSE(points.IsWanderPointReachable(3, true, fVector3(0, 0, 0)));
    EXPECT_TRUE(points.IsWanderPointReachable(4, true, fVector3(0, 0, 0)));
    // The second argument decides whether a route answer of 0 counts as reachable. Point 4 is
    // among the allowed ones below, so the choice counts it as such.
    EXPECT_FALSE(points.IsWanderPointReachable(4, false, fVector3(0, 0, 0)));
    std::map<EntityID, int> counts;
    const int draws = 70000;
    for (int i = 0; i < draws; ++i)
        ++counts[points.ChooseRandomWanderPoint(fVector3(0, 0, 0), 2)];
    // Of the ten points, 2 is the current one, 3 has no route and 6 is switched off. That leaves
    // seven, with 10000 of the 70000 draws expected for each.
    const std::set<EntityID> allowed = {1, 4, 5, 7, 8, 9, 10};
    double chi2 = 0.0;
    for (const auto& [point, count] : counts)
        EXPECT_TRUE(allowed.count(point)) << point;
    for (EntityID point : allowed)
    {
        const double expected = double(draws) / double(allowed.size());
        // counts[point] gives 0 for a point that was not drawn, which alone adds 10000 to the sum
        // and fails the limit.
        chi2 += (counts[point] - expected) * (counts[point] - expected) / expected;
    }
    EXPECT_LT(chi2, 22.46);  // 6 degrees of freedom, p = 0.001

    // The point comes back with its feature.
    Feature(Game::Crowd::CrowdFeatureMessage::kAddedCode, 6);
    bool seen = false;
    // Eight points are open now, so 500 even draws without a single 6 are practically impossible.
    for (int i = 0; i < 500 && !seen; ++i)
        seen = points.ChooseRandomWanderPoint(fVector3(0, 0, 0), 2) == 6;
    EXPECT_TRUE(seen);
}

TEST_F(GuestWanderPoints, ARemovalRestoresTheAscendingOrderAndMovesTheLastPoint)
{
    Add(1, 6);
    // These choices disturb the order, so the ascending one expected after the removal cannot
    // simply be left over from the start.
    for (int i = 0; i < 20; ++i)
        points.ChooseRandomWanderPoint(fVector3(0, 0, 0), 0);
    Feature(Game::Crowd::CrowdFeatureMessage::kRemovedCode, 6);
    fLiteArray<EntityID> gone;
    gone.PushBack(2);
    points.RemoveComponentFromEntities(gone);
    // Point 2 was at index 1; point 6, the last, takes that index. Five points remain, so the
    // order holds 0 to 4.
    EXPECT_EQ(points.Order(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(points.IsWanderPoint(2));
    EXPECT_FALSE(points.IsUsable(6));  // moved into the gap with its flag
    for (int i = 0; i < 200; ++i)
    {
        const EntityID p = points.ChooseRandomWanderPoint(fVector3(0, 0, 0), 0);
        EXPECT_TRUE(p == 1 || p == 3 || p == 4 || p == 5) << p;
    }
}

// Eight threads choosing at once: every answer acceptable, and the shared order still a
// permutation of the indices afterwards.
TEST_F(GuestWanderPoints, EightThreadsChoosingLeaveThePermutationWhole)
{
    Add(1, 40);
    routes[7] = 1;
    // The threads only count bad answers here; the result is checked once they have all been
    // joined.
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i)
            {
                const EntityID current = EntityID(1 + (t + i) % 40);
                const EntityID p = points.ChooseRandomWanderPoint(fVector3(0, 0, 0), current);
                // With 40 points and at most two ruled out, some point can always be chosen, so 0
                // is wrong too.
                if (p == 0 || p == current || p == 7)
                    bad.fetch_add(1);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    std::vector<uint32_t> order = points.Order();
    // After sorting, entry i must be i. An index lost or doubled by two overlapping swaps would
    // break this.
    std::sort(order.begin(), order.end());
    for (uint32_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(order.size(), 40u);
}
