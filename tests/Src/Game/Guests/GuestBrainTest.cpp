#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestParkLog.h"
#include "Src/Game/Guests/GuestNameComponentManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Game::Guests;

namespace
{
struct GuestBrain : ::testing::Test
{
    GuestAISettings settings{};
    GuestThoughtDefinition defs[kThoughtKindCount];
    GuestThoughtData data{defs, uint16_t(kThoughtKindCount)};
    GuestBrainComponentManager brain;
    std::vector<std::unique_ptr<GuestBrainSpec>> specs;
    double nowMs = 0.0;
    EntityID nextGuest = 1;
    struct Queued
    {
        EntityID guest;
        std::string component;
        EntityID destination;
    };
    std::vector<Queued> added;

    GuestBrain()
    {
        for (int j = 0; j < 6; ++j)
        {
            settings.needSatisfied[j] = 1.0f;
            settings.needThreshold[j] = 0.5f;
            settings.needInitialMin[j] = 0.75f;
            settings.needInitialMax[j] = 0.75f;
        }
        settings.happinessPivot = 0.5f;
        for (uint16_t k = 0; k < kThoughtKindCount; ++k)
        {
            defs[k] = GuestThoughtDefinition();
            defs[k].name = "T";
            defs[k].kind = k;
            defs[k].commonVariantCount = 1;
            defs[k].groupChance = 1.0f;
        }
        brain.SetSettings(&settings);
        brain.SetThoughtData(&data);
        brain.SetBudgetClock([this] { return nowMs; });
        // Long stays unless a test says otherwise.
        brain.Links().parkRating = [] { return uint64_t(25); };
        brain.Links().stayBase = 1.0e6f;
        brain.Links().stayPower = 1.0f;
        brain.Links().queueAddComponent = [this](EntityID guest, const char* component, const void* spec, size_t,
                                                 int64_t) {
            EntityID destination = 0;
            if (std::string(component) == "GuestInCrowd")
                destination = static_cast<const GuestInCrowdSpec*>(spec)->destination;
            added.push_back({guest, component, destination});
        };
    }

    // Adds a group of n members; answers its id.
    uint32_t AddGroup(uint32_t n)
    {
        const uint32_t id = brain.AllocateGroup();
        Entity::NativeAddBatch batch;
        for (uint32_t i = 0; i < n; ++i)
        {
            specs.push_back(std::make_unique<GuestBrainSpec>());
            specs.back()->groupId = id;
            specs.back()->maxRideIntensity = 5.0f;
            batch.PushBack({nextGuest++, specs.back().get()});
        }
        EXPECT_TRUE(brain.AddComponentsToEntities(batch, nullptr));
        return id;
    }
    // Kinds in a guest's memory, oldest first.
    std::vector<uint16_t> Kinds(EntityID guest)
    {
        std::vector<uint16_t> out;
        const GuestThoughtMemory* m = brain.GetGuestThoughtMemory(guest);
        for (uint64_t i = m->count > 10 ? m->count - 10 : 0; i < m->count; ++i)
            out.push_back(m->slots[i % 10].kind);
        return out;
    }
};
} // namespace

// 20,000 groups; the clock advances with the work done so that a quarter of the groups fit a
// pass's budget. Both passes visit the live ids in ascending cyclic order across frames, so every
// group is reached once before any is reached twice.
TEST_F(GuestBrain, NeedsAndDecisionsReachEveryGroupOnceBeforeAnyTwice)
{
    const uint32_t groups = 20000;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < groups; ++i)
        ids.push_back(AddGroup(1 + i % 3));
    brain.Advance(0.0f);  // the new groups decide through the decide-now list
    std::vector<uint32_t> needsOrder, decisionOrder;
    const double perGroupMs = 3.0 / (groups / 4);
    brain.onNeedsUpdated = [&](uint32_t g) {
        needsOrder.push_back(g);
        nowMs += perGroupMs;
    };
    brain.onDecided = [&](uint32_t g) {
        decisionOrder.push_back(g);
        nowMs += perGroupMs;
    };
    const uint32_t startNeeds = brain.NeedsCursor(), startDecisions = brain.DecisionCursor();
    size_t lastNeeds = 0;
    for (int frame = 0; frame < 12; ++frame)
    {
        brain.Advance(5.0f);  // every group is due every frame
        const size_t thisFrame = needsOrder.size() - lastNeeds;
        lastNeeds = needsOrder.size();
        EXPECT_GE(thisFrame, groups / 4 - 512);
        EXPECT_LE(thisFrame, groups / 4 + 512);
    }
    // The model: ascending ids with wrap-around from where each cursor stood.
    auto check = [&](const std::vector<uint32_t>& order, uint32_t start) {
        std::vector<uint32_t> cyclic;
        for (uint32_t id : ids)
            if (id >= start)
                cyclic.push_back(id);
        for (uint32_t id : ids)
            if (id < start)
                cyclic.push_back(id);
        ASSERT_GT(order.size(), size_t(groups));
        for (size_t i = 0; i < order.size(); ++i)
            ASSERT_EQ(order[i], cyclic[i % cyclic.size()]) << "visit " << i;
    };
    check(needsOrder, startNeeds);
    check(decisionOrder, startDecisions);
}

// Groups emptied between others, and groups added after them, leave gaps in the table: the passes
// skip them and still go round the groups with members in table order, stopping where the budget
// ends.
TEST_F(GuestBrain, PassesGoRoundTheGroupsWithMembersPastEmptiedOnes)
{
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 3000; ++i)
        ids.push_back(AddGroup(1 + i % 2));
    brain.Advance(0.0f);
    fLiteArray<EntityID> leaving;
    for (uint32_t i = 0; i < ids.size(); i += 3)
        for (EntityID guest : brain.GetGroupGuests(ids[i]))
            leaving.PushBack(guest);
    brain.RemoveComponentFromEntities(leaving);
    for (uint32_t i = 0; i < 10; ++i)
        ids.push_back(AddGroup(2));
    brain.Advance(0.0f);
    std::vector<uint32_t> live;
    for (uint32_t id : ids)
        if (brain.Group(id)->first != kNoSlot)
            live.push_back(id);
    std::sort(live.begin(), live.end());
    ASSERT_EQ(live.size(), 2010u);

    std::vector<uint32_t> needsOrder, decisionOrder;
    brain.onNeedsUpdated = [&](uint32_t g) {
        needsOrder.push_back(g);
        nowMs += 3.0 / 700;
    };
    brain.onDecided = [&](uint32_t g) {
        decisionOrder.push_back(g);
        nowMs += 3.0 / 700;
    };
    const uint32_t startNeeds = brain.NeedsCursor(), startDecisions = brain.DecisionCursor();
    for (int frame = 0; frame < 5; ++frame)
        brain.Advance(5.0f);
    auto check = [&](const std::vector<uint32_t>& order, uint32_t start) {
        std::vector<uint32_t> cyclic;
        for (uint32_t id : live)
            if (id >= start)
                cyclic.push_back(id);
        for (uint32_t id : live)
            if (id < start)
                cyclic.push_back(id);
        ASSERT_GT(order.size(), live.size()) << "more than one round in the frames";
        for (size_t i = 0; i < order.size(); ++i)
            ASSERT_EQ(order[i], cyclic[i % cyclic.size()]) << "visit " << i;
    };
    check(needsOrder, startNeeds);
    check(decisionOrder, startDecisions);
}

// A decided group is not due again: with fewer than 8 due groups and a clock that never moves the
// pass still ends, once round the table.
TEST_F(GuestBrain, ADecisionPassWithFewerThanEightDueGroupsEnds)
{
    for (int i = 0; i < 3; ++i)
        AddGroup(2);
    brain.Advance(0.0f);
    std::map<uint32_t, int> decided;
    brain.onDecided = [&](uint32_t g) { ++decided[g]; };
    brain.Advance(5.0f);
    EXPECT_EQ(decided.size(), 3u);
    for (const auto& [g, n] : decided)
        EXPECT_EQ(n, 1);
}

// Without a clock of its own the brain counts its budgets in work: however long each decision
// takes on the machine (a loaded one, a thread put aside mid-pass), a frame decides as many groups
// as the budget's work allows, and the pass still stops there when more are due.
TEST_F(GuestBrain, EachFrameDecidesTheSameNumberOfGroupsHoweverLongTheMachineTakes)
{
    for (int i = 0; i < 400; ++i)
        AddGroup(1 + i % 2);
    brain.Advance(0.0f);  // every group decides once through the decide-now list
    brain.SetBudgetClock(nullptr);
    bool slow = false;
    size_t decided = 0;
    brain.onDecided = [&](uint32_t) {
        ++decided;
        if (slow)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    std::vector<size_t> perFrame;
    for (int frame = 0; frame < 4; ++frame)
    {
        slow = frame % 2 == 1;
        decided = 0;
        brain.Advance(5.0f);  // every group is due
        perFrame.push_back(decided);
    }
    // 3 ms of 0.02 ms decisions, checked every 8.
    const size_t budget = (size_t(3.0 / GuestBrainComponentManager::kDecisionCostMs) + 7) / 8 * 8;
    for (size_t f = 0; f < perFrame.size(); ++f)
        EXPECT_EQ(perFrame[f], budget) << "frame " << f << (f % 2 ? ", slow decisions" : "");
}

TEST_F(GuestBrain, AGroupStampedAt1020DecidesAtOneAfterTheClockWraps)
{
    brain.SetClock(1020.0f);
    const uint32_t g = AddGroup(1);
    brain.Advance(0.0f);
    EXPECT_EQ(brain.Group(g)->lastDecision, 1020.0f);
    int decisions = 0;
    brain.onDecided = [&](uint32_t) { ++decisions; };
    brain.Advance(3.9f);  // 1023.9
    brain.SetClock(0.9f);
    brain.Advance(0.0f);
    EXPECT_EQ(decisions, 0);
    brain.Advance(0.1f);  // 1.0: five seconds since 1020
    EXPECT_EQ(decisions, 1);
    EXPECT_EQ(brain.Group(g)->lastDecision, brain.Clock());
}

TEST_F(GuestBrain, NeedCrossingsAtExactlyTheThresholdRaiseTheirThoughts)
{
    // Happiness falls from exactly the threshold; energy rises to exactly it.
    settings.needInitialMin[kNeedHappiness] = settings.needInitialMax[kNeedHappiness] = 0.5f;
    settings.needRate[kNeedHappiness] = -0.25f;
    settings.needInitialMin[kNeedEnergy] = settings.needInitialMax[kNeedEnergy] = 0.25f;
    settings.needRate[kNeedEnergy] = 0.25f;
    const uint32_t g = AddGroup(1);
    const EntityID guest = brain.GetGroupGuests(g)[0];
    brain.Advance(0.0f);
    brain.Advance(1.0f);
    EXPECT_EQ(Kinds(guest), (std::vector<uint16_t>{31, 6 + kNeedHappiness, 18 + kNeedEnergy}));
    EXPECT_EQ(brain.FindGuestNeeds(guest)[kNeedEnergy], 0.5f);
    brain.Advance(1.0f);  // no more crossings
    EXPECT_EQ(Kinds(guest).size(), 3u);
}

TEST_F(GuestBrain, RemovingTheMiddleMemberKeepsTheOthersInOrder)
{
    const uint32_t g = AddGroup(3);
    const std::vector<EntityID> members = brain.GetGroupGuests(g);
    fLiteArray<EntityID> gone;
    gone.PushBack(members[1]);
    brain.RemoveComponentFromEntities(gone);
    EXPECT_EQ(brain.GetGroupGuests(g), (std::vector<EntityID>{members[0], members[2]}));
    EXPECT_EQ(brain.GuestCount(), 2u);
    EXPECT_EQ(brain.FindGuestNeeds(members[1]), nullptr);
    gone[0] = members[0];
    brain.RemoveComponentFromEntities(gone);
    gone[0] = members[2];
    brain.RemoveComponentFromEntities(gone);
    EXPECT_FALSE(brain.Group(g)->allocated);
    EXPECT_EQ(brain.GroupCount(), 0u);
}

// A run naming a group past the table (no AllocateGroup answered it) is left out; the runs
// beside it in the batch join as usual. A free record inside the table takes its guests.
TEST_F(GuestBrain, GuestsOfAGroupPastTheTableAreNotAdded)
{
    const uint32_t g = brain.AllocateGroup();
    GuestBrainSpec known, past, free;
    known.groupId = g;
    past.groupId = 0xFFFFFFF0u;
    free.groupId = g + 5;
    Entity::NativeAddBatch batch;
    batch.PushBack({501, &known});
    batch.PushBack({502, &past});
    batch.PushBack({503, &past});
    batch.PushBack({504, &free});
    EXPECT_TRUE(brain.AddComponentsToEntities(batch, nullptr));
    EXPECT_EQ(brain.GuestCount(), 2u);
    EXPECT_EQ(brain.GroupTableSize(), 8192u);
    EXPECT_EQ(brain.GetGroupGuests(g), std::vector<EntityID>{501});
    EXPECT_EQ(brain.GetGroupGuests(g + 5), std::vector<EntityID>{504});
    EXPECT_EQ(brain.FindGuestNeeds(502), nullptr);
    fLiteArray<EntityID> gone;
    gone.PushBack(502);
    brain.RemoveComponentFromEntities(gone);
    EXPECT_EQ(brain.GuestCount(), 2u);
}

TEST_F(GuestBrain, AClosedParkSendsDecidingGroupsOutOnce)
{
    bool open = true;
    brain.Links().parkOpen = [&] { return open; };
    brain.Links().firstExit = [] { return EntityID(99); };
    const uint32_t g = AddGroup(2);
    brain.Advance(0.0f);
    EXPECT_EQ(brain.Group(g)->endeavour, kEndeavourIdle) << "no wander point: idle";
    open = false;
    int decisions = 0;
    brain.onDecided = [&](uint32_t) { ++decisions; };
    brain.Advance(5.0f);
    EXPECT_EQ(decisions, 1);
    EXPECT_EQ(brain.Group(g)->endeavour, kEndeavourLeavePark);
    EXPECT_EQ(brain.Group(g)->behaviour, kBehaviourNavigating);
    ASSERT_EQ(added.size(), 2u);
    for (const auto& q : added)
    {
        EXPECT_EQ(q.component, "GuestInCrowd");
        EXPECT_EQ(q.destination, 99u);
    }
    for (EntityID guest : brain.GetGroupGuests(g))
        EXPECT_EQ(Kinds(guest).back(), 32u);
    // Walking out, the group never decides again.
    brain.Advance(5.0f);
    brain.Advance(5.0f);
    EXPECT_EQ(brain.Group(g)->endeavour, kEndeavourLeavePark);
    EXPECT_EQ(added.size(), 2u);
}

// A motion-graph group (a costumed character) is no visitor: it never asks for a destination, and
// a closed park does not send it out, where a plain group beside it asks and then leaves.
TEST_F(GuestBrain, AMotionGraphGroupNeitherChoosesADestinationNorLeaves)
{
    bool open = true;
    brain.Links().parkOpen = [&open] { return open; };
    brain.Links().firstExit = [] { return EntityID(99); };
    const uint32_t character = AddGroup(1), visitors = AddGroup(2);
    const EntityID characterGuest = brain.GetGroupGuests(character)[0];
    brain.Links().motionGraphFlag = [characterGuest](EntityID guest) { return uint8_t(guest == characterGuest ? 1 : 0); };
    std::vector<uint32_t> asked;
    brain.Links().chooseDestination = [&asked](uint32_t group, const GuestGroupRecord&, const fVector3&, GuestThoughtCollector*,
                                               EntityID& arrival) {
        asked.push_back(group);
        arrival = 0;
        return EntityID(0);
    };
    brain.Advance(0.0f);
    EXPECT_EQ(asked, std::vector<uint32_t>{visitors});
    open = false;
    brain.Advance(5.0f);
    EXPECT_EQ(brain.Group(visitors)->endeavour, kEndeavourLeavePark);
    EXPECT_NE(brain.Group(character)->endeavour, kEndeavourLeavePark);
    EXPECT_NE(Kinds(characterGuest).back(), 32u) << "no thought of leaving";
}

TEST_F(GuestBrain, WithoutSettingsOrThoughtsGroupsNeitherUpdateNorDecide)
{
    const uint32_t g = AddGroup(1);
    brain.SetSettings(nullptr);
    int decisions = 0;
    brain.onDecided = [&](uint32_t) { ++decisions; };
    brain.Advance(10.0f);
    EXPECT_EQ(decisions, 0);
    EXPECT_EQ(brain.Group(g)->timeInPark, 0.0f);
}

TEST_F(GuestBrain, TheParkLineCountsGuestsGroupsBehavioursAndThoughts)
{
    AddGroup(3);
    const uint32_t g = AddGroup(2);
    brain.Advance(0.0f);
    brain.Group(g)->behaviour = kBehaviourNavigating;
    brain.Group(g)->endeavour = kEndeavourWander;
    fStringA line;
    GuestParkLog(&brain).WriteLine(line);
    EXPECT_EQ(std::string(line.CStr()),
              "guests: guests 5, groups 2 (Idle 1, Navigating 1, Lost 0, Queueing 0, OnRide 0, AtShop 0; Idle 1, Wander 1, "
              "GuestDestination 0, LeavePark 0), mean needs 0.75 0.75 0.75 0.75 0.75 0.75, thoughts stored 5");
    fStringA none;
    GuestParkLog(nullptr).WriteLine(none);
    EXPECT_EQ(none.CStr() ? std::string(none.CStr()) : std::string(), "");

    // With the names: how many of the members hold a valid name, the list sizes, and the first
    // member's token. Guest 5 has no name and guest 4 one past the lists.
    GuestNameComponentManager names;
    names.surnames = 3;
    names.forenames[0] = 2;
    names.forenames[1] = 2;
    const GuestNameID valid = (uint64_t(2) << 24) | (uint64_t(0xFFFF) << 40) | (uint64_t(1) << 8) | 1;  // female
    const GuestNameID pastTheLists = (uint64_t(0xFFFF) << 40) | (uint64_t(5) << 8);
    Entity::NativeAddBatch batch;
    batch.PushBack({1, &valid});
    batch.PushBack({2, &valid});
    batch.PushBack({3, &valid});
    batch.PushBack({4, &pastTheLists});
    ASSERT_TRUE(names.AddComponentsToEntities(batch, nullptr));
    fStringA named;
    GuestParkLog(&brain, &names).WriteLine(named);
    const std::string text = named.CStr();
    const std::string tail = ", names valid 3 of 5 (lists 3 2 2 0 0 0), first "
                             "[GuestName_Default:Forename=[GuestName_Forename_Female_00002]:Surname=[GuestName_Surname_00003]]";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.substr(0, text.size() - tail.size()), std::string(line.CStr()));
}

// Guests made again from a save come back with the needs they were saved with (a damaged value
// taken into range), not fresh ones, and the park's averages count them at the next step rather
// than at the next five-second average.
TEST_F(GuestBrain, GuestsFromASaveKeepTheirNeedsAndTheParkAveragesThemAtOnce)
{
    AddGroup(2);
    brain.Advance(1.0f);
    ASSERT_FLOAT_EQ(brain.ParkAverageNeeds()[0], 0.75f);
    const float saved[2][6] = {{0.25f, 0.5f, 0.0f, 1.0f, 0.25f, 0.5f},
                               {0.25f, 0.5f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f, 0.5f}};
    const EntityID first = nextGuest;
    brain.SetLoadedNeeds(first, saved[0]);
    brain.SetLoadedNeeds(first + 1, saved[1]);
    AddGroup(2);
    brain.Advance(0.1f);
    const float* needs = brain.FindGuestNeeds(first + 1);
    ASSERT_NE(needs, nullptr);
    EXPECT_FLOAT_EQ(needs[0], 0.25f);
    EXPECT_FLOAT_EQ(needs[2], 0.0f);
    EXPECT_FLOAT_EQ(needs[3], 1.0f);
    const float* average = brain.ParkAverageNeeds();
    EXPECT_FLOAT_EQ(average[0], 0.5f);
    EXPECT_FLOAT_EQ(average[1], 0.625f);
    EXPECT_FLOAT_EQ(brain.FindGuestNeeds(1)[0], 0.75f);
}
