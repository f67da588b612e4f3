// Language and region names, host mapping, dates in region order and rounding half to even.
#include "kestro/src/core/utilities/fLanguageRegion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

TEST(fLanguageRegion, NamesAreFoundWithoutRegardToCaseAndUnknownNamesGiveTheUnknownIndex)
{
    EXPECT_EQ(fLanguageFromName("french"), 3u);
    EXPECT_EQ(fLanguageFromName("TRADITIONALCHINESE"), 16u);
    // Index 19 stands for an unknown language and 43 for an unknown region; an empty name counts
    // as unknown.
    EXPECT_EQ(fLanguageFromName(""), 19u);
    EXPECT_EQ(fLanguageFromName("Unknown"), 19u);
    EXPECT_EQ(fLanguageFromName("Klingon"), 19u);
    EXPECT_EQ(fRegionFromName("UNITEDSTATES"), 42u);
    EXPECT_EQ(fRegionFromName("saudiarabia"), 30u);
    EXPECT_EQ(fRegionFromName("Atlantis"), 43u);
    // 18 is the last known language, and anything above it collapses to 19.
    EXPECT_EQ(fLanguageFromIndex(18), 18u);
    EXPECT_EQ(fLanguageFromIndex(19), 19u);
    EXPECT_EQ(fLanguageFromIndex(400), 19u);
    EXPECT_STREQ(fRegionName(41), "UnitedKingdom");
}

TEST(fLanguageRegion, TheSystemLanguageAndRegionComeFromTheLocaleEnvironment)
{
    // LC_ALL overrides the other locale variables, so the host's own settings cannot affect the
    // result.
    setenv("LC_ALL", "de_AT.UTF-8", 1);
    EXPECT_EQ(fGetSystemLanguage(), 2u);
    EXPECT_EQ(fGetSystemRegion(), 2u);
    setenv("LC_ALL", "pt_BR.UTF-8", 1);
    EXPECT_EQ(fGetSystemLanguage(), 5u);
    EXPECT_EQ(fGetSystemRegion(), 4u);
    setenv("LC_ALL", "ar_SA.UTF-8", 1);  // neither is produced from the host
    EXPECT_EQ(fGetSystemLanguage(), 19u);
    EXPECT_EQ(fGetSystemRegion(), 43u);
    unsetenv("LC_ALL");
}

TEST(fLanguageRegion, DatesAreWrittenInTheOrderOfTheRegion)
{
    // 3 January: months count from 1 here, and day and month differ so that their order shows.
    const fDisplayDate date{2016, 1, 3};
    struct Case
    {
        uint32_t region;
        uint32_t language;
        const char* text;
    };
    // Region 5 appears twice because the language matters there too: 3 puts the year first, 0 the
    // month. The unknown region 43 is written day first.
    const Case cases[] = {
        {42, 0, "01/03/2016"}, {13, 2, "03.01.2016"}, {5, 3, "2016-01-03"}, {5, 0, "01/03/2016"},
        {21, 1, "2016/01/03"}, {22, 7, "2016-01-03"}, {10, 13, "03-01-2016"}, {41, 0, "03/01/2016"},
        {43, 19, "03/01/2016"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(fFormatDate(c.region, c.language, date).CStr(), c.text) << c.region;
}

TEST(fLanguageRegion, RoundingSendsHalvesToTheEvenNeighbourAndKeepsTheSign)
{
    // Halves are exact in binary, so these are true ties.
    const double cases[][2] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-3.5, -4}, {0.5, 0}, {7, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(fRoundHalfEven(c[0]), c[1]) << c[0];
    // Positive zero comes back as negative zero. The two compare equal, so only the sign bit shows
    // it.
    EXPECT_TRUE(std::signbit(fRoundHalfEven(0.0)));
}
