// Language and locale names and the language pack map lookup.
#include "kestro/src/core/content/LanguagePackMap.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// English has one region (UnitedStates -> "English_US"); French has none; German points at a
// pack no entry has.
struct MapFixture
{
    // Entry order matters, because entries[0] is what a failed lookup falls back to. The
    // lower-case "english_us" differs from the region's "English_US", so a match proves that case
    // is ignored.
    LanguagePackEntry entries[3] = {
        {"NullLanguage_NullRegion", "NullLanguage", "NullRegion"},
        {"english_us", "English", "UnitedStates"},
        {"French_FR", "French", "France"},
    };
    LanguagePackRegion english[1] = {{"English_US", 42}};
    LanguagePackRegion german[1] = {{"German_DE", 13}};
    LanguagePackLanguage languages[3] = {{0, 1, english}, {3, 0, nullptr}, {2, 1, german}};
    // The map points into the sibling arrays, so a copied fixture would still refer to the arrays
    // of the original.
    LanguagePackMap map{entries, 3, languages, 3};
};
}  // namespace

TEST(LanguageIds, NamesMapToIdsIgnoringCaseAndUnknownNamesToTheUnknownId)
{
    struct Case
    {
        const char* name;
        LanguageId language;
        LocaleId locale;
    } cases[] = {
        {"FRENCH", 3, kLocaleIdUnknown},     {"english", 0, kLocaleIdUnknown},
        {"Klingon", 19, kLocaleIdUnknown},   {"unitedkingdom", kLanguageIdUnknown, 41},
        {"Argentina", kLanguageIdUnknown, 0}, {"Unknown", 19, 43},
    };
    // Each name goes through both lookups, so a locale name must give the unknown language and the
    // reverse. "Klingon" expects 19, the same id that the name "Unknown" has.
    for (const Case& c : cases)
    {
        EXPECT_EQ(LanguageIdFromName(c.name), c.language) << c.name;
        EXPECT_EQ(LocaleIdFromName(c.name), c.locale) << c.name;
    }
    EXPECT_EQ(LanguageIdFromName(nullptr), kLanguageIdUnknown);
    EXPECT_STREQ(LanguageIdName(16), "TraditionalChinese");
    EXPECT_STREQ(LocaleIdName(42), "UnitedStates");
    EXPECT_STREQ(LocaleIdName(400), "Unknown");
}

TEST(LanguagePackMap, RegionMatchGivesTheExactEntryFoundIgnoringCase)
{
    MapFixture f;
    // The flag starts with the opposite of the expected value, which proves that Find writes it.
    bool exact = false;
    EXPECT_EQ(LanguagePackMap::Find(&f.map, 0, 42, &exact), &f.entries[1]);
    EXPECT_TRUE(exact);
}

TEST(LanguagePackMap, UnmatchedLocaleTakesTheLanguagesFirstRegionInexactly)
{
    MapFixture f;
    bool exact = true;
    // English lists only locale 42, so 41 takes that region and its pack "English_US", which is
    // entries[1].
    EXPECT_EQ(LanguagePackMap::Find(&f.map, 0, 41, &exact), &f.entries[1]);
    EXPECT_FALSE(exact);
}

TEST(LanguagePackMap, MissingLanguageRegionsOrPackFallBackToTheFirstEntry)
{
    MapFixture f;
    bool exact = true;
    EXPECT_EQ(LanguagePackMap::Find(&f.map, 7, 42, &exact), &f.entries[0]);  // no record
    EXPECT_FALSE(exact);
    exact = true;
    EXPECT_EQ(LanguagePackMap::Find(&f.map, 3, 12, &exact), &f.entries[0]);  // no regions
    EXPECT_FALSE(exact);
    exact = true;
    EXPECT_EQ(LanguagePackMap::Find(&f.map, 2, 13, &exact), &f.entries[0]);  // pack absent
    EXPECT_FALSE(exact);

    // With no entries there is nothing to fall back to, so even a matching language and region
    // give null.
    LanguagePackMap empty{nullptr, 0, f.languages, 3};
    EXPECT_EQ(LanguagePackMap::Find(&empty, 0, 42, &exact), nullptr);
    EXPECT_EQ(LanguagePackMap::Find(nullptr, 0, 42, &exact), nullptr);
}
