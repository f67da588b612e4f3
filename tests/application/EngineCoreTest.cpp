// Engine core start and shutdown inside the run loop, as the program runs them. Each scenario
// runs in a child process of its own: the last platform core use shuts the memory system down,
// which must not take the heaps of the other tests with it.
#include "application/BaseGameSettings.h"
#include "application/CrashHandler.h"
#include "application/EngineCore.h"
#include "application/EngineStartDesc.h"
#include "application/UserDataFolders.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/core/utilities/LocalisedStringTable.h"
#include "kestro/src/core/utilities/SystemError.h"
#include "tests/application/ScenarioApplication.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A fresh working folder and user folders under it; returns its path.
std::string EnterScratchFolder()
{
    // mkdtemp returns this same local array, so the path is copied into root before the function
    // ends.
    char pattern[] = "/tmp/kestro-engine-XXXXXX";
    const char* dir = mkdtemp(pattern);
    CHILD_CHECK(dir != nullptr, 90);
    CHILD_CHECK(chdir(dir) == 0, 91);
    const std::string root = dir;
    for (const char* name : {"local", "roaming", "saved", "documents", "programdata"})
        mkdir((root + "/" + name).c_str(), 0755);
    // These replace any values already set, and must be in place before the engine starts so that
    // its user folders land under the scratch folder. Only the child process sees the change.
    setenv("KESTRO_LOCALAPPDATA_DIR", (root + "/local").c_str(), 1);
    setenv("KESTRO_ROAMINGAPPDATA_DIR", (root + "/roaming").c_str(), 1);
    setenv("KESTRO_SAVEDGAMES_DIR", (root + "/saved").c_str(), 1);
    setenv("KESTRO_DOCUMENTS_DIR", (root + "/documents").c_str(), 1);
    setenv("KESTRO_PROGRAMDATA_DIR", (root + "/programdata").c_str(), 1);
    return root;
}

// Writes the text exactly as given, with no line end added, so a test can also cover a file that
// stops right after its last word.
void WriteFile(const std::string& path, const char* text)
{
    FILE* f = fopen(path.c_str(), "wb");
    CHILD_CHECK(f != nullptr, 92);
    fputs(text, f);
    fclose(f);
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Must run before the engine starts. The application name becomes a part of the user folder paths,
// which is why the tests look under "EngineCoreTest".
void SetTestDescription()
{
    EngineStartDesc& desc = fEngineStartDesc();
    desc.mainHeapSize = 64u << 20;
    
    desc.applicationName = "EngineCoreTest";
}

// Compares whole words, so a stored "-last" followed by a line end would not be found.
bool HasArgument(const char* word)
{
    for (uint32_t i = 0; i < CommandLine::Count(); ++i)
        if (strcmp(CommandLine::Entries()[i], word) == 0)
            return true;
    return false;
}

// The scratch folder's path in static storage: strings of the test run live on heaps that the
// last platform core use destroys, so nothing after it may read them.
char g_engineRoot[256];

// Callback for nftw. A result other than 0 stops the walk, so a failed removal leaves the rest in
// place.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

// Runs inside RunLoop. It first checks what the start built, then that the shutdown took it down
// while the platform core, and with it the engine heap, stayed alive.
void StartAndShutdownInOrder()
{
    // RunLoop holds the first platform core use; the engine core takes the second.
    CHILD_CHECK(PlatformCore::UseCount() == 1, 1);
    EngineCore::Start();
    CHILD_CHECK(PlatformCore::UseCount() == 2, 2);
    fHeap* heap = EngineCore::MainHeap();
    CHILD_CHECK(heap != nullptr, 3);
    CHILD_CHECK(fMemorySystem::Get()->DefaultHeap() == heap, 4);
    // Shows that general allocations come from the engine heap once it is the default. The block
    // is freed at once, as the last check wants the heap back at zero bytes.
    void* block = MemAllocAligned(16, 1000);
    CHILD_CHECK(block && fMemorySystem::Get()->FindHeap(block) == heap, 5);
    MemFree(block);
    // Freeing a small block takes its size again, so both calls must pass the same 20.
    void* small = SmallBlockAlloc(20);
    CHILD_CHECK(small != nullptr, 6);
    CHILD_CHECK(SmallBlockFree(small, 20), 7);
    CHILD_CHECK(SymbolTable::Global() != nullptr, 8);
    CHILD_CHECK(SymbolTable::GlobalPoolSize() == 1048576, 9);
    for (const char* kind : {"Config", "Cache", "Translations"})
        CHILD_CHECK(IsDirectory(std::string(g_engineRoot) + "/local/Orvane/EngineCoreTest/" + kind), 10);
    // The profile folder is the one expected under the roaming root; the three above are under the
    // local one.
    CHILD_CHECK(IsDirectory(std::string(g_engineRoot) + "/roaming/Orvane/EngineCoreTest/Profile"), 11);
    {
        const fStringA config = GetUserDataFolder(UserDataFolders::kConfig);
        // An engine path: the host root is mounted under "\\".
        std::string expected = std::string(g_engineRoot) + "/local/Orvane/EngineCoreTest/Config/";
        // The engine path uses backslashes: "/tmp/x/local/" is expected as "\tmp\x\local\".
        for (char& c : expected)
            if (c == '/')
                c = '\\';
        CHILD_CHECK(expected == config.CStr(), 12);
    }

    EngineCore::Shutdown();
    CHILD_CHECK(SmallBlockAlloc(20) == nullptr, 20);
    CHILD_CHECK(SymbolTable::Global() == nullptr, 21);
    // Down from 2 to 1: RunLoop still holds its use, which is what keeps the heap pointer below
    // valid.
    CHILD_CHECK(PlatformCore::UseCount() == 1, 22);
    CHILD_CHECK(UserDataFolders::UseCount() == 0, 23);
    // The engine heap lives until the window thread gives the last platform core use back.
    CHILD_CHECK(EngineCore::MainHeap() == heap, 24);
    // Everything the start-up allocated on the engine heap came back at the shutdown.
    CHILD_CHECK(heap->CurrentBytes() == 0, 25);
}

// Runs a body inside RunLoop, checks that everything is down afterwards, and ends the process, so
// it never returns. Callers that need files in place before the start make the scratch folder
// themselves and pass it as root; otherwise a new one is made here.
void RunEngineCoreScenario(ScenarioApplication::Body body, const std::string& root = std::string())
{
    snprintf(g_engineRoot, sizeof(g_engineRoot), "%s", (root.empty() ? EnterScratchFolder() : root).c_str());
    SetTestDescription();
    ScenarioFactory factory(body);
    const int32_t exitCode = RunLoop(factory);
    CHILD_CHECK(exitCode == 0, 30);
    // The last use took the memory system down and unregistered the first thread.
    CHILD_CHECK(PlatformCore::UseCount() == 0, 31);
    CHILD_CHECK(fMemorySystem::Get() == nullptr, 32);
    CHILD_CHECK(fGetThreadContext().threadTableEntry == -1, 33);
    // glibc's own allocations only from here on.
    nftw(g_engineRoot, &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    // _exit skips the destructors of locals and statics as well as the exit handlers, which could
    // otherwise touch memory on heaps that no longer exist.
    _exit(0);
}

// Both files exist in this scenario. Finding the words of the relative one and not "-fromconfig"
// shows that the two are not merged.
void CommandLineFileRelativeWins()
{
    EngineCore::Start();
    CHILD_CHECK(HasArgument("-relative") && HasArgument("second"), 40);
    CHILD_CHECK(!HasArgument("-fromconfig"), 41);
    // Line ends separate words; the option at the end of a line is stored without them.
    CHILD_CHECK(HasArgument("-last"), 42);
    // The "-noninteractive" in the file has taken effect, not merely been stored.
    CHILD_CHECK(!CommandLine::IsInteractive(), 43);
    EngineCore::Shutdown();
}

void CommandLineFileFromConfigFolder()
{
    EngineCore::Start();
    CHILD_CHECK(HasArgument("-fromconfig"), 50);
    CHILD_CHECK(!HasArgument("-relative"), 51);
    EngineCore::Shutdown();
}

// Compares with the count taken before the start, so the arguments the process already has do not
// matter.
void NoCommandLineFileAddsNothing()
{
    const uint32_t before = CommandLine::Count();
    EngineCore::Start();
    CHILD_CHECK(CommandLine::Count() == before, 60);
    EngineCore::Shutdown();
}
void CommandLineFileOptionsAllApply()
{
    // Must be 0 here, or the check after Initialise could not show that the start-up set it.
    CHILD_CHECK(fFrameStatisticsFlag() == 0, 69);
    EngineCore::Initialise();
    // Set by the variable's presence, even empty.
    CHILD_CHECK(fFrameStatisticsFlag() == 1, 75);
    // Read after the crash handler was installed: the file cannot move the reports.
    CHILD_CHECK(strcmp(CrashHandler::DumpPath(), "/tmp/nowhere.dmp") != 0, 76);
    BaseGameSettings settings;
    {
        // The array lives in its own block so that its strings are gone before the shutdown.
        fArray<fStringA> arguments;
        for (uint32_t i = 0; i < CommandLine::Count(); ++i)
            arguments.PushBack(fStringA(CommandLine::Entries()[i]));
        CHILD_CHECK(ParseCommandLine(settings, arguments), 70);
    }
    // The file's line is "-maxworkers 3" ended by a carriage return and a line feed, so neither
    // may stick to the value.
    CHILD_CHECK(settings.workerLimit == 3, 71);
    CHILD_CHECK(settings.realtime == 1, 72);
    // "-fullmemorydump 1" stands on the file's second line.
    CHILD_CHECK(CrashHandler::DumpKind() == kCrashDumpFull, 73);
    CHILD_CHECK(settings.locale.CStr() && strcmp(settings.locale.CStr(), "fr-FR") == 0, 74);
    // settings is destroyed only when the function returns, after the shutdown, so its strings and
    // files are given up by hand while the engine still runs.
    settings.locale.Release();
    settings.translationFiles.Clear();
    EngineCore::Shutdown();
}

// A snapshot of the counts and globals that start and shutdown change. It holds plain values only,
// so it stays readable after the engine is down.
struct SharedState
{
    int32_t platformCore;
    uint32_t files, folders, systemErrors, platformFiles;
    bool symbols, texts, crashHandler;
    uint64_t heapBytes;

    // Also works before the first start, when there is no engine heap yet: the byte count is then
    // 0.
    static SharedState Take()
    {
        fHeap* heap = EngineCore::MainHeap();
        return {PlatformCore::UseCount(),
                fFileIO::GetUseCount(),
                UserDataFolders::UseCount(),
                EngineCore::SystemErrorUseCount(),
                EngineCore::PlatformFileUseCount(),
                SymbolTable::Global() != nullptr,
                LocalisedStringTable::Global() != nullptr,
                CrashHandler::IsInstalled(),
                heap ? heap->CurrentBytes() : 0};
    }
    // Compares every member, so a field added to the snapshot is covered without further code.
    bool operator==(const SharedState&) const = default;
};

// Takes the engine up and down twice within one run loop. The state after the second shutdown must
// equal the one after the first, so a use or a byte left behind by the second round shows up as a
// difference.
void StartAndShutdownTwice()
{
    // RunLoop already holds its platform core use at this point, so the count to return to is 1,
    // not 0.
    const SharedState before = SharedState::Take();
    EngineCore::Initialise();
    SystemError::RegisterTexts();
    fHeap* heap = EngineCore::MainHeap();
    CHILD_CHECK(EngineCore::SystemErrorUseCount() == 1 && EngineCore::PlatformFileUseCount() == 1, 80);
    // The start leaves two uses on file access, against one each on the system errors and platform
    // files, and the shutdown has to give back both.
    CHILD_CHECK(fFileIO::GetUseCount() == 2, 81);
    CHILD_CHECK(LocalisedStringTable::Global() && LocalisedStringTable::Global()->Rows().Count() == 5, 82);
    EngineCore::Shutdown();
    const SharedState afterFirst = SharedState::Take();
    CHILD_CHECK(!afterFirst.symbols && !afterFirst.texts && !afterFirst.crashHandler, 83);
    CHILD_CHECK(afterFirst.heapBytes == 0, 84);

    EngineCore::Initialise();
    // The shutdown took the text table down, so the texts are registered again for the second
    // round.
    SystemError::RegisterTexts();
    // The engine heap is made once while the memory system lives.
    CHILD_CHECK(EngineCore::MainHeap() == heap, 85);
    fStringW title, text;
    SystemError::ResolveMessage(SystemError::KeyOfCode(SysErrCode_NoDisplay), title, text);
    CHILD_CHECK(fStringA::FromWide(text.CStr()).Length() > 30, 86);
    // Released before the shutdown because both strings stay in scope until the function ends.
    title.Release();
    text.Release();
    EngineCore::Shutdown();
    const SharedState afterSecond = SharedState::Take();
    // The check below only tells that the snapshots differ; this prints each value to show which
    // one.
    if (!(afterSecond == afterFirst))
        fprintf(stderr, "platform %d files %u folders %u errors %u platformFiles %u symbols %d texts %d crash %d bytes %llu\n",
                afterSecond.platformCore, afterSecond.files, afterSecond.folders, afterSecond.systemErrors,
                afterSecond.platformFiles, afterSecond.symbols, afterSecond.texts, afterSecond.crashHandler,
                static_cast<unsigned long long>(afterSecond.heapBytes));
    CHILD_CHECK(afterSecond == afterFirst, 87);
    // Only the use counts are compared with the state before the first start. The globals and the
    // heap bytes were checked on their own after the first shutdown.
    CHILD_CHECK(before.platformCore == afterFirst.platformCore && before.files == afterFirst.files &&
                    before.folders == afterFirst.folders && before.systemErrors == afterFirst.systemErrors &&
                    before.platformFiles == afterFirst.platformFiles,
                88);
}
} // namespace

class EngineCoreScenario : public ::testing::Test
{
protected:
    // In this style the child runs the test program afresh up to the death test instead of
    // continuing from a fork, so each scenario begins with unused static state.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(EngineCoreScenario, StartBuildsHeapPoolsSymbolsAndFoldersAndShutdownUndoesThemInOrder)
{
    EXPECT_EXIT(RunEngineCoreScenario(&StartAndShutdownInOrder), ::testing::ExitedWithCode(0), "");
}

TEST_F(EngineCoreScenario, RelativeCommandLineFileWinsOverTheConfigFolder)
{
    // The set-up stands inside the statement so that it happens in the child alone. Reset drops
    // the test runner's own arguments before the file's are added.
    EXPECT_EXIT(
        {
            CommandLine::Reset();
            const std::string root = EnterScratchFolder();
            WriteFile(root + "/commandline.txt", "  -relative   second -noninteractive\n-last\n");
            const std::string config = root + "/local/Orvane/EngineCoreTest/Config";
            CHILD_CHECK(system(("mkdir -p " + config).c_str()) == 0, 93);
            WriteFile(config + "/commandline.txt", "-fromconfig");
            RunEngineCoreScenario(&CommandLineFileRelativeWins, root);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EngineCoreScenario, CommandLineFileIsReadFromTheConfigFolderWhenNoRelativeOneExists)
{
    // Only the config folder has a file here. Its folders are made by hand because the file must
    // be there before the engine, which otherwise creates them, starts.
    EXPECT_EXIT(
        {
            CommandLine::Reset();
            const std::string root = EnterScratchFolder();
            const std::string config = root + "/local/Orvane/EngineCoreTest/Config";
            CHILD_CHECK(system(("mkdir -p " + config).c_str()) == 0, 93);
            WriteFile(config + "/commandline.txt", "-fromconfig");
            RunEngineCoreScenario(&CommandLineFileFromConfigFolder, root);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EngineCoreScenario, WithoutACommandLineFileTheArgumentsStayAsGiven)
{
    EXPECT_EXIT(RunEngineCoreScenario(&NoCommandLineFileAddsNothing), ::testing::ExitedWithCode(0), "");
}

TEST_F(EngineCoreScenario, EveryOptionOfAMultiLineCommandLineFileApplies)
{
    // The file mixes both kinds of line end and a leading tab, and puts one option on each line,
    // so an option lost at a line's start or end fails its own check.
    EXPECT_EXIT(
        {
            CommandLine::Reset();
            const std::string root = EnterScratchFolder();
            WriteFile(root + "/commandline.txt", "-ovpCrashDumpPath /tmp/nowhere.dmp\n-maxworkers 3\r\n-fullmemorydump 1\n"
                                                 "\t-realtime 1\n-locale fr-FR\n");
            setenv("IsBuildMachine", "", 1);
            RunEngineCoreScenario(&CommandLineFileOptionsAllApply, root);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EngineCoreScenario, StartAndShutdownTwiceLeaveUseCountsHeapAndSymbolsAsTheyWere)
{
    EXPECT_EXIT(RunEngineCoreScenario(&StartAndShutdownTwice), ::testing::ExitedWithCode(0), "");
}

// Runs in the test process itself. The engine starts only in the children of the scenarios above,
// so the use count here is still 0.
TEST(UserDataFolders, KindsOutsideTheTableAndAnUninitialisedRecordGiveEmptyPaths)
{
    EXPECT_EQ(UserDataFolders::UseCount(), 0u);
    EXPECT_TRUE(GetUserDataFolder(UserDataFolders::kConfig).IsEmpty());
    EXPECT_TRUE(GetUserDataFolder(5).IsEmpty());
}
