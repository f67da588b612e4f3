/*
 * Checks how a lost group of guests is taken out of the crowd, placed beside an entrance and
 * reported as found. Guests are added with a group id, and Advance then either places the group
 * and posts the notice or, with no entrance, restarts its timer. The notice repeats with each step
 * until the component is removed, so ending the lost state is up to whoever receives it. The tests
 * read positions from a small crowd world and the notices from a list.
 */
#include "Src/Game/Guests/GuestLostComponentManager.h"

#include "Src/Game/Crowd/CrowdGrid.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestEntranceExit.h"
#include "tests/Src/Game/Crowd/CrowdTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Game::Guests;

namespace
{
class GuestLost : public ::testing::Test
{
protected:
    CrowdTestWorld world;
    GuestEntranceExitComponentManager entrances;
    GuestLostComponentManager lost;
    std::vector<uint32_t> found;

    void SetUp() override
    {
        auto& l = lost.GetLinks();
        l.transforms = &world.transforms;
        l.crowd = world.crowd.get();
        l.entrances = &entrances;
        l.postGroupFound = [this](uint32_t g) { found.push_back(g); };
    }
    void AddEntrance(EntityID e)
    {
        GuestEntranceExitSpec spec;
        spec.entrance = 1;
        Entity::NativeAddBatch batch;
        batch.PushBack({e, &spec});
        EXPECT_TRUE(entrances.AddComponentsToEntities(batch, nullptr));
    }
    void Lose(std::vector<EntityID> guests, int32_t group)
    {
        // One spec serves the whole batch, as the guests all join the same group; it lives until
        // the call returns.
        GuestLostSpec spec;
        spec.groupId = group;
        Entity::NativeAddBatch batch;
        for (EntityID g : guests)
            batch.PushBack({g, &spec});
        EXPECT_TRUE(lost.AddComponentsToEntities(batch, nullptr));
    }
};
} // namespace

TEST_F(GuestLost, AGroupIsPlacedNearTheFirstEntranceOnTheCrowdsGroundAndFoundAtEveryStep)
{
    // Ground at 2 m under a cell; the entrance stands on it and the guests ride a particle elsewhere.
    float x0, z0;
    // The index is column plus cells per side times row, here cell (130, 130), the same cell the
    // ground is laid under.
    Game::Crowd::CrowdGrid::CellCorner(uint32_t(130 + Game::Crowd::kGridCellsPerSide * 130), x0, z0);
    world.LaySegment(130, 130, 2.0f);
    const EntityID entrance = world.MakeEntity(x0 + 2.0f, 2.0f, z0 + 2.0f);
    AddEntrance(entrance);
    AddEntrance(world.MakeEntity(-300.0f, 0.0f, -300.0f));
    const EntityID particle = world.MakeEntity(50.0f, 0.0f, 50.0f);
    const EntityID a = world.MakeEntity(0.0f, 0.0f, 0.0f, particle), b = world.MakeEntity(1.0f, 0.0f, 0.0f, particle);
    Lose({a, b}, 9);
    // Taken out of the crowd where they stand.
    EXPECT_EQ(world.transforms.GetParentEntity(a), kNoEntity);
    // Guest b sat 1 m along x from a particle at x = 50. Losing its parent must keep it at 51 in
    // the world and not drop it to its local 1.
    EXPECT_FLOAT_EQ(world.transforms.GetWorldTransform(b).position.X(), 51.0f);
    for (int step = 0; step < 3; ++step)
    {
        lost.Advance(0.033f);
        EXPECT_EQ(found.size(), size_t(step + 1));
        for (EntityID g : {a, b})
        {
            const fVector3 p = world.transforms.GetWorldTransform(g).position;
            // Each guest may stand up to 1 m from the entrance along each axis, while its height
            // comes out at the ground's 2 m.
            EXPECT_LE(std::fabs(p.X() - (x0 + 2.0f)), 1.0f);
            EXPECT_LE(std::fabs(p.Z() - (z0 + 2.0f)), 1.0f);
            EXPECT_FLOAT_EQ(p.Y(), 2.0f);
        }
    }
    EXPECT_EQ(found, (std::vector<uint32_t>{9, 9, 9}));
    // The brain's new behaviour removes the component; nothing more is posted.
    fLiteArray<EntityID> gone;
    gone.PushBack(a);
    gone.PushBack(b);
    lost.RemoveComponentFromEntities(gone);
    EXPECT_EQ(lost.GroupCount(), 0u);
    lost.Advance(0.033f);
    EXPECT_EQ(found.size(), 3u);
}

TEST_F(GuestLost, WithoutAnEntranceTheTimerGrowsByOneToFourSecondsEachTimeItRunsOut)
{
    const EntityID g = world.MakeEntity(0.0f, 0.0f, 0.0f);
    Lose({g}, 4);
    float previous = 0.0f;
    uint32_t retries = 0;
    for (int step = 0; step < 2000; ++step)
    {
        const float before = lost.FindGroup(4)->timer;
        lost.Advance(0.05f);
        const float after = lost.FindGroup(4)->timer;
        if (before - 0.05f <= 0.0f)
        {
            // The overshoot is kept when the timer restarts. With 0.03 left, a step of 0.05 gives
            // -0.02; adding 2 s leaves 1.98, and this line recovers the 2.
            const float added = after - (before - 0.05f);
            EXPECT_GE(added, 1.0f - 1e-5f);
            EXPECT_LT(added, 4.0f);
            ++retries;
        }
        previous = after;
    }
    // The 2000 steps cover 100 s. With waits below 4 s that makes about 25 expiries or more, so 20
    // is a safe lower bound.
    EXPECT_GT(retries, 20u);
    EXPECT_GT(previous, 0.0f);
    EXPECT_TRUE(found.empty());
    // Once there is an entrance the group is placed at the next expiry.
    AddEntrance(world.MakeEntity(10.0f, 0.0f, 10.0f));
    // 100 steps are 5 s, longer than the longest wait, so the timer is sure to run out once within
    // the loop.
    for (int step = 0; step < 100 && found.empty(); ++step)
        lost.Advance(0.05f);
    EXPECT_EQ(found, (std::vector<uint32_t>{4}));
}

TEST_F(GuestLost, RemovingOneOfThreeMembersMovesTheLastIntoItsPlace)
{
    const EntityID a = world.MakeEntity(0, 0, 0), b = world.MakeEntity(0, 0, 0), c = world.MakeEntity(0, 0, 0);
    Lose({a, b, c}, 2);
    fLiteArray<EntityID> gone;
    gone.PushBack(a);
    lost.RemoveComponentFromEntities(gone);
    const GuestLostComponentManager::LostGroup* group = lost.FindGroup(2);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->count, 2u);
    // The last member c takes the place of a, and b stays where it was, so the order of members is
    // not kept on removal.
    EXPECT_EQ(group->members[0], c);
    EXPECT_EQ(group->members[1], b);
    EXPECT_EQ(lost.GuestCount(), 2u);
}
