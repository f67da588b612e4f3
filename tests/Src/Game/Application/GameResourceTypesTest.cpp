// The game's resource types and their uses of the shared type registry.
#include "Src/Game/Application/GameResourceTypes.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include <gtest/gtest.h>

// The use count is compared with a baseline taken before registering, so this test holds even if
// something else already has uses on the registry.
TEST(GameResourceTypes, RegisteredUnderTheGameCategoryWithTheirVersions)
{
    const uint32_t usesBefore = ResourceTypeRegistryUseCount();
    GameResourceTypes::Register();
    // Each table row takes one use of its own, so a single Register call raises the count by
    // kCount, not by one.
    EXPECT_EQ(ResourceTypeRegistryUseCount(), usesBefore + GameResourceTypes::kCount);
    for (uint32_t i = 0; i < GameResourceTypes::kCount; ++i)
    {
        const GameResourceTypes::Row& row = GameResourceTypes::TableRow(i);
        ResourceTypeDesc* type = GameResourceTypes::Get(i);
        ASSERT_NE(type, nullptr) << row.name;
        // Comparing pointers shows that category, name, extension and version together lead to the
        // very descriptor Get returns, not merely to an equal one.
        EXPECT_EQ(FindType(fStringA("Game"), fStringA(row.name), fStringA(row.extension), row.version), type) << row.name;
    }
    // These checks pin rows by index, so inserting or reordering table rows means updating them.
    EXPECT_STREQ(GameResourceTypes::TableRow(4).name, "CrowdLocomotionManagerSettingsData");
    EXPECT_STREQ(GameResourceTypes::TableRow(14).extension, "xtrkspl");
    EXPECT_EQ(GameResourceTypes::TableRow(0).version, 13u);
    GameResourceTypes::Unregister();
    EXPECT_EQ(ResourceTypeRegistryUseCount(), usesBefore);
}

TEST(GameResourceTypes, RegisteringTwiceLeavesTheSharedRegistryDestroyed)
{
    // The exact sizes and the zero counts below hold only if nothing else has a use on the
    // registry at the start.
    ASSERT_EQ(ResourceTypeRegistryUseCount(), 0u);
    // The second round registers after the last use was given back, so it shows the registry can
    // be built again from empty.
    for (int round = 0; round < 2; ++round)
    {
        GameResourceTypes::Register();
        EXPECT_EQ(ResourceTypeRegistrySize(), GameResourceTypes::kCount);
        GameResourceTypes::Unregister();
        EXPECT_EQ(ResourceTypeRegistryUseCount(), 0u);
        EXPECT_EQ(ResourceTypeRegistrySize(), 0u);
        EXPECT_EQ(GameResourceTypes::Get(0), nullptr);
    }
}

TEST(GameResourceTypes, AFailedAllocationStillTakesAndGivesBackItsUse)
{
    ASSERT_EQ(ResourceTypeRegistryUseCount(), 0u);
    // Bit i of the mask makes the allocation for row i fail: here rows 0 and 18, mask 0x40001.
    GameResourceTypes::SetFailingAllocations((1u << 0) | (1u << 18));
    GameResourceTypes::Register();
    EXPECT_EQ(GameResourceTypes::Get(0), nullptr);
    EXPECT_EQ(GameResourceTypes::Get(18), nullptr);
    EXPECT_NE(GameResourceTypes::Get(1), nullptr);
    // Uses count rows attempted, while the size counts descriptors that exist, so two failures
    // lower only the size. Unregister must therefore give back a use for null rows too, or the
    // count would end at 2.
    EXPECT_EQ(ResourceTypeRegistryUseCount(), GameResourceTypes::kCount);
    EXPECT_EQ(ResourceTypeRegistrySize(), GameResourceTypes::kCount - 2);
    GameResourceTypes::Unregister();
    EXPECT_EQ(ResourceTypeRegistryUseCount(), 0u);
}

// Data read in place through its pointers is checked before an archive links it: those types
// carry their record size and a layout check; plain records carry their size alone.
TEST(GameResourceTypes, TypesReadThroughPointersCarryALayoutCheck)
{
    GameResourceTypes::Register();
    const struct
    {
        const char* name;
        // Zero means the exact size is not pinned; the row then only has to report a size above
        // zero.
        uint32_t recordBytes;
        bool checked;
    } rows[] = {{"SupportSet", 88, true},        {"TrackMesh", 0, true},      {"TrackElement", 0, true},
                {"TrackSplineSet", 0, true},     {"ParkRatingSettings", 0, false},
                {"ShopInteractionSettings", 48, true}, {"GuestAISettings", 232, true},
                {"GuestThoughtData", 16, true},  {"GuestDemographicSettings", 8, true},
                {"GuestOnRideAnimSettings", 16, true}};
    for (const auto& r : rows)
    {
        const ResourceTypeDesc* type = nullptr;
        // Rows are found by name, so table order does not matter here; a name missing from the
        // table leaves type null and stops the test at the assertion.
        for (uint32_t i = 0; i < GameResourceTypes::kCount; ++i)
            if (fStringA(GameResourceTypes::TableRow(i).name) == fStringA(r.name))
                type = GameResourceTypes::Get(i);
        ASSERT_NE(type, nullptr) << r.name;
        EXPECT_EQ(type->HasDataCheck(), r.checked) << r.name;
        EXPECT_GT(type->DataRecordSize(), 0u) << r.name;
        if (r.recordBytes)
        {
            EXPECT_EQ(type->DataRecordSize(), r.recordBytes) << r.name;
        }
    }
    GameResourceTypes::Unregister();
}
