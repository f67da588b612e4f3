// Command-line store: consumed options, the 4096-byte text and the 128-entry limit.
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/TaskThreadPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The store is static and shared by the whole process, so it is emptied before and after each test
// to keep arguments from leaking into the next one.
class CommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override { CommandLine::Reset(); }
    void TearDown() override { CommandLine::Reset(); }

    // Puts a program path in front, since StoreArguments skips the first argument. The strings end
    // with this call, so entries read afterwards cannot rely on them. Repeated calls add to the
    // store.
    static void Store(std::vector<std::string> args)
    {
        std::vector<const char*> argv{"QLM.final"};
        for (auto& a : args)
            argv.push_back(a.c_str());
        CommandLine::StoreArguments(static_cast<int>(argv.size()), argv.data());
    }
};
}

TEST_F(CommandLineTest, ProgramPathIsNotStoredAndArgumentsKeepTheirOrder)
{
    Store({"-maxworkers", "3", "Save Game"});
    ASSERT_EQ(CommandLine::Count(), 3u);
    EXPECT_STREQ(CommandLine::Entries()[0], "-maxworkers");
    EXPECT_STREQ(CommandLine::Entries()[1], "3");
    EXPECT_STREQ(CommandLine::Entries()[2], "Save Game");
    // Each argument costs its length plus a terminating zero: 11 + 1, 1 + 1 and 9 + 1.
    EXPECT_EQ(CommandLine::Used(), 12u + 2u + 10u);
    EXPECT_TRUE(CommandLine::IsInteractive());
}

// Extra letters after a full option name still match, and the matched arguments take up no entry.
TEST_F(CommandLineTest, ProcessOptionsAreConsumedByPrefixIgnoringCase)
{
    Store({"-NonInteractiveXYZ", "-WAITFORDEBUGGERnow", "-noninteractiv", "keep"});
    EXPECT_FALSE(CommandLine::IsInteractive());
    ASSERT_EQ(CommandLine::Count(), 2u);
    EXPECT_STREQ(CommandLine::Entries()[0], "-noninteractiv");  // one letter short: an ordinary argument
    EXPECT_STREQ(CommandLine::Entries()[1], "keep");
}

TEST_F(CommandLineTest, AnArgumentThatFillsTheTextExactlyIsStoredOneByteMoreIsDropped)
{
    const std::string first(4000, 'a');
    Store({first});
    ASSERT_EQ(CommandLine::Used(), 4001u);
    Store({std::string(95, 'b') + "c"});  // 96 + 1 = 97 bytes would need 4098
    EXPECT_EQ(CommandLine::Count(), 1u);
    // 4001 bytes are used, and 94 letters plus the zero make 95, which reaches 4096 exactly. After
    // that even "e", which needs two bytes, is dropped.
    Store({std::string(94, 'd')});  // exactly 4096
    EXPECT_EQ(CommandLine::Count(), 2u);
    EXPECT_EQ(CommandLine::Used(), 4096u);
    Store({"e"});
    EXPECT_EQ(CommandLine::Count(), 2u);
}

TEST_F(CommandLineTest, EntriesStopAt128WhileTheTextStillTakesSpace)
{
    std::vector<std::string> args;
    for (int i = 0; i < 130; ++i)
        args.push_back("a" + std::to_string(i % 10));
    Store(args);
    EXPECT_EQ(CommandLine::Count(), 128u);
    // All 130 arguments use 3 bytes of text each, 390 in all, although the last two get no entry.
    EXPECT_EQ(CommandLine::Used(), 130u * 3u);
    EXPECT_STREQ(CommandLine::Entries()[127], "a7");
}

// Leading, doubled and trailing spaces produce no entries, and a null string changes nothing.
TEST_F(CommandLineTest, StoreStringSplitsAtSpacesWithoutEmptyPieces)
{
    char text[] = " one  two ";
    CommandLine::StoreString(text);
    ASSERT_EQ(CommandLine::Count(), 2u);
    EXPECT_STREQ(CommandLine::Entries()[0], "one");
    EXPECT_STREQ(CommandLine::Entries()[1], "two");
    CommandLine::StoreString(nullptr);
    EXPECT_EQ(CommandLine::Count(), 2u);
}

// Without options, two processors are kept back from the workers: 8 give 6, and 2 or 1 give 0. The
// option -maxworkers can only lower that, so 100 on 4 processors still gives 2. The render thread
// goes away with a single processor or -singlethreaded, but not with zero workers.
TEST_F(CommandLineTest, TaskThreadPlanFollowsProcessorsAndOptions)
{
    struct Case
    {
        std::vector<std::string> args;
        uint32_t processors;
        uint32_t workers;
        bool render;
    } cases[] = {
        {{}, 8, 6, true},
        {{}, 2, 0, true},
        {{}, 1, 0, false},
        {{"-singlethreaded"}, 8, 0, false},
        {{"-maxworkers", "2"}, 8, 2, true},
        {{"-maxworkers", "100"}, 4, 2, true},
        {{"-maxworkers", "0"}, 8, 0, true},
    };
    for (const Case& c : cases)
    {
        // Store adds to what is there, so without this an option from an earlier row would affect
        // the next.
        CommandLine::Reset();
        Store(c.args);
        const TaskThreadPlan plan = ComputeTaskThreadPlan(c.processors);
        EXPECT_EQ(plan.workers, c.workers) << c.processors;
        EXPECT_EQ(plan.renderThread, c.render) << c.processors;
    }
}
