// Crowd locomotion groups: templates and particle sizes by member count, regrouping after a member
// leaves, the refused removals, carried items, counters, and the member pool against a plain
// first-fit reference allocator.
#include "Src/Game/Crowd/CrowdLocomotionComponentManager.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/tasks/TaskTestSupport.h"
#include "tests/core/world/MessagingTestSupport.h"
#include "tests/Src/Game/Crowd/CrowdLocomotionFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>

using namespace Game::Crowd;
using namespace CrowdLocomotionTest;

namespace
{
// Groups count up from here. Guests made with the default base have ids from 1, well below it,
// since groups and guests share one node map.
constexpr EntityID kGroup = 500;

// A group's id is also the id of its node and its particle, so a test can look up all three with
// one number.
class CrowdLocomotionGroupsTest : public LocomotionFixture
{
protected:
    // n guests standing at the group's place, ids 1..n above `base`.
    std::vector<EntityID> Guests(uint32_t n, EntityID base = 0)
    {
        std::vector<EntityID> out;
        for (uint32_t i = 1; i <= n; ++i)
        {
            world.Place(base + i, fVector3(10.0f, 0.0f, 5.0f));
            // Creates the default record: gender 0, age 2 and no items.
            world.guests[base + i];
            out.push_back(base + i);
        }
        return out;
    }
    // Puts the group where Guests puts its guests. The node comes first, so the group has a
    // transform when the manager adds it.
    void MakeGroup(EntityID group, uint8_t kind, const fQuaternion& q = fQuaternion::Identity())
    {
        world.Place(group, fVector3(10.0f, 0.0f, 5.0f), q);
        ASSERT_TRUE(manager->AddGroup(group, kind));
    }
    // Looks up the row and the first slot on each call, because a change of members can move the
    // whole run. Don't keep the reference across SetMembers or RemoveMember. The group must have a
    // row and more than k members: a missing row would come back negative and turn into a huge
    // index.
    const CrowdGroupMember& MemberOf(EntityID group, uint32_t k)
    {
        return manager->Member(manager->FirstSlot(uint32_t(manager->FindGroupRow(group))) + k);
    }
    uint32_t CountOf(EntityID group) { return manager->MemberCount(uint32_t(manager->FindGroupRow(group))); }

};

// Group type 7: two members far to the side of the group's point, three in a line.
CrowdLocomotionResourceDesc WithWideGroups()
{
    CrowdLocomotionResourceDesc d = CrowdLocomotionWriter::DefaultResource();
    GuestGroupTemplateDesc two;
    two.groupType = 7;
    for (int i = 0; i < 2; ++i)
    {
        GuestGroupSlotDesc s;
        s.byteA = 1;
        s.byteB = uint8_t(i * 2);
        // Both slots lie on the same side, so the members' mean is 2 m off the group's point.
        s.offset[0] = 2.0f;
        two.slots.push_back(s);
    }
    d.templates.push_back(two);
    // The group starts with three members and falls to two, and templates go by count, so type 7
    // needs one for each.
    GuestGroupTemplateDesc three;
    three.groupType = 7;
    for (int i = 0; i < 3; ++i)
    {
        GuestGroupSlotDesc s;
        s.byteA = 1;
        s.byteB = uint8_t(i);
        // Gives -0.5, 0 and 0.5, a line centred on the group's point.
        s.offset[0] = float(i - 1) * 0.5f;
        three.slots.push_back(s);
    }
    d.templates.push_back(three);
    return d;
}
} // namespace

TEST_F(CrowdLocomotionGroupsTest, GroupsOfOneToSevenTakeTheirTemplateAndTheSizeTableOfTheirCount)
{
    Load(CrowdLocomotionWriter::DefaultResource());
    // Place of member k as x, y, z; a group of n uses the first n rows. The member's offset keeps
    // x and z, the first and third number.
    const float kPlaces[6][3] = {{0, 0, 0}, {-0.5f, 0, 0}, {0.5f, 0, 0}, {0, 0, 0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}};
    struct Case
    {
        uint32_t members;
        float size, radius;
    };
    // 7 and more: no template in the game's settings, and the particle keeps its size.
    const Case kCases[] = {{1, 1.0f, 0.225f}, {2, 1.5f, 0.3f}, {3, 2.0f, 0.35f}, {4, 2.0f, 0.35f},
                           {5, 2.5f, 0.45f},  {6, 2.5f, 0.45f}, {7, 1.0f, 0.1f}};
    EntityID group = kGroup;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.members);
        MakeGroup(++group, 1);
        // Bases of group * 100 keep the guests apart: group 501 has guests from 50101 on.
        const std::vector<EntityID> guests = Guests(c.members, group * 100);
        ASSERT_TRUE(manager->SetMembers(group, guests.data(), c.members, CrowdPlacement{}));
        ASSERT_EQ(CountOf(group), c.members);
        for (uint32_t k = 0; k < c.members; ++k)
        {
            const CrowdGroupMember& m = MemberOf(group, k);
            EXPECT_EQ(m.guest, guests[k]);
            EXPECT_EQ(m.visuals, guests[k] + 100000);
            EXPECT_EQ(manager->GroupOfGuest(guests[k]), group);
            EXPECT_EQ(world.nodes[guests[k]].parent, group);
            // Up to six members there's a template for the count, and member k gets row k in
            // column 1. Seven fall back to the centre slot.
            if (c.members <= 6)
            {
                EXPECT_EQ(m.row, k);
                EXPECT_EQ(m.column, 1);
                EXPECT_FLOAT_EQ(m.offset[0], kPlaces[k][0]);
                EXPECT_FLOAT_EQ(m.offset[1], kPlaces[k][2]);
                EXPECT_FLOAT_EQ(world.nodes[guests[k]].local.position.X(), kPlaces[k][0]);
            }
            else
            {
                EXPECT_EQ(m.row, 1);
                EXPECT_EQ(m.column, 1);
                EXPECT_EQ(m.offset[0], 0.0f);
            }
            EXPECT_GE(m.playbackFactor, 0.9f);
            EXPECT_LT(m.playbackFactor, 1.1f);
            // A new group's baked walks start at a random point of their duration.
            EXPECT_GE(animation.instances[uint32_t(m.bakedInstance)].time, 0.0f);
            // 2 is the fake's baked duration. A start that was never set would still be -1 and
            // fail the check above.
            EXPECT_LT(animation.instances[uint32_t(m.bakedInstance)].time, 2.0f);
        }
        // For seven members the expected 1.0 and 0.1 are the fake particle's starting values.
        EXPECT_FLOAT_EQ(particles.particles[group].size, c.size);
        EXPECT_FLOAT_EQ(particles.particles[group].radius, c.radius);
        // A new group's particle goes where the group stands, its first member's place undone.
        EXPECT_EQ(particles.particles[group].places, 1);
        // The first slot of each template used here has no offset, so undoing it leaves the
        // group's own x.
        EXPECT_FLOAT_EQ(particles.particles[group].placed.position.X(), 10.0f);
    }
    // The groups of all cases are still there: 1 + 2 + 3 + 4 + 5 + 6 + 7 = 28.
    EXPECT_EQ(manager->MemberTotal(), 28u);
}

TEST_F(CrowdLocomotionGroupsTest, WithoutASettingsResourceEveryMemberTakesTheCentreSlot)
{
    // The settings stay unread: no templates may be applied from them.
    MakeGroup(kGroup, 1);
    const std::vector<EntityID> guests = Guests(3);
    ASSERT_TRUE(manager->SetMembers(kGroup, guests.data(), 3, CrowdPlacement{}));
    for (uint32_t k = 0; k < 3; ++k)
    {
        // The same centre slot that seven members get when no template has their count.
        const CrowdGroupMember& m = MemberOf(kGroup, k);
        EXPECT_EQ(m.row, 1);
        EXPECT_EQ(m.column, 1);
        EXPECT_EQ(m.offset[0], 0.0f);
        EXPECT_EQ(m.offset[1], 0.0f);
    }
}

TEST_F(CrowdLocomotionGroupsTest, OneOfThreeLeavingKeepsTheParticleWithinTheRuleAndMovesItBeyond)
{
    Load(WithWideGroups());
    struct Case
    {
        const char* name;
        uint8_t kind;
        bool kept;
        float x, z;  // where the particle is placed
    };
    // Type 1's two remaining members stand 0.5 m either side of the point; type 7 puts them 2 m
    // to one side, so their mean is outside sqrt(0.7) and the particle is placed anew.
    const Case kCases[] = {{"within", 1, true, 10.0f, 5.0f}, {"beyond", 7, false, 10.0f, 7.0f}};
    EntityID group = kGroup;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Facing +x: the group's heading is (1, 0).
        MakeGroup(++group, c.kind, Yaw(1.5707964f));
        const std::vector<EntityID> guests = Guests(3, group * 100);
        ASSERT_TRUE(manager->SetMembers(group, guests.data(), 3, CrowdPlacement{}));
        // Drops the calls made by the join, so that the count at the end covers the removal alone.
        animation.calls.clear();
        ASSERT_TRUE(manager->RemoveMember(group, guests[0]));
        ASSERT_EQ(CountOf(group), 2u);
        // The remaining members close up and keep their order.
        EXPECT_EQ(MemberOf(group, 0).guest, guests[1]);
        EXPECT_EQ(MemberOf(group, 1).guest, guests[2]);
        EXPECT_EQ(manager->GroupOfGuest(guests[0]), 0u);
        EXPECT_EQ(world.nodes[guests[0]].parent, 0u);
        const FakeParticles::Particle& p = particles.particles[group];
        // One placement from the join and one from the removal. Also the particle that stays
        // within the rule is placed again, at the spot where the group stands.
        EXPECT_EQ(p.places, 2);
        EXPECT_NEAR(p.placed.position.X(), c.x, 1e-5f);
        EXPECT_NEAR(p.placed.position.Z(), c.z, 1e-5f);
        if (c.kept)
        {
            // The particle kept in place gets the identity orientation, although the group is
            // turned by a quarter, where w would be about 0.7071.
            EXPECT_EQ(p.placed.orientation.W(), 1.0f);
        }
        const CrowdGroupLocomotion& g = manager->GroupRecord(uint32_t(manager->FindGroupRow(group)));
        // The heading is kept in the group's record, so it survives in both cases whatever
        // orientation the particle was placed with.
        EXPECT_NEAR(g.heading[0], 1.0f, 1e-5f);
        EXPECT_NEAR(g.heading[1], 0.0f, 1e-5f);
        // Size and radius follow the new count: 2.0 and 0.35 for three become 1.5 and 0.3 for two.
        EXPECT_FLOAT_EQ(p.size, 1.5f);
        EXPECT_FLOAT_EQ(p.radius, 0.3f);
        // The three went back to standing before two were made again.
        EXPECT_EQ(animation.calls.size(), 3u);
    }
}

TEST_F(CrowdLocomotionGroupsTest, TheLastMemberLeavingEmptiesTheGroupAndKeepsItsRow)
{
    Load(CrowdLocomotionWriter::DefaultResource());
    MakeGroup(kGroup, 1);
    const std::vector<EntityID> guests = Guests(1);
    ASSERT_TRUE(manager->SetMembers(kGroup, guests.data(), 1, CrowdPlacement{}));
    // The group moves after the guest has joined. The guest's node holds only a local transform,
    // so it comes along.
    world.SetWorld(kGroup, fTransformQ{fQuaternion::Identity(), fVector3(20.0f, 1.0f, 5.0f)});
    animation.calls.clear();
    ASSERT_TRUE(manager->RemoveMember(kGroup, guests[0]));
    const int32_t row = manager->FindGroupRow(kGroup);
    // The row outlives the last member; an empty group is told by a count of 0 and kNoSlot for its
    // first slot.
    ASSERT_GE(row, 0);
    EXPECT_EQ(manager->MemberCount(uint32_t(row)), 0);
    EXPECT_EQ(manager->FirstSlot(uint32_t(row)), CrowdLocomotionBase::kNoSlot);
    EXPECT_EQ(manager->MemberTotal(), 0u);
    // Unparented where it walked with its group, standing.
    EXPECT_EQ(world.nodes[guests[0]].parent, 0u);
    // The world place at the moment of leaving, not the x = 10 where the guest joined.
    EXPECT_FLOAT_EQ(world.nodes[guests[0]].local.position.X(), 20.0f);
    ASSERT_EQ(animation.calls.size(), 1u);
    // One call, back to standing at once and at rate 1. "AM" comes from the default guest's gender
    // 0 and age 2.
    EXPECT_EQ(animation.calls[0], "base AM_Loco_4 1.000 now 0.15 1");
    // The group's only member sat in slot 0, as it was the first taken from the pool.
    EXPECT_TRUE(manager->MemberPool().IsFree(0));
}

TEST_F(CrowdLocomotionGroupsTest, RemovalsOutsideOneToNineMembersOrOfAStrangerAreRefusedAndWriteNothing)
{
    Load(CrowdLocomotionWriter::DefaultResource());
    MakeGroup(kGroup, 1);
    MakeGroup(kGroup + 1, 1);
    MakeGroup(kGroup + 2, 1);
    // Ten members may join, but a removal is accepted only from one to nine, so this group can't
    // lose a single one.
    const std::vector<EntityID> ten = Guests(10, 1000);
    const std::vector<EntityID> two = Guests(2, 2000);
    ASSERT_TRUE(manager->SetMembers(kGroup + 1, ten.data(), 10, CrowdPlacement{}));
    ASSERT_TRUE(manager->SetMembers(kGroup + 2, two.data(), 2, CrowdPlacement{}));
    struct Case
    {
        const char* name;
        EntityID group, guest;
    };
    // Each case breaks one condition alone: the last one names a group that is fine by its count
    // but doesn't have the guest.
    const Case kCases[] = {{"no row", 9999, ten[0]},
                           {"no members", kGroup, ten[0]},
                           {"ten members", kGroup + 1, ten[3]},
                           {"a guest of another group", kGroup + 2, ten[0]}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // A refusal has to come before the first side effect, so both the animation log and the
        // count of local writes must stand still.
        animation.calls.clear();
        const uint64_t writes = world.localWrites;
        EXPECT_FALSE(manager->RemoveMember(c.group, c.guest));
        EXPECT_TRUE(animation.calls.empty());
        EXPECT_EQ(world.localWrites, writes);
    }
    EXPECT_EQ(CountOf(kGroup + 1), 10u);
    EXPECT_EQ(CountOf(kGroup + 2), 2u);
    // 10 + 2 members: no refused call took a slot or gave one back.
    EXPECT_EQ(manager->MemberTotal(), 12u);
}

TEST_F(CrowdLocomotionGroupsTest, NewMembersReplaceAGroupsOldOnesAndFreeTheirSlots)
{
    Load(CrowdLocomotionWriter::DefaultResource());
    MakeGroup(kGroup, 1);
    const std::vector<EntityID> first = Guests(4, 100);
    const std::vector<EntityID> second = Guests(2, 200);
    ASSERT_TRUE(manager->SetMembers(kGroup, first.data(), 4, CrowdPlacement{}));
    ASSERT_TRUE(manager->SetMembers(kGroup, second.data(), 2, CrowdPlacement{}));
    EXPECT_EQ(manager->MemberTotal(), 2u);
    for (EntityID g : first)
    {
        // The replaced guests are let go completely: no group knows them and their nodes have no
        // parent.
        EXPECT_EQ(manager->GroupOfGuest(g), 0u);
        EXPECT_EQ(world.nodes[g].parent, 0u);
    }
    // The old run was given back first, so the new one starts at slot 0 again.
    EXPECT_EQ(manager->FirstSlot(uint32_t(manager->FindGroupRow(kGroup))), 0u);
    // The old run held slots 0 to 3 and the new one holds 0 and 1, so slot 2 must be back in the
    // pool.
    EXPECT_TRUE(manager->MemberPool().IsFree(2));
}

TEST_F(CrowdLocomotionGroupsTest, CarriedItemMessagesReachOnlyTheirSlotOfTheirGuest)
{
    // Declared before the messaging, which is built on its registry, and so destroyed after it.
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    messaging.Init();
    // The manager has to know the messaging before Start, so that it can connect there.
    manager->SetMessaging(&messaging);
    manager->Start();
    // Disconnected before the messaging goes, also when a check ends the case early.
    struct StopAtEnd
    {
        CrowdLocomotionComponentManager* m;
        ~StopAtEnd() { m->Stop(); }
    } stop{manager.get()};
    Load(CrowdLocomotionWriter::DefaultResource());
    MakeGroup(kGroup, 1);
    const std::vector<EntityID> guests = Guests(2);
    // Set before the guests join: the items a guest already carries are read when it becomes a
    // member, and later changes come by message.
    world.guests[guests[0]].items[0] = 3;
    ASSERT_TRUE(manager->SetMembers(kGroup, guests.data(), 2, CrowdPlacement{}));
    EXPECT_EQ(MemberOf(kGroup, 0).carried[0], 3);
    // Slot 1 of the first guest; a slot the members have no byte for; a guest in no group.
    ASSERT_TRUE(GuestInventoryChangedMessage::Post(messaging, guests[0], guests[0] + 100000, 1, 2, true));
    ASSERT_TRUE(GuestInventoryChangedMessage::Post(messaging, guests[1], guests[1] + 100000, 2, 4, true));
    ASSERT_TRUE(GuestInventoryChangedMessage::Post(messaging, 777, 0, 0, 1, true));
    // Delivers what was posted before the checks look at the members.
    messaging.GetQueue(messaging.FindType(GuestInventoryChangedMessage::kCode)->typeIndex).DeliverImmediately();
    EXPECT_EQ(MemberOf(kGroup, 0).carried[0], 3);
    EXPECT_EQ(MemberOf(kGroup, 0).carried[1], 2);
    // The message for slot 2 must not spill into either of the two bytes a member has.
    EXPECT_EQ(MemberOf(kGroup, 1).carried[0], 255);
    EXPECT_EQ(MemberOf(kGroup, 1).carried[1], 255);
    manager->Stop();
    // Stopped, the manager hears nothing more.
    ASSERT_TRUE(GuestInventoryChangedMessage::Post(messaging, guests[0], 0, 1, 255, false));
    messaging.GetQueue(messaging.FindType(GuestInventoryChangedMessage::kCode)->typeIndex).DeliverImmediately();
    // Still 2: had the message been heard, the byte would be 255.
    EXPECT_EQ(MemberOf(kGroup, 0).carried[1], 2);
}

TEST_F(CrowdLocomotionGroupsTest, CountersByKindGenderAndAge)
{
    Load(CrowdLocomotionWriter::DefaultResource());
    MakeGroup(kGroup, 0);
    const std::vector<EntityID> guests = Guests(7);
    // With genders alternating from 0, the guests are a male and a female of age 0, the same of
    // age 1, and male, female, male of age 2.
    const uint8_t kAges[7] = {0, 0, 1, 1, 2, 2, 2};
    for (int i = 0; i < 7; ++i)
    {
        world.guests[guests[i]].age = kAges[i];
        world.guests[guests[i]].gender = uint8_t(i % 2);
    }
    ASSERT_TRUE(manager->SetMembers(kGroup, guests.data(), 7, CrowdPlacement{}));
    const uint32_t first = manager->FirstSlot(uint32_t(manager->FindGroupRow(kGroup)));
    for (uint32_t k = 0; k < 7; ++k)
        manager->Member(first + k).needKind = int32_t(k);
    uint8_t kinds[8];
    manager->CountMembersByKind(kGroup, kinds);
    // One member for each kind from 0 to 6. With equal counts the swap of 4 and 6 can't be seen
    // yet, so the next step makes them uneven.
    const uint8_t kByKind[8] = {1, 1, 1, 1, 1, 1, 1, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(kinds[i], kByKind[i]) << i;
    // Kinds 4 and 6 swap counters.
    manager->Member(first + 6).needKind = 4;
    manager->CountMembersByKind(kGroup, kinds);
    // Two members now have kind 4 and none has kind 6: the two land in counter 6 and counter 4 is
    // empty.
    EXPECT_EQ(kinds[6], 2);
    EXPECT_EQ(kinds[4], 0);
    // With activity code 2 all seven members go to the last counter, whatever their own kinds are.
    manager->ActivityCode(uint32_t(manager->FindGroupRow(kGroup))) = 2;
    manager->CountMembersByKind(kGroup, kinds);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(kinds[i], 0);
    EXPECT_EQ(kinds[7], 7);
    uint8_t people[6];
    manager->CountMembersByGenderAndAge(kGroup, people);
    // Indexed by gender + 2 * age: the two males of age 2 are at 0 + 2 * 2 = 4.
    const uint8_t kPeople[6] = {1, 1, 1, 1, 2, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(people[i], kPeople[i]) << i;
    // The counters still hold the 7 from before, so this shows that an unknown group clears them
    // and doesn't just return.
    manager->CountMembersByKind(9999, kinds);
    EXPECT_EQ(kinds[7], 0);
    EXPECT_EQ(manager->CollectMemberGuests(kGroup).size(), 7u);
    EXPECT_EQ(manager->CollectMemberVisuals(kGroup).count(guests[0] + 100000), 1u);
}

TEST_F(CrowdLocomotionGroupsTest, RandomJoinsAndLeavesKeepRunsAndFreeOrderOfAFirstFitAllocator)
{
    Load(CrowdLocomotionWriter::DefaultResource());
    constexpr uint32_t kGroups = 60;
    for (uint32_t g = 0; g < kGroups; ++g)
        MakeGroup(kGroup + g, uint8_t(g % 7));
    // The reference: free slots in ascending order; a run is the lowest n consecutive free ones.
    std::set<uint32_t> free;
    for (uint32_t s = 0; s < CrowdLocomotionBase::kPoolCapacity; ++s)
        free.insert(free.end(), s);
    std::vector<std::vector<uint32_t>> runs(kGroups);
    // Finds the lowest run of n: with 2, 3, 5, 6, 7 free and n = 3, the run from 2 breaks at 5,
    // starts anew there and is complete at 7, so 5 is returned. It doesn't report a missing run,
    // so the pool must have room for the test's 60 * 9 = 540 members at most.
    auto allocate = [&](uint32_t n) {
        uint32_t start = 0, len = 0, prev = 0;
        for (uint32_t s : free)
        {
            if (len && s == prev + 1)
                ++len;
            else
            {
                start = s;
                len = 1;
            }
            prev = s;
            if (len == n)
                break;
        }
        for (uint32_t i = 0; i < n; ++i)
            free.erase(start + i);
        return start;
    };
    // The seed is fixed and the generator's sequence is set by the standard, so a failing step
    // number can be reached again.
    std::mt19937 rng(7);
    EntityID nextGuest = 10000;
    for (int step = 0; step < 10000; ++step)
    {
        const uint32_t g = rng() % kGroups;
        const EntityID group = kGroup + g;
        std::vector<uint32_t>& run = runs[g];
        const uint32_t have = uint32_t(run.size());
        // An empty group always gets members. Others are refilled one time in three and lose a
        // single member otherwise.
        if (have == 0 || rng() % 3 == 0)
        {
            // 1 to 9, the range from which a removal is accepted.
            const uint32_t n = 1 + rng() % 9;
            std::vector<EntityID> guests;
            for (uint32_t i = 0; i < n; ++i)
            {
                // Ids only count up, so no guest is ever in two groups. The guest's record is left
                // to the fake's defaults.
                world.Place(++nextGuest, fVector3(10.0f, 0.0f, 5.0f));
                guests.push_back(nextGuest);
            }
            ASSERT_TRUE(manager->SetMembers(group, guests.data(), n, CrowdPlacement{}));
            // The old run goes back before the new one is taken, in the manager's order, so the
            // new run may lie on the slots just freed. Taking first would give other slots.
            for (uint32_t s : run)
                free.insert(s);
            const uint32_t start = allocate(n);
            run.clear();
            for (uint32_t i = 0; i < n; ++i)
                run.push_back(start + i);
        }
        else
        {
            const uint32_t k = rng() % have;
            ASSERT_TRUE(manager->RemoveMember(group, MemberOf(group, k).guest));
            // Also a single leaver gives back the whole run and the rest take a new one, which can
            // move: with 0 and 1 free, a group in 4 to 6 that loses one member goes to 0 and 1.
            for (uint32_t s : run)
                free.insert(s);
            run.clear();
            // The last member leaving takes no new run, so the reference run stays empty and
            // stands for kNoSlot below.
            if (have > 1)
            {
                const uint32_t start = allocate(have - 1);
                for (uint32_t i = 0; i < have - 1; ++i)
                    run.push_back(start + i);
            }
        }
        const int32_t row = manager->FindGroupRow(group);
        ASSERT_EQ(manager->MemberCount(uint32_t(row)), run.size()) << step;
        ASSERT_EQ(manager->FirstSlot(uint32_t(row)), run.empty() ? CrowdLocomotionBase::kNoSlot : run[0]) << step;
        // The head of the free list follows the reference's ascending order.
        uint32_t s = manager->MemberPool().FreeHead();
        auto it = free.begin();
        // Only the first 24 links are compared in each of the 10000 steps; the whole list is
        // walked once after the loop.
        for (int i = 0; i < 24; ++i, ++it, s = manager->MemberPool().Link(s))
            ASSERT_EQ(s, *it) << step;
    }
    uint64_t total = 0;
    for (const auto& run : runs)
        total += run.size();
    EXPECT_EQ(manager->MemberTotal(), total);
    uint32_t s = manager->MemberPool().FreeHead();
    for (uint32_t expected : free)
    {
        ASSERT_EQ(s, expected);
        s = manager->MemberPool().Link(s);
    }
    // The chain has to end right after the last free slot, so neither a lost nor an extra slot
    // goes unnoticed.
    EXPECT_EQ(s, fSoAPool::kNone);
}

// Enough groups that the synchronise step splits its rows over the workers: every row and member
// gets its own particle's motion and its own ground, near and far alike, as on one thread.
TEST_F(CrowdLocomotionGroupsTest, SynchroniseOnFourWorkersCopiesEveryGroupsMotionAndEveryMembersGround)
{
    constexpr uint32_t kGroups = 1500;
    // Far above the guests, whose ids run from 1 to 3000: 500 times 1 + 2 + 3 members.
    constexpr EntityID kFirstGroup = 100000;
    // Allows reads from many threads. That holds here because each node and particle is made
    // before Synchronise runs, so no read has to insert one.
    world.concurrent = particles.concurrent = true;
    particles.ground = 2.0f;
    particles.groundSlope = 0.25f;
    EntityID guest = 1;
    for (uint32_t i = 0; i < kGroups; ++i)
    {
        const EntityID group = kFirstGroup + i;
        MakeGroup(group, 0);
        std::vector<EntityID> members;
        for (uint32_t k = 0; k < 1 + i % 3; ++k, ++guest)
        {
            world.Place(guest, fVector3(float(i) + 0.3f * float(k), 1.0f, -float(i)));
            world.guests[guest];
            members.push_back(guest);
        }
        ASSERT_TRUE(manager->SetMembers(group, members.data(), uint32_t(members.size()), CrowdPlacement{}));
        // Moves the group after the join. The guests keep their local places and come along, so
        // their ground has to be taken from where they stand now.
        world.Place(group, fVector3(float(i), 0.5f * float(i % 4), -float(i)));
        FakeParticles::Particle& p = particles.particles[group];
        // y and z differ in size and sign, so a copy that takes the wrong one for the second
        // coordinate shows.
        p.position = fVector3(float(i), 0.1f * float(i), -float(i));
        // The periods 7, 5, 2 and 3 differ, so neighbouring rows get different motion and a row
        // that received another's is noticed.
        p.velocity[0] = float(i % 7) - 3.0f;
        p.velocity[1] = float(i % 5) - 2.0f;
        p.state = int32_t(i % 2);
        p.target[0] = float(i);
        p.target[1] = -float(i);
        // Each third group is distant.
        p.detail = i % 3 == 0 ? 1 : 0;
    }
    for (uint32_t row = 0; row < manager->GroupCount(); ++row)
        for (uint32_t k = 0; k < manager->MemberCount(row); ++k)
        {
            // Marker values that the expected results never contain, so a member the workers
            // skipped fails the checks.
            manager->Member(manager->FirstSlot(row) + k).onGround = 2;
            manager->Member(manager->FirstSlot(row) + k).groundHeight = -1.0f;
        }
    RunAsMainTask(4, false, [&] { manager->Synchronise(); });

    for (uint32_t i = 0; i < kGroups; ++i)
    {
        const EntityID group = kFirstGroup + i;
        const uint32_t row = uint32_t(manager->FindGroupRow(group));
        const CrowdGroupLocomotion& g = manager->GroupRecord(row);
        const FakeParticles::Particle& p = particles.particles[group];
        EXPECT_EQ(g.position[0], p.position.X()) << i;
        EXPECT_EQ(g.position[1], p.position.Y()) << i;
        EXPECT_EQ(g.velocity[0], p.velocity[0]) << i;
        EXPECT_EQ(g.velocity[1], p.velocity[1]) << i;
        // Exact comparison is fine: the values are small whole numbers, such as (-3)² + (-2)² = 13
        // for the first group.
        EXPECT_EQ(g.speedSquared, p.velocity[0] * p.velocity[0] + p.velocity[1] * p.velocity[1]) << i;
        EXPECT_EQ(g.crowdState, p.state) << i;
        // A target is taken over only in state 1; the groups in state 0, every second one, must
        // have zero.
        EXPECT_EQ(g.target[0], p.state == 1 ? p.target[0] : 0.0f) << i;
        EXPECT_EQ(g.distant, p.detail) << i;
        for (uint32_t k = 0; k < manager->MemberCount(row); ++k)
        {
            const CrowdGroupMember& m = manager->Member(manager->FirstSlot(row) + k);
            // The member's own place counts, not the group's, as members of one group stand at
            // different x.
            const fTransformQ w = world.World(m.guest);
            EXPECT_EQ(m.onGround, p.detail ? 0 : 1) << i;
            // Members of a distant group get no ground and a height of 0. A near member at x = 4
            // gets 2 + 0.25 * 4 = 3.
            EXPECT_EQ(m.groundHeight, p.detail ? 0.0f : 2.0f + 0.25f * w.position.X()) << i << " " << k;
        }
    }
}
