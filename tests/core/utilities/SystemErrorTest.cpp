// System errors: the five system texts in the localised table, the language's own string table,
// texts by key with their fallbacks, and the report that ends the program.
#include "kestro/src/core/utilities/SystemError.h"

#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/utilities/LocalisedStringTable.h"
#include "kestro/src/core/utilities/SystemStringResources.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace
{
std::u16string Text(const fStringW& s) { return std::u16string(s.CStr(), s.Length()); }
// The returned std::string copies the characters before the temporary fStringA is destroyed.
std::string Narrow(const fStringW& s) { return fStringA::FromWide(s.CStr()).CStr(); }

// Gives each test a fresh symbol table and a fresh text table known to SystemError. The text table
// starts without the system texts: a test calls RegisterTexts or loads rows of its own.
class SystemErrorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        SystemError::Init(LocalisedStringTable::CreateGlobal());
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of setup, so SystemError lets go of the text table
        // before that table is destroyed, and the symbols go last.
        SystemError::Shutdown();
        LocalisedStringTable::DestroyGlobal();
        SymbolTable::ReleaseGlobal();
    }
};
}

TEST_F(SystemErrorFixture, RegisterTextsLoadsTheFiveSystemTextsInTableOrder)
{
    SystemError::RegisterTexts();
    LocalisedStringTable* table = LocalisedStringTable::Global();
    ASSERT_NE(table, nullptr);
    // Stops the test on a wrong count, since the loop below indexes five rows.
    ASSERT_EQ(table->Rows().Count(), 5u);
    // The order is that of the rows, not of the ids: 105 comes before 104.
    const uint32_t ids[] = {102, 103, 105, 104, 106};
    const char* keys[] = {"SysErrCode_Unknown", "SysErrCode_NoCapableDevice", "SysErrCode_NoDisplay",
                          "SysErrCode_NoWindow", "SystemError_TitleError"};
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(table->Rows()[i].stringId, ids[i]);
        EXPECT_STREQ(table->Rows()[i].name.GetText(), keys[i]);
    }
    EXPECT_EQ(Text(table->Find(SymbolHandle("SysErrCode_NoDisplay"))),
              u"No suitable display can be found.\n\nPlease check your display drivers.");
    EXPECT_FALSE(table->Contains(SymbolHandle("NotASystemText")));
}

TEST_F(SystemErrorFixture, CodesResolveToTheirTextsWithFallbacksForOtherCodes)
{
    SystemError::RegisterTexts();
    fStringW title, text;
    // Code 3 leads to the window-creation text; its first 30 characters are enough to recognise
    // it.
    SystemError::ResolveMessage(SystemError::KeyOfCode(3), title, text);
    EXPECT_EQ(Narrow(title), "Quillmere - Encountered Error");
    EXPECT_EQ(Narrow(text).substr(0, 30), "The operating system was unabl");
    EXPECT_STREQ(SystemError::KeyOfCode(7), "SysError_Default");
    SystemError::ResolveMessage(SystemError::KeyOfCode(7), title, text);
    // The title has a row of its own, so an unknown code replaces only the text and keeps the
    // registered title.
    EXPECT_EQ(Narrow(title), "Quillmere - Encountered Error");
    EXPECT_EQ(Narrow(text), "An unknown error occurred");
}

TEST_F(SystemErrorFixture, ARowWithoutAStringResourceHasAnEmptyTextAndFallsBack)
{
    LocalisedStringTable* table = LocalisedStringTable::Global();
    // These two rows stand in for RegisterTexts. Id 9999 has no string resource, while 106 is the
    // usual title.
    const LocalisedStringRow rows[] = {{SymbolHandle("SysErrCode_NoWindow"), 9999},
                                       {SymbolHandle("SystemError_TitleError"), 106}};
    table->Load(rows, 2);
    // The key is present although its text is empty, so the fallback below must depend on the text
    // and not on a missing row.
    EXPECT_TRUE(table->Contains(SymbolHandle("SysErrCode_NoWindow")));
    fStringW title, text;
    SystemError::ResolveMessage(SystemError::KeyOfCode(SysErrCode_NoWindow), title, text);
    EXPECT_EQ(Narrow(text), "An unknown error occurred");
}

TEST(SystemStringResources, AFrenchRunFindsOnlyTheFrenchTableAndOtherLanguagesTheEnglishOne)
{
    uint32_t n = 0;
    const char16_t* fr = SystemStringResources::Load(102, 0x040C, &n);  // French (France)
    EXPECT_EQ(std::u16string(fr, n), u"Une erreur est survenue.");
    // The French table has only 102: the other texts are empty there.
    EXPECT_EQ(SystemStringResources::Load(103, 0x040C, &n), nullptr);
    // A failed lookup also resets the length, which still held 24 from the French text.
    EXPECT_EQ(n, 0u);
    // The low ten bits of a language id name the language and the rest the region. 0x080C and
    // 0x040C share 0x0C, so Belgium uses the French table too and gets no English text for 106.
    EXPECT_EQ(SystemStringResources::Load(106, 0x080C, &n), nullptr);  // French (Belgium)
    const char16_t* de = SystemStringResources::Load(102, 0x0407, &n);  // German: no table, English
    EXPECT_EQ(std::u16string(de, n), u"An unknown error has occurred.");
    EXPECT_EQ(SystemStringResources::Load(103, 0x0407, &n)[0], u'N');
    // An id absent from the English table gives null as well; there is no further fallback.
    EXPECT_EQ(SystemStringResources::Load(1, 0x0809, &n), nullptr);
}

TEST_F(SystemErrorFixture, AReportWhenNotInteractivePrintsTitleAndTextAndExitsWithOne)
{
    // In this style the child starts the test binary again and runs this test up to the death
    // statement, so the setup happens there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SystemError::RegisterTexts();
    CommandLine::SetInteractive(false);
    // Standard output is sent to standard error in the child so the death test can read it.
    // A code no one registered is not fatal: its report shows and returns.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            SystemError::Report(7);
            _exit(5);
        },
        ::testing::ExitedWithCode(5), "Quillmere - Encountered Error\nAn unknown error occurred\n");
    // No _exit follows the report here: Report itself has to end the process with 1, because a
    // death test fails if its statement returns.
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
    // Without the fixture, the symbol table is created inside the statement and so exists only in
    // the child. A null text table leaves even the title to its fallback, whose wording differs
    // from the registered title.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            SymbolTable::CreateGlobal();
            SystemError::Init(nullptr);
            SystemError::Report(0);
        },
        ::testing::ExitedWithCode(1), "Error Encountered\nAn unknown error occurred\n");
}
