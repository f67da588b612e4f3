/*
 * Checks how thoughts are loaded, stored and turned into text keys. Definitions go into a table
 * indexed by kind; AddThought picks a variant and writes it both to the guest's own small ring and
 * to the park's larger one, and FormatThought turns a stored thought back into a key. Both rings
 * overwrite their oldest entry while their counters keep running, so the tests compare counts with
 * slot contents.
 */
#include "Src/Game/Guests/GuestThoughts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Game::Guests;

namespace
{
// The category is kind + 1, so a thought of kind 3 carries category 4. The tests rely on this when
// they build thoughts by hand or read a category back from a ring.
GuestThoughtDefinition Def(const char* name, uint16_t kind, uint8_t reference, uint8_t common, uint8_t adult)
{
    GuestThoughtDefinition d;
    d.name = name;
    d.kind = kind;
    d.category = uint8_t(kind + 1);
    d.referenceKind = reference;
    d.commonVariantCount = common;
    d.adultVariantCount = adult;
    d.groupChance = 1.0f;
    return d;
}
// CStr() may give null, from which a std::string must not be built.
std::string Text(const fStringA& s) { return s.CStr() ? s.CStr() : ""; }
} // namespace

TEST(GuestThoughts, KeysFollowTheVariantAndTheReference)
{
    const GuestThoughtDefinition defs[] = {Def("X", 3, 0, 2, 3), Def("Ride", 4, 2, 1, 0), Def("Y", 5, 4, 0, 2)};
    GuestThoughtData data{defs, 3};
    GuestThoughtTable table;
    table.Load(&data);
    // Only entity 77 has a name. For any other the key falls back to an invalid-reference text
    // that depends on the definition's reference kind: 2 gives Ride, 4 gives Guest.
    table.SetNamer([](EntityID e, fStringA& name) {
        if (e != 77)
            return false;
        name = fStringA("Big Wheel");
        return true;
    });
    EXPECT_EQ(Text(table.FormatThought({3, 4, 2, 0})), "[X_Common_01]");
    // A variant divided by 4 counts from 0 through the common variants, then the adult ones. 14
    // gives 3; X has 2 common variants, so this is adult index 1, printed as 02.
    EXPECT_EQ(Text(table.FormatThought({3, 4, 14, 0})), "[X_Adult_02]");
    EXPECT_EQ(Text(table.FormatThought({4, 5, 2, 77})), "[Ride_Common_01:reference='Big Wheel']");
    EXPECT_EQ(Text(table.FormatThought({4, 5, 2, 78})), "[Ride_Common_01:reference=[Guest_Thought_Reference_Invalid_Ride]]");
    EXPECT_EQ(Text(table.FormatThought({5, 6, 6, 0})), "[Y_Adult_02:reference=[Guest_Thought_Reference_Invalid_Guest]]");
    EXPECT_EQ(Text(table.FormatThought({kNoThought, 0, 0, 0})), "'!!! INVALID THOUGHT !!!'");
}

TEST(GuestThoughts, RingsKeepTheLastTenPerGuestAndTheLaterDefinitionWins)
{
    const GuestThoughtDefinition defs[] = {Def("A", 1, 0, 1, 0), Def("B", 1, 0, 0, 4), Def("Silent", 2, 0, 0, 0)};
    GuestThoughtData data{defs, 3};
    GuestThoughtTable table;
    table.Load(&data);
    EXPECT_EQ(table.DefinitionIndex(1), 1u);
    GuestThoughtMemory memory;
    EXPECT_FALSE(table.AddThought(memory, 2, 0)) << "no variants: never stored";
    EXPECT_FALSE(table.AddThought(memory, 0, 0)) << "no definition";
    EXPECT_EQ(memory.count, 0u);
    std::set<uint8_t> variants;
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(table.AddThought(memory, 1, EntityID(100 + i)));
    EXPECT_EQ(memory.count, 11u);
    EXPECT_EQ(memory.slots[0].reference, 110u) << "the 11th overwrites the first";
    EXPECT_EQ(memory.slots[1].reference, 101u);
    // Missing one of B's four variants in 200 even draws is practically impossible. The slot last
    // written is (count - 1) % 10.
    for (int i = 0; i < 200; ++i)
    {
        table.AddThought(memory, 1, 0);
        variants.insert(memory.slots[(memory.count - 1) % 10].variant);
    }
    EXPECT_EQ(variants, (std::set<uint8_t>{2, 6, 10, 14}));
    // 11 + 200: the two refused thoughts above are not counted.
    EXPECT_EQ(table.ParkCount(), 211u);
    EXPECT_EQ(table.StoredCount(), 211u);
    EXPECT_EQ(table.ParkRing()[0].reference, 100u);
    // Past the ring's size the park keeps (and counts as stored) only its last thoughts.
    for (uint32_t i = 0; i < kParkThoughtSlots; ++i)
        table.AddThought(memory, 1, 0);
    EXPECT_EQ(table.ParkCount(), 211u + kParkThoughtSlots);
    EXPECT_EQ(table.StoredCount(), uint64_t(kParkThoughtSlots));
    EXPECT_EQ(table.ParkRing()[0].category, 2u);
}

// A definition of a kind past the 35-entry table is skipped instead of written past it.
TEST(GuestThoughts, ADefinitionOfAKindBeyondTheTableIsSkipped)
{
    const GuestThoughtDefinition defs[] = {Def("Ok", 34, 0, 1, 0), Def("Far", 35, 0, 1, 0), Def("Farther", 900, 0, 1, 0)};
    GuestThoughtData data{defs, 3};
    GuestThoughtTable table;
    // Load returns how many definitions it skipped, here kinds 35 and 900. Kind 34 is the last
    // that fits.
    EXPECT_EQ(table.Load(&data), 2u);
    EXPECT_EQ(table.DefinitionIndex(34), 0u);
    for (uint32_t kind = 0; kind < 34; ++kind)
        EXPECT_EQ(table.DefinitionIndex(kind), kNoThought);
    GuestThoughtMemory memory;
    EXPECT_FALSE(table.AddThought(memory, 35, 0));
}
