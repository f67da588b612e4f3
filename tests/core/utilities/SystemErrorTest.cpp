// System errors: texts by key with their fallbacks, and the report that ends the program.
#include "kestro/src/core/utilities/SystemError.h"

#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
class SystemErrorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        keys = new SymbolTable(65536, 64, true);
        SystemError::Init(&texts, keys);
        Add("SystemError_TitleError", "Quillmere - Encountered Error");
        Add("SysErrCode_NoWindow",
            "The operating system was unable to create a window for the game to run in.\n\nPlease check your "
            "display drivers.");
        Add("SysErrCode_NoDisplay", "");
    }
    void TearDown() override
    {
        SystemError::Shutdown();
        texts.Clear();
        delete keys;
    }
    void Add(const char* key, const char* text)
    {
        texts.Insert(keys->Intern(key, keys->Hash(key), true), fStringW::FromCString(text));
    }
    static std::string Narrow(const fStringW& s) { return fStringA::FromWide(s.CStr()).CStr(); }

    fLocalisedTextTable texts;
    SymbolTable* keys = nullptr;
};
}

TEST_F(SystemErrorFixture, CodesResolveToTheirTextsWithFallbacksForMissingAndEmptyOnes)
{
    fStringW title, text;
    SystemError::ResolveMessage(SystemError::KeyOfCode(3), title, text);
    EXPECT_EQ(Narrow(title), "Quillmere - Encountered Error");
    EXPECT_EQ(Narrow(text).substr(0, 30), "The operating system was unabl");
    SystemError::ResolveMessage(SystemError::KeyOfCode(2), title, text);  // empty text
    EXPECT_EQ(Narrow(text), "An unknown error occurred");
    EXPECT_STREQ(SystemError::KeyOfCode(7), "SysError_Default");
    SystemError::ResolveMessage(SystemError::KeyOfCode(7), title, text);
    EXPECT_EQ(Narrow(text), "An unknown error occurred");
}

TEST_F(SystemErrorFixture, AReportWhenNotInteractivePrintsTitleAndTextAndExitsWithOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CommandLine::SetInteractive(false);
    // Standard output is sent to standard error in the child so the death test can read it.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            SystemError::Report(7);
        },
        ::testing::ExitedWithCode(1), "Quillmere - Encountered Error\nAn unknown error occurred\n");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            SystemError::Report(SysErrCode_NoWindow);
        },
        ::testing::ExitedWithCode(1), "Encountered Error\nThe operating system was unable to create a window");
}

TEST(SystemError, WithoutTextsTheReportShowsBothFallbacks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CommandLine::SetInteractive(false);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            SystemError::Report(0);
        },
        ::testing::ExitedWithCode(1), "Error Encountered\nAn unknown error occurred\n");
}
