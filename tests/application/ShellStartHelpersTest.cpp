// The random seed stamp (no overflow past 24.8 days of clock) and the Translations folder rule.
#include "application/ShellStartHelpers.h"
#include "kestro/src/core/time/MaskedMinStdRandom.h"
#include "kestro/src/core/kestromath/fMathsRandom.h"

#include <gtest/gtest.h>

TEST(ShellStart, TheSeedStampWrapsInSixtyFourBitsAndANegativeStampKeepsTheSeed)
{
    struct Case
    {
        int64_t seconds;
        int64_t nanoseconds;
        int32_t seed;  // from a previous seed of 7
    } cases[] = {
        {0, 0, 0},
        {1, 500000000, 1500},
        {2147483, 647999999, 2147483647},
        {2147483, 648000000, 7},     // 2^31 ms: negative as 32 bits
        {3000000, 0, 7},             // about 34.7 days
        {4294967, 296000000, 0},     // 2^32 ms wraps to 0
        {4294967, 297000000, 1},
    };
    for (const Case& c : cases)
    {
        int32_t seed = 7;
        ShellStart::StampSeed(seed, c.seconds, c.nanoseconds);
        EXPECT_EQ(seed, c.seed) << c.seconds << "." << c.nanoseconds;
    }
}

TEST(ShellStart, TheGlobalSeedIsTheMathsGeneratorsStateAndNeverItsFixedPoint)
{
    const uint32_t saved = fMathsRandomSeed.load();
    struct Case
    {
        int64_t seconds;
        int64_t nanoseconds;
        uint32_t state;  // from a previous state of 7
    } cases[] = {{1, 500000000, 1500}, {2147483, 648000000, 7}, {0, 0, 7}, {4294967, 296000000, 7}};
    for (const Case& c : cases)
    {
        fMathsRandomSeed.store(7);
        ShellStart::StampGlobalSeed(c.seconds, c.nanoseconds);
        EXPECT_EQ(fMathsRandomSeed.load(), c.state) << c.seconds << "." << c.nanoseconds;
    }
    // The draws follow from the stamped state.
    fMathsRandomSeed.store(7);
    ShellStart::StampGlobalSeed(1, 500000000);
    EXPECT_EQ(fMathsRandomSeed.load(), 1500u);
    fMathsRandomFloat();
    EXPECT_EQ(fMathsRandomSeed.load(), fMathsRandomStep(1500u));
    fMathsRandomSeed.store(saved);
}

// A stamp of 0 is taken (the mask keeps 0 from being a fixed point); a negative one is not.
TEST(ShellStart, TheMaskedMinStdStateTakesTheNonNegativeMillisecondStamp)
{
    const uint32_t saved = MaskedMinStdRandom::State();
    struct Case
    {
        int64_t seconds;
        int64_t nanoseconds;
        uint32_t state;  // from a previous state of 7
    } cases[] = {{1, 500000000, 1500}, {2147483, 648000000, 7}, {0, 0, 0}};
    for (const Case& c : cases)
    {
        MaskedMinStdRandom::SetState(7);
        ShellStart::StampMaskedMinStdSeed(c.seconds, c.nanoseconds);
        EXPECT_EQ(MaskedMinStdRandom::State(), c.state) << c.seconds << "." << c.nanoseconds;
    }
    MaskedMinStdRandom::SetState(saved);
}

TEST(ShellStart, TranslationNamesStayInsideTheirFolder)
{
    const fStringA folder("\\home\\user\\Orvane\\Game\\Translations\\");
    struct Case
    {
        const char* name;
        const char* path;  // null: refused
    } cases[] = {
        {"fr.xml", "\\home\\user\\Orvane\\Game\\Translations\\fr.xml"},
        {"sub\\fr.xml", "\\home\\user\\Orvane\\Game\\Translations\\sub\\fr.xml"},
        {"sub\\..\\fr.xml", "\\home\\user\\Orvane\\Game\\Translations\\fr.xml"},
        {"..\\evil.xml", nullptr},
        {"sub\\..\\..\\evil.xml", nullptr},
        {"..\\TranslationsX\\a.xml", nullptr},
        {"..\\..\\..\\..\\..\\etc\\passwd", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
    {
        fStringA out("untouched");
        const bool inside = ShellStart::CombineInsideFolder(folder, fStringA(c.name), out);
        EXPECT_EQ(inside, c.path != nullptr) << c.name;
        EXPECT_STREQ(out.CStr(), c.path ? c.path : "untouched") << c.name;
    }
}
