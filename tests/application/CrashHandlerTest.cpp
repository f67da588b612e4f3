// Crash handler: the engine core start-up installs it (and the system-error codes); a crash
// then writes the engine's own report at the path given by "-ovpCrashDumpPath", or in the
// default folder, with the registered sections, and leaves no ".detailed" file behind.
#include "application/ApplicationCrashSection.h"
#include "application/CrashHandler.h"
#include "application/EngineCore.h"
#include "application/EngineStartDesc.h"
#include "kestro/src/core/files/fBinaryStream.h"
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/utilities/SystemError.h"
#include "tests/application/ScenarioApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <thread>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Keeps only the pointer, so the text must outlive the section's registration; the literals used
// here do. It writes the characters without a terminator, and an empty text writes nothing.
class TextSection final : public CrashDumpSection
{
public:
    explicit TextSection(const char* text) : m_text(text) {}
    void WriteCrashDumpSection(fBinaryStream& stream) override { stream.Write(m_text, strlen(m_text)); }

private:
    const char* m_text;
};

// Set by the parent before the child forks off (fast death tests share the parent's memory).
char g_root[256];

// Reads the bytes up to the end of the file, zero bytes included, which the check of the
// application section's terminator relies on. A file that cannot be opened gives an empty string,
// so callers check for existence first where it matters.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Makes a fresh scratch folder and records it in g_root, where the child and the fixture's
// tear-down find it. It has to run in the parent before the fork. Only "local" is created here;
// the child makes the other folders.
std::string MakeRoot()
{
    char pattern[] = "/tmp/kestro-crash-XXXXXX";
    // mkdtemp replaces the X characters in the array itself, so the pattern has to be a writable
    // array and not a pointer to a literal.
    const char* dir = mkdtemp(pattern);
    EXPECT_NE(dir, nullptr);
    const std::string root = dir ? dir : "/tmp";
    mkdir((root + "/local").c_str(), 0755);
    snprintf(g_root, sizeof(g_root), "%s", root.c_str());
    return root;
}

// The forked child's whole life: enter the scratch root, point the user folders into it, then run
// the scenario body under the engine's run loop. The scenarios meant to crash end by signal inside
// RunLoop; a body that returns normally leads to exit code 0.
[[noreturn]] void RunChild(ScenarioApplication::Body body)
{
    const std::string root = g_root;
    // Relative paths such as "game.log" must land in the scratch root. The code 90 lies outside
    // the numbers handed to CHILD_CHECK, so this failure can be told from theirs.
    if (chdir(g_root) != 0)
        _exit(90);
    for (const char* name : {"roaming", "saved", "documents", "programdata"})
        mkdir((root + "/" + name).c_str(), 0755);
    // The last argument overwrites inherited values, so reports and saved data stay out of the
    // user's real folders. The variables are set before RunLoop so that the engine finds them when
    // it starts.
    setenv("KESTRO_LOCALAPPDATA_DIR", (root + "/local").c_str(), 1);
    setenv("KESTRO_ROAMINGAPPDATA_DIR", (root + "/roaming").c_str(), 1);
    setenv("KESTRO_SAVEDGAMES_DIR", (root + "/saved").c_str(), 1);
    setenv("KESTRO_DOCUMENTS_DIR", (root + "/documents").c_str(), 1);
    setenv("KESTRO_PROGRAMDATA_DIR", (root + "/programdata").c_str(), 1);
    EngineStartDesc& desc = fEngineStartDesc();
    desc.mainHeapSize = 64u << 20;
    // This name becomes a folder in the default dump path, which the abort test spells out as
    // Temp/Orvane/CrashTest/CrashDumps.
    desc.applicationName = "CrashTest";
    ScenarioFactory factory(body);
    RunLoop(factory);
    // _exit skips the atexit handlers and static destructors, which in a forked child are copies
    // of the parent's test state.
    _exit(0);
}

// A page without access rights, mapped by the parent before the child forks off: a store to it
// is a real fault, which no sanitizer reports before the signal arrives.
void* g_noAccessPage = nullptr;

// Volatile keeps the compiler from dropping the store, and noinline keeps the fault in a function
// of its own.
__attribute__((noinline)) void WriteToNoAccessPage()
{
    *static_cast<volatile int*>(g_noAccessPage) = 1;
}

// At namespace scope, because the handler calls the section after the function that registered it
// has been interrupted for good.
TextSection g_gameSection("***BEGIN Game section***");
// Covers a section that writes nothing: the first death test expects "Callback handlers complete."
// straight after the game section, with no second section heading in between.
TextSection g_emptySection("");

// Writes some text, then faults.
class FaultingSection final : public CrashDumpSection
{
public:
    void WriteCrashDumpSection(fBinaryStream& stream) override
    {
        // Some text goes out before the fault, so the test can prove that a partly written section
        // does not reach the report.
        stream.Write("half a section", 14);
        WriteToNoAccessPage();
    }
};
FaultingSection g_faultingSection;

// The crash is an abort, so the section's own fault is a second, different signal.
void StartAndCrashInASection()
{
    EngineCore::Start();
    // The working section is registered ahead of the faulting one. Its text is expected to be
    // missing too, since one fault drops the output of all the sections.
    CrashHandler::AddSection(&g_gameSection);
    CrashHandler::AddSection(&g_faultingSection);
    abort();
}

void StartAndCrash()
{
    EngineCore::Start();
    // Checked before the crash, so that a handler that was never installed is not mistaken for one
    // that failed to write.
    CHILD_CHECK(CrashHandler::IsInstalled(), 10);
    CrashHandler::AddSection(&g_gameSection);
    CrashHandler::AddSection(&g_emptySection);
    WriteToNoAccessPage();
}

// A log of `lines` numbered lines written through the file layer; the writer stays open.
fFile* WriteLog(const fStringA& path, uint32_t lines)
{
    // Allocated with new and handed on through SetLogFile. The section gives the writer up after
    // its first copy of the log, so callers must not use the pointer once they have passed it on.
    auto* log = new fFile(path, FileOpenWrite | FileOpenCreate, 65536);
    CHILD_CHECK(log->Open(), 12);
    char line[64];
    for (uint32_t i = 1; i <= lines; ++i)
    {
        // snprintf returns the length without the terminator, so the file holds only text. The
        // longest line, number 1000, takes 25 characters of the 64.
        const int n = snprintf(line, sizeof(line), "log line %u of the run\n", i);
        log->Write(line, static_cast<uint64_t>(n));
    }
    return log;
}

void StartAndCrashWithTheApplicationSection()
{
    EngineCore::Initialise();
    // Never deleted: the section has to be alive when the handler runs, and the crash means no
    // code after the fault would release it.
    static ApplicationCrashSection* section = new ApplicationCrashSection("CrashTest", fStringA("1.2.3.4"));
    // Relative: the file layer resolves it against the current folder, the scratch root.
    section->SetLogFile(WriteLog(fStringA("game.log"), 1000), fStringA("game.log"));
    CrashHandler::AddSection(&g_gameSection);
    CrashHandler::AddSection(section);
    WriteToNoAccessPage();
}

// Another thread holds the heap's lock for good when the fault comes: the report must still be
// written, sections and log included, without waiting for it.
void StartAndCrashWhileAnotherThreadHoldsTheHeapLock()
{
    EngineCore::Initialise();
    static ApplicationCrashSection* section = new ApplicationCrashSection("CrashTest", fStringA("1.2.3.4"));
    // Setting up the log and the sections belongs before the thread below starts. Once that thread
    // has the heap's lock, an allocation from that heap on this thread would block before the
    // fault is reached.
    section->SetLogFile(WriteLog(fStringA("game.log"), 1000), fStringA("game.log"));
    CrashHandler::AddSection(&g_gameSection);
    CrashHandler::AddSection(section);
    // Static, so that the lambda can use the flag without capturing it, and so that it stays valid
    // for a detached thread that never ends.
    static std::atomic<bool> held{false};
    std::thread([] {
        fMemorySystem::Get()->DefaultHeap()->Lock().Lock();
        held.store(true);
        // pause returns whenever a signal has been handled, so it is called in a loop to keep the
        // thread, and with it the lock, in place.
        for (;;)
            pause();
    }).detach();
    // Waits until the lock is really held. Without this the fault could come first, and the test
    // would pass without exercising the contended case.
    while (!held.load())
        sched_yield();
    WriteToNoAccessPage();
}

void StartAndAbort()
{
    EngineCore::Start();
    abort();
}

void StartAndShutDown()
{
    EngineCore::Start();
    CHILD_CHECK(CrashHandler::IsInstalled(), 20);
    // The code's own name is known only between start and shutdown. The same lookup gives
    // "SysError_Default" once the engine core is down, which is how the test sees that the codes
    // were removed.
    CHILD_CHECK(strcmp(SystemError::KeyOfCode(SysErrCode_NoDisplay), "SysErrCode_NoDisplay") == 0, 21);
    CHILD_CHECK(CrashHandler::DumpKind() == kCrashDumpMini, 22);
    // A local section, so it has to be unregistered before this function returns.
    TextSection twice("x");
    CrashHandler::AddSection(&twice);
    CrashHandler::AddSection(&twice);
    // Adding the same section twice makes two entries, and a single removal drops both: the count
    // goes from 2 to 0.
    CHILD_CHECK(CrashHandler::SectionCount() == 2, 23);
    CrashHandler::RemoveSection(&twice);
    CHILD_CHECK(CrashHandler::SectionCount() == 0, 24);
    EngineCore::Shutdown();
    CHILD_CHECK(!CrashHandler::IsInstalled(), 25);
    CHILD_CHECK(strcmp(SystemError::KeyOfCode(SysErrCode_NoDisplay), "SysError_Default") == 0, 26);
}

// The one regular file in `folder` (empty when there is none); a second one fails the test.
std::string OnlyReportIn(const std::string& folder, std::string& name)
{
    std::string found;
    // A folder that does not exist is treated like an empty one, so the caller sees an empty path
    // and fails its own check.
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            // Skips hidden names, "." and ".." among them, and folders, so that only report files
            // are counted.
            if (entry->d_name[0] == '.' || entry->d_type == DT_DIR)
                continue;
            EXPECT_TRUE(found.empty()) << "second file " << entry->d_name;
            found = folder + "/" + entry->d_name;
            name = entry->d_name;
        }
        closedir(dir);
    }
    return found;
}
}  // namespace

class CrashHandlerDeathTest : public ::testing::Test
{
protected:
    // Forked, not re-run: the child keeps the folder the parent made.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
    // Deletes the scratch tree. FTW_DEPTH visits the contents before their folder, since remove
    // fails on a folder that is not empty, and FTW_PHYS keeps the walk from following links out of
    // the tree.
    void TearDown() override
    {
        if (g_root[0])
            nftw(g_root, [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
                 FTW_DEPTH | FTW_PHYS);
        // Cleared so that a later test that makes no root does not walk a folder that is already
        // gone.
        g_root[0] = 0;
    }
};

TEST_F(CrashHandlerDeathTest, ACrashWritesTheReportAtTheGivenPathWithItsSections)
{
    const std::string root = MakeRoot();
    const std::string report = root + "/crash.dmp";
    // Mapped before the fork, so parent and child share the same address and the parent can
    // predict the fault address the report should print.
    g_noAccessPage = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(g_noAccessPage, MAP_FAILED);
    char address[32];
    snprintf(address, sizeof(address), "Address: 0x%016lx", reinterpret_cast<unsigned long>(g_noAccessPage));
    // The child has to die of the original signal, so the handler may not end the process with a
    // normal exit after writing. The last argument is matched against the child's stderr, not
    // against the report.
    EXPECT_EXIT(
        {
            CommandLine::Reset();
            CommandLine::StoreArgument("QLM.final");
            CommandLine::StoreArgument("-ovpCrashDumpPath");
            CommandLine::StoreArgument(report.c_str());
            RunChild(&StartAndCrash);
        },
        ::testing::KilledBySignal(SIGSEGV), "Crash dump writer complete");
    ASSERT_TRUE(Exists(report));
    // A ".detailed" file beside the report would be a leftover, so its absence is checked as well
    // as the report's presence.
    EXPECT_FALSE(Exists(report + ".detailed"));
    const std::string text = ReadAll(report);
    EXPECT_NE(text.find("Kind: MiniDump"), std::string::npos) << text;
    EXPECT_NE(text.find("Signal: 11 (SIGSEGV)"), std::string::npos) << text;
    EXPECT_NE(text.find(address), std::string::npos) << text;
    munmap(g_noAccessPage, 4096);
    EXPECT_NE(text.find("Call stack:\n"), std::string::npos);
    EXPECT_NE(text.find("Callback handlers.\n---- Section ----\n***BEGIN Game section***\nCallback handlers complete."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("---- Suspended tasks ----\nfTask::PrintSuspendedCallStacks"), std::string::npos) << text;
}

TEST_F(CrashHandlerDeathTest, ASectionThatFaultsLeavesTheReportWithoutAnySectionOrTaskReport)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer takes over synchronous faults raised inside a signal handler and ends the
    // process, so the guarded section never gets back to the writer; the release and
    // AddressSanitizer builds run this case.
    GTEST_SKIP() << "a fault inside a signal handler cannot be recovered under ThreadSanitizer";
#endif
    const std::string root = MakeRoot();
    const std::string report = root + "/crash.dmp";
    g_noAccessPage = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(g_noAccessPage, MAP_FAILED);
    // The death signal must be the abort that began the crash, although the section raised a
    // second signal inside the handler. The pattern asks for both messages in order: the sections
    // fail first, and the writer still completes.
    EXPECT_EXIT(
        {
            CommandLine::Reset();
            CommandLine::StoreArgument("QLM.final");
            CommandLine::StoreArgument("-ovpCrashDumpPath");
            CommandLine::StoreArgument(report.c_str());
            RunChild(&StartAndCrashInASection);
        },
        ::testing::KilledBySignal(SIGABRT), "Minidump metadata generation failed.\n(.|\n)*Crash dump writer complete");
    munmap(g_noAccessPage, 4096);
    ASSERT_TRUE(Exists(report));
    const std::string text = ReadAll(report);
    // The call stack must survive the fault in a section; only the section and task parts listed
    // below may be missing.
    EXPECT_NE(text.find("Call stack:\n"), std::string::npos) << text;
    for (const char* absent : {"***BEGIN Game section***", "half a section", "Callback handlers", "---- Suspended tasks"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
}

TEST_F(CrashHandlerDeathTest, TheApplicationSectionCarriesNameVersionAndTheLastTwoHundredLogLines)
{
    const std::string root = MakeRoot();
    const std::string report = root + "/crash.dmp";
    g_noAccessPage = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(g_noAccessPage, MAP_FAILED);
    EXPECT_EXIT(
        {
            CommandLine::Reset();
            CommandLine::StoreArgument("-ovpCrashDumpPath");
            CommandLine::StoreArgument(report.c_str());
            RunChild(&StartAndCrashWithTheApplicationSection);
        },
        ::testing::KilledBySignal(SIGSEGV), "Crash dump writer complete");
    munmap(g_noAccessPage, 4096);
    // One report beside the log, and no ".detailed" left.
    uint32_t files = 0;
    if (DIR* dir = opendir(root.c_str()))
    {
        while (dirent* entry = readdir(dir))
            files += entry->d_type == DT_REG;
        closedir(dir);
    }
    // The two files are game.log and crash.dmp. The folders made for the child are not regular
    // files and do not count.
    EXPECT_EQ(files, 2u);
    ASSERT_TRUE(Exists(report));
    EXPECT_FALSE(Exists(report + ".detailed"));
    const std::string text = ReadAll(report);
    const std::string begin = "***BEGIN BaseGame CrashDump Handler for 'CrashTest'***\n1.2.3.4\nBegin Output:\n";
    const size_t at = text.find(begin);
    // An ASSERT, because the position is used for arithmetic below and npos would wrap around.
    ASSERT_NE(at, std::string::npos) << text;
    // The game's section comes first, in registration order.
    EXPECT_LT(text.find("***BEGIN Game section***"), at);
    // The section ends with a zero byte. It is appended separately because a terminator inside a
    // literal would be lost when the std::string is built from it.
    const std::string end = std::string("\n***END BaseGame CrashDump Handler***\n") + '\0';
    const size_t tail = at + begin.size();
    const size_t close = text.find(end, tail);
    ASSERT_NE(close, std::string::npos);
    std::string expected;
    // Of 1000 lines the last 200 are kept, so the first expected one is 1000 - 200 + 1 = 801.
    for (int i = 801; i <= 1000; ++i)
        expected += "log line " + std::to_string(i) + " of the run\n";
    EXPECT_EQ(text.substr(tail, close - tail), expected);
}

TEST_F(CrashHandlerDeathTest, ACrashWhileAnotherThreadHoldsTheHeapLockStillWritesTheReport)
{
    const std::string root = MakeRoot();
    const std::string report = root + "/crash.dmp";
    g_noAccessPage = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(g_noAccessPage, MAP_FAILED);
    // Forked by hand and not through EXPECT_EXIT, because the failure tested here is a child that
    // hangs, and the parent needs a time limit of its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        CommandLine::Reset();
        CommandLine::StoreArgument("-ovpCrashDumpPath");
        CommandLine::StoreArgument(report.c_str());
        RunChild(&StartAndCrashWhileAnotherThreadHoldsTheHeapLock);
    }
    // A handler that waits for the lock never ends: give it a minute, then stop it.
    int status = 0;
    pid_t done = 0;
    // 6000 rounds of 10 milliseconds make about 60 seconds. waitpid with WNOHANG returns 0 while
    // the child runs, so the loop ends as soon as it has gone.
    for (int i = 0; i < 6000 && done == 0; ++i)
    {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0)
        {
            const timespec pause{0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    if (done == 0)
    {
        // SIGKILL cannot be caught or blocked, so it ends even a child stuck in its handler. The
        // blocking wait that follows collects it, so no zombie stays behind.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the crash handler waited for the heap lock";
    }
    munmap(g_noAccessPage, 4096);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The handler must pass the original fault on as the cause of death, as in the tests that use
    // EXPECT_EXIT.
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    ASSERT_TRUE(Exists(report));
    EXPECT_FALSE(Exists(report + ".detailed"));
    const std::string text = ReadAll(report);
    EXPECT_NE(text.find("---- Section ----\n***BEGIN Game section***\n"), std::string::npos) << text;
    EXPECT_NE(text.find("***BEGIN BaseGame CrashDump Handler for 'CrashTest'***\n1.2.3.4\nBegin Output:\n"
                        "log line 801 of the run\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("log line 1000 of the run\n\n***END BaseGame CrashDump Handler***\n"), std::string::npos);
    EXPECT_NE(text.find("Callback handlers complete.\n"), std::string::npos);
}

TEST_F(CrashHandlerDeathTest, AnAbortWithoutAPathWritesTheReportInTheDefaultFolder)
{
    const std::string root = MakeRoot();
    EXPECT_EXIT(
        {
            CommandLine::Reset();
            CommandLine::StoreArgument("QLM.final");
            // Followed by an option: no value, so the default folder is used.
            CommandLine::StoreArgument("-ovpCrashDumpPath");
            CommandLine::StoreArgument("-realtime");
            RunChild(&StartAndAbort);
        },
        ::testing::KilledBySignal(SIGABRT), "Crash dump writer complete");
    std::string name;
    // The start of the path is the folder given through KESTRO_LOCALAPPDATA_DIR; the rest must be
    // created by the handler, since the parent makes only "local".
    const std::string report = OnlyReportIn(root + "/local/Temp/Orvane/CrashTest/CrashDumps", name);
    ASSERT_FALSE(report.empty());
    // "%Y%m%d_%H%M%S_MiniDump.dmp"
    EXPECT_EQ(name.size(), strlen("20160323_141502_MiniDump.dmp")) << name;
    EXPECT_EQ(name.substr(8, 1), "_");
    EXPECT_EQ(name.substr(15), "_MiniDump.dmp");
    EXPECT_NE(ReadAll(report).find("Signal: 6 (SIGABRT)"), std::string::npos);
}

TEST_F(CrashHandlerDeathTest, StartInstallsTheHandlerAndTheErrorCodesAndShutdownRemovesThem)
{
    // The returned path is not needed: the child and the tear-down read g_root.
    MakeRoot();
    EXPECT_EXIT(
        {
            CommandLine::Reset();
            CommandLine::StoreArgument("QLM.final");
            RunChild(&StartAndShutDown);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CrashHandler, DumpFileNamesCarryTheKindName)
{
    // Kind 7 has no name of its own and must still give a usable file name, with UNKNOWN in it.
    const struct
    {
        int32_t kind;
        const char* suffix;
    } cases[] = {{0, "_None.dmp"}, {1, "_MiniDump.dmp"}, {2, "_FullDump.dmp"}, {7, "_UNKNOWN.dmp"}};
    for (const auto& c : cases)
    {
        // The buffer comes in holding the folder, and the file name is appended to it in place.
        char path[CrashHandler::kMaxPath] = "/dumps/";
        ASSERT_TRUE(CrashHandler::MakeDumpFileName(path, sizeof(path), c.kind));
        const std::string name = path + strlen("/dumps/");
        EXPECT_EQ(name.substr(15), c.suffix) << name;
    }
    // Seven of the 12 bytes hold the folder, which leaves 5 for a name of 28 characters and its
    // terminator, so the call must report failure.
    char tiny[12] = "/dumps/";
    EXPECT_FALSE(CrashHandler::MakeDumpFileName(tiny, sizeof(tiny), 1));
    char folder[CrashHandler::kMaxPath];
    // An empty application name gives no default folder.
    EXPECT_FALSE(CrashHandler::DefaultDumpFolder(folder, sizeof(folder), ""));
}

namespace
{
std::string WrittenBy(ApplicationCrashSection& section)
{
    fMemoryStream stream;
    section.WriteCrashDumpSection(stream);
    // Built with an explicit length, because the section's output ends in a zero byte that a plain
    // C string would drop.
    return std::string(reinterpret_cast<const char*>(stream.GetConstData()), stream.GetSize());
}
}

TEST(ApplicationCrashSection, AShortLogIsCopiedWholeAndOnlyOnce)
{
    char pattern[] = "/tmp/kestro-section-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/short.log";
    // No engine core runs in this test, so the file layer is started by hand. The inner block
    // destroys the section before that layer is shut down.
    fFileIO::Initialise(nullptr);
    {
        ApplicationCrashSection section("Game", fStringA("0.1.0.0"));
        section.SetLogFile(WriteLog(fStringA(path.c_str()), 50), fStringA(path.c_str()));
        const std::string first = WrittenBy(section);
        std::string expected = "***BEGIN BaseGame CrashDump Handler for 'Game'***\n0.1.0.0\nBegin Output:\n";
        for (int i = 1; i <= 50; ++i)
            expected += "log line " + std::to_string(i) + " of the run\n";
        expected += std::string("\n***END BaseGame CrashDump Handler***\n") + '\0';
        EXPECT_EQ(first, expected);
        EXPECT_FALSE(section.HasLogFile());
        // The writer is gone after the first copy: a second section write has no log.
        EXPECT_EQ(WrittenBy(section), std::string("***BEGIN BaseGame CrashDump Handler for 'Game'***\n0.1.0.0\n\n"
                                                  "***END BaseGame CrashDump Handler***\n") + '\0');
    }
    fFileIO::Shutdown();
    // The log goes first, since rmdir removes only an empty folder.
    remove(path.c_str());
    rmdir(pattern);
}
