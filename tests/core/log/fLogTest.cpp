/*
 * Drives logging from a channel's level, set by name or by a settings string, to the text that
 * reaches the output and message hooks. Channels are records in one process-wide linked list,
 * which static and local records join when built and leave when destroyed; a rank table decides
 * where each one goes. Levels, hooks and the list outlive a single test. The LogLevels fixture
 * therefore restores the levels, tests that install hooks put the previous ones back, and
 * temporary channels live in inner scopes. Formatting into the per-thread scratch buffer is tested
 * separately.
 */
#include "kestro/src/core/log/fFormatScratch.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/log/fLogChannelOrder.h"
#include "kestro/src/core/log/fDebugMessageChannel.h"
#include "kestro/src/core/log/fLogHook.h"
#include "kestro/src/platform/DebugOutput.h"
#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Channels of modules this test stands in for. "LogTestTwin" names two channels: walking from
// the head meets the later one first (unless the earlier one is the head itself, which the
// dummy channel before them rules out).
KESTRO_LOG_CHANNEL(g_logTestDummy, "LogTestDummy");
// The first macro argument names the level variable itself, which the tests read and write
// directly as well as through the list.
KESTRO_LOG_CHANNEL(g_logTestPhysics, "Physics");
KESTRO_LOG_CHANNEL(g_logTestTwinFirst, "LogTestTwin");
// Static objects of one source file are initialised in definition order, so this twin registers
// after the first and is met earlier when walking from the head.
KESTRO_LOG_CHANNEL(g_logTestTwinSecond, "LogTestTwin");

// The exported functions keep C linkage: these redeclarations would not compile otherwise.
extern "C" bool fLogSetLevel(const char*, const char*);
extern "C" fLogLevel fLogGetGlobalLogLevel();

namespace
{
// Saves and restores levels by position in the list, not by name, because two channels share a
// name. A test using it must therefore end with the same channels in the same order as it started;
// temporary records have to be gone before TearDown.
class LogLevels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (fLogChannel* c = fLogChannelListHead(); c; c = c->next)
            m_saved.push_back(fLogReadLevel(*c->level));
    }
    void TearDown() override
    {
        size_t i = 0;
        for (fLogChannel* c = fLogChannelListHead(); c && i < m_saved.size(); c = c->next)
            fLogWriteLevel(*c->level, m_saved[i++]);
    }
    std::vector<fLogLevel> m_saved;
};

// Collects debug output. The user pointer given with Hook must be the Captured itself, and each
// text is copied into a string, so the lines stay valid after the sender reuses its buffer.
struct Captured
{
    std::vector<std::string> lines;
    static void Hook(void* user, const char* text) { static_cast<Captured*>(user)->lines.push_back(text); }
};
} // namespace

TEST_F(LogLevels, ChannelsStartAtInfoAndGlobalAtDebug)
{
    // These start-up values can be checked in whatever order the tests run, because the fixture
    // undoes the changes made by earlier ones.
    EXPECT_EQ(g_logTestPhysics, fLogLevel_Info);
    EXPECT_EQ(fLogGetGlobalLogLevel(), fLogLevel_Debug);
}

TEST_F(LogLevels, SetLevelByNameIgnoresCaseOfBothNames)
{
    struct Case
    {
        const char* level;
        bool ok;
        fLogLevel expected;
    };
    // MAX is a second name for Debug. In the rows that fail, Disabled is simply the level written
    // before the call, so it stands for "unchanged".
    const Case cases[] = {
        {"WARN", true, fLogLevel_Warn},      {"Error", true, fLogLevel_Error}, {"MAX", true, fLogLevel_Debug},
        {"debug", true, fLogLevel_Debug},    {"Info", true, fLogLevel_Info},   {"DISABLED", true, fLogLevel_Disabled},
        {"verbose", false, fLogLevel_Disabled}, {"", false, fLogLevel_Disabled}, {nullptr, false, fLogLevel_Disabled},
    };
    for (const Case& c : cases)
    {
        fLogWriteLevel(g_logTestPhysics, fLogLevel_Disabled);
        EXPECT_EQ(fLogSetLevel("pHySiCs", c.level), c.ok) << (c.level ? c.level : "null");
        EXPECT_EQ(g_logTestPhysics, c.expected) << (c.level ? c.level : "null");
    }
    // Starting from Warn shows that a refused name keeps the old level; in the table above, a
    // failure that switched the channel off would look the same.
    fLogWriteLevel(g_logTestPhysics, fLogLevel_Warn);
    EXPECT_FALSE(fLogSetLevel("Physics", "loud"));
    EXPECT_EQ(g_logTestPhysics, fLogLevel_Warn);
    EXPECT_FALSE(fLogSetLevel("NoSuchChannel", "info"));
    EXPECT_FALSE(fLogSetLevel(nullptr, "info"));
}

TEST_F(LogLevels, AllSetsEveryChannelIncludingGlobal)
{
    // Global is itself in the list, so this one call reaches it too, and it is read back both by
    // the walk and by its own getter.
    EXPECT_TRUE(fLogSetLevel("ALL", "disabled"));
    for (fLogChannel* c = fLogChannelListHead(); c; c = c->next)
        EXPECT_EQ(fLogReadLevel(*c->level), fLogLevel_Disabled) << c->name;
    EXPECT_EQ(fLogGetGlobalLogLevel(), fLogLevel_Disabled);
    fLogSetGlobalLogLevel(fLogLevel_Warn);
    EXPECT_EQ(fLogGetGlobalLogLevel(), fLogLevel_Warn);
    EXPECT_TRUE(fLogSetLevel("global", "max"));
    EXPECT_EQ(fLogGetGlobalLogLevel(), fLogLevel_Debug);
}

TEST_F(LogLevels, SharedNameSetsOnlyTheLaterRegisteredChannel)
{
    // The search starts at the head and stops at the first match, so the earlier twin keeps Info.
    EXPECT_TRUE(fLogSetLevel("LogTestTwin", "error"));
    EXPECT_EQ(g_logTestTwinSecond, fLogLevel_Error);
    EXPECT_EQ(g_logTestTwinFirst, fLogLevel_Info);
}

TEST_F(LogLevels, EveryRuntimeModuleHasItsChannelFromTheProgramsTable)
{
    TestSupport::ExpectLibraryLogChannels({"Global", "KestroCore", "fTask", "KestroLOD", "DebugScreens", "fTest"},
                                          {"LogTestDummy", "LogTestTwin"});
}

TEST_F(LogLevels, LevelSettingsApplyEachEntryAndReportAnyThatFails)
{
    // Commas, semicolons and spaces all separate entries, as the strings here and below show.
    // Empty or null settings hold no entry that could fail and count as success.
    EXPECT_TRUE(fLogApplyLevelSettings("Physics=warn, LogTestDummy=error"));
    EXPECT_EQ(g_logTestPhysics, fLogLevel_Warn);
    EXPECT_EQ(g_logTestDummy, fLogLevel_Error);
    EXPECT_TRUE(fLogApplyLevelSettings(""));
    EXPECT_TRUE(fLogApplyLevelSettings(nullptr));

    // The rows run in order on one level. Physics goes from Warn to Debug in the first, stays
    // there through the two bad entries, and becomes Info in the last, where the entry without a
    // name does not stop the one after it.
    const struct
    {
        const char* settings;
        fLogLevel physicsAfter;
    } kFailing[] = {
        {"Physics=debug;NoSuchChannel=warn", fLogLevel_Debug},  // the valid entry still applies
        {"Physics=loud", fLogLevel_Debug},
        {"Physics", fLogLevel_Debug},
        {"=warn Physics=info", fLogLevel_Info},
    };
    for (const auto& c : kFailing)
    {
        EXPECT_FALSE(fLogApplyLevelSettings(c.settings)) << c.settings;
        EXPECT_EQ(g_logTestPhysics, c.physicsAfter) << c.settings;
    }
    const std::string longName(300, 'x');
    EXPECT_FALSE(fLogApplyLevelSettings((longName + "=warn").c_str()));
}

TEST(fLogChannel, NewChannelsBecomeSecondSoTheListRunsFirstThenNewestToOldest)
{
    fLogChannel* head = fLogChannelListHead();
    ASSERT_NE(head, nullptr);
    // Declared outside the block so that the levels outlive the records pointing at them.
    fLogLevel la = fLogLevel_Info, lb = fLogLevel_Info, lc = fLogLevel_Info;
    {
        fLogChannel a(&la, "OrderA");
        fLogChannel b(&lb, "OrderB");
        fLogChannel c(&lc, "OrderC");
        EXPECT_EQ(fLogChannelListHead(), head);
        // None of these names has a rank, so each goes directly behind the head: after a the list
        // is head, a; after b it is head, b, a; after c it is head, c, b, a.
        EXPECT_EQ(head->next, &c);
        EXPECT_EQ(c.next, &b);
        EXPECT_EQ(b.next, &a);
        EXPECT_TRUE(fLogSetLevel("orderb", "warn"));
        EXPECT_EQ(lb, fLogLevel_Warn);
    }
    // Records that go out of scope unlink themselves.
    for (fLogChannel* ch = fLogChannelListHead(); ch; ch = ch->next)
        EXPECT_NE(std::string(ch->name).rfind("Order", 0), 0u) << ch->name;
    // The level variable still exists, but with its record unlinked no name leads to it.
    EXPECT_FALSE(fLogSetLevel("OrderA", "warn"));
}

TEST_F(LogLevels, StatementsBelowTheChannelLevelWriteNothing)
{
    Captured captured;
    // The hook points at a local, so the previous one must be back before this test returns.
    PlatformDebugOutputHook previous = fPlatformSetDebugOutputHook(&Captured::Hook, &captured);
    // Warn lets warnings and errors through and drops the info line. The plain line names no
    // channel, so it passes unfiltered and without a tag, which makes three.
    fLogWriteLevel(g_logTestPhysics, fLogLevel_Warn);
    fLogInfo(g_logTestPhysics, "Physics", "hidden %d", 1);
    fLogWarn(g_logTestPhysics, "Physics", "shown %d", 2);
    fLogError(g_logTestPhysics, "Physics", "shown %s", "too");
    fLogWriteLine("plain");
    fPlatformSetDebugOutputHook(previous, nullptr);
    ASSERT_EQ(captured.lines.size(), 3u);
    EXPECT_EQ(captured.lines[0], "[Physics] shown 2");
    EXPECT_EQ(captured.lines[1], "[Physics] shown too");
    EXPECT_EQ(captured.lines[2], "plain");
}

TEST(fFormatScratch, LongTextIsCutAt16383CharactersAndTerminated)
{
    std::string big(20000, 'x');
    const char* out = fFormatScratch("%s", big.c_str());
    // 16383 characters and the terminator fill 16384 bytes; the remaining 3617 characters are
    // dropped.
    EXPECT_EQ(strlen(out), 16383u);
    EXPECT_STREQ(fFormatScratch("%u-%d\t%d\t", 7u, -1, 2), "7--1\t2\t");
}

TEST(fFormatScratch, EachThreadHasItsOwnBuffer)
{
    const char* mine = fFormatScratch("main %d", 1);
    std::string theirs;
    const char* theirBuffer = nullptr;
    // The text is copied inside the thread because its buffer may vanish when the thread ends.
    // After the join only the address is compared, never read through.
    std::thread([&] {
        theirBuffer = fFormatScratch("worker %d", 2);
        theirs = theirBuffer;
    }).join();
    EXPECT_NE(mine, theirBuffer);
    EXPECT_STREQ(mine, "main 1");
    EXPECT_EQ(theirs, "worker 2");
}

TEST(fLogChannelOrder, RanksFollowTheProgramsRegistrationOrderAndTwinNamesTakeTheirNextRank)
{
    struct Case
    {
        const char* name;
        uint32_t occurrence;
        uint32_t rank;
    };
    // The occurrence number tells channels of the same name apart: ModelComponents has rank 23
    // first, 28 second and none for a third. Unlike setting a level by name, this lookup is
    // case-sensitive, so "game" has no rank.
    const Case cases[] = {
        {"Game", 0, 0},           {"Audio", 0, 1},
        {"KestroCore", 0, 10},    {"ModelComponents", 0, 23},
        {"ModelComponents", 1, 28}, {"ModelComponents", 2, kLogChannelUnranked},
        {"zUveUtil2_zUveUtil2", 0, 248}, {"game", 0, kLogChannelUnranked},
        {"", 0, kLogChannelUnranked}, {nullptr, 0, kLogChannelUnranked},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fLogChannelRank(c.name, c.occurrence), c.rank) << (c.name ? c.name : "null") << " #" << c.occurrence;
    EXPECT_STREQ(fLogChannelOrderName(0), "Game");
    // Valid ranks run from 0 to the count minus one; the count itself is the first that yields
    // null.
    EXPECT_EQ(fLogChannelOrderName(kLogChannelOrderCount), nullptr);
}

namespace
{
// Copies the names in list order, so positions can be compared without walking the list again.
std::vector<std::string> ChannelNames()
{
    std::vector<std::string> names;
    for (fLogChannel* c = fLogChannelListHead(); c; c = c->next)
        names.push_back(c->name);
    return names;
}

// Returns the first match, or -1 if the name is absent, which is why the result is signed.
ptrdiff_t PositionOf(const std::vector<std::string>& names, const char* name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<ptrdiff_t>(i);
    return -1;
}
} // namespace

// Whatever order the static initialisers run in, the list comes out as if the channels had
// registered in the program's fixed order: lowest rank first, then from the highest rank down.
TEST(fLogChannel, ListOrderFollowsTheFixedOrderNotTheRegistrationOrder)
{
    fLogChannel* const headBefore = fLogChannelListHead();
    fLogLevel levels[4] = {fLogLevel_Info, fLogLevel_Info, fLogLevel_Info, fLogLevel_Info};
    {
        // Registered as ranks 3, 1, 0, 2, an order that matches neither the table nor its reverse,
        // so the positions below can only come from the ranks.
        fLogChannel camera(&levels[0], "Camera");  // rank 3
        fLogChannel audio(&levels[1], "Audio");    // rank 1
        fLogChannel game(&levels[2], "Game");      // rank 0: the head, although registered last
        fLogChannel baseGame(&levels[3], "BaseGame");  // rank 2
        const std::vector<std::string> names = ChannelNames();
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names[0], "Game");
        // Expected order: Game, then the unranked channels, then falling ranks with KestroCore
        // (10) ahead of Camera (3), BaseGame (2) and Audio (1).
        const ptrdiff_t core = PositionOf(names, "KestroCore"), cam = PositionOf(names, "Camera"),
                        base = PositionOf(names, "BaseGame"), aud = PositionOf(names, "Audio"),
                        dummy = PositionOf(names, "LogTestDummy");
        EXPECT_LT(dummy, core);  // channels outside the table come right behind the head
        EXPECT_LT(core, cam);
        EXPECT_LT(cam, base);
        EXPECT_LT(base, aud);
        // Audio closes the list because the only lower rank, 0, sits at the head.
        EXPECT_EQ(aud, static_cast<ptrdiff_t>(names.size()) - 1);
        // Prev links stay consistent for unlinking.
        for (fLogChannel* c = fLogChannelListHead(); c; c = c->next)
            EXPECT_EQ(*c->prevNext, c) << c->name;
    }
    // With the temporary head gone the lowest rank heads the list again.
    EXPECT_EQ(fLogChannelListHead(), headBefore);
    // prevNext holds the address of the pointer that leads to the record, so a removal that failed
    // to update its neighbour shows up here as a mismatch.
    for (fLogChannel* c = fLogChannelListHead(); c; c = c->next)
        EXPECT_EQ(*c->prevNext, c) << c->name;
}

namespace
{
// Treats the notification data as an fDebugMessage without checking, so it may be linked only to
// targets that send one. Texts are copied, with null stored as an empty string.
class LevelRecorder final : public fLinkSet
{
public:
    void Notify(fLinkNotifyArgs& args) override
    {
        const auto* m = static_cast<const fDebugMessage*>(args.data);
        levels.push_back(m->level);
        texts.push_back(m->text ? m->text : "");
    }
    std::vector<int32_t> levels;
    std::vector<std::string> texts;
};
} // namespace

TEST_F(LogLevels, TheCurrentChannelHearsEachStatementWithItsLevelFromTheThreadThatMadeItCurrentOnly)
{
    // Info passes the first three statements and stops the debug one before it reaches the message
    // hook.
    fLogWriteLevel(g_logTestPhysics, fLogLevel_Info);
    fDebugMessageChannel* const previousChannel = fDebugMessageChannel::Current();
    fDebugMessageChannel channel("LogTestChannel", 3);
    LevelRecorder recorder;
    recorder.Link(&channel);
    // The current channel belongs to the calling thread, so the thread started below has not got
    // this one.
    fDebugMessageChannel::SetCurrent(&channel);
    const fLogMessageHook previousHook = fLogSetMessageHook(&fDebugMessageChannel::SendLogMessage);
    // An empty hook swallows the ordinary output while the recorder listens.
    const PlatformDebugOutputHook previousOutput = fPlatformSetDebugOutputHook([](void*, const char*) {}, nullptr);

    fLogError(g_logTestPhysics, "Physics", "e%d", 1);
    fLogWarn(g_logTestPhysics, "Physics", "w");
    fLogInfo(g_logTestPhysics, "Physics", "i");
    fLogDebug(g_logTestPhysics, "Physics", "below the channel's level");
    std::thread other([] { fLogError(g_logTestPhysics, "Physics", "from another thread"); });
    // Joined before the hooks are put back, so the other thread's statement runs with the message
    // hook installed and its absence from the record is down to the current channel alone.
    other.join();

    fPlatformSetDebugOutputHook(previousOutput, nullptr);
    fLogSetMessageHook(previousHook);
    // The channel is a local, so it must stop being current before it is destroyed.
    fDebugMessageChannel::SetCurrent(previousChannel);
    EXPECT_EQ(recorder.levels, (std::vector<int32_t>{fLogLevel_Error, fLogLevel_Warn, fLogLevel_Info}));
    // Messages arrive already formatted, with the tag in front, and the level travels separately.
    EXPECT_EQ(recorder.texts, (std::vector<std::string>{"[Physics] e1", "[Physics] w", "[Physics] i"}));
    recorder.Unlink(&channel);
}
