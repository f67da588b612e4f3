// The application's option table through the parser: what each argument list applies and the
// exact error text it leaves.
#include "application/BaseGameSettings.h"
#include "application/CommandLineOptions.h"
#include "application/ExecutableVersion.h"

#include "tests/support/TestWords.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace
{
// These usage texts are part of the expected error output, down to the space before the first
// newline and the newline at the end. A change to the wording in the option table has to be
// repeated here, or the exact comparisons below fail.
const char* const kMaxWorkers =
    "-maxworkers <integer> \nSpecifies the maximum number of worker threads to create. Unsigned integer\n";
const char* const kSubtitles = "-subtitles <boolean> \nSets whether subtitles are on or off by default\n";
const char* const kLocale = "-locale <string> \nForce a specific locale, overriding whatever the system may be set to\n";

// One argument list with everything the parse should leave behind: its result, the error text and
// three settings. A workerLimit of 0xFFFFFFFF stands for a limit that no option has set, as the
// case without arguments shows.
struct ParseCase
{
    const char* name;
    // The list does not own its words. The array behind it lives as long as the brace-initialised
    // cases array in the test, so a ParseCase copied out of that scope would be left with a
    // dangling list.
    std::initializer_list<const char*> words;
    bool result;
    std::string error;
    uint32_t workerLimit;
    uint8_t realtime;
    uint8_t singleThreaded;
};
}

TEST(CommandLineOptions, ArgumentCasesApplyTheirOptionsAndLeaveTheExactErrorText)
{
    // The refusals differ in how far a word gets. "4x" fails conversion, so a line about parameter
    // 0 comes before the option's usage. "-3" leaves no such line, only the failure to handle the
    // option. "-x" is already refused as looking like an argument. In option position "-5" is
    // illegal, while "-unknown" is skipped along with the words after it, up to the next option.
    const ParseCase cases[] = {
        {"case-insensitive name", {"-MAXWORKERS", "4"}, true, "", 4, 0, 0},
        {"near name skipped with its value", {"-maxworker", "4"}, true, "", 0xFFFFFFFFu, 0, 0},
        {"unknown option and its words skipped", {"-unknown", "a", "b", "-realtime", "1"}, true, "", 0xFFFFFFFFu, 1, 0},
        {"negative worker limit refused",
         {"-maxworkers", "-3"},
         false,
         std::string("failed to handle command line argument:\n") + kMaxWorkers,
         0xFFFFFFFFu,
         0,
         0},
        {"plus sign and trailing minus", {"-maxworkers", "+7", "-realtime", "TRUE"}, true, "", 7, 1, 0},
        {"C conversion stops at the inner minus", {"-maxworkers", "1-2"}, true, "", 1, 0, 0},
        {"parameter looking like an option",
         {"-maxworkers", "-x"},
         false,
         std::string("parameter '-x' looks like an argument:") + kMaxWorkers,
         0xFFFFFFFFu,
         0,
         0},
        {"boolean that is not one",
         {"-subtitles", "yes"},
         false,
         std::string("failed to parse parameter 0 of type boolean with value 'yes'\n") +
             "failed to handle command line argument:\n" + kSubtitles,
         0xFFFFFFFFu,
         0,
         0},
        {"integer with a letter",
         {"-maxworkers", "4x"},
         false,
         std::string("failed to parse parameter 0 of type integer with value '4x'\n") +
             "failed to handle command line argument:\n" + kMaxWorkers,
         0xFFFFFFFFu,
         0,
         0},
        {"integer past 32 bits",
         {"-maxworkers", "99999999999"},
         false,
         std::string("failed to parse parameter 0 of type integer with value '99999999999'\n") +
             "failed to handle command line argument:\n" + kMaxWorkers,
         0xFFFFFFFFu,
         0,
         0},
        {"option without its parameter",
         {"-locale"},
         false,
         std::string("insufficient parameters for command line argument:\n") + kLocale,
         0xFFFFFFFFu,
         0,
         0},
        {"leading word that is not an option",
         {"save.sav", "-realtime", "1"},
         false,
         "illegal command line argument 'save.sav'\n",
         0xFFFFFFFFu,
         0,
         0},
        {"flag then option", {"-singlethreaded", "-realtime", "1"}, true, "", 0xFFFFFFFFu, 1, 1},
        {"options before a bad one stay applied",
         {"-realtime", "1", "-5"},
         false,
         "illegal command line argument '-5'\n",
         0xFFFFFFFFu,
         1,
         0},
        {"no arguments", {}, true, "", 0xFFFFFFFFu, 0, 0},
    };
    for (const ParseCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Fresh settings for each case, so that an option applied by one case cannot satisfy the
        // expectations of the next.
        BaseGameSettings settings;
        fStringA error("");
        EXPECT_EQ(ParseCommandLine(settings, TestWords(c.words), &error), c.result);
        // The text pointer may be null when there is no error, and building a std::string from
        // null is undefined, so null is compared as an empty text.
        EXPECT_EQ(std::string(error.CStr() ? error.CStr() : ""), c.error);
        EXPECT_EQ(settings.workerLimit, c.workerLimit);
        EXPECT_EQ(settings.realtime, c.realtime);
        EXPECT_EQ(settings.singleThreaded, c.singleThreaded);
    }
}

TEST(CommandLineOptions, StringOptionsStoreTheirTextsAndTranslationsAccumulateInOrder)
{
    BaseGameSettings settings;
    // "-translation" comes twice with another option in between: both files must be kept, in the
    // order given, and "-locale" must not disturb the list.
    EXPECT_TRUE(ParseCommandLine(settings,
                                 TestWords({"-translation", "a.xml", "-locale", "fr-FR", "-translation", "b.xml", "-language",
                                        "French", "-subtitles", "0"})));
    // An ASSERT, because the next two lines index the list and must not run on a shorter one.
    ASSERT_EQ(settings.translationFiles.Count(), 2u);
    EXPECT_STREQ(settings.translationFiles[0].CStr(), "a.xml");
    EXPECT_STREQ(settings.translationFiles[1].CStr(), "b.xml");
    EXPECT_STREQ(settings.locale.CStr(), "fr-FR");
    EXPECT_STREQ(settings.language.CStr(), "French");
    // Whether the option was given is stored apart from its value. "-subtitles 0" therefore gives
    // 1 and 0, which tells an explicit "off" from an option that was never passed.
    EXPECT_EQ(settings.subtitlesGiven, 1);
    EXPECT_EQ(settings.subtitlesOn, 0);
}

TEST(CommandLineOptions, WithoutAnErrorTextTheParseStillFails)
{
    BaseGameSettings settings;
    // A null error pointer is a valid argument: the missing parameter still has to be reported
    // through the result, without a write through the pointer.
    EXPECT_FALSE(ParseCommandLine(settings, TestWords({"-locale"}), nullptr));
}

TEST(ExecutableVersion, VersionWordsGiveTheTextAndBuildAndZeroWordsGiveNothing)
{
    ExecutableVersion version;
    // Two zero words count as no version: the read fails, the text stays empty and the build keeps
    // its unread marker.
    EXPECT_FALSE(version.ReadFrom(0, 0));
    EXPECT_TRUE(version.text.IsEmpty());
    EXPECT_EQ(version.build, ExecutableVersion::kBuildUnread);
    ASSERT_TRUE(version.ReadFrom((1u << 16) | 2u, (3u << 16) | 4u));
    EXPECT_STREQ(version.text.CStr(), "1.2.3.4");
    EXPECT_EQ(version.build, 4u);
    // A failed read keeps what was there.
    EXPECT_FALSE(version.ReadFrom(0, 0));
    EXPECT_STREQ(version.text.CStr(), "1.2.3.4");
    ExecutableVersion program;
    EXPECT_TRUE(program.Read());
    // Only the presence of a text is checked, so the test does not depend on which version the
    // running program carries.
    EXPECT_FALSE(program.text.IsEmpty());
}
