// Language and locale names, the language pack map lookup and the system text table.
#include "kestro/src/core/content/LanguagePackMap.h"
#include "kestro/src/core/content/LocalisedStringTable.h"
#include "kestro/src/core/content/SystemStringResources.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::u16string Text(const fStringW& s) { return std::u16string(s.CStr(), s.Length()); }

// English has one region (UnitedStates -> "English_US"); French has none; German points at a
// pack no entry has.
struct MapFixture
{
    LanguagePackEntry entries[3] = {
        {"NullLanguage_NullRegion", "NullLanguage", "NullRegion"},
        {"english_us", "English", "UnitedStates"},
        {"French_FR", "French", "France"},
    };
    LanguagePackRegion english[1] = {{"English_US", 42}};
    LanguagePackRegion german[1] = {{"German_DE", 13}};
    LanguagePackLanguage languages[3] = {{0, 1, english}, {3, 0, nullptr}, {2, 1, german}};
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
    bool exact = false;
    EXPECT_EQ(LanguagePackMap::Find(&f.map, 0, 42, &exact), &f.entries[1]);
    EXPECT_TRUE(exact);
}

TEST(LanguagePackMap, UnmatchedLocaleTakesTheLanguagesFirstRegionInexactly)
{
    MapFixture f;
    bool exact = true;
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

    LanguagePackMap empty{nullptr, 0, f.languages, 3};
    EXPECT_EQ(LanguagePackMap::Find(&empty, 0, 42, &exact), nullptr);
    EXPECT_EQ(LanguagePackMap::Find(nullptr, 0, 42, &exact), nullptr);
}

class LocalisedStringTableTest : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override
    {
        LocalisedStringTable::DestroyGlobal();
        SymbolTable::ReleaseGlobal();
    }
};

TEST_F(LocalisedStringTableTest, SystemTextsLoadIntoTheGlobalTableByName)
{
    LocalisedStringTable* table = LocalisedStringTable::LoadSystemTexts();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(LocalisedStringTable::Global(), table);
    EXPECT_EQ(table->Rows().Count(), 5u);
    EXPECT_EQ(Text(table->Find(SymbolHandle("SystemError_TitleError"))), u"Quillmere - Encountered Error");
    EXPECT_EQ(Text(table->Find(SymbolHandle("SysErrCode_NoDisplay"))),
              u"No suitable display can be found.\n\nPlease check your display drivers.");
    EXPECT_EQ(table->Rows()[2].stringId, 105u);
    EXPECT_TRUE(table->Find(SymbolHandle("NotASystemText")).IsEmpty());
    EXPECT_FALSE(table->Contains(SymbolHandle("NotASystemText")));
}

TEST_F(LocalisedStringTableTest, RowWithoutAStringResourceStoresAnEmptyString)
{
    LocalisedStringTable table;
    const LocalisedStringRow rows[] = {{SymbolHandle("Missing"), 9999}, {SymbolHandle("Known"), 102}};
    table.Load(rows, 2);
    EXPECT_TRUE(table.Contains(SymbolHandle("Missing")));
    EXPECT_TRUE(table.Find(SymbolHandle("Missing")).IsEmpty());
    EXPECT_FALSE(table.Find(SymbolHandle("Known")).IsEmpty());
}

TEST(SystemStringResources, TextFollowsTheLanguageWithEnglishAsFallback)
{
    uint32_t n = 0;
    const char16_t* fr = SystemStringResources::Load(102, 0x040C, &n);  // French (France)
    EXPECT_EQ(std::u16string(fr, n), u"Une erreur est survenue.");
    const char16_t* de = SystemStringResources::Load(102, 0x0407, &n);  // German: no text, English
    EXPECT_EQ(std::u16string(de, n), u"An unknown error has occurred.");
    EXPECT_EQ(SystemStringResources::Load(103, 0x040C, &n)[0], u'N');
    EXPECT_EQ(SystemStringResources::Load(1, 0x0809, &n), nullptr);
    EXPECT_EQ(n, 0u);
}
