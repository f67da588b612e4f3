// Message type registry: table order numbering, duplicate traps and unlinking.
#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/startup/TypeIdCounter.h"

#include <gtest/gtest.h>

#include <cstring>

// Registering only links the records, and each index stays at 0xFFFFFFFF until NumberTypes walks
// the list and counts up from 0.
TEST(MessageTypeRegistry, TheTableIsNumberedZeroTo105InTableOrder)
{
    // The list runs through the next field of the records themselves. Private copies therefore
    // keep this registry apart from the global one, and they are declared first so that they
    // outlive it.
    MessageTypeInfo records[kMessageTypeCount];
    fCopyMessageTypeTable(records);
    MessageTypeRegistry registry;
    fRegisterMessageTypeTable(registry, records, false);
    for (const MessageTypeInfo& r : records)
        EXPECT_EQ(r.typeIndex, 0xFFFFFFFFu);
    registry.NumberTypes();
    EXPECT_EQ(registry.Count(), 106u);
    uint32_t i = 0;
    for (MessageTypeInfo* node = registry.Head(); node; node = node->next, ++i)
        EXPECT_EQ(node->typeIndex, i);
    // Counting the nodes during the walk confirms that the list really has as many links as Count
    // reports.
    EXPECT_EQ(i, 106u);
    EXPECT_STREQ(records[kMsg_ComponentsAddedToEntitiesMessage].name, "ComponentsAddedToEntitiesMessage");
    EXPECT_EQ(records[0].code, fMessageCode("cadd"));
    EXPECT_EQ(memcmp(&records[0].code, "cadd", 4), 0);  // reading order in memory
    EXPECT_EQ(records[kMsg_TestMessage2].typeIndex, 38u);
    EXPECT_STREQ(records[105].name, "VoxelTerrainUpdateMessage");
    EXPECT_EQ(records[kMsg_EditorLibLayerVisibilityChangeMessage].code, fMessageCode("Lvch"));
}

// Nothing is registered here, so the 106 records must already be linked when the test begins. The
// first and last records are checked to pin the order.
TEST(MessageTypeRegistry, TheGlobalRegistryHoldsTheTableAfterStartUp)
{
    MessageTypeRegistry& global = MessageTypeRegistry::Global();
    global.NumberTypes();
    EXPECT_EQ(global.Count(), 106u);
    EXPECT_EQ(global.Head(), fMessageTypeRecord(kMsg_ComponentsAddedToEntitiesMessage));
    EXPECT_EQ(fMessageTypeRecord(kMsg_VoxelTerrainUpdateMessage)->typeIndex, 105u);
}

TEST(MessageTypeRegistry, UnregisteringTheHeadOrAMiddleRecordRelinksTheList)
{
    MessageTypeInfo a{fMessageCode("aaaa"), 0xFFFFFFFFu, "A", 24, nullptr};
    MessageTypeInfo b{fMessageCode("bbbb"), 0xFFFFFFFFu, "B", 24, nullptr};
    MessageTypeInfo c{fMessageCode("cccc"), 0xFFFFFFFFu, "C", 24, nullptr};
    MessageTypeRegistry registry;
    registry.Register(&a, false);
    registry.Register(&b, false);
    registry.Register(&c, false);
    // The list is a, b, c. Taking out b has to join a to c, and taking out a then has to move the
    // head to c. Numbering comes last, so c gets 0 rather than its old place.
    registry.Unregister(&b);
    EXPECT_EQ(a.next, &c);
    registry.Unregister(&a);
    EXPECT_EQ(registry.Head(), &c);
    registry.NumberTypes();
    EXPECT_EQ(registry.Count(), 1u);
    EXPECT_EQ(c.typeIndex, 0u);
}

// Each EXPECT_DEATH runs its statement in a child process, so the registry here still holds just a
// for the next check. The empty pattern accepts any output, which means only the stop itself is
// tested.
TEST(MessageTypeRegistryDeathTest, ADuplicateCodeOrRecordOrAMissingRecordStopsInTheTrap)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MessageTypeInfo a{fMessageCode("dupe"), 0xFFFFFFFFu, "A", 24, nullptr};
    MessageTypeInfo b{fMessageCode("dupe"), 0xFFFFFFFFu, "B", 24, nullptr};
    MessageTypeInfo c{fMessageCode("cccc"), 0xFFFFFFFFu, "C", 24, nullptr};
    MessageTypeRegistry registry;
    registry.Register(&a, false);
    EXPECT_DEATH(registry.Register(&b, false), "");  // another record with a taken code
    EXPECT_DEATH(registry.Register(&a, false), "");  // the same record twice
    EXPECT_DEATH(registry.Unregister(&c), "");       // not in the list
}

// Each counter object counts for itself, starting at 0. The flag counter hands out single bits
// instead, doubling from 1.
TEST(TypeIdCounter, FamiliesCountFromZeroAndFlagBitsDouble)
{
    TypeIdCounter32 services;
    for (uint32_t i = 0; i < 95; ++i)
        EXPECT_EQ(services.Take(), i);
    TypeIdCounter64 listeners;
    EXPECT_EQ(listeners.Take(), 0u);
    EXPECT_EQ(listeners.Take(), 1u);
    TransformFlagCounter flags;
    const uint64_t expected[] = {1, 2, 4, 8, 16};
    for (uint64_t e : expected)
        EXPECT_EQ(flags.TakeBit(), e);
    // Five bits are already taken, and these 59 calls use up the rest of the 64.
    for (int i = 5; i < 64; ++i)
        flags.TakeBit();
    EXPECT_EQ(flags.TakeBit(), 1u);  // the 65th client shares bit 0
}

// The hash starts at 5381 and takes h * 33 + character for each letter, so "a" gives 177573 + 97 =
// 177670. The longer name overflows 32 bits, and both sides must wrap in the same way.
TEST(TypeIdCounter, TypeNameHashIsDjb2)
{
    EXPECT_EQ(fTypeNameHash(""), 5381u);
    EXPECT_EQ(fTypeNameHash("a"), 5381u * 33 + 'a');
    uint32_t h = 5381;
    for (const char* p = "fStringA"; *p; ++p)
        h = h * 33 + static_cast<unsigned char>(*p);
    EXPECT_EQ(fTypeNameHash("fStringA"), h);
}
