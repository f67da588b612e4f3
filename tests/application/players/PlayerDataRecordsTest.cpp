// The layout checks of the player data records: names and arrays the block holds pass; a name or
// an array outside it, or a count past its array, refuses the record.
#include "application/players/PlayerDataRecords.h"
#include "core/resource/BlockDataCheck.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Each test lays a record, its arrays and its names out in one struct, so that the struct's own
// bytes are the block the check is bounded by. A well-formed block must pass first; pointers and
// counts are then changed in place, and the bad ones must be refused. The constant here lives
// outside those structs: its memory is readable, so only its position can get it refused.
const char kOutside[] = "Outside";

// The list is the first member, so the block's address handed to the check is also the record's
// address.
struct AchievementBlock
{
    PlayerData::NamedIdList list;
    PlayerData::NamedId entries[2];
    char names[2][16];
};

struct ContextBlock
{
    PlayerData::ContextData data;
    PlayerData::Context contexts[1];
    PlayerData::NamedId values[2];
    PlayerData::NamedId strings[1];
    char names[4][16];
};
} // namespace

TEST(PlayerDataRecords, NamedIdListsHoldTheirEntriesAndNames)
{
    AchievementBlock b{};
    std::strcpy(b.names[0], "FirstPark");
    std::strcpy(b.names[1], "MillionGuests");
    b.list = {b.entries, 2};
    b.entries[0] = {b.names[0], 1};
    b.entries[1] = {nullptr, 2};  // a nameless entry is allowed (and skipped by its reader)
    EXPECT_TRUE(PlayerData::CheckNamedIdList(BlockDataCheck(&b, sizeof b), &b));
    b.entries[1].name = kOutside;
    EXPECT_FALSE(PlayerData::CheckNamedIdList(BlockDataCheck(&b, sizeof b), &b));
    // The name is repaired before the count is changed, so the next refusal can only come from the
    // count.
    b.entries[1].name = b.names[1];
    b.list.count = 3;
    EXPECT_FALSE(PlayerData::CheckNamedIdList(BlockDataCheck(&b, sizeof b), &b)) << "a count past its array";
    b.list = {nullptr, 1};
    EXPECT_FALSE(PlayerData::CheckNamedIdList(BlockDataCheck(&b, sizeof b), &b)) << "a count without its array";
    b.list = {nullptr, 0};
    EXPECT_TRUE(PlayerData::CheckNamedIdList(BlockDataCheck(&b, sizeof b), &b));
}

TEST(PlayerDataRecords, ContextsAndPropertiesHoldEveryListTheyName)
{
    ContextBlock b{};
    for (int i = 0; i < 4; ++i)
        std::strcpy(b.names[i], "Name");
    b.data = {b.contexts, 1, b.strings, 1};
    b.contexts[0] = {b.names[0], 5, b.values, 2};
    b.values[0] = {b.names[1], 1};
    b.values[1] = {b.names[2], 2};
    b.strings[0] = {b.names[3], 10};
    EXPECT_TRUE(PlayerData::CheckContextData(BlockDataCheck(&b, sizeof b), &b));
    b.values[1].name = kOutside;
    EXPECT_FALSE(PlayerData::CheckContextData(BlockDataCheck(&b, sizeof b), &b)) << "a value's name outside";
    b.values[1].name = b.names[2];
    // Four rather than three, because strings follows values directly and has the same type: a
    // third value would be strings[0], whose name is good, while the fourth starts in the text of
    // names.
    b.contexts[0].valueCount = 4;
    EXPECT_FALSE(PlayerData::CheckContextData(BlockDataCheck(&b, sizeof b), &b)) << "more values than the block holds";
    b.contexts[0].valueCount = 2;
    b.data.strings = reinterpret_cast<const PlayerData::NamedId*>(kOutside);
    EXPECT_FALSE(PlayerData::CheckContextData(BlockDataCheck(&b, sizeof b), &b)) << "strings outside";

    struct
    {
        PlayerData::PropertyData data;
        PlayerData::Property entries[1];
        char name[8];
    } p{};
    std::strcpy(p.name, "Guests");
    p.data = {p.entries, 1};
    p.entries[0] = {p.name, 20, 0};
    EXPECT_TRUE(PlayerData::CheckPropertyData(BlockDataCheck(&p, sizeof p), &p));
    p.entries[0].name = kOutside;
    EXPECT_FALSE(PlayerData::CheckPropertyData(BlockDataCheck(&p, sizeof p), &p));
}
