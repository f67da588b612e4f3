// The guests' resources as the archive tool writes their "Default"s pass their layout checks, and
// damaged copies (a block too short for the record, a list that runs past the block, a name
// outside it) are refused before any reader follows their pointers.
#include "Src/Game/Guests/GuestResourceChecks.h"

#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestEntranceExit.h"
#include "Src/Game/Guests/GuestOnRideReactions.h"
#include "Src/Game/Guests/GuestThoughts.h"
#include "tests/Src/Game/Track/TrackImageCheck.h"
#include "tools/kestro_archive/GuestContentWriter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

using namespace Game::Guests;

TEST(GuestResourceChecks, WrittenDefaultsPassAndDamagedCopiesAreRefused)
{
    constexpr size_t kNoText = ~size_t(0);
    const struct
    {
        const char* name;
        GuestContentWriter::Block block;
        bool (*check)(const ResourceDataCheck&, const void*);
        size_t rootBytes;
        size_t listSlot;   // the root's list pointer
        size_t textSlot;   // a name slot in the list's first element, from the list's start
    } resources[] = {
        {"GuestAISettings", GuestContentWriter::WriteAISettings(), &CheckGuestAISettingsData, sizeof(GuestAISettings),
         offsetof(GuestAISettings, repeatVisitFactorsRides), kNoText},
        {"GuestThoughtData", GuestContentWriter::WriteThoughtData(), &CheckGuestThoughtData, sizeof(GuestThoughtData),
         offsetof(GuestThoughtData, definitions), offsetof(GuestThoughtDefinition, name)},
        {"GuestDemographicSettings", GuestContentWriter::WriteDemographics(), &CheckGuestDemographicSettingsData,
         sizeof(GuestDemographicSettings), offsetof(GuestDemographicSettings, groupTypes), kNoText},
        {"GuestOnRideAnimSettings", GuestContentWriter::WriteOnRideAnimSettings(), &CheckGuestOnRideAnimSettingsData,
         sizeof(GuestOnRideAnimSettings), offsetof(GuestOnRideAnimSettings, sets), offsetof(GuestOnRideAnimSetRecord, prefixes) + 8},
    };
    enum Damage
    {
        kNone,
        kShortBlock,
        kListPastTheBlock,
        kNameOutside,
    };
    for (const auto& r : resources)
        for (Damage d : {kNone, kShortBlock, kListPastTheBlock, kNameOutside})
        {
            if (d == kNameOutside && r.textSlot == kNoText)
                continue;
            SCOPED_TRACE(std::string(r.name) + " damage " + std::to_string(int(d)));
            GuestContentWriter::Block copy = r.block;
            if (d == kShortBlock)
            {
                copy.bytes.resize(r.rootBytes / 2);
                copy.pointers.clear();
            }
            TrackTest::PlacedImage placed(copy);
            uint8_t* list = nullptr;
            if (d != kShortBlock)
            {
                std::memcpy(&list, placed.Data() + r.listSlot, 8);
                ASSERT_NE(list, nullptr) << "the written list is there";
            }
            if (d == kListPastTheBlock)
            {
                // The list's last element would start inside the block and end past it.
                uint8_t* late = placed.Data() + placed.Size() - 8;
                std::memcpy(placed.Data() + r.listSlot, &late, 8);
            }
            if (d == kNameOutside)
            {
                const char* outside = reinterpret_cast<const char*>(placed.Data() + placed.Size() + 64);
                std::memcpy(list + r.textSlot, &outside, 8);
            }
            EXPECT_EQ(r.check(placed, placed.Data()), d == kNone);
        }
}
