// The test main's thread recorder: it must see every way a test starts a thread or a process,
// and a listed test that starts one must fail while one that starts none passes.
#include "support/ThreadRecorder.h"

#include "kestro/src/platform/PlatformThread.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// Starts threads and processes by different routes and checks that the recorder's counters rise by
// one for each start. The exit code is decided after the cases have run, so it is tested from
// outside: RecorderRunFake starts this program again on a single fake case, with an environment
// that sets whether the test counts as listed, and hands back exit status and output. The fakes at
// the end do their work only in such a child and skip themselves in an ordinary run.
extern char** environ;

namespace
{
void* RecorderQuietThread(void*)
{
    return nullptr;
}

uint32_t RecorderQuietEngineThread(void*)
{
    return 0;
}

// The body joins or reaps what it starts where it holds a handle for that; the label names the
// route when a count is off.
struct RecorderStartCase
{
    const char* how;
    std::function<void()> start;
};

// What a shared library's call, or one of a library opened after start-up, binds to.
void RecorderStartThroughGlobalSymbol()
{
    using Fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_DEFAULT searches the program before its libraries, so this finds the recorder's
    // definition only while the program exports it; otherwise the C library's would answer and the
    // count would stay put.
    auto create = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "pthread_create"));
    ASSERT_NE(create, nullptr);
    pthread_t thread;
    ASSERT_EQ(create(&thread, nullptr, &RecorderQuietThread, nullptr), 0);
    pthread_join(thread, nullptr);
}

void RecorderSpawnTrue(bool searchPath)
{
    pid_t pid = 0;
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    const int spawned = searchPath ? posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ)
                                   : posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ);
    // Leaves before waitpid on failure: with pid still 0 it would wait for any child in the
    // process group.
    ASSERT_EQ(spawned, 0);
    int status = 0;
    waitpid(pid, &status, 0);
}

void RecorderDeathTest(const char* style)
{
    // The flag is global to the process, so the old style is copied and put back for the cases
    // that follow.
    const std::string saved = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, style);
    EXPECT_EXIT(_exit(3), ::testing::ExitedWithCode(3), "");
    GTEST_FLAG_SET(death_test_style, saved);
}

// Runs this program on one case of the fakes below, as CTest would run a test of the list (or
// one not on it), and returns its exit status with what it wrote.
int RecorderRunFake(const std::string& filter, bool listed, std::string& output)
{
    char outputPath[] = "/tmp/kestro-thread-recorder-XXXXXX";
    const int fd = mkstemp(outputPath);
    if (fd < 0)
        return -1;
    close(fd);

    std::vector<std::string> variables;
    // The child must not inherit the settings of the run around it. With KESTRO_THREAD_RECORD
    // present, for instance, Finish would append a record and return before it looks at the list,
    // and a listed fake would exit with 0 instead of 1.
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string entry = *variable;
        if (entry.rfind("KESTRO_THREAD_RECORD=", 0) == 0 || entry.rfind("KESTRO_NO_THREAD_LIST=", 0) == 0 ||
            entry.rfind("KESTRO_TEST_NAME=", 0) == 0 || entry.rfind("GTEST_", 0) == 0)
            continue;
        variables.push_back(entry);
    }
    variables.push_back("KESTRO_TEST_NAME=TestThreadRecorderFakes");
    variables.push_back("KESTRO_THREAD_RECORDER_FAKE=1");
    if (listed)
        variables.push_back("KESTRO_NO_THREAD_LIST=tests/no-thread-suites.txt");
    // Pointers are taken only once the list is complete, because a later push_back could move the
    // strings they point into.
    std::vector<char*> envp;
    for (std::string& entry : variables)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string filterArgument = "--gtest_filter=" + filter;
    std::string self = "/proc/self/exe";
    std::string alsoDisabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filterArgument.data(), alsoDisabled.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: standard output goes to the file first, then standard error is duplicated
    // from it. Both share one file offset, so neither overwrites the other's text.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath, O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    // This start is counted in the parent; the child's counters begin at zero in its own process
    // image.
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (spawned == 0)
        waitpid(pid, &status, 0);
    std::ifstream in(outputPath);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(outputPath);
    // -1 stands for a child that could not be started or was ended by a signal, and cannot be
    // mistaken for an exit status, which lies in 0 to 255.
    return spawned == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(TestThreadRecorder, EveryWayOfStartingAThreadIsCounted)
{
    if (!TestThreadRecorder::Available())
        GTEST_SKIP() << "the sanitizers interpose thread creation themselves";
    const RecorderStartCase cases[] = {
        {"std::thread", [] { std::thread([] {}).join(); }},
        {"std::async", [] { std::async(std::launch::async, [] {}).get(); }},
        {"pthread_create",
         [] {
             pthread_t thread;
             ASSERT_EQ(pthread_create(&thread, nullptr, &RecorderQuietThread, nullptr), 0);
             pthread_join(thread, nullptr);
         }},
        {"the engine's platform thread",
         [] {
             PlatformThread* thread = fPlatformCreateThreadSuspended(&RecorderQuietEngineThread, nullptr, 0);
             ASSERT_NE(thread, nullptr);
             fPlatformResumeThread(thread);
             fPlatformCloseThread(thread);
         }},
        {"the exported pthread_create", [] { RecorderStartThroughGlobalSymbol(); }},
    };
    for (const RecorderStartCase& c : cases)
    {
        // The counters are never reset, so each route is measured against the value just before
        // it: 2 before must give 3 after. Equality also catches a start counted twice.
        const uint32_t threads = TestThreadRecorder::ThreadsStarted();
        // A failed ASSERT inside a body leaves only that body; the count check and the remaining
        // routes still run.
        c.start();
        EXPECT_EQ(TestThreadRecorder::ThreadsStarted(), threads + 1) << c.how;
    }
}

TEST(TestThreadRecorder, EveryWayOfStartingAProcessIsCounted)
{
    if (!TestThreadRecorder::Available())
        GTEST_SKIP() << "the sanitizers interpose process creation themselves";
    const RecorderStartCase cases[] = {
        {"system", [] { EXPECT_EQ(std::system("true"), 0); }},
        {"popen",
         [] {
             FILE* pipe = popen("true", "r");
             ASSERT_NE(pipe, nullptr);
             pclose(pipe);
         }},
        {"posix_spawn", [] { RecorderSpawnTrue(false); }},
        {"posix_spawnp", [] { RecorderSpawnTrue(true); }},
        {"clone",
         [] {
             static char stack[64 * 1024];
             // The stack grows downwards, so clone gets the end of the buffer. SIGCHLD as exit
             // signal lets plain waitpid reap the child, and without CLONE_THREAD the recorder
             // counts a process.
             const int child = clone([](void*) { return 0; }, stack + sizeof stack, SIGCHLD, nullptr);
             ASSERT_GT(child, 0);
             int status = 0;
             waitpid(child, &status, 0);
         }},
        {"a death test, threadsafe", [] { RecorderDeathTest("threadsafe"); }},
        {"a death test, fast", [] { RecorderDeathTest("fast"); }},
        {"fork",
         [] {
             const pid_t child = fork();
             ASSERT_GE(child, 0);
             // The child has to end here, or it would carry on through the remaining cases as a
             // second copy of the test run.
             if (child == 0)
                 _exit(0);
             int status = 0;
             waitpid(child, &status, 0);
         }},
    };
    for (const RecorderStartCase& c : cases)
    {
        const uint32_t processes = TestThreadRecorder::ProcessesStarted();
        c.start();
        EXPECT_EQ(TestThreadRecorder::ProcessesStarted(), processes + 1) << c.how;
    }
}

TEST(TestThreadRecorder, AListedTestFailsExactlyWhenItStartsAThreadOrAProcess)
{
    if (!TestThreadRecorder::Available())
        GTEST_SKIP() << "the sanitizer builds record nothing";
    struct Case
    {
        const char* filter;
        bool listed;
        bool fails;
    };
    // A start alone is no failure: the last two rows repeat the starting fakes unlisted and expect
    // them to pass.
    const Case cases[] = {
        {"TestThreadRecorder.FakeStartsAThread", true, true},
        {"TestThreadRecorder.FakeStartsAProcess", true, true},
        {"TestThreadRecorder.FakeStartsNothing", true, false},
        {"TestThreadRecorder.FakeStartsAThread", false, false},
        {"TestThreadRecorder.FakeStartsAProcess", false, false},
    };
    for (const Case& c : cases)
    {
        std::string output;
        const int status = RecorderRunFake(c.filter, c.listed, output);
        SCOPED_TRACE(std::string(c.filter) + (c.listed ? " listed" : " not listed") + "\n" + output);
        if (!c.fails)
        {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(output.find("is listed in"), std::string::npos);
            continue;
        }
        // GoogleTest also exits with 1 when a case fails, so the message is checked as well to
        // show that Finish made the decision.
        EXPECT_EQ(status, 1);
        // The message names the test, the list, the case that started it and how to mend it.
        EXPECT_NE(output.find("TestThreadRecorderFakes is listed in tests/no-thread-suites.txt"), std::string::npos);
        // The text stops before the kind of start, so one check fits both "started a thread" and
        // "started a process (system)".
        EXPECT_NE(output.find(std::string("but ") + c.filter + " started a "), std::string::npos);
        EXPECT_NE(output.find("scripts/no-thread-suites.sh"), std::string::npos);
    }
}

// Run by the case above in a process of its own, as a fake listed test; skipped otherwise.
namespace
{
// Only the variable's presence counts, not its value.
bool RecorderRunAsFake()
{
    return std::getenv("KESTRO_THREAD_RECORDER_FAKE") != nullptr;
}
} // namespace

TEST(TestThreadRecorder, FakeStartsAThread)
{
    if (!RecorderRunAsFake())
        GTEST_SKIP() << "a fake for AListedTestFailsExactlyWhenItStartsAThreadOrAProcess";
    // The case itself passes; a listed run fails afterwards, when Finish sees the count.
    std::thread([] {}).join();
}

TEST(TestThreadRecorder, FakeStartsAProcess)
{
    if (!RecorderRunAsFake())
        GTEST_SKIP() << "a fake for AListedTestFailsExactlyWhenItStartsAThreadOrAProcess";
    EXPECT_EQ(std::system("true"), 0);
}

TEST(TestThreadRecorder, FakeStartsNothing)
{
    if (!RecorderRunAsFake())
        GTEST_SKIP() << "a fake for AListedTestFailsExactlyWhenItStartsAThreadOrAProcess";
    // Compares with zero rather than with an earlier value, since the child runs this case alone;
    // a start before main would show too.
    EXPECT_EQ(TestThreadRecorder::ThreadsStarted() + TestThreadRecorder::ProcessesStarted(), 0u);
}
