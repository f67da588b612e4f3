#include "Src/Game/Guests/GuestEntranceExit.h"

#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestWanderPointComponentManager.h"

#include "tests/support/CapturedLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Game::Guests;

namespace
{
// |observed - n p| within 3 standard deviations of a binomial count.
void ExpectShare(uint64_t observed, uint64_t n, double p, const char* what)
{
    const double sigma = std::sqrt(double(n) * p * (1.0 - p));
    EXPECT_LE(std::fabs(double(observed) - double(n) * p), 3.0 * sigma + 1e-9) << what;
}
} // namespace

TEST(GuestSpawning, GroupCompositionsFollowTheirShares)
{
    const uint64_t n = 100000;
    uint8_t genders[6], ages[6];
    fRandomState random;
    // Families.
    uint64_t oneAdult = 0, twoAdultsFewChildren = 0, opposite = 0, twoAdults = 0;
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint32_t m = DrawGroupMembers(kFamily, genders, ages, random);
        ASSERT_GE(m, 2u);
        ASSERT_LE(m, 6u);
        uint32_t adults = 0;
        for (uint32_t k = 0; k < m; ++k)
            adults += ages[k] == kAdult;
        oneAdult += adults == 1;
        twoAdults += adults == 2;
        twoAdultsFewChildren += adults == 2 && m - adults <= 2;
        opposite += adults == 2 && genders[0] != genders[1];
    }
    ExpectShare(oneAdult, n, 0.1, "one adult");
    ExpectShare(twoAdultsFewChildren, n, 0.75 * 0.9, "two adults and one or two children");
    ExpectShare(opposite, twoAdults, 0.95, "parents of opposite gender");
    // Couples: one age, opposite genders 95% of the time.
    for (uint32_t type : {uint32_t(kTeenCouple), uint32_t(kAdultCouple)})
    {
        uint64_t differ = 0;
        for (uint64_t i = 0; i < n; ++i)
        {
            ASSERT_EQ(DrawGroupMembers(type, genders, ages, random), 2u);
            ASSERT_EQ(ages[0], ages[1]);
            ASSERT_EQ(ages[0], type == kTeenCouple ? kTeen : kAdult);
            differ += genders[0] != genders[1];
        }
        ExpectShare(differ, n, 0.95, "couple of opposite gender");
    }
    // Groups: 3 or 4 members three times in four, else 5 or 6.
    std::map<uint32_t, uint64_t> sizes;
    uint64_t male = 0, members = 0;
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint32_t m = DrawGroupMembers(kAdultGroup, genders, ages, random);
        ++sizes[m];
        for (uint32_t k = 0; k < m; ++k)
            male += genders[k] == kGuestMale;
        members += m;
    }
    ASSERT_EQ(sizes.size(), 4u);
    for (uint32_t m = 3; m <= 6; ++m)
        ExpectShare(sizes[m], n, m <= 4 ? 0.375 : 0.125, "group size");
    ExpectShare(male, members, 0.5, "gender of group members");
    ASSERT_EQ(DrawGroupMembers(kSingleTeen, genders, ages, random), 1u);
    EXPECT_EQ(ages[0], kTeen);
}

namespace
{
struct SpawnPark
{
    GuestAISettings settings{};
    GuestThoughtDefinition defs[1];
    GuestThoughtData data{defs, 1};
    GuestBrainComponentManager brain;
    GuestNameComponentManager names;
    GuestWanderPointComponentManager points;
    GuestEntranceExitComponentManager entrances;
    GuestDemographicRanges ranges[kGroupTypeCount];
    GuestDemographicSettings demographics{ranges};
    std::vector<std::unique_ptr<GuestBrainSpec>> specs;
    std::vector<GuestSpawnMember> spawned;
    EntityID nextGuest = 10000;

    SpawnPark()
    {
        brain.SetSettings(&settings);
        brain.SetThoughtData(&data);
        names.surnames = names.forenames[0] = names.forenames[1] = 10;
        points.SetServices(nullptr, [](EntityID, const fVector3&) { return 2u; });
        for (auto& r : ranges)
            r = GuestDemographicRanges{{0.0f, 1.0f}, {5.0f, 6.0f}, {1.0f, 2.0f}, {3.0f, 4.0f}, {10, 20}, {0, 5}};
        auto& l = entrances.GetLinks();
        l.worldPosition = [](EntityID e, fVector3& p) {
            p = fVector3(float(e), 0.0f, 0.0f);
            return true;
        };
        l.parkRating = [] { return uint64_t(25); };
        l.guestsPerRating = 8.0f;
        l.maxGuests = 1000;
        l.crowdGoalCount = [] { return uint64_t(10); };
        l.brain = &brain;
        l.names = &names;
        l.wanderPoints = &points;
        l.demographics = &demographics;
        // Members join the brain as their group's components would add them.
        l.createMember = [this](EntityID, const GuestSpawnMember& m) {
            spawned.push_back(m);
            specs.push_back(std::make_unique<GuestBrainSpec>());
            specs.back()->groupId = m.groupId;
            Entity::NativeAddBatch batch;
            batch.PushBack({nextGuest++, specs.back().get()});
            brain.AddComponentsToEntities(batch, nullptr);
        };
        Entity::NativeAddBatch batch;
        const uint8_t dummy = 0;
        for (EntityID e = 1; e <= 3; ++e)
            batch.PushBack({e, &dummy});
        points.AddComponentsToEntities(batch, nullptr);
        GuestEntranceExitSpec both{1, 1}, in{1, 0};
        Entity::NativeAddBatch gates;
        gates.PushBack({50, &both});
        gates.PushBack({60, &in});
        entrances.AddComponentsToEntities(gates, nullptr);
    }
};
} // namespace

// Spawns one group at a time, one second of timer per member, until the rating's target: no group
// starts at or beyond it, and none that would take the park past it comes in.
TEST(GuestSpawning, GroupsArriveOneSecondPerMemberUntilTheTarget)
{
    SpawnPark park;
    EXPECT_EQ(park.entrances.TargetGuests(), 200u);
    uint64_t before = 0;
    for (int step = 0; step < 2000; ++step)
    {
        const size_t spawnedBefore = park.spawned.size();
        park.entrances.Advance(0.25f);
        const size_t made = park.spawned.size() - spawnedBefore;
        if (made)
        {
            EXPECT_LT(before, 200u) << "a group started at the target";
            EXPECT_FLOAT_EQ(park.entrances.Timer(), float(made));
            const GuestSpawnMember& m = park.spawned.back();
            EXPECT_TRUE(park.names.IsValidName(m.nameSeed));
            EXPECT_GE(m.cashInHand, 10u);
            EXPECT_LE(m.cashInHand, 20u);
            EXPECT_GE(m.maxRideIntensity, 5.0f);
            EXPECT_LT(m.maxRideIntensity, 6.0f);
        }
        before = park.brain.GuestCount();
    }
    // The target is a cap: no group takes the park past it, and smaller ones fill it up.
    EXPECT_LE(park.brain.GuestCount(), 200u);
    EXPECT_GE(park.brain.GuestCount(), 195u);
    // Once full it keeps checking every second.
    park.entrances.Advance(2.0f);
    EXPECT_FLOAT_EQ(park.entrances.Timer(), 1.0f);
}

// The arrivals draw from sequences of their own (the entrances', the names', the brain's): a park
// whose other tasks draw from the process's generator between its frames, as the render side's
// particles and the scripts do at the machine's pace, has the same arrivals, member by member.
TEST(GuestSpawning, ArrivalsDoNotFollowWhatOtherTasksDrawFromTheProcesssGenerator)
{
    auto arrivals = [](uint32_t drawsBetweenFrames) {
        SpawnPark park;
        std::vector<std::string> seen;
        for (int step = 0; step < 400; ++step)
        {
            for (uint32_t d = 0; d < drawsBetweenFrames; ++d)
                (void)fRandom32();
            const size_t before = park.spawned.size();
            park.entrances.Advance(0.25f);
            for (size_t i = before; i < park.spawned.size(); ++i)
            {
                const GuestSpawnMember& m = park.spawned[i];
                const GuestGroupRecord* g = park.brain.Group(m.groupId);
                seen.push_back(std::to_string(step) + ": type " + std::to_string(m.groupType) + " gender " +
                               std::to_string(m.gender) + " age " + std::to_string(m.age) + " voice " +
                               std::to_string(m.voiceActor) + " name " + std::to_string(m.nameSeed) + " cash " +
                               std::to_string(m.cashInHand) + "+" + std::to_string(m.cashInReserve) + " intensity " +
                               std::to_string(m.maxRideIntensity) + " stay " + std::to_string(g ? g->stayFactor : -1.0f));
            }
        }
        return seen;
    };
    const std::vector<std::string> quiet = arrivals(0);
    ASSERT_GT(quiet.size(), 50u);
    EXPECT_EQ(arrivals(3), quiet);
    EXPECT_EQ(arrivals(17), quiet);
}

// A park without its demographic settings is told once, naming the resource: its guests would
// arrive with no ride tolerances and no cash without a word otherwise.
TEST(GuestSpawning, MissingDemographicSettingsAreOneContentError)
{
    SpawnPark park;
    park.entrances.GetLinks().demographics = nullptr;
    CapturedLogLines log("GuestDemographicSettings");
    park.entrances.SpawnGroup(kAdultGroup, 50);
    park.entrances.SpawnGroup(kAdultGroup, 50);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("no \"Default\" GuestDemographicSettings resource"), std::string::npos) << log.Lines()[0];
    ASSERT_FALSE(park.spawned.empty());
    EXPECT_EQ(park.spawned.back().maxRideIntensity, 0.0f);
}

TEST(GuestSpawning, AClosedParkOrOneWithoutGoalsSpawnsNothingAndTheFocusCountsBothSets)
{
    SpawnPark park;
    bool open = false;
    park.entrances.GetLinks().parkOpen = [&] { return open; };
    park.entrances.Advance(1.0f);
    EXPECT_TRUE(park.spawned.empty());
    EXPECT_FLOAT_EQ(park.entrances.Timer(), 1.0f);
    open = true;
    park.entrances.GetLinks().crowdGoalCount = [] { return uint64_t(1); };  // no more goals than exits
    park.entrances.Advance(2.0f);
    EXPECT_TRUE(park.spawned.empty());
    // Entity 50 is entrance and exit: (50 + 50 + 60) / 3.
    EXPECT_FLOAT_EQ(park.entrances.GetEntranceFocus().X(), 160.0f / 3.0f);
    EXPECT_EQ(park.entrances.FirstExit(), 50u);
    GuestEntranceExitComponentManager none;
    EXPECT_EQ(none.GetEntranceFocus().X(), 0.0f);
}
