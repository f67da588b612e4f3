// The crowd guests' animation choice frame by frame: a scripted series of group speeds gives the
// base animations the state table asks for; turns queue one-shots and hold the particle; lookers,
// carried items, pressing needs, settings without resource or variations, and many groups placed on
// the workers against the same frames on one thread.
#include "Src/Game/Crowd/CrowdLocomotionComponentManager.h"
#include "Src/Game/Crowd/FastRandomState.h"
#include "tests/Src/Game/Crowd/CrowdLocomotionFakes.h"
#include "tests/core/tasks/TaskTestSupport.h"

#include "kestro/src/core/time/fRandom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

using namespace Game::Crowd;
using namespace CrowdLocomotionTest;

namespace
{
constexpr EntityID kWalkGroup = 700;
constexpr EntityID kWalker = 1;
constexpr uint32_t kWalkerInstance = uint32_t(kWalker + 100000);

class CrowdGuestAnimationTest : public LocomotionFixture
{
protected:
    // The game's settings whose first walking variation weighs 1 and loops twice; the second weighs
    // 0 and loops three times.
    void LoadWeighted(CrowdLocomotionResourceDesc d = CrowdLocomotionWriter::DefaultResource())
    {
        Load(d);
        for (uint8_t g = 0; g < 2; ++g)
            for (uint8_t a = 0; a < 3; ++a)
            {
                const auto& named = settings->Record(g, a).namedElements;
                if (named.empty())
                    continue;
                uint8_t* e = const_cast<uint8_t*>(named[0].element);
                const float w = 1.0f;
                std::memcpy(e + 8, &w, 4);
                e[12] = 2;
                e[13] = 2;
                if (named.size() > 1)
                {
                    uint8_t* second = const_cast<uint8_t*>(named[1].element);
                    second[12] = 3;
                    second[13] = 3;
                }
            }
    }
    // One adult male walker in a group of type 0 (front row, left column) standing at the origin.
    void MakeWalker(uint8_t item0 = 255, uint8_t item1 = 255)
    {
        world.Place(kWalkGroup, fVector3(0.0f, 0.0f, 0.0f));
        ASSERT_TRUE(manager->AddGroup(kWalkGroup, 0));
        world.Place(kWalker, fVector3(0.0f, 0.0f, 0.0f));
        world.guests[kWalker].items[0] = item0;
        world.guests[kWalker].items[1] = item1;
        ASSERT_TRUE(manager->SetMembers(kWalkGroup, &kWalker, 1, CrowdPlacement{}));
        animation.calls.clear();
    }
    CrowdGroupMember& Walker() { return manager->Member(manager->FirstSlot(uint32_t(manager->FindGroupRow(kWalkGroup)))); }
    const CrowdGroupLocomotion& Group() { return manager->GroupRecord(uint32_t(manager->FindGroupRow(kWalkGroup))); }
    FakeAnimation::Instance& Instance() { return animation.instances[kWalkerInstance]; }
    // One frame of the crowd task with the group moving at (vx, vz).
    void Frame(float vx, float vz, float dt = 0.1f)
    {
        particles.particles[kWalkGroup].velocity[0] = vx;
        particles.particles[kWalkGroup].velocity[1] = vz;
        manager->SetFrameTimes(dt, dt, 0, 0);
        manager->Synchronise();
        manager->Update();
    }
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> c;
        c.swap(animation.calls);
        return c;
    }

};

// A shared random word whose next draw is at least `low`.
uint32_t SeedDrawingAtLeast(float low)
{
    for (uint32_t w = 2;; ++w)
        if (Game::FastRandomState::ToUnit(Game::FastRandomState::Advance(w)) >= low)
            return w;
}
} // namespace

TEST_F(CrowdGuestAnimationTest, AScriptedSeriesOfSpeedsGivesTheStateTablesCalls)
{
    LoadWeighted();
    MakeWalker();
    struct Step
    {
        const char* what;
        float speed;
        uint64_t loops;
        bool pending;
        std::vector<std::string> calls;
        uint32_t state;
    };
    // Variation 0 weighs 0 while it was the last one chosen, so the first style is the second one.
    const Step kSteps[] = {
        {"standing", 0.0f, 0, false, {}, 0},
        {"inside the hysteresis", 0.16f, 0, false, {}, 0},
        {"moving slowly", 0.2f, 0, false, {"base AM_Loco_7 1.000 now 0.30 1"}, 0},
        {"fast", 0.5f, 0, false, {"base AM_Sit 1.000 now 0.30 1"}, 1},
        {"fast, loops not done", 0.5f, 0, false, {}, 1},
        {"fast, loops done", 0.5f, 5, false, {"base AM_Stand 0.175 deferred 0.30 1"}, 1},
        {"fast, base change pending", 0.6f, 5, true, {}, 1},
        {"slowing", 0.3f, 5, false, {"base AM_Loco_7 1.000 now 0.30 1"}, 0},
        {"fast again", 0.5f, 0, false, {"base AM_Sit 1.000 now 0.30 1"}, 1},
        {"stopped", 0.0f, 0, false, {"base AM_Loco_4 0.175 now 0.30 1"}, 0},
        {"still stopped", 0.0f, 0, false, {}, 0},
    };
    for (const Step& s : kSteps)
    {
        SCOPED_TRACE(s.what);
        Instance().loops = s.loops;
        Instance().pendingBase = s.pending;
        Frame(0.0f, s.speed);
        EXPECT_EQ(TakeCalls(), s.calls);
        EXPECT_EQ(Walker().animationState, s.state);
        EXPECT_FALSE(particles.particles[kWalkGroup].held);
    }
    // The baked walk plays at the speed's scale times the member's own factor.
    EXPECT_NEAR(Instance().rate, Walker().playbackFactor, 1e-6f);
}

TEST_F(CrowdGuestAnimationTest, ATurnQueuesAOneShotAndHoldsTheParticleUntilItEnds)
{
    LoadWeighted();
    MakeWalker();
    // The member faces +z; the group walks towards -z.
    Frame(0.0f, -0.5f);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"oneshot AM_Loco_12 speed-ok now 0.25"});
    EXPECT_FALSE(particles.particles[kWalkGroup].held);
    Frame(0.0f, -0.5f);  // queued
    EXPECT_TRUE(particles.particles[kWalkGroup].held);
    Instance().queued = 0;
    Instance().oneShot = true;
    Instance().proportion = 0.5f;
    Frame(0.0f, -0.5f);  // playing
    EXPECT_TRUE(particles.particles[kWalkGroup].held);
    EXPECT_TRUE(TakeCalls().empty());
    Instance().oneShot = false;
    Frame(0.0f, -0.5f);  // over: the member faces the walk and goes on
    EXPECT_FALSE(particles.particles[kWalkGroup].held);
    EXPECT_NEAR(Walker().heading[1], -1.0f, 1e-4f);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"base AM_Sit 1.000 now 0.30 1"});
    // A turn to the other side picks the other one-shot.
    Frame(-0.5f, 0.0f);
    Frame(0.0f, 0.5f);
    const std::vector<std::string> calls = TakeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "oneshot AM_Loco_13 speed-ok now 0.25");
}

TEST_F(CrowdGuestAnimationTest, AFarGroupTurnsAtOnceAndLeavesItsMembersWhereTheyAre)
{
    LoadWeighted();
    MakeWalker();
    particles.particles[kWalkGroup].detail = 1;
    const fTransformQ before = world.nodes[kWalker].local;
    Frame(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(Group().heading[0], 1.0f);
    EXPECT_FLOAT_EQ(Group().heading[1], 0.0f);
    EXPECT_EQ(std::memcmp(&world.nodes[kWalker].local, &before, sizeof(before)), 0);
    // Its members still choose their walks.
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"base AM_Sit 1.000 now 0.30 1"});
    // A near group turns a little per frame, and its members stand on the ground.
    particles.particles[kWalkGroup].detail = 0;
    particles.ground = 0.25f;
    Frame(0.0f, 0.5f);
    EXPECT_GT(Group().heading[0], 0.9f);
    EXPECT_NEAR(world.nodes[kWalker].local.position.Y(), 0.25f, 1e-6f);
}

TEST_F(CrowdGuestAnimationTest, TheFrontMemberOfTheTargetsSideLooksAfterItsPause)
{
    LoadWeighted();
    MakeWalker();
    FakeParticles::Particle& p = particles.particles[kWalkGroup];
    Frame(0.0f, 0.5f, 0.125f);  // into state 1
    TakeCalls();
    p.state = 1;
    p.target[0] = 3.0f;  // on the right of a group walking +z
    p.target[1] = 1.0f;
    // The look waits 2 s of walking (steps of 1/8 s add up exactly).
    int frames = 0;
    while (Walker().animationState != 2 && frames < 40)
    {
        Frame(0.0f, 0.5f, 0.125f);
        ++frames;
    }
    EXPECT_EQ(frames, 16);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"base AM_Loco_10 0.175 now 0.30 1"});
    // The look lasts 0.45 s, then the walk goes on.
    frames = 0;
    while (Walker().animationState == 2 && frames < 10)
    {
        Frame(0.0f, 0.5f, 0.125f);
        ++frames;
    }
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"base AM_Stand 0.175 now 0.30 1"});
    EXPECT_EQ(Walker().animationState, 1u);
    // Without a target nobody looks.
    p.state = 0;
    for (int i = 0; i < 30; ++i)
        Frame(0.0f, 0.5f);
    for (const std::string& c : TakeCalls())
        EXPECT_EQ(c.find("AM_Loco_1"), std::string::npos) << c;
}

TEST_F(CrowdGuestAnimationTest, CarriedItemsPickTheirTablesAndCodesWithoutARowReadAsNothing)
{
    LoadWeighted();
    struct Case
    {
        const char* what;
        uint8_t item0, item1;
        std::set<std::string> allowed;
    };
    // Tables: C entries 19.., A 44.., B 69..; entry k is name k + 4 (names past 93 are empty).
    const Case kCases[] = {
        {"only item 1: never table A", 255, 3, {"AM_Walk_7", "AM_Idle_7"}},
        {"codes 5 and 254 as nothing", 5, 254, {"AM_Walk_4", "AM_Turn_4", "AM_Idle_4"}},
        {"table B's last names are past the block", 4, 1, {"AM_Turn_0", "AM_Idle_0", "<none>"}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        std::set<std::string> seen;
        for (uint32_t seed = 1; seed <= 40; ++seed)
        {
            TearDown();
            SetUp();
            LoadWeighted();
            manager->SetRandomState(seed * 7919u);
            MakeWalker(c.item0, c.item1);
            Frame(0.0f, 0.5f);
            const std::vector<std::string> calls = TakeCalls();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(Walker().animationState, 4u);
            const std::string name = calls[0].substr(5, calls[0].find(' ', 5) - 5);
            EXPECT_EQ(c.allowed.count(name), 1u) << name;
            EXPECT_NE(calls[0].find(" 0.60 1"), std::string::npos);
            seen.insert(name);
        }
        EXPECT_EQ(seen, c.allowed);
    }
}

TEST_F(CrowdGuestAnimationTest, APressingNeedPicksItsWalkUnlessTheMemberWalksItAlready)
{
    LoadWeighted();
    MakeWalker();
    // Need 2 (kind 2) is below its threshold of 0.25.
    world.guests[kWalker].needs[2] = 0.1f;
    manager->SetRandomState(SeedDrawingAtLeast(0.3f));
    Frame(0.0f, 0.5f);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"base AM_Loco_18 1.000 now 0.30 1"});
    EXPECT_EQ(Walker().needKind, 2);
    // Walking it already, the pick passes it over and takes a variation.
    Frame(0.0f, 0.0f);
    TakeCalls();
    manager->SetRandomState(SeedDrawingAtLeast(0.3f));
    Frame(0.0f, 0.5f);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"base AM_Sit 1.000 now 0.30 1"});
    EXPECT_EQ(Walker().needKind, 0);
}

// The need walk's loop count the settings draw comes from the crowd's own sequence: the process's
// generator, which the ride scripts and other tasks beside the crowd's pass draw from, is left
// where it was.
TEST_F(CrowdGuestAnimationTest, ANeedWalkChoiceLeavesTheProcesssRandomSequenceAlone)
{
    LoadWeighted();
    MakeWalker();
    world.guests[kWalker].needs[2] = 0.1f;
    manager->SetRandomState(SeedDrawingAtLeast(0.3f));
    g_fRandomState.Reset();
    Frame(0.0f, 0.5f);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"base AM_Loco_18 1.000 now 0.30 1"});
    fRandomState fresh;
    EXPECT_EQ(fRandom32(), fresh.Next()) << "the crowd's pass drew from the process's generator";
}

TEST_F(CrowdGuestAnimationTest, WithoutResourceOrVariationsAWalkStyleChoiceSetsNoAnimation)
{
    struct Case
    {
        const char* what;
        bool load;
    };
    const Case kCases[] = {{"no resource", false}, {"no variations", true}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.load)
        {
            CrowdLocomotionResourceDesc d = CrowdLocomotionWriter::DefaultResource();
            for (CrowdLocomotionEntryDesc& e : d.entries)
                e.namedElements.clear();
            LoadWeighted(d);
        }
        MakeWalker();
        // Without thresholds nothing is pressing, however low the need.
        if (!c.load)
            world.guests[kWalker].needs[0] = -1.0f;
        Walker().loopsToPlay = 3;
        Walker().lastVariation = 1;
        Frame(0.0f, 0.5f);
        EXPECT_TRUE(TakeCalls().empty());
        EXPECT_EQ(Walker().animationState, 1u);
        EXPECT_EQ(Walker().loopsToPlay, 3u);
        EXPECT_EQ(Walker().lastVariation, 1);
        EXPECT_EQ(Walker().needKind, 0);
        EXPECT_EQ(world.heldPackages, 0);
    }
}

TEST_F(CrowdGuestAnimationTest, AGroupWithoutMembersIsLeftAsItWas)
{
    LoadWeighted();
    world.Place(kWalkGroup, fVector3(0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(manager->AddGroup(kWalkGroup, 0));
    const uint64_t writes = world.localWrites;
    Frame(0.5f, 0.0f);
    EXPECT_EQ(Group().heading[0], 0.0f);
    EXPECT_EQ(Group().heading[1], 1.0f);
    EXPECT_EQ(Group().hold, 0);
    EXPECT_EQ(world.localWrites, writes);
}

namespace
{
// A crowd of many groups on its own fakes, the settings shared: each frame scripts every group's
// motion and every member's animation status from the frame number alone.
struct ManyGroups
{
    static constexpr uint32_t kGroups = 1200;
    static constexpr EntityID kFirstGroup = 200000;

    FakeLocomotionWorld world;
    FakeParticles particles;
    FakeAnimation animation;
    std::unique_ptr<CrowdLocomotionComponentManager> manager;

    ManyGroups(const CrowdLocomotionSettings* settings, bool concurrent)
    {
        world.concurrent = world.concurrentWrites = particles.concurrent = animation.concurrent = concurrent;
        manager = std::make_unique<CrowdLocomotionComponentManager>();
        manager->SetFaces(&world, &animation, settings);
        manager->SetParticleDriver(&particles);
        manager->SetRandomState(12345);
        EntityID guest = 1;
        for (uint32_t i = 0; i < kGroups; ++i)
        {
            const EntityID group = kFirstGroup + i;
            world.Place(group, fVector3(float(i), 0.0f, -float(i)));
            EXPECT_TRUE(manager->AddGroup(group, 0));
            std::vector<EntityID> members;
            for (uint32_t k = 0; k < 1 + i % 3; ++k, ++guest)
            {
                world.Place(guest, fVector3(float(i) + 0.3f * float(k), 0.0f, -float(i)));
                world.guests[guest].items[0] = i % 5 == 0 ? 1 : 255;
                animation.instances[uint32_t(guest + 100000)];
                members.push_back(guest);
            }
            EXPECT_TRUE(manager->SetMembers(group, members.data(), uint32_t(members.size()), CrowdPlacement{}));
            particles.particles[group].detail = i % 4 == 0 ? 1 : 0;
        }
        animation.calls.clear();
    }
    void Script(uint32_t frame)
    {
        for (uint32_t i = 0; i < kGroups; ++i)
        {
            FakeParticles::Particle& p = particles.particles[kFirstGroup + i];
            const float turn = float((i * 7 + frame * 3) % 13) * 0.5f;
            const float speed = float((i + frame) % 6) * 0.12f;
            p.velocity[0] = speed * std::cos(turn);
            p.velocity[1] = speed * std::sin(turn);
            p.state = int32_t((i + frame) % 3 == 0);
            p.target[0] = float(i % 9) - 4.0f;
            p.target[1] = float(frame % 5) - 2.0f;
        }
        uint32_t n = 0;
        for (auto& [id, instance] : animation.instances)
        {
            const uint32_t phase = (n++ + frame) % 11;
            instance.oneShot = phase == 0;
            instance.proportion = 0.25f;
            instance.queued = phase == 1 ? 1 : 0;
            instance.pendingBase = phase == 2;
            instance.loops = phase % 4;
        }
    }
    void Frames(uint32_t count)
    {
        for (uint32_t frame = 0; frame < count; ++frame)
        {
            Script(frame);
            manager->Synchronise();
            manager->UpdateAnimation(0.1f);
        }
    }
};
} // namespace

// Enough groups that the pass places them on the workers: every group's and member's record, every
// transform and the animation calls, in their order, are those of the same frames on one thread.
TEST_F(CrowdGuestAnimationTest, ManyGroupsPlacedOnFourWorkersAnimateAsOnOneThread)
{
    LoadWeighted();
    ManyGroups one(settings.get(), false), four(settings.get(), true);
    constexpr uint32_t kFrames = 8;
    one.Frames(kFrames);
    RunAsMainTask(4, false, [&] { four.Frames(kFrames); });

    EXPECT_FALSE(one.animation.calls.empty());
    EXPECT_EQ(four.animation.calls, one.animation.calls);
    ASSERT_EQ(four.manager->GroupCount(), one.manager->GroupCount());
    for (uint32_t row = 0; row < one.manager->GroupCount(); ++row)
    {
        const CrowdGroupLocomotion& a = one.manager->GroupRecord(row);
        const CrowdGroupLocomotion& b = four.manager->GroupRecord(row);
        EXPECT_EQ(std::memcmp(a.heading, b.heading, sizeof a.heading), 0) << row;
        EXPECT_EQ(a.hold, b.hold) << row;
        for (uint32_t k = 0; k < one.manager->MemberCount(row); ++k)
        {
            const CrowdGroupMember& m = one.manager->Member(one.manager->FirstSlot(row) + k);
            const CrowdGroupMember& w = four.manager->Member(four.manager->FirstSlot(row) + k);
            EXPECT_EQ(std::memcmp(m.heading, w.heading, sizeof m.heading), 0) << row << " " << k;
            EXPECT_EQ(m.animationState, w.animationState) << row << " " << k;
            EXPECT_EQ(m.timer, w.timer) << row << " " << k;
            EXPECT_EQ(m.lookWait, w.lookWait) << row << " " << k;
            EXPECT_EQ(m.oneShotLastFrame, w.oneShotLastFrame) << row << " " << k;
            EXPECT_EQ(m.playbackFactor, w.playbackFactor) << row << " " << k;
        }
    }
    for (const auto& [id, node] : one.world.nodes)
    {
        const fTransformQ& b = four.world.nodes.at(id).local;
        EXPECT_EQ(std::memcmp(&node.local, &b, sizeof b), 0) << id;
    }
    EXPECT_EQ(four.manager->AnimationCounts().turns, one.manager->AnimationCounts().turns);
    EXPECT_GT(one.manager->AnimationCounts().turns, 0u);
}
