/*
 * Exercises how GuestQueueingComponentManager lines groups up along a queue spline, moves them
 * with Advance, and offers the front one to the station or turns them all out. The GuestQueueing
 * fixture links the manager to a fake world and a fake animation, which supply its inputs and
 * record its calls. A typical test runs Describe, MakeGroup, Join and Run in that order; MakeGroup
 * comes before Join because the fake world answers for membership and transforms. Positions along
 * a queue are fractions of its length while spacings are metres, so expected values divide by the
 * length. Leaving takes two steps: the manager queues a removal, and the test completes it through
 * Remove.
 */
#include "Src/Game/Guests/GuestQueueingComponentManager.h"
#include "tests/Src/Game/Crowd/QuietCrowdAnimation.h"

#include "Src/Game/Crowd/CrowdLocomotionFaces.h"
#include "Src/Game/Rides/Messages/RideMessages.h"
#include "Src/Game/Rides/Messages/StationMessages.h"
#include "kestro/src/core/startup/MessageTypeRegistry.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Game::Guests;
using Q = GuestQueueingComponentManager;

namespace
{
// Keeps the global symbol table alive for as long as an instance exists. SymbolHandle objects need
// the table, so an instance has to be constructed before them and destroyed after them.
struct QueueingSymbols
{
    QueueingSymbols() { SymbolTable::CreateGlobal(); }
    ~QueueingSymbols() { SymbolTable::ReleaseGlobal(); }
};

struct QueueingFakeWorld final : GuestQueueingWorld
{
    std::map<uint32_t, std::vector<EntityID>> groups;
    std::map<EntityID, fTransformQ> transforms;
    std::vector<std::pair<uint32_t, EntityID>> abandoned;
    std::vector<EntityID> removals;
    std::vector<uint32_t> offered;
    bool stationTakes = false;
    SymbolHandle names[4];

    // Indexing the map inserts an empty list for an unknown group, so the manager then sees a
    // group without members instead of a failure.
    void GroupMembers(uint32_t group, std::vector<EntityID>& out) override { out = groups[group]; }
    bool WorldTransform(EntityID e, fTransformQ& out) override
    {
        auto it = transforms.find(e);
        if (it == transforms.end())
            return false;
        out = it->second;
        return true;
    }
    void SetTransform(EntityID e, const fTransformQ& at) override { transforms[e] = at; }
    void ClearParentKeepingWorld(EntityID) override {}
    // Visuals ids are the guest id plus 1000, so guest 10 is animated as 1010. Tests that set loop
    // counts have to use the shifted id.
    EntityID Visuals(EntityID guest) override { return guest + 1000; }
    void GuestAttributes(EntityID, uint8_t& gender, uint8_t& age) override
    {
        gender = 0;
        age = 2;
    }
    // The offer is recorded before the answer is given, so refused offers show up in offered too.
    // A test can thus tell "never offered" from "offered and refused".
    bool BoardGroup(EntityID, uint32_t group, const std::vector<EntityID>&) override
    {
        offered.push_back(group);
        return stationTakes;
    }
    // Only notes the request; the component stays in the manager until the test calls
    // RemoveComponentFromEntities. That leaves a window in which removals are pending, which
    // several tests rely on.
    void QueueRemoveComponent(EntityID guest) override { removals.push_back(guest); }
    void PostGroupAbandonedQueue(uint32_t group, EntityID queue) override { abandoned.push_back({group, queue}); }
    void LocomotionNames(uint8_t, uint8_t, SymbolHandle out[4]) override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = names[i];
    }
};

struct QueueingFakeAnimation final : QuietCrowdAnimation
{
    std::vector<std::string> bases;
    std::map<uint32_t, uint64_t> loops;
    void SetBaseAnimation(uint32_t, const SymbolHandle& name, float, bool, float, uint32_t) override
    {
        bases.push_back(name.GetText());
    }
    // A visual without an entry reads as zero completed loops, so an idle counts as unfinished
    // until a test writes a count here.
    uint64_t CompletedLoopCount(uint32_t i) override { return loops[i]; }
};

// A straight queue along +z from the origin; its parameter is the fraction of its length.
fSpline StraightQueue(float length)
{
    fBezierCurve c;
    // The four control points are evenly spaced, which makes the cubic linear in its parameter.
    // With length 20 they lie at z = 0, 6.67, 13.33 and 20, so parameter 0.25 gives z = 5. Uneven
    // points would break the conversion between fraction and metres used throughout the tests.
    for (int i = 0; i < 4; ++i)
        c.P[i] = fVector4(0.0f, 0.0f, length * float(i) / 3.0f, 1.0f);
    fSpline s;
    s.AddSegment(c);
    return s;
}

class GuestQueueing : public ::testing::Test
{
protected:
    static constexpr EntityID kQueue = 77;
    // Must stay the first member with a part in symbols: members are constructed in declaration
    // order and destroyed in reverse, so the table exists before the handles in world and outlives
    // them.
    QueueingSymbols symbols;
    QueueingFakeWorld world;
    QueueingFakeAnimation animation;
    Q queueing;
    float length = 20.0f;

    void SetUp() override
    {
        world.names[0] = SymbolHandle("idleA");
        world.names[1] = SymbolHandle("idleB");
        world.names[2] = SymbolHandle("walk");
        world.names[3] = SymbolHandle("shuffle");
        auto& l = queueing.GetLinks();
        l.world = &world;
        l.animation = &animation;
        // Constant draws make formations and idle choices repeatable. The idle test depends on the
        // playback value, since 0.5 is what selects idleA.
        l.formationRandom = [] { return 0.5f; };
        l.playbackRandom = [] { return 0.5f; };
    }
    void Describe(float width, float len = 20.0f)
    {
        // Remembers the length so that later expectations can turn metres into fractions. A test
        // that describes its queue without this helper has to keep the two in step itself.
        length = len;
        const fSpline s = StraightQueue(len);
        queueing.OnQueueDescribed(kQueue, true, &s, width);
    }
    // Members stand just before the queue's start.
    std::vector<EntityID> MakeGroup(uint32_t id, uint32_t size, EntityID firstGuest)
    {
        // Refills the entry in place, so reusing a group id replaces its old members. Guest ids
        // run consecutively from firstGuest, so the ranges of groups that live together must not
        // overlap. The return value is a copy and stays unchanged if the world's list is edited
        // later.
        std::vector<EntityID>& m = world.groups[id];
        m.clear();
        for (uint32_t i = 0; i < size; ++i)
        {
            m.push_back(firstGuest + i);
            world.transforms[firstGuest + i] = {fQuaternion::Identity(),
                                                fVector3(0.3f * float(i) - 0.5f, 0.0f, -1.0f)};
        }
        return m;
    }
    void Join(uint32_t id, const std::vector<EntityID>& members, const QueueGroupSavedState* saved = nullptr,
              const QueuedGuestSavedState* guest = nullptr)
    {
        Q::Spec spec;
        spec.groupId = int32_t(id);
        spec.queue = kQueue;
        spec.group = saved;
        spec.guest = guest;
        Entity::NativeAddBatch batch;
        // The members share one spec by address, so the spec, and the saved states it points to,
        // must stay alive until the add call returns.
        for (EntityID e : members)
            batch.PushBack({e, &spec});
        EXPECT_TRUE(queueing.AddComponentsToEntities(batch, nullptr));
    }
    void Remove(const std::vector<EntityID>& guests)
    {
        fLiteArray<EntityID> list;
        for (EntityID e : guests)
            list.PushBack(e);
        queueing.RemoveComponentFromEntities(list);
    }
    void Run(float seconds, float dt = 0.1f)
    {
        for (float t = 0.0f; t < seconds; t += dt)
            queueing.Advance(dt);
    }
    // Dereferences without a check, so it is only for groups that are still present; use FindGroup
    // directly where a group may be gone.
    const Q::QueueGroup& Group(uint32_t id) { return *queueing.FindGroup(id); }
};
} // namespace

TEST_F(GuestQueueing, FormationColumnsFollowTheQueueWidth)
{
    struct Case
    {
        float width;
        uint32_t size;
        float halfDepth;
        float lateralSpan;  // from the first to the last place of row 0
    };
    // A place is 0.58 m wide and deep, and the columns are the width in places less one, between
    // one and three. Width 1.74 is three places, hence two columns; five guests then fill three
    // rows, and 3 * 0.58 / 2 gives the half-depth 0.87. Width 4.0 still gives three columns, and
    // 0.5 still gives one.
    const Case cases[] = {{1.16f, 3, 0.87f, 0.0f}, {1.74f, 5, 0.87f, 0.58f}, {2.32f, 6, 0.58f, 1.16f},
                          {4.0f, 3, 0.29f, 1.16f}, {0.5f, 2, 0.58f, 0.0f}};
    uint32_t id = 1;
    for (const Case& c : cases)
    {
        Q fresh;
        // Copying the links gives the new manager the same fakes but none of the queues, lines or
        // groups of the fixture's manager, so cases don't affect each other.
        fresh.GetLinks() = queueing.GetLinks();
        const fSpline s = StraightQueue(20.0f);
        fresh.OnQueueDescribed(kQueue + id, true, &s, c.width);
        const auto members = MakeGroup(id, c.size, 100 * id);
        Q::Spec spec;
        spec.groupId = int32_t(id);
        spec.queue = kQueue + id;
        Entity::NativeAddBatch batch;
        for (EntityID e : members)
            batch.PushBack({e, &spec});
        fresh.AddComponentsToEntities(batch, nullptr);
        const Q::QueueGroup& g = *fresh.FindGroup(id);
        EXPECT_NEAR(g.halfDepth, c.halfDepth, 1e-5f) << c.width;
        ASSERT_EQ(g.slots.size(), c.size);
        // Turns the span back into a column count: 1.16 / 0.58 + 1 = 3. Slots run row by row, so
        // slots[columns - 1] is the last place of the front row. With one column the check
        // compares slot 0 with itself.
        const uint32_t columns = uint32_t(std::lround(c.lateralSpan / 0.58f)) + 1;
        EXPECT_NEAR(g.slots[columns - 1].X() - g.slots[0].X(), c.lateralSpan, 1e-5f) << c.width;
        // Slots are relative to the group's centre with the front towards +z. The front row's
        // centre lies half a place behind the front edge, so a half-depth of 0.87 puts it at 0.58.
        EXPECT_NEAR(g.slots[0].Z(), c.halfDepth - 0.29f, 1e-5f);
        ++id;
    }
}

TEST_F(GuestQueueing, ALoneGroupRestsBeforeTheEndAndIsHandedOverOnceTheStationTakesIt)
{
    Describe(1.74f);
    const auto members = MakeGroup(1, 4, 10);
    Join(1, members);
    EXPECT_EQ(queueing.FindQueue(kQueue)->guestCount, 4);
    Run(30.0f);
    const Q::QueueGroup& g = Group(1);
    // Two rows of two: half-depth 0.58; its centre 0.4 m plus that before the end.
    EXPECT_NEAR(g.position * length, length - 0.4f - 0.58f, 1e-3f);
    EXPECT_EQ(g.state, 0);
    EXPECT_FALSE(world.offered.empty());
    EXPECT_TRUE(world.removals.empty());
    // Every guest stands on its place.
    for (EntityID m : members)
        EXPECT_NEAR(world.transforms[m].position.Z(), queueing.FindGuest(m)->targetPosition.Z(), 1e-4f);

    // Earlier refused offers are dropped, so the list below shows only what happens once the
    // station accepts. Run makes about ten Advance calls, yet one offer is expected: a group that
    // was taken isn't offered again while its removals are pending.
    world.offered.clear();
    world.stationTakes = true;
    Run(1.0f);
    EXPECT_EQ(world.offered, std::vector<uint32_t>{1});
    EXPECT_EQ(world.removals, members);
    Remove(members);
    EXPECT_EQ(queueing.FindGroup(1), nullptr);
    EXPECT_EQ(queueing.FindQueue(kQueue)->guestCount, 0);
    // Removing the last group leaves an empty line for a described queue, not a null one.
    EXPECT_TRUE(queueing.FindLine(kQueue)->empty());
}

TEST_F(GuestQueueing, TheFrontGroupIsOfferedOnlyAtItsTarget)
{
    Describe(1.16f, 10.0f);
    Join(1, MakeGroup(1, 1, 10));
    world.stationTakes = true;
    queueing.Advance(0.5f);
    EXPECT_TRUE(world.offered.empty());  // still walking to the end
    Run(20.0f);
    EXPECT_EQ(world.offered, std::vector<uint32_t>{1});
}

TEST_F(GuestQueueing, FollowersRestOneSpacingBehindAndAStoppedGroupWaitsOutTheGap)
{
    Describe(1.16f);
    Join(1, MakeGroup(1, 2, 10));
    Join(2, MakeGroup(2, 3, 20));
    Join(3, MakeGroup(3, 1, 30));
    Run(40.0f);
    // In a 20 m queue the pair in front rests at 1 - 0.98 / 20 = 0.951. A follower's spacing is
    // the sum of both half-depths, so the three guests behind rest at 0.951 - 1.45 / 20 = 0.8785
    // and the single guest at 0.8785 - 1.16 / 20 = 0.8205.
    const float rest1 = 1.0f - (0.58f + 0.4f) / length;
    EXPECT_NEAR(Group(1).position, rest1, 1e-4f);
    EXPECT_NEAR(Group(2).position, rest1 - (0.58f + 0.87f) / length, 1e-4f);
    EXPECT_NEAR(Group(3).position, Group(2).position - (0.87f + 0.29f) / length, 1e-4f);

    // A stopped follower starts only for a gap of more than 1.5 m beyond the spacing.
    struct Case
    {
        float gap;  // metres beyond the spacing
        int32_t state;
        float speed;
    };
    // The gap also picks the pace: 1.4 m keeps the group standing, 1.6 m starts it at 0.2 m/s in
    // state 1, and 6.0 m at 1.2 m/s in state 2.
    for (const Case& c : {Case{1.4f, 0, 0.0f}, Case{1.6f, 1, 0.2f}, Case{6.0f, 2, 1.2f}})
    {
        Q fresh;
        fresh.GetLinks() = queueing.GetLinks();
        const fSpline s = StraightQueue(length);
        fresh.OnQueueDescribed(kQueue, true, &s, 1.16f);
        // The front group is restored exactly at its resting place, so it doesn't move during the
        // Advance and the follower sees precisely the gap under test. For a gap of 1.4 m, front is
        // 0.9655 and behind is 0.9655 - 1.98 / 20 = 0.8665.
        const float front = 1.0f - (0.29f + 0.4f) / length;
        const QueueGroupSavedState a{front, front, front, 0.0f};
        const float behind = front - (0.58f + c.gap) / length;
        const QueueGroupSavedState b{behind, behind, behind, 0.0f};
        for (auto [id, saved] : {std::pair<uint32_t, const QueueGroupSavedState*>{1, &a}, {2, &b}})
        {
            Q::Spec spec;
            spec.groupId = int32_t(id);
            spec.queue = kQueue;
            spec.group = saved;
            Entity::NativeAddBatch batch;
            const auto m = MakeGroup(id, 1, 10 * id);
            batch.PushBack({m[0], &spec});
            fresh.AddComponentsToEntities(batch, nullptr);
        }
        fresh.Advance(0.1f);
        EXPECT_EQ(fresh.FindGroup(2)->state, c.state) << c.gap;
        EXPECT_FLOAT_EQ(fresh.FindGroup(2)->speed, c.speed) << c.gap;
    }
}

TEST_F(GuestQueueing, TheRoomTestCountsAtMostTwoAbreast)
{
    struct Case
    {
        float width;
        uint32_t count;
        float spare;  // metres behind the last group's rear
        bool room;
    };
    // A 2.32 m queue needs 0.87 m for six (three rows of two), not 0.58.
    const Case cases[] = {{2.32f, 6, 0.88f, true},  {2.32f, 6, 0.86f, false}, {2.32f, 6, 0.6f, false},
                          {1.16f, 6, 1.75f, true},  {1.16f, 6, 1.7f, false},  {1.74f, 5, 0.59f, true},
                          {1.74f, 5, 0.57f, false}, {1.74f, 1, 0.01f, true}};
    // The need is 0.29 m for each full row of the joining group, counted with one or two columns.
    // Six guests in single file need 6 * 0.29 = 1.74, so 1.75 passes and 1.7 fails. Five guests
    // two abreast count as two full rows, 0.58, and one guest there counts as none, so even 0.01 m
    // is enough.
    for (const Case& c : cases)
    {
        Q fresh;
        fresh.GetLinks() = queueing.GetLinks();
        const fSpline s = StraightQueue(length);
        fresh.OnQueueDescribed(kQueue, true, &s, c.width);
        // One guest: half-depth 0.29, resting with its rear c.spare metres from the start.
        const float target = (c.spare + 0.29f) / length;
        const QueueGroupSavedState saved{target, target, target, 0.0f};
        Q::Spec spec;
        spec.groupId = 1;
        spec.queue = kQueue;
        spec.group = &saved;
        Entity::NativeAddBatch batch;
        batch.PushBack({MakeGroup(1, 1, 10)[0], &spec});
        fresh.AddComponentsToEntities(batch, nullptr);
        EXPECT_EQ(fresh.CanGroupJoinQueue(kQueue, c.count), c.room) << c.width << " " << c.count << " " << c.spare;
        // Closing the station's access refuses even a single guest, whatever room is left.
        fresh.OnStationAccessChanged(kQueue, false);
        EXPECT_FALSE(fresh.CanGroupJoinQueue(kQueue, 1));
    }
    EXPECT_FALSE(queueing.CanGroupJoinQueue(kQueue, 1));  // never described
    Describe(1.16f);
    EXPECT_TRUE(queueing.CanGroupJoinQueue(kQueue, 6));
    queueing.OnQueueDescribed(kQueue, false, nullptr, 0.0f);
    EXPECT_FALSE(queueing.CanGroupJoinQueue(kQueue, 1));
}

TEST_F(GuestQueueing, ClosingAQueuePostsEveryGroupInLineOrderAndPutsItsGuestsBehindTheStart)
{
    Describe(1.16f);
    std::vector<EntityID> all;
    // The ids are deliberately out of numeric order, so the expected list can only match if groups
    // are posted by place in line and not sorted by id.
    for (uint32_t id : {5u, 3u, 9u})
    {
        const auto m = MakeGroup(id, 2, 10 * id);
        Join(id, m);
        all.insert(all.end(), m.begin(), m.end());
        Run(3.0f);
    }
    queueing.OnStationAccessChanged(kQueue, false);
    queueing.Advance(0.1f);
    EXPECT_EQ(world.abandoned,
              (std::vector<std::pair<uint32_t, EntityID>>{{5, kQueue}, {3, kQueue}, {9, kQueue}}));
    // Removals follow the same order, group by group and then member by member.
    EXPECT_EQ(world.removals, all);
    for (EntityID e : all)
    {
        const fTransformQ& t = world.transforms[e];
        EXPECT_NEAR(t.position.Z(), -2.0f, 1e-4f);
        EXPECT_NEAR(t.position.X(), 0.0f, 1e-4f);
        // Facing away from the queue: forward is -z.
        const float fz = 1.0f - 2.0f * (t.orientation.X() * t.orientation.X() + t.orientation.Y() * t.orientation.Y());
        // The expression above is the z component of the +z axis turned by the orientation. A half
        // turn about y has Y = 1 and X = 0, which gives 1 - 2 = -1.
        EXPECT_NEAR(fz, -1.0f, 1e-4f);
    }
    // Pending removals do not post again.
    queueing.Advance(0.1f);
    EXPECT_EQ(world.abandoned.size(), 3u);
}

TEST_F(GuestQueueing, AGroupInAnUndescribedQueueLeavesToTheOriginAndTheLineIsErased)
{
    const auto m = MakeGroup(1, 2, 10);
    Join(1, m);
    // Joining creates a record for a queue that was never described, but leaves it invalid. The
    // next Advance then turns the group out.
    EXPECT_FALSE(queueing.FindQueue(kQueue)->valid);
    queueing.Advance(0.1f);
    EXPECT_EQ(world.abandoned.size(), 1u);
    EXPECT_NEAR(world.transforms[10].position.Z(), 0.0f, 1e-6f);
    // The line goes during Advance, while the group and its guest count last until the removal is
    // carried out below.
    EXPECT_EQ(queueing.FindLine(kQueue), nullptr);
    Remove(m);
    EXPECT_EQ(queueing.FindGroup(1), nullptr);
    EXPECT_EQ(queueing.FindQueue(kQueue)->guestCount, 0);
}

TEST_F(GuestQueueing, ASavedSlotOutsideTheFormationIsReplacedByAFreeOne)
{
    Describe(1.74f);
    const auto m = MakeGroup(1, 2, 10);
    const QueueGroupSavedState group{0.3f, 0.3f, 0.5f, 0.0f};
    // The formation has two places, so slot 1 is valid and is restored with its saved target. Slot
    // 7 is out of range: that guest gets the remaining slot 0, and its saved target of 99 m is
    // discarded along with the slot, as keeping it would send the guest past the end of the 20 m
    // queue.
    QueuedGuestSavedState kept;
    kept.slot = 1;
    kept.targetPosition[2] = 6.5f;
    QueuedGuestSavedState damaged;
    damaged.slot = 7;
    damaged.targetPosition[2] = 99.0f;
    Join(1, {m[0]}, &group, &kept);
    Join(1, {m[1]}, &group, &damaged);
    EXPECT_EQ(queueing.FindGuest(m[0])->slot, 1u);
    EXPECT_FLOAT_EQ(queueing.FindGuest(m[0])->targetPosition.Z(), 6.5f);
    EXPECT_EQ(queueing.FindGuest(m[1])->slot, 0u);
    EXPECT_LT(queueing.FindGuest(m[1])->targetPosition.Z(), 20.0f);
    queueing.Advance(0.1f);
    EXPECT_LT(world.transforms[m[1]].position.Z(), 20.0f);
}

TEST_F(GuestQueueing, AGuestOfAFullFormationSharesItsLastPlace)
{
    Describe(1.16f);
    const auto m = MakeGroup(1, 2, 10);
    Join(1, m);
    // The third guest enters the world's list only after the formation was laid out for two. It
    // becomes a member but gets no place of its own, so it shares slot 1; the closing Run steps
    // the group in that state.
    world.groups[1].push_back(12);
    world.transforms[12] = {fQuaternion::Identity(), fVector3(0.0f, 0.0f, -1.0f)};
    Join(1, {12});
    EXPECT_EQ(queueing.FindGuest(12)->slot, 1u);
    EXPECT_EQ(Group(1).members.size(), 3u);
    Run(1.0f);
}

TEST_F(GuestQueueing, GuestsCatchUpWithTheirPlacesAtMostAtTheCatchUpSpeed)
{
    Describe(1.16f);
    const auto m = MakeGroup(1, 1, 10);
    world.transforms[10].position = fVector3(5.0f, 0.0f, 0.0f);
    Join(1, m);
    queueing.Advance(0.1f);
    const Q::QueuedGuest* g = queueing.FindGuest(10);
    // A guest displaced by 5 m moves at 1.8 m/s, so a 0.1 s step covers 0.18 m, almost wholly
    // along x because the sideways offset dwarfs the rest.
    EXPECT_FLOAT_EQ(g->speed, 1.8f);
    EXPECT_NEAR(world.transforms[10].position.X(), 5.0f - 0.18f, 1e-4f);
    Run(5.0f);
    g = queueing.FindGuest(10);
    EXPECT_NEAR(world.transforms[10].position.X(), g->targetPosition.X(), 1e-5f);
    EXPECT_NEAR(world.transforms[10].position.Z(), g->targetPosition.Z(), 1e-5f);
}

TEST_F(GuestQueueing, FullnessRisesWithoutRoomForSixAndANewDescriptionResetsIt)
{
    // In 2 m of queue the pair rests centred 0.98 m before the end, with its rear at 2 - 0.98 -
    // 0.58 = 0.44 m. Six guests need 1.74 m, so there is no room for them and fullness climbs to 1
    // within the 15 s.
    Describe(1.16f, 2.0f);
    Join(1, MakeGroup(1, 2, 10));
    for (int i = 0; i < 30; ++i)
        queueing.Advance(0.5f);
    EXPECT_FLOAT_EQ(queueing.FindQueue(kQueue)->fullness, 1.0f);
    Describe(1.16f, 2.0f);
    EXPECT_FLOAT_EQ(queueing.FindQueue(kQueue)->fullness, 0.0f);
    Remove({10, 11});
    queueing.Advance(0.5f);
    EXPECT_FLOAT_EQ(queueing.FindQueue(kQueue)->fullness, 0.0f);
}

TEST_F(GuestQueueing, StandingGuestsIdleUntilTheIdleHasPlayedThrough)
{
    Describe(1.16f, 4.0f);
    Join(1, MakeGroup(1, 1, 10));
    Run(10.0f);
    ASSERT_FALSE(animation.bases.empty());
    EXPECT_EQ(animation.bases.front(), "walk");
    EXPECT_EQ(animation.bases.back(), "idleA");  // the draw 0.5 picks idle A
    // The count must hold while the idle is unfinished: standing guests don't restart their
    // animation every frame. One completed loop on visual 1010, which is guest 10, then brings
    // exactly one new call.
    const size_t calls = animation.bases.size();
    Run(1.0f);
    EXPECT_EQ(animation.bases.size(), calls);
    animation.loops[1010] = 1;
    queueing.Advance(0.1f);
    EXPECT_EQ(animation.bases.size(), calls + 1);
}

TEST_F(GuestQueueing, RandomJoinsLeavesAndFramesKeepTheLineInOrderAndRestWhereABruteForceRestsIt)
{
    // The fixed seed makes the sequence of joins, leaves and frame times the same in each run, so
    // a failure can be reproduced.
    std::mt19937 rng(5);
    for (float width : {1.16f, 1.74f, 2.32f})
    {
        Q fresh;
        fresh.GetLinks() = queueing.GetLinks();
        const fSpline s = StraightQueue(60.0f);
        fresh.OnQueueDescribed(kQueue, true, &s, width);
        std::vector<uint32_t> order;
        std::map<uint32_t, std::vector<EntityID>> members;
        uint32_t nextId = 1;
        for (int frame = 0; frame < 400; ++frame)
        {
            // Room is asked for six because the group about to join has between one and six
            // members. The fake station refuses every offer here, so the line changes only through
            // these joins and leaves, and order can mirror it.
            if (rng() % 10 == 0 && fresh.CanGroupJoinQueue(kQueue, 6))
            {
                const uint32_t id = nextId++;
                members[id] = MakeGroup(id, 1 + rng() % 6, 100 * id);
                Q::Spec spec;
                spec.groupId = int32_t(id);
                spec.queue = kQueue;
                Entity::NativeAddBatch batch;
                for (EntityID e : members[id])
                    batch.PushBack({e, &spec});
                fresh.AddComponentsToEntities(batch, nullptr);
                order.push_back(id);
            }
            if (!order.empty() && rng() % 25 == 0)
            {
                const size_t i = rng() % order.size();
                fLiteArray<EntityID> list;
                for (EntityID e : members[order[i]])
                    list.PushBack(e);
                fresh.RemoveComponentFromEntities(list);
                order.erase(order.begin() + long(i));
            }
            fresh.Advance(0.05f + 0.1f * float(rng() % 3));
            const auto& line = *fresh.FindLine(kQueue);
            ASSERT_EQ(line.size(), order.size());
            int32_t guests = 0;
            for (size_t i = 0; i < line.size(); ++i)
            {
                ASSERT_EQ(line[i]->id, order[i]);
                guests += int32_t(line[i]->members.size());
                EXPECT_GE(line[i]->position, 0.0f);
                // A group may stand short of its target but never beyond it, apart from rounding.
                EXPECT_LE(line[i]->position, line[i]->target + 1e-6f);
            }
            EXPECT_EQ(fresh.FindQueue(kQueue)->guestCount, guests);
        }
        // Followers shuffle at 0.2 m/s: long enough for the last to close up.
        for (int frame = 0; frame < 2000; ++frame)
            fresh.Advance(0.4f);
        // At rest the front group stands 0.4 m plus its half-depth before the end; a follower stands
        // one spacing behind the group ahead (less the last step it took at most), and at most the
        // 1.5 m it waits out more; a follower with no room left stands at the start.
        const auto& line = *fresh.FindLine(kQueue);
        for (size_t i = 0; i < line.size(); ++i)
        {
            // Recomputes the formation independently of the manager. Five guests at width 1.74
            // have two columns, so ceil(5 / 2) = 3 rows and a half-depth of 3 * 0.29 = 0.87.
            const uint32_t columns = width < 1.7f ? 1 : (width < 2.3f ? 2 : 3);
            const float halfDepth = std::ceil(float(members[line[i]->id].size()) / float(columns)) * 0.29f;
            EXPECT_NEAR(line[i]->halfDepth, halfDepth, 1e-5f);
            if (i == 0)
            {
                EXPECT_NEAR(line[0]->position, 1.0f - (halfDepth + 0.4f) / 60.0f, 1e-4f) << width;
                continue;
            }
            // Free metres between the rear of the group ahead and the front of this one; negative
            // means overlap. One step at 0.2 m/s for 0.4 s can overshoot by 0.08 m, which is the
            // lower bound below. Groups held at the start are exempt from it, as they can't move
            // back any further.
            const float gap = (line[i - 1]->position - line[i]->position) * 60.0f - (line[i - 1]->halfDepth + halfDepth);
            if (line[i]->position > 0.0f)
            {
                EXPECT_GE(gap, -0.2f * 0.4f - 1e-3f) << width << " " << i;
            }
            EXPECT_LE(gap, 1.5f + 1e-3f) << width << " " << i;
            EXPECT_EQ(line[i]->state, 0);
        }
    }
}

TEST_F(GuestQueueing, QueueAndAccessMessagesDescribeOpenAndCloseTheStationsQueue)
{
    MessageTypeInfo queueType{Game::Rides::RideQueueUpdatedMessage::kCode, 0, "rqum", 0, nullptr};
    MessageTypeInfo accessType{Game::Rides::StationAccessChangedMessage::kCode, 1, "rgac", 0, nullptr};
    // The second argument separates the two messages: 1 announces a queue, 0 its disappearance.
    // The latter is sent without a spline or width.
    Game::Rides::RideQueueUpdatedMessage described(queueType, 1), gone(queueType, 0);
    described.station = gone.station = kQueue;
    described.queue = StraightQueue(12.0f);
    described.width = 1.74f;
    Messaging::MessageBatch batch;
    // The batch takes the message's address, so the message has to outlive the handler call.
    batch.PushBack(&described);
    queueing.OnRideQueueUpdated(batch);
    const Q::GuestQueue* q = queueing.FindQueue(kQueue);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->valid);
    EXPECT_NEAR(q->Length(), 12.0f, 1e-4f);
    EXPECT_FLOAT_EQ(q->width[0], 1.74f);
    EXPECT_TRUE(queueing.CanGroupJoinQueue(kQueue, 2));
    // The message's width sets the formation: a pair stands two abreast in one row.
    {
        const auto members = MakeGroup(7, 2, 700);
        Q::Spec spec;
        spec.groupId = 7;
        spec.queue = kQueue;
        Entity::NativeAddBatch join;
        for (EntityID e : members)
            join.PushBack({e, &spec});
        queueing.AddComponentsToEntities(join, nullptr);
        const Q::QueueGroup* g = queueing.FindGroup(7);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->slots.size(), 2u);
        EXPECT_NEAR(g->slots[1].X() - g->slots[0].X(), 0.58f, 1e-5f);
        EXPECT_NEAR(g->slots[1].Z(), g->slots[0].Z(), 1e-5f);
    }

    struct Step
    {
        int32_t access;
        bool accepting;
    };
    // Access 0 closes the queue, while 1 and 2 both open it. Returning to 0 in between proves that
    // 2 reopens a closed queue and doesn't merely leave it open.
    for (const Step& s : {Step{0, false}, Step{1, true}, Step{0, false}, Step{2, true}})
    {
        Game::Rides::StationAccessChangedMessage m(accessType);
        m.station = kQueue;
        m.access = s.access;
        Messaging::MessageBatch one;
        one.PushBack(&m);
        queueing.OnStationAccessChanged(one);
        EXPECT_EQ(queueing.CanGroupJoinQueue(kQueue, 2), s.accepting) << s.access;
    }
    Messaging::MessageBatch removed;
    removed.PushBack(&gone);
    queueing.OnRideQueueUpdated(removed);
    // The record survives the queue's disappearance and is only marked invalid, so FindQueue still
    // returns it here.
    EXPECT_FALSE(queueing.FindQueue(kQueue)->valid);
    EXPECT_FALSE(queueing.CanGroupJoinQueue(kQueue, 2));
}
