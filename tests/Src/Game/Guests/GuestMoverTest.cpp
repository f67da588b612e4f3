// The guest mover: the closed-form walk and turn, the answers 0, 1 and 2, the walk names of
// carried items, the idle of a queue and the crossing-free pairing of guests and places.
#include "Src/Game/Guests/GuestMover.h"
#include "tests/Src/Game/Crowd/QuietCrowdAnimation.h"
#include "tests/Src/Game/Guests/GuestMoverTestWorld.h"

#include "Src/Game/Crowd/CrowdLocomotionFaces.h"
#include "Src/Game/Crowd/CrowdLocomotionSettings.h"
#include "Src/Game/Crowd/GroundTransforms.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using Game::Guests::GuestMover;
using Game::Guests::GuestPlaceRecord;

namespace
{
struct MoverAnimation final : QuietCrowdAnimation
{
    struct Base
    {
        std::string name;
        float playback;
        float blend;
    };
    std::vector<Base> bases;

    uint32_t BakedAnimationInstance(EntityID) override { return Game::Crowd::kNoAnimationInstance; }
    void SetBaseAnimation(uint32_t, const SymbolHandle& name, float playback, bool, float blend, uint32_t) override
    {
        bases.push_back({name.IsNull() ? "" : name.GetText(), playback, blend});
    }
    bool IsBakedPlaying(uint32_t) override { return false; }
    float BakedDuration(uint32_t) override { return 0.0f; }
};

fQuaternion Yaw(float radians) { return fQuaternion(0.0f, std::sin(0.5f * radians), 0.0f, std::cos(0.5f * radians)); }

struct GuestMoverSteps : ::testing::Test
{
    static constexpr EntityID kGuest = 7;
    GuestMoverSteps()
    {
        SymbolTable::CreateGlobal();
        world.gender = 1;
        world.age = 2;
        world.visualsOffset = 1000;
    }
    ~GuestMoverSteps() override { SymbolTable::ReleaseGlobal(); }

    MapGuestWorld world;
    MoverAnimation animation;
    GuestMover mover;
    GuestPlaceRecord record;

    void Start(const fVector3& p, float yaw)
    {
        world.at[kGuest] = fTransformQ{Yaw(yaw), p};
        mover.Init(&world, &animation, nullptr);
        mover.FillPlaceRecord(kGuest, record);
    }
    fVector3 Position() { return world.at[kGuest].position; }
};
} // namespace

// Facing the target the guest walks 1.2 m/s exactly; the step that reaches the target lands on it
// and, already facing the target orientation, answers 2.
TEST_F(GuestMoverSteps, AGuestFacingItsTargetWalksAtWalkingSpeedAndArrivesFacingIt)
{
    Start(fVector3(0.0f, 0.0f, 0.0f), 0.0f);
    const fTransformQ target{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 1.0f)};
    for (int frame = 1; frame <= 8; ++frame)
    {
        ASSERT_EQ(mover.MoveTowards(record, target, 0.1f, false, 1.0f), 0);
        EXPECT_NEAR(Position().Z(), 0.12f * float(frame), 1e-5f);
        EXPECT_NEAR(animation.bases.back().playback, 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ(animation.bases.back().blend, 0.25f);
    }
    EXPECT_EQ(mover.MoveTowards(record, target, 0.1f, false, 1.0f), 2);
    EXPECT_FLOAT_EQ(Position().Z(), 1.0f);
    EXPECT_NEAR(animation.bases.back().playback, 0.1f, 1e-6f) << "arrived without the idle flag";
}

// Facing away the first step is 1 % of the walk; the turn goes at 270 degrees a second, and the
// speed grows with the cosine between heading and way.
TEST_F(GuestMoverSteps, AGuestFacingAwayCreepsWhileItTurnsAtTheTurningRate)
{
    const float pi = 3.14159265f;
    Start(fVector3(0.0f, 0.0f, 0.0f), pi);
    const fTransformQ target{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 10.0f)};
    const float dt = 0.25f;  // 67.5 degrees a frame
    ASSERT_EQ(mover.MoveTowards(record, target, dt, false, 1.0f), 0);
    EXPECT_NEAR(Position().Z(), 0.01f * 1.2f * dt, 1e-6f);
    EXPECT_NEAR(animation.bases.back().playback, 0.01f, 1e-6f);
    float heading = pi;  // angle between the guest's forward and the way
    float z = Position().Z();
    heading -= GuestMover::kTurnRate * dt;
    for (int frame = 0; frame < 3; ++frame)
    {
        ASSERT_EQ(mover.MoveTowards(record, target, dt, false, 1.0f), 0);
        const float factor = std::max(0.01f, std::cos(heading));
        z += factor * 1.2f * dt;
        EXPECT_NEAR(Position().Z(), z, 1e-4f) << "frame " << frame;
        heading = std::max(0.0f, heading - GuestMover::kTurnRate * dt);
    }
    EXPECT_NEAR(heading, 0.0f, 1e-6f) << "three more frames turn the rest of the half turn";
}

// On its target the guest only turns: answer 1 while the turn lasts, then 2; a queue walk idles it
// at its own fixed playback.
TEST_F(GuestMoverSteps, AGuestOnItsTargetTurnsInPlaceThenAnswersArrived)
{
    Start(fVector3(2.0f, 0.0f, 3.0f), 0.0f);
    const fTransformQ target{Yaw(3.14159265f * 0.75f), fVector3(2.0f, 0.0f, 3.0f)};
    std::vector<int32_t> answers;
    for (int frame = 0; frame < 4; ++frame)
        answers.push_back(mover.MoveTowards(record, target, 0.2f, true, 1.0f));
    EXPECT_EQ(answers, (std::vector<int32_t>{1, 1, 2, 2}));  // 135 degrees at 54 a frame
    const fQuaternion q = world.at[kGuest].orientation;
    EXPECT_NEAR(std::fabs(q.X() * target.orientation.X() + q.Y() * target.orientation.Y() +
                          q.Z() * target.orientation.Z() + q.W() * target.orientation.W()),
                1.0f, 1e-5f);
    const float idle = animation.bases.back().playback;
    EXPECT_FLOAT_EQ(idle, GuestMover::IdlePlayback(kGuest + 1000));
    EXPECT_GE(idle, 0.9f);
    EXPECT_LE(idle, 1.1f);
}

TEST(GuestMoverWalkNames, CarriedKindsPickTheirCarryWalkOrThePlainWalk)
{
    SymbolTable::CreateGlobal();
    {
        Game::Crowd::CrowdLocomotionSettingsRecord block;
        block.names[6] = SymbolHandle("Walk");
        for (uint32_t i = 0; i < 25; ++i)
            if (i != 5)
                block.names[19 + i] = SymbolHandle(("Carry" + std::to_string(i)).c_str());
        struct Case
        {
            uint8_t a, b;
            const char* walk;
        } cases[] = {
            {255, 255, "Walk"}, {0, 2, "Carry6"}, {1, 255, "Carry9"}, {255, 3, "Carry7"},
            {0, 1, "Walk"},     // an empty entry
            {4, 0, "Carry24"},  // the last entry
            {4, 1, "Walk"},     // past the list
            {200, 200, "Walk"},
        };
        for (const Case& c : cases)
            EXPECT_STREQ(GuestMover::WalkAnimationName(block, c.a, c.b).GetText(), c.walk)
                << int(c.a) << ", " << int(c.b);
    }
    SymbolTable::ReleaseGlobal();
}

TEST(GuestMoverPlaces, TwoGuestsTakeThePlacesOnTheirOwnSides)
{
    // Walking along +Z; the guest at x = -1 ("left" of the other) takes the place at x = -1.
    const fVector3 guests[2] = {fVector3(1.0f, 0.0f, 0.0f), fVector3(-1.0f, 0.0f, 0.0f)};
    const fVector3 places[2] = {fVector3(-1.0f, 0.0f, 5.0f), fVector3(1.0f, 0.0f, 5.0f)};
    uint32_t out[2] = {9, 9};
    GuestMover::AssignPlaces(guests, places, 2, out);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1], 0u);
}

// Guests spread along one line and places along a parallel line, each in random order: the paired
// straight paths never cross, and every guest gets exactly one place.
TEST(GuestMoverPlaces, PairedPathsNeverCross)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 300; ++round)
    {
        const uint32_t n = 2 + random() % 5;
        const float angle = unit(random) * 6.2831853f;
        const float ux = std::cos(angle), uz = std::sin(angle);  // along the lines
        const float gap = 2.0f + 5.0f * unit(random);
        std::vector<fVector3> guests, places;
        for (uint32_t i = 0; i < n; ++i)
        {
            const float s = float(i) * 0.5f + 0.2f * unit(random), t = float(n - i) * 0.45f;
            guests.emplace_back(ux * s, 0.0f, uz * s);
            places.emplace_back(ux * t - uz * gap, 0.3f, uz * t + ux * gap);
        }
        std::shuffle(guests.begin(), guests.end(), random);
        uint32_t out[6];
        GuestMover::AssignPlaces(guests.data(), places.data(), n, out);
        std::vector<uint32_t> used(out, out + n);
        std::sort(used.begin(), used.end());
        std::vector<uint32_t> all(n);
        std::iota(all.begin(), all.end(), 0u);
        ASSERT_EQ(used, all);
        auto cross = [](float ax, float az, float bx, float bz, float cx, float cz) {
            return (bx - ax) * (cz - az) - (bz - az) * (cx - ax);
        };
        for (uint32_t p = 0; p < n; ++p)
            for (uint32_t q = p + 1; q < n; ++q)
            {
                const fVector3 &a = guests[out[p]], &b = places[p], &c = guests[out[q]], &d = places[q];
                const float d1 = cross(a.X(), a.Z(), b.X(), b.Z(), c.X(), c.Z());
                const float d2 = cross(a.X(), a.Z(), b.X(), b.Z(), d.X(), d.Z());
                const float d3 = cross(c.X(), c.Z(), d.X(), d.Z(), a.X(), a.Z());
                const float d4 = cross(c.X(), c.Z(), d.X(), d.Z(), b.X(), b.Z());
                EXPECT_FALSE(d1 * d2 < 0.0f && d3 * d4 < 0.0f) << "round " << round;
            }
    }
}
