/*
 * Checks the guest save block from its bytes up to the world that is rebuilt from it. Park and
 * Guest make known data, Save writes it while collecting entity ids in a table, and Load reads it
 * back with an optional table of loaded ids. The client tests run the whole path: Save gathers
 * from the world, Load only reads, and CompleteLoad makes the calls that recreate groups, guests,
 * queues and seats. SaveWorldFake records those calls as text, so their order is tested along with
 * their values. Other tests cover older versions, damaged blocks, queue directions, saved
 * behaviours and shop targets.
 */
#include "Src/Game/Guests/GuestSerialisation.h"

#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "data/serialisation/SaveEntityIDs.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "tests/data/serialisation/SaveBytesSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace Game::Guests;
using SaveBytes::Bytes;
using Serialisation::BinaryReader;
using Serialisation::BinaryWriter;

namespace
{
// Derives a guest's fields from its index, so that swapped or shifted records show up. The
// remainders keep each enumerated value inside the range the reader accepts, for example an age of
// 0 to 2. Guest 2 has the all-ones name seed, and the visuals seed uses the top bit, so a value
// cut to fewer than 64 bits would not match.
GuestSaveRecord Guest(uint8_t i)
{
    GuestSaveRecord s;
    s.gender = i & 1;
    s.age = i % 3;
    s.ethnicity = i % 4;
    s.groupType = i % 7;
    s.groupPos = i % 9;
    s.visualsSeed = 0x8000000100000002ull + i;
    s.nameSeed = i == 2 ? ~0ull : 0x1234567890ull + i;
    s.voiceActor = i % 9;
    s.transform.position = fVector3(float(i), 0.5f, -float(i), 0.0f);
    s.transform.orientation = fQuaternion(0.0f, 0.6f, 0.0f, 0.8f);
    for (int k = 0; k < 4; ++k)
        s.rideTolerances[k] = 0.1f * float(k + i);
    for (int k = 0; k < 6; ++k)
        s.needs[k] = 0.05f * float(k + 1);
    s.queue.slot = i % 2;
    s.queue.speed = 0.2f;
    // Guest 4 gets 3 + 4 = 7 here, the value the round trip looks for.
    s.queue.targetPosition[2] = 3.0f + float(i);
    s.queue.targetForward[0] = 1.0f;
    s.queue.targetForward[2] = 0.0f;
    return s;
}

// Three groups: walking (saved Idle), queueing with its states, riding.
GuestSaveData Park()
{
    // Guests 0 and 1 form the first group, 2 to 4 the second and 5 the third. Their targets are
    // none, 41 and 42. The member counts must add up to the number of guests, since the reader
    // refuses a block where they differ.
    GuestSaveData d;
    const uint8_t behaviours[3] = {kSavedBehaviourIdle, kSavedBehaviourQueueing, kSavedBehaviourOnRide};
    const uint8_t sizes[3] = {2, 3, 1};
    uint8_t next = 0;
    for (int g = 0; g < 3; ++g)
    {
        GuestSaveGroupRecord r;
        r.memberCount = sizes[g];
        r.cashInHand = 1000u + uint32_t(g);
        // A value near the top of 32 bits would come back changed if it were read as signed or in
        // fewer bits.
        r.cashInReserve = 0xFFFFFFF0u;
        r.timeInPark = 12.5f * float(g);
        r.stayFactor = 0.75f;
        r.spendingFactor = 1.25f;
        r.behaviour = behaviours[g];
        r.endeavour = uint8_t(g * 3);
        r.target = g ? EntityID(40 + g) : 0;
        // Every group gets queue values, but only the queueing one should have them written.
        r.queue = {0.25f, 0.5f, 0.5f, 1.2f};
        d.groups.push_back(r);
        for (int m = 0; m < sizes[g]; ++m)
            d.guests.push_back(Guest(next++));
    }
    // The rider sits in its train's fourth seat.
    d.guests.back().seat = {1, 60, 3};
    return d;
}

// The table takes each entity the block names and gives it a save index. Tests keep it to work out
// which loaded id an entity should come back as.
Bytes Save(const GuestSaveData& d, Serialisation::EntityIDTable& ids)
{
    return SaveBytes::WriteBytes([&](BinaryWriter& w) { WriteGuestSave(w, d); }, &ids);
}

// Without a table the block can still be read and checked; tests of damaged blocks use it that
// way, as they look at acceptance and not at ids.
bool Load(const Bytes& bytes, GuestSaveData& out, Serialisation::LoadedEntityIDs* ids = nullptr)
{
    BinaryReader r(bytes.data(), bytes.size());
    r.SetEntityIDs(ids);
    return ReadGuestSave(r, out);
}

// Stands in for the game world. Ids come from counters that run on across loads: a first load of
// Park gets groups 100 to 102 and guests 900 to 905, and a second one starts at 103 and 906. The
// token is fixed at 77, so it can be recognised in the guest calls and in the result of
// CompleteLoad.
struct SaveWorldFake final : GuestSaveWorld
{
    GuestSaveData park;
    std::vector<std::string> calls;
    uint32_t nextGroup = 100;
    EntityID nextGuest = 900;

    void Gather(GuestSaveData& out) override { out = park; }
    uint64_t NewToken() override { return 77; }
    // Keeps the complete records as passed to AllocateGroup, after the client has settled their
    // shop targets.
    std::vector<GuestSaveGroupRecord> allocated;
    uint32_t AllocateGroup(const GuestSaveGroupRecord& g) override
    {
        calls.push_back("group " + std::to_string(g.behaviour) + " cash " + std::to_string(g.cashInHand));
        allocated.push_back(g);
        return nextGroup++;
    }
    EntityID QueueCreateGuest(const GuestSaveRecord& s, uint32_t group, uint64_t token) override
    {
        calls.push_back("guest " + std::to_string(group) + " seed " + std::to_string(s.nameSeed) + " token " +
                        std::to_string(token));
        return nextGuest++;
    }
    void QueueAddQueueing(EntityID guest, uint32_t group, EntityID queue, const QueueGroupSavedState& g,
                          const QueuedGuestSavedState& s, uint64_t) override
    {
        // The position is shown in hundredths, so 0.25 reads as 25.
        calls.push_back("queue " + std::to_string(guest) + " " + std::to_string(group) + " " + std::to_string(queue) +
                        " slot " + std::to_string(s.slot) + " at " + std::to_string(int(g.position * 100.0f)));
    }
    void BoardAgain(EntityID station, uint32_t group, const std::vector<EntityID>& members) override
    {
        calls.push_back("board " + std::to_string(station) + " " + std::to_string(group) + " x" +
                        std::to_string(members.size()));
    }
    // Set to false, the fake station refuses the seats, which makes the client fall back to
    // BoardAgain.
    bool seatsTaken = true;
    bool SeatAgain(EntityID station, uint32_t group, const std::vector<EntityID>& members,
                   const std::vector<RiderSeatSavedState>& seats) override
    {
        std::string call = "seat " + std::to_string(station) + " " + std::to_string(group);
        for (size_t i = 0; i < members.size(); ++i)
            call += " " + std::to_string(members[i]) + " in " + std::to_string(seats[i].train) + ":" +
                    std::to_string(seats[i].place);
        calls.push_back(call + (seatsTaken ? "" : " refused"));
        return seatsTaken;
    }
    // The loading park's destinations, as the park's script made them again.
    const GuestDestinationComponentManager* destinations = nullptr;
    // Uses the real search instead of a canned answer, so the tests also cover its tolerance and
    // its check of the destination kind.
    EntityID FindShopAt(const float place[3]) override { return FindShopAtSavedPlace(destinations, place); }
};
} // namespace

TEST(GuestSaves, AParkReadsBackItsGroupsGuestsAndQueueStates)
{
    const GuestSaveData park = Park();
    Serialisation::EntityIDTable ids;
    const Bytes bytes = Save(park, ids);
    Serialisation::LoadedEntityIDs loaded = SaveBytes::LoadedIds(4);
    GuestSaveData back;
    ASSERT_TRUE(Load(bytes, back, &loaded));
    ASSERT_EQ(back.groups.size(), 3u);
    ASSERT_EQ(back.guests.size(), 6u);
    for (size_t g = 0; g < 3; ++g)
    {
        const GuestSaveGroupRecord &a = park.groups[g], &b = back.groups[g];
        EXPECT_EQ(b.memberCount, a.memberCount);
        EXPECT_EQ(b.cashInHand, a.cashInHand);
        EXPECT_EQ(b.cashInReserve, a.cashInReserve);
        EXPECT_FLOAT_EQ(b.timeInPark, a.timeInPark);
        EXPECT_FLOAT_EQ(b.spendingFactor, a.spendingFactor);
        EXPECT_EQ(b.behaviour, a.behaviour);
        EXPECT_EQ(b.endeavour, a.endeavour);
        // Targets come back as the loaded ids of their save indices.
        EXPECT_EQ(b.target, a.target ? EntityID(5000 + ids.SaveEntityID(a.target)) : 0);
    }
    EXPECT_FLOAT_EQ(back.groups[1].queue.speed, 1.2f);
    for (size_t i = 0; i < 6; ++i)
    {
        const GuestSaveRecord &a = park.guests[i], &b = back.guests[i];
        EXPECT_EQ(b.gender, a.gender);
        EXPECT_EQ(b.groupPos, a.groupPos);
        EXPECT_EQ(b.visualsSeed, a.visualsSeed);
        EXPECT_EQ(b.nameSeed, a.nameSeed);
        EXPECT_EQ(b.voiceActor, a.voiceActor);
        EXPECT_FLOAT_EQ(b.transform.position.Z(), a.transform.position.Z());
        EXPECT_FLOAT_EQ(b.transform.orientation.Y(), a.transform.orientation.Y());
        EXPECT_FLOAT_EQ(b.rideTolerances[3], a.rideTolerances[3]);
        EXPECT_FLOAT_EQ(b.needs[5], a.needs[5]);
    }
    // Only the queueing group's members carry their queue states, and only riders their seats.
    EXPECT_EQ(back.guests[3].queue.slot, park.guests[3].queue.slot);
    EXPECT_FLOAT_EQ(back.guests[4].queue.targetPosition[2], 7.0f);
    // Guest 0 was given 3.0, but its group does not queue, so the value is not written and the
    // default comes back.
    EXPECT_FLOAT_EQ(back.guests[0].queue.targetPosition[2], 0.0f);
    EXPECT_EQ(back.guests[5].seat.seated, 1);
    EXPECT_EQ(back.guests[5].seat.train, EntityID(5000 + ids.SaveEntityID(60)));
    EXPECT_EQ(back.guests[5].seat.place, 3u);

    // Saving what was read writes the same bytes.
    Serialisation::EntityIDTable again;
    // The loaded ids would enter the new table as different entities, so the original targets and
    // train are put back first. Equal bytes then show that no written field was lost, and that the
    // queue values missing from guests 0, 1 and 5 were never part of the block.
    GuestSaveData reindexed = back;
    for (size_t g = 0; g < 3; ++g)
        reindexed.groups[g].target = park.groups[g].target;
    reindexed.guests[5].seat.train = 60;
    EXPECT_EQ(Save(reindexed, again), bytes);
}

// A save of the version before seats loads its riders unseated; a rider whose train the save does
// not name is saved unseated; a seat past any train's is refused with the block.
TEST(GuestSaves, OlderBlocksAndSeatsWithoutTrainsLoadTheirRidersUnseated)
{
    // The version passed to the writer and the reader selects the layout. Both must be given the
    // same one, as the last check on these bytes shows.
    GuestSaveData park = Park();
    Serialisation::EntityIDTable ids;
    const Bytes older = SaveBytes::WriteBytes(
        [&](BinaryWriter& w) { WriteGuestSave(w, park, kGuestSaveVersionWithoutSeats); }, &ids);
    GuestSaveData back;
    BinaryReader r(older.data(), older.size());
    ASSERT_TRUE(ReadGuestSave(r, back, kGuestSaveVersionWithoutSeats));
    // Reaching the end proves the older layout was consumed exactly, with no seat bits expected or
    // left over.
    EXPECT_TRUE(r.AtEnd());
    ASSERT_EQ(back.guests.size(), 6u);
    EXPECT_EQ(back.guests[5].seat.seated, 0);
    EXPECT_FALSE(Load(older, back)) << "the current version expects the seat";

    // The rider is still marked as seated here, but names no train.
    park.guests[5].seat.train = 0;
    Serialisation::EntityIDTable ids2;
    ASSERT_TRUE(Load(Save(park, ids2), back));
    EXPECT_EQ(back.guests[5].seat.seated, 0);

    // One past the largest accepted place. The writer does not check the range, so the refusal
    // comes from the reader.
    park.guests[5].seat = {1, 60, GuestSaveLimits::kMaxSeatPlace + 1};
    Serialisation::EntityIDTable ids3;
    EXPECT_FALSE(Load(Save(park, ids3), back));
}

// An empty park is a valid block and not an error: reading returns true and uses up all the bytes.
TEST(GuestSaves, AnEmptyParkWritesTwoZeroCountsAndLoadsNothing)
{
    Serialisation::EntityIDTable ids;
    const Bytes bytes = Save(GuestSaveData{}, ids);
    GuestSaveData back;
    BinaryReader r(bytes.data(), bytes.size());
    EXPECT_TRUE(ReadGuestSave(r, back));
    EXPECT_TRUE(r.AtEnd());
    EXPECT_TRUE(back.groups.empty() && back.guests.empty());
}

// Each case damages one value of a good park, so a refusal can be traced to that value. The writer
// puts out what it is given, which leaves the checking to the reader.
TEST(GuestSaves, ValuesOutOfRangeAndCountsPastTheBlockRefuseTheWholeBlock)
{
    struct Case
    {
        const char* what;
        std::function<void(GuestSaveData&)> damage;
    };
    const Case cases[] = {
        {"no members", [](GuestSaveData& d) { d.groups[0].memberCount = 0; }},
        {"seven members", [](GuestSaveData& d) { d.groups[2].memberCount = 7; }},
        {"members past the guest count", [](GuestSaveData& d) { d.groups[2].memberCount = 2; }},
        {"guests past the members", [](GuestSaveData& d) { d.guests.push_back(Guest(9)); }},
        {"behaviour lost", [](GuestSaveData& d) { d.groups[0].behaviour = 2; }},
        {"behaviour past the table", [](GuestSaveData& d) { d.groups[0].behaviour = 9; }},
        {"endeavour", [](GuestSaveData& d) { d.groups[1].endeavour = 9; }},
        {"gender", [](GuestSaveData& d) { d.guests[1].gender = 2; }},
        {"age", [](GuestSaveData& d) { d.guests[5].age = 3; }},
        {"ethnicity", [](GuestSaveData& d) { d.guests[0].ethnicity = 4; }},
        {"group type", [](GuestSaveData& d) { d.guests[3].groupType = 7; }},
        {"group position", [](GuestSaveData& d) { d.guests[4].groupPos = 9; }},
        {"voice actor", [](GuestSaveData& d) { d.guests[2].voiceActor = 9; }},
    };
    for (const Case& c : cases)
    {
        GuestSaveData d = Park();
        c.damage(d);
        Serialisation::EntityIDTable ids;
        Bytes bytes = Save(d, ids);
        if (std::string(c.what) == "guests past the members")
        {
            // The writer writes the members it is given: make the guest count claim one more.
            d = Park();
            GuestSaveData more = d;
            more.guests.push_back(Guest(9));
            Serialisation::EntityIDTable ids2;
            bytes = Save(more, ids2);
        }
        GuestSaveData back;
        EXPECT_FALSE(Load(bytes, back)) << c.what;
        // The output must be empty even when the bad value comes late, as with the age of the last
        // guest, where all groups and five guests have been read already.
        EXPECT_TRUE(back.groups.empty() && back.guests.empty()) << c.what;
    }

    // Counts far past the bytes left, and a block cut short anywhere.
    struct CountCase
    {
        uint64_t groups, guests;
    };
    // The block holds nothing but the two counts, each written as its high and then its low 32
    // bits. The last case guards against truncation: 1 << 40 has a high half of 256 and a low half
    // of 0, so a reader that kept only the low halves would take it for an empty park.
    for (const CountCase& c : {CountCase{~0ull, 6}, CountCase{3, ~0ull}, CountCase{1ull << 40, 1ull << 40}})
    {
        const Bytes bytes = SaveBytes::WriteBytes(
            [&](BinaryWriter& w) {
                w.WriteUInt(uint32_t(c.groups >> 32), 32);
                w.WriteUInt(uint32_t(c.groups), 32);
                w.WriteUInt(uint32_t(c.guests >> 32), 32);
                w.WriteUInt(uint32_t(c.guests), 32);
            },
            nullptr);
        GuestSaveData back;
        EXPECT_FALSE(Load(bytes, back));
    }
    Serialisation::EntityIDTable ids;
    const Bytes whole = Save(Park(), ids);
    // Every proper prefix is tried, from no bytes at all to one byte short, so each field gets its
    // turn as the one that is cut.
    for (size_t cut = 0; cut < whole.size(); ++cut)
    {
        GuestSaveData back;
        EXPECT_FALSE(Load(Bytes(whole.begin(), whole.begin() + long(cut)), back)) << cut;
    }
}

// Follows the client through its stages: staging checks a block, loading keeps it pending without
// touching the world, and CompleteLoad recreates it and returns the token, or -1 when nothing is
// pending.
TEST(GuestSaves, TheClientRecreatesGroupsQueuesAndRidersOnceTheLoadCompletes)
{
    SaveWorldFake world;
    world.park = Park();
    GuestSerialisationClient client(world);
    Serialisation::EntityIDTable ids;
    const Bytes bytes = SaveBytes::WriteBytes([&](BinaryWriter& w) { client.Save(w); }, &ids);
    EXPECT_EQ(client.CompleteLoad(), -1);  // nothing pending

    BinaryReader stage(bytes.data(), bytes.size());
    EXPECT_TRUE(client.Stage(stage, kGuestSaveVersion));
    EXPECT_FALSE(client.AcceptsOlderVersion(7));
    EXPECT_TRUE(client.AcceptsOlderVersion(kGuestSaveVersionWithoutSeats));
    Serialisation::LoadedEntityIDs loaded = SaveBytes::LoadedIds(4);
    // Staging moved its own reader through the block, so loading starts with a fresh one, this
    // time with the table of loaded ids.
    BinaryReader r(bytes.data(), bytes.size());
    r.SetEntityIDs(&loaded);
    client.Load(r, kGuestSaveVersion);
    EXPECT_TRUE(world.calls.empty());  // loading only reads
    EXPECT_EQ(client.CompleteLoad(), 77);
    const std::string queue = std::to_string(5000 + ids.SaveEntityID(41));
    const std::string station = std::to_string(5000 + ids.SaveEntityID(42));
    // The order matters as much as the values. Each group is allocated before its guests, because
    // they carry its new id. A queue call follows directly on the guest it belongs to, while the
    // seat call comes once per group, after all its members have ids. Slots run 0, 1, 0 because
    // they are the index modulo 2 for guests 2, 3 and 4.
    const std::vector<std::string> expected = {
        "group 0 cash 1000",
        "guest 100 seed " + std::to_string(0x1234567890ull) + " token 77",
        "guest 100 seed " + std::to_string(0x1234567891ull) + " token 77",
        "group 3 cash 1001",
        "guest 101 seed " + std::to_string(~0ull) + " token 77",
        "queue 902 101 " + queue + " slot 0 at 25",
        "guest 101 seed " + std::to_string(0x1234567893ull) + " token 77",
        "queue 903 101 " + queue + " slot 1 at 25",
        "guest 101 seed " + std::to_string(0x1234567894ull) + " token 77",
        "queue 904 101 " + queue + " slot 0 at 25",
        "group 4 cash 1002",
        "guest 102 seed " + std::to_string(0x1234567895ull) + " token 77",
        "seat " + station + " 102 905 in " + std::to_string(5000 + ids.SaveEntityID(60)) + ":3",
    };
    EXPECT_EQ(world.calls, expected);
    // Completing uses up the pending data, so a second call must not create the park twice.
    EXPECT_EQ(client.CompleteLoad(), -1);

    // A station that cannot seat them again boards them again.
    world.calls.clear();
    world.seatsTaken = false;
    BinaryReader again(bytes.data(), bytes.size());
    // The same bytes are loaded again, but the fake's counters go on: the groups become 103, 104
    // and 105, and the riding group is the last.
    again.SetEntityIDs(&loaded);
    client.Load(again, kGuestSaveVersion);
    EXPECT_EQ(client.CompleteLoad(), 77);
    // The check on the call before the last indexes size() - 2, which would wrap around on a
    // shorter list.
    ASSERT_GE(world.calls.size(), 2u);
    EXPECT_EQ(world.calls.back(), "board " + station + " 105 x1") << "the group allocated third";
    EXPECT_NE(world.calls[world.calls.size() - 2].find(" refused"), std::string::npos);

    // A damaged block leaves nothing pending.
    Bytes damaged = bytes;
    damaged.resize(damaged.size() / 2);
    BinaryReader cut(damaged.data(), damaged.size());
    EXPECT_FALSE(client.Stage(cut, kGuestSaveVersion));
    BinaryReader cutLoad(damaged.data(), damaged.size());
    // Loading the damaged bytes after the failed staging must not leave half a park for
    // CompleteLoad to recreate.
    client.Load(cutLoad, kGuestSaveVersion);
    EXPECT_EQ(client.CompleteLoad(), -1);
}

TEST(GuestSaves, TheQueueForwardIsTheRotatedZAxis)
{
    struct Case
    {
        fQuaternion q;
        float forward[3];
    };
    const float h = std::sqrt(0.5f);
    // The quaternions are given as x, y, z, w. A quarter turn about y has y = w = h, so the
    // forward x is 2 * h * h = 1 and z is 1 - 2 * h * h = 0. The half turn has y = 1 and w = 0,
    // which gives z = 1 - 2 = -1.
    const Case cases[] = {{fQuaternion::Identity(), {0.0f, 0.0f, 1.0f}},
                          {fQuaternion(0.0f, h, 0.0f, h), {1.0f, 0.0f, 0.0f}},
                          {fQuaternion(0.0f, 1.0f, 0.0f, 0.0f), {0.0f, 0.0f, -1.0f}}};
    for (const Case& c : cases)
    {
        float f[3];
        QueueForward(c.q, f);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(f[i], c.forward[i], 1e-6f);
    }
}

// ApplySavedBehaviour reduces a live behaviour to one that can be saved and fills in the queue
// states. Behaviour 3, queueing, is absent from the table because it depends on the queue manager
// and is tested on its own below.
TEST(GuestSaves, SavedBehavioursKeepQueueingAndRidingAndQueueStatesComeFromTheQueue)
{
    struct Case
    {
        uint8_t live, saved;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{4, 4}, Case{5, 0}})
    {
        GuestSaveGroupRecord g;
        g.endeavour = 2;
        g.target = 9;
        ApplySavedBehaviour(g, c.live, 1, {}, nullptr, nullptr);
        EXPECT_EQ(g.behaviour, c.saved) << int(c.live);
        EXPECT_EQ(g.endeavour, 2);  // kept with the target
        EXPECT_EQ(g.target, 9u);
    }

    // A queueing group the queue no longer keeps saves as Idle without endeavour or target.
    GuestQueueingComponentManager queueing;
    GuestSaveGroupRecord gone;
    gone.endeavour = 2;
    gone.target = 9;
    // The manager is still empty here, so it knows nothing of group 4.
    ApplySavedBehaviour(gone, kSavedBehaviourQueueing, 4, {31}, &queueing, nullptr);
    EXPECT_EQ(gone.behaviour, kSavedBehaviourIdle);
    EXPECT_EQ(gone.endeavour, 0);
    EXPECT_EQ(gone.target, 0u);

    // The four values differ, so a mix-up of fields would show; the third is the target and the
    // fourth the speed.
    const QueueGroupSavedState state{0.25f, 0.5f, 0.75f, 0.2f};
    GuestQueueingComponentManager::Spec spec;
    spec.groupId = 4;
    spec.queue = 9;
    spec.group = &state;
    Entity::NativeAddBatch batch;
    // Guest 31 is the only one added to the queue. Guest 32 belongs to the group as well but has
    // no queue component, which is the case the second record tests.
    batch.PushBack({31, &spec});
    queueing.AddComponentsToEntities(batch, nullptr);
    GuestSaveGroupRecord kept;
    GuestSaveRecord records[2];
    records[1].transform.position = fVector3(1.0f, 2.0f, 3.0f, 0.0f);
    records[1].transform.orientation = fQuaternion(0.0f, 1.0f, 0.0f, 0.0f);
    // The records run parallel to the member list: records[0] is guest 31 and records[1] is guest
    // 32.
    ApplySavedBehaviour(kept, kSavedBehaviourQueueing, 4, {31, 32}, &queueing, records);
    EXPECT_EQ(kept.behaviour, kSavedBehaviourQueueing);
    EXPECT_FLOAT_EQ(kept.queue.target, 0.75f);
    EXPECT_FLOAT_EQ(kept.queue.speed, 0.2f);
    EXPECT_EQ(records[0].queue.slot, queueing.FindGuest(31)->slot);
    EXPECT_FLOAT_EQ(records[0].queue.targetForward[2], 1.0f);
    // The member without a record of its own: its index, at rest where it stands.
    EXPECT_EQ(records[1].queue.slot, 1u);
    EXPECT_FLOAT_EQ(records[1].queue.targetPosition[2], 3.0f);
    // The half turn in the member's own orientation points its forward along negative z, as
    // QueueForward gives it.
    EXPECT_NEAR(records[1].queue.targetForward[2], -1.0f, 1e-6f);
}

// A walking group's shop target is saved with the shop's place, and the load finds the shop the
// park's script made again there under a new id. The saving park's shop 70 stood at (10, -2, 30),
// shop 71 at (50, 0, 50) and shop 73 at (80, 0, 80); the loading park has a shop under id 888
// within a few centimetres of the first place, a ride queue where the second stood and nothing
// at the third. The group walking to a wander point (72) keeps its loaded target.
TEST(GuestSaves, AShopTargetIsFoundByTheShopsPlaceAfterALoadOrDropped)
{
    struct Group
    {
        EntityID target;
        uint8_t endeavour;
        bool placed;
        float place[3];
    };
    const Group saved[] = {{70, 2, true, {10.0f, -2.0f, 30.0f}},
                           {71, 2, true, {50.0f, 0.0f, 50.0f}},
                           {73, 2, true, {80.0f, 0.0f, 80.0f}},
                           {72, 1, false, {}}};
    SaveWorldFake world;
    for (const Group& s : saved)
    {
        GuestSaveGroupRecord g;
        g.memberCount = 1;
        g.endeavour = s.endeavour;
        g.target = s.target;
        g.shopPlaced = s.placed ? 1 : 0;
        std::copy(s.place, s.place + 3, g.shopPlace);
        world.park.groups.push_back(g);
        world.park.guests.push_back(Guest(uint8_t(world.park.guests.size())));
    }
    // The summary counts the three groups saved with a place; the group bound for the wander point
    // is left out.
    EXPECT_NE(DescribeSavedGuests(world.park).find(", shop targets 3, seated 0"), std::string::npos)
        << DescribeSavedGuests(world.park);
    GuestSerialisationClient client(world);
    Serialisation::EntityIDTable ids;
    const Bytes bytes = SaveBytes::WriteBytes([&](BinaryWriter& w) { client.Save(w); }, &ids);

    GuestSaveData back;
    Serialisation::LoadedEntityIDs loaded = SaveBytes::LoadedIds(4);
    // Reading the block only restores the places. They are matched to shops later, when the client
    // completes the load.
    ASSERT_TRUE(Load(bytes, back, &loaded));
    ASSERT_EQ(back.groups.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(back.groups[i].shopPlaced, saved[i].placed ? 1 : 0) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(back.groups[i].shopPlace[k], saved[i].place[k]) << i;
    }
    // Repeated for this block because it contains place coordinates, which the cut test on Park
    // does not reach.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        GuestSaveData part;
        EXPECT_FALSE(Load(Bytes(bytes.begin(), bytes.begin() + long(cut)), part)) << cut;
    }

    GuestDestinationComponentManager destinations;
    // Shop 888 is off by 0.03, 0.04 and 0.02, about 0.054 in all, and must be found. Shop 890 is
    // 0.6 away and must not be. Entity 889 stands exactly on the second place but is a ride queue,
    // so position alone is not enough for a match.
    const std::map<EntityID, fVector3> at = {{888, fVector3(10.03f, -1.96f, 30.02f, 0.0f)},
                                             {889, fVector3(50.0f, 0.0f, 50.0f, 0.0f)},
                                             {890, fVector3(10.6f, -2.0f, 30.0f, 0.0f)}};
    destinations.SetPositions([&](EntityID e, fVector3& out) {
        const auto it = at.find(e);
        if (it == at.end())
            return false;
        out = it->second;
        return true;
    });
    for (const auto& [entity, kind] : {std::pair<EntityID, uint8_t>{888, kDestinationFreeformOrShop},
                                       {889, kDestinationRideQueue},
                                       {890, kDestinationFreeformOrShop}})
    {
        GuestDestinationSpec spec;
        spec.kind = kind;
        destinations.AddDestination(entity, spec);
    }
    world.destinations = &destinations;
    BinaryReader r(bytes.data(), bytes.size());
    r.SetEntityIDs(&loaded);
    client.Load(r, kGuestSaveVersion);
    EXPECT_EQ(client.CompleteLoad(), 77);
    ASSERT_EQ(world.allocated.size(), 4u);
    EXPECT_EQ(world.allocated[0].target, 888u) << "the shop nearest the place, 890 being past the tolerance";
    EXPECT_EQ(world.allocated[0].endeavour, 2);
    EXPECT_EQ(world.allocated[0].shopPlaced, 1);
    // Dropping a target clears the endeavour and the place flag with it, so the group does not set
    // out for a destination that is gone. The group itself is still created.
    for (size_t i : {1u, 2u})
    {
        EXPECT_EQ(world.allocated[i].target, 0u) << "no shop at the place: " << i;
        EXPECT_EQ(world.allocated[i].endeavour, 0) << i;
        EXPECT_EQ(world.allocated[i].shopPlaced, 0) << i;
    }
    EXPECT_EQ(world.allocated[3].target, EntityID(5000 + ids.SaveEntityID(72)));
    EXPECT_EQ(world.allocated[3].endeavour, 1);

    // Without the world's destinations every shop target is dropped, and the load goes on.
    world.destinations = nullptr;
    // The fake appends to this list, so it is emptied to make index 0 the first group of the new
    // load.
    world.allocated.clear();
    BinaryReader again(bytes.data(), bytes.size());
    again.SetEntityIDs(&loaded);
    client.Load(again, kGuestSaveVersion);
    EXPECT_EQ(client.CompleteLoad(), 77);
    ASSERT_EQ(world.allocated.size(), 4u);
    EXPECT_EQ(world.allocated[0].target, 0u);

    // A block of the version before shop places holds none and loads whole; the current version
    // reads a place flag after each walking group's target.
    EXPECT_TRUE(client.AcceptsOlderVersion(kGuestSaveVersionWithoutShopPlaces));
    Serialisation::EntityIDTable olderIds;
    const Bytes older = SaveBytes::WriteBytes(
        [&](BinaryWriter& w) { WriteGuestSave(w, world.park, kGuestSaveVersionWithoutShopPlaces); }, &olderIds);
    // The source records still have their place flags set, yet the older layout leaves flags and
    // coordinates out, which makes the block shorter.
    EXPECT_LT(older.size(), bytes.size());
    BinaryReader o(older.data(), older.size());
    ASSERT_TRUE(ReadGuestSave(o, back, kGuestSaveVersionWithoutShopPlaces));
    EXPECT_TRUE(o.AtEnd());
    ASSERT_EQ(back.groups.size(), 4u);
    // back still held three placed groups from the earlier read, so this also shows that reading
    // replaces old records completely.
    for (const GuestSaveGroupRecord& g : back.groups)
        EXPECT_EQ(g.shopPlaced, 0);
}
