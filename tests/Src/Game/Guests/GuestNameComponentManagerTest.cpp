/*
 * Tests how guest names are counted, packed into a GuestNameID, checked and turned into text
 * tokens. The manager's list sizes are set by hand, so the generating and formatting tests need no
 * text keys; key counting runs through a probe that answers from a set of numbers or from a limit.
 * The last test adds and removes a name as an entity's component. Ids built by Regular() use the
 * bit layout that the generated names are checked against.
 */
#include "Src/Game/Guests/GuestNameComponentManager.h"

#include "kestro/src/core/time/fRandom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Game::Guests;

namespace
{
// Keys "<format>" numbered from the set; records every probe.
struct FakeKeys
{
    std::set<uint32_t> present;
    std::vector<uint32_t> probes;
    GuestNameComponentManager::KeyProbe Probe()
    {
        // The number after the last underscore is the key's index, so "GuestName_Surname_00037"
        // probes 37. The lambda captures this, so the FakeKeys object must outlive the probe.
        return [this](const char* key) {
            const std::string k(key);
            const uint32_t n = uint32_t(std::stoul(k.substr(k.rfind('_') + 1)));
            probes.push_back(n);
            return present.count(n) != 0;
        };
    }
};

GuestNameID Regular(uint32_t gender, uint32_t forename, uint32_t surname, uint32_t nickname)
{
    // Bit 0 holds the gender, bits 1 to 4 the kind (0 here), then 16 bits each for the forename
    // from bit 8, the surname from bit 24 and the nickname from bit 40. A nickname of 0xFFFF means
    // none. Each part is widened before its shift, as the upper fields do not fit in 32 bits.
    return GuestNameID(gender) | (GuestNameID(forename) << 8) | (GuestNameID(surname) << 24) |
           (GuestNameID(nickname) << 40);
}
} // namespace

TEST(GuestNames, CountingKeysProbesByDoublingThenBisects)
{
    FakeKeys keys;
    for (uint32_t n = 1; n <= 37; ++n)
        keys.present.insert(n);
    EXPECT_EQ(GuestNameComponentManager::CountNameKeys("GuestName_Surname_%05i", keys.Probe()), 37u);
    const std::vector<uint32_t> doubling(keys.probes.begin(), keys.probes.begin() + 7);
    // 64 is the first miss after the hit at 32, so the bisection is left with 32 to 63 and ends at
    // 37.
    EXPECT_EQ(doubling, (std::vector<uint32_t>{1, 2, 4, 8, 16, 32, 64}));

    FakeKeys onlyTwo;
    // A miss at 1 ends the count at 0 although key 2 exists: keys must run from 1 without a gap.
    onlyTwo.present = {2};
    EXPECT_EQ(GuestNameComponentManager::CountNameKeys("GuestName_Surname_%05i", onlyTwo.Probe()), 0u);

    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round)
    {
        const uint32_t n = round < 20 ? uint32_t(round) : uint32_t(random() % 70000u);
        auto upToN = [n](const char* key) {
            const std::string k(key);
            // Unsigned on purpose of the range check: a key numbered 0 would wrap to the largest
            // value and count as absent.
            return uint32_t(std::stoul(k.substr(k.rfind('_') + 1))) - 1u < n;
        };
        EXPECT_EQ(GuestNameComponentManager::CountNameKeys("GuestName_Nickname_%05i", upToN), n);
    }
}

TEST(GuestNames, TokensFollowTheNamesKindAndIndices)
{
    GuestNameComponentManager names;
    names.surnames = 400;
    names.forenames[kGuestMale] = 20;
    names.forenames[kGuestFemale] = 20;
    names.nicknames = 5;
    names.uniques[kGuestFemale] = 3;

    // Indices in the id start at 0 and key numbers at 1, so forename 11 becomes 00012 and surname
    // 344 becomes 00345.
    EXPECT_EQ(std::string(names.FormatName(Regular(1, 11, 344, 0xFFFF)).CStr()),
              "[GuestName_Default:Forename=[GuestName_Forename_Female_00012]:Surname=[GuestName_Surname_00345]]");
    EXPECT_EQ(std::string(names.FormatName(Regular(0, 0, 2, 4)).CStr()),
              "[GuestName_WithNickname:Forename=[GuestName_Forename_Male_00001]:Nickname=[GuestName_Nickname_00005]:"
              "Surname=[GuestName_Surname_00003]]");
    EXPECT_EQ(std::string(names.FormatName(GuestNameID(1) | (1u << 1) | (GuestNameID(2) << 8)).CStr()),
              "[GuestName_Unique_Female_00003]");
    // Invalid: no name, every other kind, indices beyond the counts.
    std::vector<GuestNameID> invalid = {kNoGuestName, Regular(0, 20, 0, 0xFFFF), Regular(0, 0, 400, 0xFFFF),
                                        Regular(0, 0, 0, 5), GuestNameID(0) | (1u << 1) | (GuestNameID(0) << 8)};
    for (uint32_t kind = 2; kind < 16; ++kind)
        invalid.push_back(Regular(0, 0, 0, 0xFFFF) | (GuestNameID(kind) << 1));
    for (GuestNameID id : invalid)
    {
        EXPECT_FALSE(names.IsValidName(id)) << std::hex << id;
        EXPECT_EQ(std::string(names.FormatName(id).CStr()), "[GuestName_Invalid]");
    }
}

TEST(GuestNames, GeneratedNamesAreValidAndAFamilySharesOneSurname)
{
    GuestNameComponentManager names;
    names.surnames = 300;
    names.forenames[kGuestMale] = 50;
    names.forenames[kGuestFemale] = 60;
    names.nicknames = 7;
    names.uniques[kGuestMale] = 4;
    uint32_t uniques = 0, nicknames = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const GuestNameID id = names.GenerateName(uint32_t(i & 1));
        ASSERT_TRUE(names.IsValidName(id));
        ASSERT_EQ(uint32_t(id & 1u), uint32_t(i & 1));
        uniques += ((id >> 1) & 0xF) == 1;
        nicknames += ((id >> 1) & 0xF) == 0 && ((id >> 40) & 0xFFFF) != 0xFFFF;
    }
    // 0.5% of 10000 male draws is about 50, and 1% of 20000 draws is about 200 nicknames; the wide
    // bounds absorb chance.
    EXPECT_GT(uniques, 10u);  // about 0.5% of the male half
    EXPECT_LT(uniques, 120u);
    EXPECT_GT(nicknames, 100u);  // about 1%
    EXPECT_LT(nicknames, 320u);

    const uint32_t genders[4] = {0, 1, 1, 0};
    GuestNameID family[4];
    for (int round = 0; round < 50; ++round)
    {
        names.GenerateGroupNames(4, genders, family);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_TRUE(names.IsValidName(family[i]));
            EXPECT_EQ(uint32_t(family[i] & 1u), genders[i]);
            EXPECT_EQ((family[i] >> 24) & 0xFFFF, (family[0] >> 24) & 0xFFFF);
        }
    }

    // Without lists: no name, and group members stay invalid.
    GuestNameComponentManager empty;
    EXPECT_EQ(empty.GenerateName(0), kNoGuestName);
    empty.GenerateGroupNames(4, genders, family);
    for (GuestNameID id : family)
        EXPECT_FALSE(empty.IsValidName(id));
}

TEST(GuestNames, TheComponentKeepsTheIdUntilRemoved)
{
    GuestNameComponentManager names;
    const GuestNameID id = Regular(0, 1, 2, 0xFFFF);
    Entity::NativeAddBatch batch;
    batch.PushBack({42, &id});
    EXPECT_TRUE(names.AddComponentsToEntities(batch, nullptr));
    EXPECT_EQ(names.NameOf(42), id);
    fLiteArray<EntityID> gone;
    gone.PushBack(42);
    names.RemoveComponentFromEntities(gone);
    EXPECT_EQ(names.NameOf(42), kNoGuestName);
    EXPECT_TRUE(names.AddComponentsToEntities(Entity::NativeAddBatch(), nullptr));
}
