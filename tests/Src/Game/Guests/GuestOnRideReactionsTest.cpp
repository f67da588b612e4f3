/*
 * Tests how riders' moods and animations follow a ride's ratings and motion, and how the per-ride
 * statistics count them. A fake world supplies ratings, motion and guest attributes, and a fake
 * animation system records calls as text. The fixture links both to the reactions manager and the
 * statistics manager; a test sets the ride's values, boards guests, steps UpdateReactions and
 * reads the mood, reaction, recorded calls or counts. Statistics rows must exist before riders are
 * counted in them. The tests at the top and bottom check blend times, animation sets and feature
 * declarations without the fixture.
 */
#include "Src/Game/Guests/GuestOnRideReactions.h"
#include "tests/Src/Game/Crowd/QuietCrowdAnimation.h"

#include "Src/Game/Crowd/CrowdLocomotionFaces.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "tests/core/entity/EntityTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Game::Guests;

namespace
{
// Declared before the tables that hold the animation names, so it outlives them.
struct ReactionsSymbols
{
    ReactionsSymbols() { SymbolTable::CreateGlobal(); }
    ~ReactionsSymbols() { SymbolTable::ReleaseGlobal(); }
};

// Answers the manager's queries from maps that a test may change between updates. A guest without
// an attributes entry has gender 0 and age 2, which picks the "AM" animations, so the expected
// names in most tests start with AM.
struct ReactionsFakeWorld final : OnRideReactionsWorld
{
    struct Ratings
    {
        float values[3] = {0.0f, 0.0f, 0.0f};
        bool valid = true;
    };
    std::map<EntityID, RiderSources> sources;
    std::map<EntityID, Ratings> ratings;
    std::map<EntityID, std::array<float, 3>> motion;
    std::map<EntityID, std::pair<std::array<float, 3>, std::array<float, 3>>> tracked;
    std::map<EntityID, std::pair<uint8_t, uint8_t>> attributes;  // gender, age

    void GuestAttributes(EntityID guest, uint8_t& gender, uint8_t& age) override
    {
        auto it = attributes.find(guest);
        gender = it == attributes.end() ? 0 : it->second.first;
        age = it == attributes.end() ? 2 : it->second.second;
    }
    RiderSources FindSources(EntityID guest) override { return sources[guest]; }
    // Two kinds of failure are kept apart: false means the ride has no ratings row, while true
    // with valid == false means there is a row whose values must not be used.
    bool ReadRatings(EntityID ride, float out[3], bool& valid) override
    {
        auto it = ratings.find(ride);
        if (it == ratings.end())
            return false;
        std::copy(it->second.values, it->second.values + 3, out);
        valid = it->second.valid;
        return true;
    }
    bool ReadMotion(EntityID source, float out[3]) override
    {
        auto it = motion.find(source);
        if (it == motion.end())
            return false;
        std::copy(it->second.begin(), it->second.end(), out);
        return true;
    }
    bool ReadTrackedRatings(EntityID ride, float r[3], float m[3]) override
    {
        auto it = tracked.find(ride);
        if (it == tracked.end())
            return false;
        std::copy(it->second.first.begin(), it->second.first.end(), r);
        std::copy(it->second.second.begin(), it->second.second.end(), m);
        return true;
    }
};

// Records base and one-shot calls per instance as text lines.
struct ReactionsFakeAnimation final : QuietCrowdAnimation
{
    // One line per call, such as "base AM_Exc 0.80": kind, animation name, blend time to two
    // decimals. A playback speed outside 0.95 to 1.05 appends " bad-speed", so comparing a whole
    // line also checks the speed.
    std::vector<std::string> calls;
    std::map<uint32_t, bool> playing;
    std::map<uint32_t, bool> blending;
    std::map<uint32_t, float> rates;

    void SetBaseAnimation(uint32_t, const SymbolHandle& name, float playback, bool, float blend, uint32_t) override
    {
        char line[128];
        std::snprintf(line, sizeof(line), "base %s %.2f%s", name.GetText(), blend,
                      playback >= 0.95f && playback <= 1.05f ? "" : " bad-speed");
        calls.push_back(line);
    }
    void QueueOneShotAnimation(uint32_t, const SymbolHandle& name, float playback, bool, float blend) override
    {
        char line[128];
        std::snprintf(line, sizeof(line), "oneshot %s %.2f%s", name.GetText(), blend,
                      playback >= 0.95f && playback <= 1.05f ? "" : " bad-speed");
        calls.push_back(line);
    }
    // Keyed by animation instance, which in these tests equals the visuals entity's id: guest 1
    // has instance 1001. An instance without an entry reads as false.
    bool IsOneShotPlaying(uint32_t i) override { return playing[i]; }
    void ClearOneShotQueue(uint32_t) override { calls.push_back("clear"); }
    void ForceStopOneShot(uint32_t) override { calls.push_back("stop"); }
    void SetBakedPlaybackRate(uint32_t i, float r) override { rates[i] = r; }
    bool IsBakedBlending(uint32_t i) override { return blending[i]; }
};

// Builds a set in which every animation has the same number of variants. Prefixes run from age 2
// down to age 0, with gender 0 before gender 1: age 2, gender 0 uses slot 0 (AM) and age 0, gender
// 1 uses slot 5 (CF). Tests then zero single variant counts to take an animation away.
ReactionSetEntry FullSet(const char* name, uint8_t variants = 1)
{
    ReactionSetEntry e;
    e.name = name;
    const char* prefixes[6] = {"AM", "AF", "TM", "TF", "CM", "CF"};
    for (int i = 0; i < 6; ++i)
        e.prefixes[i] = prefixes[i];
    for (uint8_t& v : e.baseVariants)
        v = variants;
    for (uint8_t& v : e.oneShotVariants)
        v = variants;
    return e;
}

class OnRideReactions : public ::testing::Test
{
protected:
    static constexpr EntityID kRide = 500, kMotion = 501, kTracked = 502;
    // Must stay the first member: members are destroyed in reverse order, so the symbol table is
    // released after the managers and fakes that hold animation names.
    ReactionsSymbols symbols;
    ReactionsFakeWorld world;
    ReactionsFakeAnimation animation;
    GuestOnRideReactionsStatsCollectorComponentManager stats;
    GuestOnRideReactionsComponentManager reactions;
    std::vector<GuestOnRideReactionsStatsChangedMessage> posted;
    // The value of every random draw until a test changes it; the link reads this member on each
    // call, so a change takes effect at the next draw.
    float random = 0.5f;

    void SetUp() override
    {
        auto& l = reactions.GetLinks();
        l.world = &world;
        l.animation = &animation;
        l.statistics = &stats;
        l.random = [this] { return random; };
        // Picks variant 0, whose name carries no number suffix.
        l.variant = [] { return 0u; };
        stats.PostStatsChanged() = [this](const GuestOnRideReactionsStatsChangedMessage& m) { posted.push_back(m); };
        reactions.Sets().Build({FullSet("Default")});
        AddStats(kRide);
    }
    void AddStats(EntityID ride)
    {
        Entity::NativeAddBatch batch;
        uint8_t spec = 0;
        batch.PushBack({ride, &spec});
        EXPECT_TRUE(stats.AddComponentsToEntities(batch, nullptr));
    }
    // The visuals entity is where the animations play. The thresholds leave a neutral band between
    // 0.3 and 0.7 excitement; intensity counts from 0.8 and nausea from 0.9.
    OnRideReactionSpec Spec(EntityID visuals, const char* set = "Default")
    {
        OnRideReactionSpec s;
        s.animationEntity = visuals;
        s.setName = set;
        s.excitementThreshold = 0.7f;
        s.boredomThreshold = 0.3f;
        s.intensityThreshold = 0.8f;
        s.nauseaThreshold = 0.9f;
        return s;
    }
    // The sources are filled in before the component is added, so the rider finds them on
    // boarding. Ratings and motion come from kRide and kMotion even when statsRide names another
    // ride, which lets one set of ride values drive riders counted in different rows.
    void Board(EntityID guest, const OnRideReactionSpec& spec, EntityID statsRide = kRide)
    {
        RiderSources& s = world.sources[guest];
        s.ratings = kRide;
        s.motion = kMotion;
        s.statistics = statsRide;
        Entity::NativeAddBatch batch;
        batch.PushBack({guest, &spec});
        EXPECT_TRUE(reactions.AddComponentsToEntities(batch, nullptr));
    }
    void Board(EntityID guest) { Board(guest, Spec(guest + 1000)); }
    void Leave(EntityID guest)
    {
        fLiteArray<EntityID> one;
        one.PushBack(guest);
        reactions.RemoveComponentFromEntities(one);
    }
    void Ride(float excitement, float intensity = 0.0f, float nausea = 0.0f)
    {
        world.ratings[kRide].values[0] = excitement;
        world.ratings[kRide].values[1] = intensity;
        world.ratings[kRide].values[2] = nausea;
    }
    // Signs matter: positive side leans left and negative side leans right, a strongly negative
    // lift is air time, and a strongly negative surge is a hard stop.
    void Move(float side, float lift, float surge) { world.motion[kMotion] = {side, lift, surge}; }
    // The guest must be aboard, as the result of FindRider is used without a null check; the same
    // holds for Reaction().
    OnRideMood Mood(EntityID g) { return reactions.FindRider(g)->mood; }
    uint8_t Reaction(EntityID g) { return reactions.FindRider(g)->reaction; }
    std::string LastCall() { return animation.calls.empty() ? std::string() : animation.calls.back(); }
};
} // namespace

TEST(OnRideReactionBlends, BlendTimesFollowTheReactionPairs)
{
    struct Case
    {
        uint8_t from, to;
        float blend;
    };
    // The time depends on the direction and on the exact pair: Neu to Exc takes 0.8 but Exc to Neu
    // 0.3, and the leaning ExcL to Neu takes 0.8 again. Changes of lean within one mood take 0.15.
    const Case cases[] = {
        {kReactNeu, kReactNeuL, 0.15f}, {kReactNeuL, kReactNeuR, 0.15f}, {kReactSicL, kReactSic, 0.15f},
        {kReactBor, kReactNeu, 0.8f},   {kReactNeu, kReactBor, 1.0f},    {kReactAir, kReactBor, 0.3f},
        {kReactBst, kReactBor, 0.3f},   {kReactNeu, kReactAir, 0.2f},    {kReactExc, kReactBst, 0.1f},
        {kReactNeu, kReactExc, 0.8f},   {kReactInt, kReactExc, 0.3f},    {kReactExcL, kReactNeu, 0.8f},
        {kReactInt, kReactNeu, 0.8f},   {kReactExc, kReactNeu, 0.3f},    {kReactAir, kReactNeu, 0.3f},
        {kReactExcL, kReactIntL, 0.3f}, {kReactNeu, kReactSic, 0.3f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ReactionBlendTime(c.from, c.to), c.blend)
            << BaseReactionName(c.from) << " -> " << BaseReactionName(c.to);
}

TEST(OnRideReactionSets, BlocksNameVariantsPerAgeAndGenderAndALaterEntryReplacesItsName)
{
    ReactionsSymbols symbols;
    ReactionSetEntry first = FullSet("Coaster", 3);
    first.baseVariants[kReactBor] = 0;
    ReactionSetEntry other = FullSet("Flat");
    ReactionSetEntry again = FullSet("Coaster");
    again.prefixes[0] = "XM";
    ReactionSetTable table;
    table.Build({first, other, again});

    // The list of names keeps one line per settings entry, so "Coaster" appears twice and the size
    // is 3, while a lookup by name reaches the later entry.
    const std::vector<fStringA> names = table.SupportedSets();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_STREQ(names[1].CStr(), "Flat");
    EXPECT_EQ(table.Find("Missing", 2, 0), nullptr);

    const ReactionAnimationBlock* replaced = table.Find("Coaster", 2, 0);
    ASSERT_NE(replaced, nullptr);
    EXPECT_STREQ(replaced->baseNames[kReactExc][0].GetText(), "XM_Exc");
    // The first entry had 0 variants here. Getting 1 shows that the later entry replaces the whole
    // block and is not merged into the earlier one.
    EXPECT_EQ(replaced->baseVariants[kReactBor], 1u);

    ReactionSetTable single;
    // Built from the first entry alone, so that its three variants and its missing Bor animation
    // are not hidden by the replacement.
    single.Build({first});
    struct Case
    {
        uint8_t age, gender;
        const char* name;
    };
    for (const Case& c : {Case{0, 0, "CM_Hlt"}, Case{0, 1, "CF_Hlt"}, Case{1, 0, "TM_Hlt"}, Case{1, 1, "TF_Hlt"},
                          Case{2, 0, "AM_Hlt"}, Case{2, 1, "AF_Hlt"}})
    {
        const ReactionAnimationBlock* b = single.Find("Coaster", c.age, c.gender);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->oneShotNames[kShotHlt][0].GetText(), c.name);
    }
    const ReactionAnimationBlock* b = single.Find("Coaster", 2, 1);
    // Three variants in the settings play as two.
    EXPECT_EQ(b->baseVariants[kReactSicL], 2u);
    // The second variant adds "_2" after the lean suffix; the first variant keeps the plain name.
    EXPECT_STREQ(b->baseNames[kReactSicL][1].GetText(), "AF_Sic_L_2");
    EXPECT_EQ(b->baseVariants[kReactBor], 0u);
}

TEST_F(OnRideReactions, ANewRiderPlaysNeutralAndAnExcitedRiderTurnsAfterTheNeutralHoldAndStaysTwoSeconds)
{
    Ride(1.0f);
    Board(1);
    EXPECT_EQ(LastCall(), "base AM_Neu 0.00");
    // The mood is checked before each update, so Neutral must hold through the first three updates
    // (0.75 s) and may change in the fourth, at 1 s.
    for (int step = 1; step <= 4; ++step)
    {
        EXPECT_EQ(Mood(1), OnRideMood::Neutral) << step;
        reactions.UpdateReactions(0.25f);
    }
    EXPECT_EQ(Mood(1), OnRideMood::Excited);
    EXPECT_EQ(LastCall(), "base AM_Exc 0.80");
    // 0.5 is below the excitement threshold of 0.7 and above the boredom threshold of 0.3, so the
    // rider should calm down, but not before eight updates of 0.25 s (2 s) have passed.
    Ride(0.5f);
    for (int step = 1; step <= 8; ++step)
    {
        EXPECT_EQ(Mood(1), OnRideMood::Excited) << step;
        reactions.UpdateReactions(0.25f);
    }
    EXPECT_EQ(Mood(1), OnRideMood::Neutral);
    EXPECT_EQ(LastCall(), "base AM_Neu 0.30");
}

TEST_F(OnRideReactions, ANeutralRiderUnderTheBoredomThresholdTurnsBoredAfterItsCountdown)
{
    // 20 s for a new rider (the draw is 0.5), 4 s after any later change.
    Ride(0.1f);
    Board(1);
    // 79 updates make 19.75 s, just short of the 20 s countdown; the update after the loop
    // completes it.
    for (int step = 1; step < 80; ++step)
        reactions.UpdateReactions(0.25f);
    EXPECT_EQ(Mood(1), OnRideMood::Neutral);
    reactions.UpdateReactions(0.25f);
    EXPECT_EQ(Mood(1), OnRideMood::Bored);
    EXPECT_EQ(LastCall(), "base AM_Bor 1.00");

    Ride(0.5f);
    // Four updates give the bored rider one second to return to Neutral before the shorter
    // countdown is tested.
    for (int step = 0; step < 4; ++step)
        reactions.UpdateReactions(0.25f);
    ASSERT_EQ(Mood(1), OnRideMood::Neutral);
    EXPECT_EQ(LastCall(), "base AM_Neu 0.80");
    Ride(0.1f);
    // 15 updates make 3.75 s and the rider is still Neutral; the sixteenth reaches 4 s.
    for (int step = 1; step < 16; ++step)
        reactions.UpdateReactions(0.25f);
    EXPECT_EQ(Mood(1), OnRideMood::Neutral);
    reactions.UpdateReactions(0.25f);
    EXPECT_EQ(Mood(1), OnRideMood::Bored);
}

TEST_F(OnRideReactions, RatingSourcesFallBackToTheTrackedRideAndThenToValidZeros)
{
    // Without RideEIN the tracked ride's ratings and motion count; an invalid RideEIN row keeps
    // the rider neutral; with neither, zeros count as valid.
    RiderSources& trackedOnly = world.sources[1];
    trackedOnly.trackedRatings = kTracked;
    // Nausea of 1.0 is over the 0.9 threshold, and side -12 passes the lean limit of 10 to the
    // right. Both must come from the tracked ride for the result to be SicR.
    world.tracked[kTracked] = {{0.0f, 0.0f, 1.0f}, {-12.0f, 0.0f, 0.0f}};
    RiderSources& invalid = world.sources[2];
    invalid.ratings = 600;
    // This nausea would make the guest sick if the row were used, so staying Neutral shows that
    // the valid flag is honoured.
    world.ratings[600].values[2] = 1.0f;
    world.ratings[600].valid = false;
    const OnRideReactionSpec a = Spec(1001), b = Spec(1002);
    OnRideReactionSpec noBoredom = Spec(1003);
    // Guest 3 gets no sources at all, so its nausea is 0. Lowering the threshold to 0 tells valid
    // zeros, which reach it, from invalid ratings, which would leave the guest Neutral.
    noBoredom.nauseaThreshold = 0.0f;
    Entity::NativeAddBatch batch;
    batch.PushBack({1, &a});
    batch.PushBack({2, &b});
    batch.PushBack({3, &noBoredom});
    EXPECT_TRUE(reactions.AddComponentsToEntities(batch, nullptr));
    // 1.25 s, past the one-second hold in which a new rider stays Neutral.
    for (int step = 0; step < 5; ++step)
        reactions.UpdateReactions(0.25f);
    EXPECT_EQ(Mood(1), OnRideMood::Sick);
    EXPECT_EQ(Reaction(1), kReactSicR);
    EXPECT_FLOAT_EQ(reactions.FindRider(1)->inputs.side, -12.0f);
    EXPECT_EQ(Mood(2), OnRideMood::Neutral);
    EXPECT_EQ(Mood(3), OnRideMood::Sick);  // zero nausea reaches a zero threshold
}

TEST_F(OnRideReactions, AirTimeStartsAtMinusFourAndLastsASecond)
{
    struct Case
    {
        float lift;
        uint8_t reaction;
    };
    EntityID guest = 1;
    for (const Case& c : {Case{-3.9f, kReactNeu}, Case{-4.0f, kReactAir}, Case{-6.0f, kReactAir}})
    {
        // The middle of 0.3 and 0.7 is 0.5.
        Ride(0.6f);  // above the middle of the boredom and excitement thresholds
        Move(0.0f, c.lift, 0.0f);
        // A new guest for each case, so that air time begun in one case cannot last into the next.
        // One update is enough to enter Air: the neutral hold delays the mood, not this reaction.
        Board(guest);
        reactions.UpdateReactions(0.25f);
        EXPECT_EQ(Reaction(guest), c.reaction) << c.lift;
        Leave(guest);
        ++guest;
    }
    Board(guest);
    Move(0.0f, -4.0f, 0.0f);
    reactions.UpdateReactions(0.25f);
    ASSERT_EQ(Reaction(guest), kReactAir);
    EXPECT_EQ(LastCall(), "base AM_Air 0.20");
    Move(0.0f, 0.0f, 0.0f);
    // The lift is back to 0, yet Air holds for three more updates (0.75 s); the fourth completes
    // the second and returns the rider to Neu.
    for (int step = 0; step < 3; ++step)
    {
        reactions.UpdateReactions(0.25f);
        EXPECT_EQ(Reaction(guest), kReactAir);
    }
    reactions.UpdateReactions(0.25f);
    EXPECT_EQ(Reaction(guest), kReactNeu);
}

TEST_F(OnRideReactions, LeansFromTenAndTurnsUprightBetweenSides)
{
    Ride(0.5f);
    Board(1);
    struct Step
    {
        float side;
        uint8_t reaction;
    };
    // The limit of 10 is inclusive on both sides. Going from NeuR straight to side 10.0 gives Neu
    // for one update, and the next update with the same value gives NeuL. The last step, from NeuL
    // to -20.0, passes through Neu in the same way.
    const Step steps[] = {{9.9f, kReactNeu},   {10.0f, kReactNeuL}, {-9.9f, kReactNeu}, {-10.0f, kReactNeuR},
                          {10.0f, kReactNeu},  {10.0f, kReactNeuL}, {-20.0f, kReactNeu}};
    for (const Step& s : steps)
    {
        Move(s.side, 0.0f, 0.0f);
        reactions.UpdateReactions(0.25f);
        EXPECT_EQ(Reaction(1), s.reaction) << s.side;
    }
    Move(10.0f, 0.0f, 0.0f);
    reactions.UpdateReactions(0.25f);
    EXPECT_EQ(LastCall(), "base AM_Neu_L 0.15");

    // A set without the lean's animation stays upright.
    ReactionSetEntry upright = FullSet("Upright");
    // No variants means that there is no animation. Guest 2 boards with the side still at 10.0,
    // where guest 1 leaned left.
    upright.baseVariants[kReactNeuL] = 0;
    reactions.Sets().Build({upright});
    Board(2, Spec(1002, "Upright"));
    reactions.UpdateReactions(0.25f);
    EXPECT_EQ(Reaction(2), kReactNeu);
}

TEST_F(OnRideReactions, AHardStopPlaysOneHaltPerRearming)
{
    Ride(0.5f);
    Board(1);
    random = 0.99f;  // no flourish before the halts: every cooldown is long
    reactions.UpdateReactions(0.25f);
    animation.calls.clear();
    struct Step
    {
        float surge;
        int halts;  // halts played so far
    };
    // A halt needs a surge below -8.0 and plays once. Staying at -8.5 or going on to -9.0 adds
    // none; -8.0 itself does not halt but rearms, so the following -8.5 plays the second. -7.0
    // rearms again, and -8.1 is already enough for the third.
    const Step steps[] = {{-8.5f, 1}, {-8.5f, 1}, {-9.0f, 1}, {-8.0f, 1}, {-8.5f, 2}, {-7.0f, 2}, {-8.1f, 3}};
    int halts = 0;
    for (const Step& s : steps)
    {
        Move(0.0f, 0.0f, s.surge);
        reactions.UpdateReactions(0.25f);
        // Other calls may be recorded too, so the exact halt line is counted, with its blend of
        // 0.10.
        for (const std::string& call : animation.calls)
            halts += call == "oneshot AM_Hlt 0.10";
        animation.calls.clear();
        EXPECT_EQ(halts, s.halts) << s.surge;
    }

    // A running halt is left alone; another running one-shot is cleared from the queue and
    // stopped. While the baked animation still blends no halt plays, and the halt is spent.
    Move(0.0f, 0.0f, 0.0f);
    reactions.UpdateReactions(0.25f);
    // The last one-shot this rider started was the halt at -8.1, so a playing one-shot is taken to
    // be that halt. The rider was rearmed by the update at surge 0, so no call at all shows that
    // the running halt itself holds the new one back.
    animation.playing[1001] = true;
    Move(0.0f, 0.0f, -9.0f);
    reactions.UpdateReactions(0.25f);
    EXPECT_TRUE(animation.calls.empty());
    Leave(1);
    Move(0.0f, 0.0f, 0.0f);
    Board(3);
    reactions.UpdateReactions(0.25f);
    animation.calls.clear();
    // Guest 3 has not played a halt, so whatever plays on its instance counts as another one-shot
    // and must give way.
    animation.playing[1003] = true;
    Move(0.0f, 0.0f, -9.0f);
    reactions.UpdateReactions(0.25f);
    // The order matters: old queue entries go first, then the halt is queued, and the running
    // one-shot is stopped last so that the halt can follow it.
    EXPECT_EQ(animation.calls, (std::vector<std::string>{"clear", "oneshot AM_Hlt 0.10", "stop"}));
    animation.calls.clear();
    animation.playing[1003] = false;
    Move(0.0f, 0.0f, 0.0f);
    reactions.UpdateReactions(0.25f);
    animation.blending[1003] = true;
    Move(0.0f, 0.0f, -9.0f);
    reactions.UpdateReactions(0.25f);
    animation.blending[1003] = false;
    // The surge is still -9.0 and the blend is over, but the halt was used up in the previous
    // update and nothing has rearmed it.
    reactions.UpdateReactions(0.25f);
    for (const std::string& call : animation.calls)
        EXPECT_NE(call, "oneshot AM_Hlt 0.10");
    Leave(3);

    // Without the ride's flag there are no halts.
    world.sources[2].rideFlag = false;
    RiderSources& s = world.sources[2];
    s.ratings = kRide;
    s.motion = kMotion;
    const OnRideReactionSpec spec = Spec(1002);
    Entity::NativeAddBatch batch;
    batch.PushBack({2, &spec});
    EXPECT_TRUE(reactions.AddComponentsToEntities(batch, nullptr));
    animation.calls.clear();
    // The surge is still -9.0 from the steps above, so the hard stop is there and the ride flag is
    // what prevents the halt.
    reactions.UpdateReactions(0.25f);
    for (const std::string& call : animation.calls)
        EXPECT_NE(call, "oneshot AM_Hlt 0.10");
}

TEST_F(OnRideReactions, FlourishesFollowTheCurrentReactionOnceTheCooldownRunsOut)
{
    random = 0.0f;  // a zero cooldown after every reaction
    Ride(0.5f);
    Board(1);
    // Drops the base animation call made on boarding, so that the list below holds nothing but
    // what the update adds.
    animation.calls.clear();
    reactions.UpdateReactions(0.25f);
    EXPECT_EQ(animation.calls, (std::vector<std::string>{"oneshot AM_Neu_Flo 0.30"}));
    animation.calls.clear();
    // The next cooldown is 5 s (the draw is 0).
    for (int step = 0; step < 20; ++step)
        reactions.UpdateReactions(0.25f);
    EXPECT_TRUE(animation.calls.empty());
    reactions.UpdateReactions(0.25f);
    EXPECT_EQ(animation.calls, (std::vector<std::string>{"oneshot AM_Neu_Flo 0.30"}));
}

TEST_F(OnRideReactions, ARiderOfAnUnknownSetNeverReactsAndIsNotCounted)
{
    std::vector<std::string> errors;
    reactions.GetLinks().contentError = [&](const char* set) { errors.push_back(set); };
    Ride(1.0f);
    Board(1, Spec(1001, "Missing"));
    animation.calls.clear();
    // 2.5 s at full excitement, long enough for a rider with a known set to turn Excited.
    for (int step = 0; step < 10; ++step)
        reactions.UpdateReactions(0.25f);
    EXPECT_TRUE(animation.calls.empty());
    EXPECT_EQ(stats.FindRow(kRide)->counts[RideReactionStats::kRiders], 0);
    EXPECT_EQ(errors, (std::vector<std::string>{"Missing"}));
    Leave(1);
    // The rider was not added to the counts, so its leaving must not take the count to -1.
    EXPECT_EQ(stats.FindRow(kRide)->counts[RideReactionStats::kRiders], 0);
}

TEST_F(OnRideReactions, LeavingRestoresThePlaybackSpeedAndLowersTheRidesCounts)
{
    Ride(0.6f);
    Move(0.0f, -5.0f, 0.0f);
    Board(1);
    Board(2);
    reactions.UpdateReactions(0.25f);
    const RideReactionStats* row = stats.FindRow(kRide);
    // Air time is counted beside the mood: both riders are in the air and still Neutral, so one
    // rider can be in kRiders, kNeutral and kInAir at once.
    EXPECT_EQ(row->counts[RideReactionStats::kInAir], 2);
    Leave(1);
    // The rider's instance goes back to normal speed, since reactions may play slightly faster or
    // slower than 1.
    EXPECT_FLOAT_EQ(animation.rates[1001], 1.0f);
    EXPECT_EQ(row->counts[RideReactionStats::kRiders], 1);
    EXPECT_EQ(row->counts[RideReactionStats::kNeutral], 1);
    EXPECT_EQ(row->counts[RideReactionStats::kInAir], 1);
}

TEST_F(OnRideReactions, AnAirTimeLeftForAReactionWithoutAnimationKeepsTheInAirCount)
{
    // A set without a neutral animation: leaving the air picks Neu, which cannot play, so the rider
    // stays in its Air reaction and stays counted once.
    ReactionSetEntry noNeutral = FullSet("NoNeutral");
    noNeutral.baseVariants[kReactNeu] = 0;
    reactions.Sets().Build({noNeutral});
    Ride(0.6f);
    Move(0.0f, -5.0f, 0.0f);
    Board(1, Spec(1001, "NoNeutral"));
    reactions.UpdateReactions(0.25f);
    ASSERT_EQ(Reaction(1), kReactAir);
    Move(0.0f, 0.0f, 0.0f);
    // 5 s, far beyond the one second of air time, so the rider tries to leave Air many times. A
    // count lowered on each failed try would fall below 1.
    for (int step = 0; step < 20; ++step)
        reactions.UpdateReactions(0.25f);
    EXPECT_EQ(Reaction(1), kReactAir);
    EXPECT_EQ(stats.FindRow(kRide)->counts[RideReactionStats::kInAir], 1);
    Leave(1);
    // Leaving takes the rider out of the in-air count exactly once.
    EXPECT_EQ(stats.FindRow(kRide)->counts[RideReactionStats::kInAir], 0);
}

// Compares the counts, which are kept up to date step by step, with a fresh count over the riders
// aboard after each of 600 random frames. The generator has a fixed seed.
TEST_F(OnRideReactions, StatisticsEqualARecountAfterRandomBoardingsRemovalsAndRides)
{
    constexpr EntityID kOtherRide = 700;
    AddStats(kOtherRide);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    reactions.GetLinks().random = [&] { return unit(rng); };
    reactions.GetLinks().variant = [&] { return uint32_t(rng() & 1u); };
    std::vector<EntityID> aboard;
    EntityID next = 1;
    for (int frame = 0; frame < 600; ++frame)
    {
        if (rng() % 4 == 0)
        {
            const EntityID ride = rng() % 2 ? kRide : kOtherRide;
            // About one rider in eight names a missing set, and riders are spread over two
            // statistics rows although their ratings come from the same ride.
            Board(next, Spec(next + 1000, rng() % 8 ? "Default" : "Missing"), ride);
            aboard.push_back(next++);
        }
        if (!aboard.empty() && rng() % 5 == 0)
        {
            const size_t i = rng() % aboard.size();
            Leave(aboard[i]);
            aboard.erase(aboard.begin() + long(i));
        }
        Ride(unit(rng), unit(rng), unit(rng));
        // The ranges reach beyond each limit: side -15 to 15 against leans at 10, lift -7 to 3
        // against air time at -4, surge -12 to 18 against halts below -8.
        Move(unit(rng) * 30.0f - 15.0f, unit(rng) * 10.0f - 7.0f, unit(rng) * 30.0f - 12.0f);
        reactions.UpdateReactions(0.1f + 0.4f * unit(rng));

        std::map<EntityID, RideReactionStats> recount;
        for (EntityID g : aboard)
        {
            const auto* r = reactions.FindRider(g);
            // A rider whose set was not found has no animation block and belongs in no count.
            if (!r->block)
                continue;
            int32_t* c = recount[r->sources.statistics].counts;
            ++c[RideReactionStats::kRiders];
            // The mood is used as an offset from kNeutral, so the mood counters must follow the
            // order of OnRideMood.
            ++c[RideReactionStats::kNeutral + uint32_t(r->mood)];
            c[RideReactionStats::kInAir] += r->reaction == kReactAir;
        }
        posted.clear();
        std::map<EntityID, bool> changedBefore;
        // Read before Task_Update, which clears the flag when it posts. A row that did not change
        // must not post.
        for (EntityID ride : {kRide, kOtherRide})
            changedBefore[ride] = stats.FindRow(ride)->changed != 0;
        stats.Task_Update();
        size_t expectedPosts = 0;
        for (EntityID ride : {kRide, kOtherRide})
        {
            // A ride with nobody aboard has no recount entry yet; the map lookup creates one with
            // zeros, which is the expected result.
            for (uint32_t i = 0; i < RideReactionStats::kCountCount; ++i)
                ASSERT_EQ(stats.FindRow(ride)->counts[i], recount[ride].counts[i]) << frame << " " << i;
            expectedPosts += changedBefore[ride];
        }
        ASSERT_EQ(posted.size(), expectedPosts);
        for (const auto& m : posted)
        {
            EXPECT_EQ(stats.FindRow(m.ride)->changed, 0);
            for (uint32_t i = 0; i < RideReactionStats::kCountCount; ++i)
                EXPECT_EQ(m.counts[i], recount[m.ride].counts[i]);
        }
    }
}

TEST_F(OnRideReactions, ARideStatisticsRowReaddedAfterRemovalIsNotLoweredByEarlierRiders)
{
    Ride(0.5f);
    Board(1);
    fLiteArray<EntityID> ride;
    ride.PushBack(kRide);
    // Guest 1 was counted in the row removed here. The new row has the same ride id but counts
    // guest 2 alone, so Leave(1) must not touch it; lowering by ride id alone would give 0 riders
    // instead of 1.
    stats.RemoveComponentFromEntities(ride);
    AddStats(kRide);
    Board(2);
    Leave(1);
    const RideReactionStats* row = stats.FindRow(kRide);
    EXPECT_EQ(row->counts[RideReactionStats::kRiders], 1);
    EXPECT_EQ(row->counts[RideReactionStats::kNeutral], 1);
    posted.clear();
    stats.Task_Update();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].ride, kRide);
    // Nothing changed since the first post, so the second update sends no message.
    stats.Task_Update();
    EXPECT_EQ(posted.size(), 1u);
}

// The reactions declare the ride's features they read as used where the rider's own entity has
// them, keep the seat-motion pair as their motion mask, and wait for the rider's animation control
// on its animation entity when that entity is getting one (never for one that is not).
TEST(GuestOnRideReactionsFeatures, TheRiderWaitsForItsLooksAnimationControlOnlyWhereOneIsComing)
{
    ComponentRegistries registries;
    FakeEntityManager entities;
    Entity::ComponentManagerSetUpContext context;
    context.entityManager = &entities;
    GuestOnRideReactionsComponentManager m;
    m.ConstructInWorld(0, &registries, context);
    using M = GuestOnRideReactionsComponentManager;
    // The order must match the manager's Feature enum, as the index f serves both as feature and
    // as name.
    const char* const names[M::kFeatureCount] = {"ride", "rideein", "ridemotionanalysis", "ridemotionanalysisproxy",
                                                 "animationcontrol", "guestonridereactionsstatscollector",
                                                 "trackedrideein"};
    for (uint32_t f = 0; f < M::kFeatureCount; ++f)
    {
        const uint32_t id = registries.features.FindIdByName(fStringA(names[f]));
        ASSERT_EQ(m.FeatureId(M::Feature(f)), id) << names[f];
        EXPECT_TRUE(m.Optional().Test(id) && m.RequiredOnSameEntity().Test(id)) << names[f];
        // The motion mask holds the analysis and its proxy and no other feature from the list.
        EXPECT_EQ(m.MotionMask().Test(id), f == M::kFeatureRideMotionAnalysis || f == M::kFeatureRideMotionAnalysisProxy)
            << names[f];
        EXPECT_EQ(m.RequiredOnAnotherEntity().Test(id), f == M::kFeatureAnimationControl) << names[f];
    }
    const uint32_t control = m.FeatureId(M::kFeatureAnimationControl);
    // Entity 70 is getting an animation control and entity 71 another feature. The third spec
    // keeps its default animation entity, so the three riders cover a control that is coming, one
    // that is not, and no entity to wait for.
    entities.features[70].Set(control);
    entities.features[71].Set(m.FeatureId(M::kFeatureRide));
    OnRideReactionSpec specs[3];
    specs[0].animationEntity = 70;
    specs[1].animationEntity = 71;
    Entity::OtherEntityRequirements lists[3];
    Entity::NativeFeatureBatch batch;
    for (int i = 0; i < 3; ++i)
        batch.PushBack({EntityID(100 + i), &specs[i], &lists[i]});
    // Each batch item carries a pointer to its own list, which the call fills; the specs and lists
    // must therefore outlive it.
    m.AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(batch);
    std::vector<Entity::OtherEntityRequirement> got[3];
    for (int i = 0; i < 3; ++i)
        for (const Entity::OtherEntityRequirement& r : lists[i])
            got[i].push_back(r);
    ASSERT_EQ(got[0].size(), 1u);
    EXPECT_EQ(got[0][0].other, 70u);
    EXPECT_TRUE(got[0][0].features.Test(control));
    EXPECT_TRUE(got[1].empty()) << "its looks get no animation control";
    EXPECT_TRUE(got[2].empty()) << "no animation entity";
}
