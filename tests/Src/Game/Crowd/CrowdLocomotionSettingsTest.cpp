// The crowd locomotion settings read from our writer's blocks: six records, the later entry for a
// slot winning, names by kind, damaged blocks loading as missing, and the guest group templates.
#include "Src/Game/Crowd/CrowdLocomotionSettings.h"
#include "tests/Src/Game/Paths/PathsTestFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Game::Crowd;

namespace
{
// Each case makes its own settings object, so nothing read in one case reaches another.
class CrowdLocomotionSettingsTest : public PathsTest::PathsFixture
{
};

// The block is often a temporary that is gone when the records are looked at, so the settings
// mustn't keep pointers into its bytes.
bool Read(CrowdLocomotionSettings& s, const CrowdLocomotionResourceBlock& b)
{
    return s.ReadBlock(b.bytes.data(), b.bytes.size(), 0);
}
} // namespace

TEST_F(CrowdLocomotionSettingsTest, OurWritersDefaultGivesSixRecordsAndTheNamesByKind)
{
    CrowdLocomotionSettings s;
    ASSERT_TRUE(Read(s, CrowdLocomotionWriter::Write(CrowdLocomotionWriter::DefaultResource())));
    static const char* const kBody[6] = {"CM", "CF", "TM", "TF", "AM", "AF"};
    for (uint8_t gender = 0; gender < 2; ++gender)
        for (uint8_t age = 0; age < 3; ++age)
        {
            // Two genders per age: gender 1 and age 2 give index 1 + 2 * 2 = 5, "AF".
            const std::string body = kBody[gender + 2 * age];
            const CrowdLocomotionSettingsRecord& r = s.Record(gender, age);
            EXPECT_EQ(std::string(r.Name(6).GetText()), body + "_Loco_6");
            EXPECT_EQ(std::string(r.names[93].GetText()), body + "_Idle_24");
            ASSERT_EQ(r.namedElements.size(), 2u);
            EXPECT_EQ(std::string(r.namedElements[1].name.GetText()), body + "_Sit");
            EXPECT_EQ(r.elements.size(), 2u);
            uint8_t count = 0;
            // Compares addresses: the name handed out is the record's own entry and not a copy.
            EXPECT_EQ(s.GetLocomotionName(gender, age, 0, count), &r.Name(6));
            EXPECT_EQ(count, 1);
            // Kinds 0 and 2 have exactly one name and are checked for the entry itself; these have
            // several, so only a filled name and a count from 2 to 4 are asked for.
            for (uint32_t kind : {1u, 3u, 4u, 5u, 6u})
            {
                const SymbolHandle* name = s.GetLocomotionName(gender, age, kind, count);
                EXPECT_FALSE(name->IsNull());
                EXPECT_GE(count, 2);
                EXPECT_LE(count, 4);
            }
            EXPECT_EQ(s.GetLocomotionName(gender, age, 2, count), &r.Name(18));
            EXPECT_EQ(count, 1);
            // 77 is a marker: an unknown kind gives an empty name and leaves the count untouched,
            // so a caller has to look at the name before it uses the count.
            count = 77;
            EXPECT_TRUE(s.GetLocomotionName(gender, age, 7, count)->IsNull());
            EXPECT_EQ(count, 77);
        }
    EXPECT_EQ(s.Templates().size(), 42u);
}

TEST_F(CrowdLocomotionSettingsTest, TheLaterEntryWinsMissingSlotsStayEmptyAndUnknownSlotsAreSkipped)
{
    CrowdLocomotionResourceDesc d;
    CrowdLocomotionEntryDesc first, second, odd;
    first.age = 2;
    // Gender 1 and age 2, which is Record(1, 2) below: the record takes the gender first.
    first.gender = 1;
    first.names[6] = "First";
    second = first;
    second.names[6] = "Second";
    // Age 3 and gender 2 are each one past the last valid value.
    odd.age = 3;
    odd.gender = 2;
    odd.names[6] = "Odd";
    // The odd entry stands between the two good ones, so a reader that gave up at it would never
    // reach "Second".
    d.entries = {first, odd, second};
    CrowdLocomotionSettings s;
    ASSERT_TRUE(Read(s, CrowdLocomotionWriter::Write(d)));
    EXPECT_STREQ(s.Record(1, 2).Name(6).GetText(), "Second");
    EXPECT_TRUE(s.Record(0, 0).Name(6).IsNull());
    uint8_t count = 0;
    // Asking for a body outside the six records must give an empty name too, and not read past
    // them: 2 + 2 * 3 would be index 8.
    EXPECT_TRUE(s.GetLocomotionName(2, 3, 0, count)->IsNull());
}

TEST_F(CrowdLocomotionSettingsTest, ABlockWhoseArraysOrTextsLeaveItLoadsAsMissing)
{
    const CrowdLocomotionResourceBlock good = CrowdLocomotionWriter::Write(CrowdLocomotionWriter::DefaultResource());
    // Writes the low `size` bytes of `value` at byte `at` of a copy of the good block.
    struct Case
    {
        const char* what;
        uint32_t at;
        uint64_t value;
        uint32_t size;
    };
    // Where the first entry starts in our writer's block. It has to follow the writer's layout, or
    // the last three cases would damage other bytes.
    const uint32_t entry0 = 80;
    // The last two counts are aimed at the size arithmetic: 1 << 60 times an element size of 16 is
    // 0 in 64 bits, so a reader that multiplies before it compares would let it through.
    const Case cases[] = {
        {"entry count past the block", CrowdLocomotionFormat::kEntryCountAt, 60000, 2},
        {"entry array past the block", CrowdLocomotionFormat::kEntriesAt, 0x7FFFFFF0, 8},
        {"template count past the block", CrowdLocomotionFormat::kTemplateCountAt, 9000, 2},
        {"a name outside", entry0 + CrowdLocomotionFormat::kNamesAt, uint64_t(1) << 40, 8},
        {"named elements too many", entry0 + CrowdLocomotionFormat::kNamedElementCountAt, uint64_t(1) << 60, 8},
        {"elements wrapping", entry0 + CrowdLocomotionFormat::kElementCountAt, ~uint64_t(0), 8},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good.bytes;
        // Lowest byte first: 60000 is 0xEA60 and goes in as 0x60, 0xEA.
        for (uint32_t i = 0; i < c.size; ++i)
            bytes[c.at + i] = uint8_t(c.value >> (8 * i));
        CrowdLocomotionSettings s;
        EXPECT_FALSE(s.ReadBlock(bytes.data(), bytes.size(), 0)) << c.what;
        EXPECT_FALSE(s.Loaded()) << c.what;
        // After a refused read the records still answer, with empty names, so callers need no
        // check of their own.
        EXPECT_TRUE(s.Record(0, 2).Name(6).IsNull()) << c.what;
    }
    // A text cut off by the block's end (no terminator inside).
    std::vector<uint8_t> cut = good.bytes;
    // Takes off the closing zeros, the last text's terminator among them, so that text runs up to
    // the very end.
    while (cut.back() == 0)
        cut.pop_back();
    CrowdLocomotionSettings s;
    EXPECT_FALSE(s.ReadBlock(cut.data(), cut.size(), 0));
    // 40 bytes end before the first entry at 80, so even the part in front of the entries is
    // incomplete.
    EXPECT_FALSE(s.ReadBlock(good.bytes.data(), 40, 0));
}

TEST_F(CrowdLocomotionSettingsTest, TemplatesPlaceTheFirstFittingGroupAndNeverTryOtherCounts)
{
    CrowdLocomotionResourceDesc d;
    GuestGroupTemplateDesc wrongCount;
    wrongCount.groupType = 4;
    wrongCount.slots.resize(2);
    // A value that would show up in a member if the two-slot template were used for three members.
    wrongCount.slots[0].byteA = 99;
    GuestGroupTemplateDesc family;
    family.groupType = 4;
    family.slots.resize(3);
    family.slots[0].age = 2;  // adult, any gender
    family.slots[1].gender = 1;  // any age, female
    for (uint8_t i = 0; i < 3; ++i)
    {
        family.slots[i].byteA = uint8_t(10 + i);
        family.slots[i].byteB = uint8_t(20 + i);
        family.slots[i].offset[0] = float(i);
    }
    d.templates = {wrongCount, family};
    CrowdLocomotionSettings s;
    ASSERT_TRUE(Read(s, CrowdLocomotionWriter::Write(d)));
    // An adult man, a girl and a teenage boy.
    GuestGroupMember m[3];
    m[0].age = 2;
    m[0].gender = 0;
    m[1].age = 0;
    m[1].gender = 1;
    m[2].age = 1;
    m[2].gender = 0;
    // The man takes slot 0 by age, the girl slot 1 by gender, and the boy slot 2, which asks for
    // nothing. Member i therefore ends with 10 + i, 20 + i and offset i.
    GuestGroupTemplates::ApplyMemberTemplate(s, 4, 3, m);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(m[i].byteA, 10 + i);
        EXPECT_EQ(m[i].byteB, 20 + i);
        EXPECT_EQ(m[i].offset[0], float(i));
    }
}

TEST_F(CrowdLocomotionSettingsTest, TwoMembersForOneSlotTryTheNextTemplateAndKeepWhatTheFirstWrote)
{
    CrowdLocomotionResourceDesc d;
    GuestGroupTemplateDesc strict, loose;
    strict.groupType = loose.groupType = 1;
    strict.slots.resize(2);
    strict.slots[0].age = 2;
    strict.slots[1].age = 0;
    strict.slots[0].byteA = 5;
    loose.slots.resize(2);
    loose.slots[1].byteA = 7;
    loose.slots[0].byteA = 6;
    d.templates = {strict, loose};
    CrowdLocomotionSettings s;
    ASSERT_TRUE(Read(s, CrowdLocomotionWriter::Write(d)));
    GuestGroupMember two[2];
    two[0].age = two[1].age = 2;
    GuestGroupTemplates::ApplyMemberTemplate(s, 1, 2, two);
    // The strict template gives the first adult slot 0 and byte 5, then has no slot for the second
    // adult. The loose one is tried next and writes 6 over the 5.
    EXPECT_EQ(two[0].byteA, 6);
    EXPECT_EQ(two[1].byteA, 7);
    // Only the strict template and two adults: the first keeps its slot, the second nothing.
    d.templates = {strict};
    CrowdLocomotionSettings only;
    ASSERT_TRUE(Read(only, CrowdLocomotionWriter::Write(d)));
    GuestGroupMember again[2];
    again[0].age = again[1].age = 2;
    // A marker: a member without a slot must keep the byte it came with.
    again[1].byteA = 42;
    GuestGroupTemplates::ApplyMemberTemplate(only, 1, 2, again);
    // Nothing is rolled back when a template fails halfway and no other follows.
    EXPECT_EQ(again[0].byteA, 5);
    EXPECT_EQ(again[1].byteA, 42);
}
