// The "shopinteractionsettings" resource as the archive tool writes the shops' "Default" and the
// shop reads it in place: the table by age group and gender with its names and turn times; damaged
// copies are refused before they are linked; a world without it is told once.
#include "Src/Game/Facilities/ShopInteractionSettings.h"

#include "Src/Game/Facilities/ShopInteractionComponentManager.h"
#include "tests/Src/Game/Track/TrackImageCheck.h"
#include "tests/support/CapturedLogLines.h"
#include "tools/kestro_archive/GuestContentWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Game::Attractions;

namespace
{
std::string SettingsNameText(const SymbolHandle& name) { return name.IsNull() ? std::string() : name.GetText(); }
} // namespace

TEST(ShopInteractionSettingsResource, TheWrittenDefaultReadsIntoOneEntryPerAgeGroupAndGender)
{
    TrackTest::PlacedImage placed(GuestContentWriter::WriteShopInteractionSettings());
    ASSERT_TRUE(CheckShopInteractionSettingsData(placed, placed.Data()));
    const ShopInteractionSettings settings =
        ReadShopInteractionSettings(*reinterpret_cast<const ShopInteractionSettingsRecord*>(placed.Data()));
    EXPECT_STREQ(settings.vendorActionClass.CStr(), "ShopVendor");
    EXPECT_STREQ(settings.finishLoopActionName.CStr(), "FinishServing");
    EXPECT_STREQ(settings.serveLoopActionName.CStr(), "Serving");
    EXPECT_STREQ(settings.waitVariableName.CStr(), "ServeTimeRemaining");
    EXPECT_FLOAT_EQ(settings.finishLeadTime, 2.0f);
    ASSERT_EQ(settings.entries.size(), 6u);
    const char* const codes[6] = {"CM", "CF", "TM", "TF", "AM", "AF"};
    bool seen[3][2] = {};
    for (const ShopInteractionAnimEntry& e : settings.entries)
    {
        ASSERT_LT(e.ageGroup, 3);
        ASSERT_LT(e.gender, 2);
        EXPECT_FALSE(seen[e.ageGroup][e.gender]) << "listed twice";
        seen[e.ageGroup][e.gender] = true;
        const std::string code = codes[e.gender + 2 * e.ageGroup];
        EXPECT_EQ(SettingsNameText(e.names[ShopInteractionAnimEntry::kCounterStart]), "Shop_CounterStart_" + code);
        EXPECT_EQ(SettingsNameText(e.names[ShopInteractionAnimEntry::kGroupWait]), "Shop_GroupWait_" + code);
        EXPECT_EQ(SettingsNameText(e.names[ShopInteractionAnimEntry::kLeaveTurnRight]), "Shop_LeaveTurnRight_" + code);
        EXPECT_TRUE(e.names[ShopInteractionAnimEntry::kUnused].IsNull()) << "a null name reads as absent";
        EXPECT_GT(e.turnTimeLeft, 0.0f);
        EXPECT_GT(e.turnTimeRight, 0.0f);
        // Both turns step back from the counter, to their own side.
        EXPECT_LT(e.leaveOffsetLeft[0], 0.0f);
        EXPECT_GT(e.leaveOffsetRight[0], 0.0f);
        EXPECT_LT(e.leaveOffsetLeft[1], 0.0f);
    }
}

// Each damage in turn, on a fresh copy: a block too short for the record, an entry count past the
// block, an entry list off its alignment, a name outside the block, a name without its end.
TEST(ShopInteractionSettingsResource, DamagedCopiesAreRefused)
{
    const GuestContentWriter::Block block = GuestContentWriter::WriteShopInteractionSettings();
    enum Damage
    {
        kShortBlock,
        kCountPastTheBlock,
        kMisalignedEntries,
        kNameOutside,
        kUnendedName,
    };
    for (Damage d : {kShortBlock, kCountPastTheBlock, kMisalignedEntries, kNameOutside, kUnendedName})
    {
        GuestContentWriter::Block copy = block;
        if (d == kShortBlock)
        {
            // The record's first 40 bytes only: its texts (past the record) stay, its count does not.
            copy.bytes.resize(40);
            copy.pointers.clear();
        }
        TrackTest::PlacedImage placed(copy);
        auto& record = *reinterpret_cast<ShopInteractionSettingsRecord*>(placed.Data());
        switch (d)
        {
        case kCountPastTheBlock: record.entryCount = 1000; break;
        case kMisalignedEntries: record.entries = reinterpret_cast<const ShopInteractionAnimEntryRecord*>(placed.Data() + 52); break;
        case kNameOutside:
        {
            const char* outside = reinterpret_cast<const char*>(placed.Data() + placed.Size() + 64);
            std::memcpy(const_cast<const char**>(&record.entries[3].names[2]), &outside, 8);
            break;
        }
        case kUnendedName:
        {
            // The last text runs to the block's end without its terminator.
            placed.Data()[placed.Size() - 1] = 'x';
            uint64_t last = placed.Size() - 1;
            while (last > 0 && placed.Data()[last - 1] != 0)
                --last;
            const char* tail = reinterpret_cast<const char*>(placed.Data() + last);
            std::memcpy(const_cast<const char**>(&record.waitVariableName), &tail, 8);
            break;
        }
        default: break;
        }
        EXPECT_FALSE(CheckShopInteractionSettingsData(placed, placed.Data())) << int(d);
    }
}

// Without the resource the settings are empty (no names, no lead) and the world is told once.
TEST(ShopInteractionSettingsResource, AMissingResourceIsOneContentErrorAndLeavesTheTableEmpty)
{
    TrackTest::PlacedImage placed(GuestContentWriter::WriteShopInteractionSettings());
    ShopInteractionComponentManager shops;
    CapturedLogLines log("ShopInteraction:");
    shops.LoadSettings(reinterpret_cast<const ShopInteractionSettingsRecord*>(placed.Data()));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(shops.Settings().entries.size(), 6u);
    shops.LoadSettings(nullptr);
    EXPECT_TRUE(shops.Settings().entries.empty());
    EXPECT_TRUE(shops.Settings().vendorActionClass.IsEmpty());
    EXPECT_FLOAT_EQ(shops.Settings().finishLeadTime, 0.0f);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("no \"Default\" ShopInteractionSettings resource"), std::string::npos) << log.Lines()[0];
}
