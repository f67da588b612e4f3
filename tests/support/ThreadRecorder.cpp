// The test main's own definitions of the C library's thread and process starts, forwarding to
// the C library's. Invariant: every start is counted before it happens, so a process that ran a
// second thread or another program never reports "none".
#include "support/ThreadRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <unistd.h>

namespace
{
namespace thread_recorder_detail
{
std::atomic<uint32_t> g_threads{0};
std::atomic<uint32_t> g_processes{0};
std::atomic<bool> g_mainStarted{false};
std::atomic<bool> g_firstTaken{false};
// Written once, by the first start, before g_firstNoted is set.
char g_firstCase[512] = "before the first case";
char g_firstWhat[32] = "";
std::atomic<bool> g_firstNoted{false};

void AppendRecord(const char* file, const char* test, const char* verdict)
{
    char line[1024];
    const int length = std::snprintf(line, sizeof line, "%s\t%s\n", test, verdict);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof line)
        return;
    // One write of a short line to a file opened for appending: the records of concurrent test
    // processes never interleave.
    const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = write(fd, line, static_cast<size_t>(length));
    close(fd);
}

[[maybe_unused]] void NoteStart(std::atomic<uint32_t>& counter, const char* what)
{
    counter.fetch_add(1, std::memory_order_relaxed);
    if (g_firstTaken.exchange(true))
        return;
    std::snprintf(g_firstWhat, sizeof g_firstWhat, "%s", what);
    if (g_mainStarted.load())
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        if (info != nullptr)
            std::snprintf(g_firstCase, sizeof g_firstCase, "%s.%s", info->test_suite_name(), info->name());
        else
            std::snprintf(g_firstCase, sizeof g_firstCase, "outside the cases");
    }
    g_firstNoted.store(true);
    // Recorded now, not only at the end of main: a child of this program (a fork, a death test's
    // copy) that starts a thread usually ends in _exit and would otherwise leave no record.
    const char* record = std::getenv("KESTRO_THREAD_RECORD");
    const char* test = std::getenv("KESTRO_TEST_NAME");
    if (record != nullptr && *record != '\0' && test != nullptr && *test != '\0')
        AppendRecord(record, test, &counter == &g_threads ? "thread" : "process");
}

// The C library's definition, found past this program's own.
template <typename Fn>
Fn Next(const char* name)
{
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr)
    {
        std::fprintf(stderr, "the test main finds no %s in the C library\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(found);
}

}
}

#if defined(KESTRO_TEST_THREAD_RECORDER)
// Exported from the program (cmake: --export-dynamic-symbol), so the shared libraries' calls,
// std::thread's among them, and those of libraries opened later bind to these as well.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) noexcept
{
    using Fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Fn next = thread_recorder_detail::Next<Fn>("pthread_create");
    thread_recorder_detail::NoteStart(thread_recorder_detail::g_threads, "thread");
    return next(thread, attributes, start, argument);
}

// A child process may run an instrumented program of the build (a tool, the game) or a copy of
// this one, which ThreadSanitizer would watch. vfork is left alone: a wrapper cannot return
// into the parent's frame from the child.
extern "C" pid_t fork() noexcept
{
    using Fn = pid_t (*)();
    static const Fn next = thread_recorder_detail::Next<Fn>("fork");
    thread_recorder_detail::NoteStart(thread_recorder_detail::g_processes, "process (fork)");
    return next();
}

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    using Fn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                       char* const[], char* const[]);
    static const Fn next = thread_recorder_detail::Next<Fn>("posix_spawn");
    thread_recorder_detail::NoteStart(thread_recorder_detail::g_processes, "process (posix_spawn)");
    return next(pid, path, actions, attributes, argv, envp);
}

extern "C" int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    using Fn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                       char* const[], char* const[]);
    static const Fn next = thread_recorder_detail::Next<Fn>("posix_spawnp");
    thread_recorder_detail::NoteStart(thread_recorder_detail::g_processes, "process (posix_spawnp)");
    return next(pid, file, actions, attributes, argv, envp);
}

// GoogleTest's "threadsafe" death tests start their child with clone, which runs this program
// again; with CLONE_THREAD it is a thread. The optional arguments are passed on as they came:
// the C library reads them only when the flags ask for them.
extern "C" int clone(int (*start)(void*), void* stack, int flags, void* argument, ...) noexcept
{
    using Fn = int (*)(int (*)(void*), void*, int, void*, ...);
    static const Fn next = thread_recorder_detail::Next<Fn>("clone");
    va_list rest;
    va_start(rest, argument);
    void* parentTid = va_arg(rest, void*);
    void* tls = va_arg(rest, void*);
    void* childTid = va_arg(rest, void*);
    va_end(rest);
    if ((flags & CLONE_THREAD) != 0)
        thread_recorder_detail::NoteStart(thread_recorder_detail::g_threads, "thread (clone)");
    else
        thread_recorder_detail::NoteStart(thread_recorder_detail::g_processes, "process (clone)");
    return next(start, stack, flags, argument, parentTid, tls, childTid);
}

// The C library's system and popen start their shell through its internal spawn, which no
// definition here would see.
extern "C" int system(const char* command)
{
    using Fn = int (*)(const char*);
    static const Fn next = thread_recorder_detail::Next<Fn>("system");
    // system(nullptr) only asks whether a shell exists.
    if (command != nullptr)
        thread_recorder_detail::NoteStart(thread_recorder_detail::g_processes, "process (system)");
    return next(command);
}

extern "C" FILE* popen(const char* command, const char* mode)
{
    using Fn = FILE* (*)(const char*, const char*);
    static const Fn next = thread_recorder_detail::Next<Fn>("popen");
    thread_recorder_detail::NoteStart(thread_recorder_detail::g_processes, "process (popen)");
    return next(command, mode);
}
#endif

namespace TestThreadRecorder
{
bool Available()
{
#if defined(KESTRO_TEST_THREAD_RECORDER)
    return true;
#else
    return false;
#endif
}

uint32_t ThreadsStarted()
{
    return thread_recorder_detail::g_threads.load();
}

uint32_t ProcessesStarted()
{
    return thread_recorder_detail::g_processes.load();
}

void MarkMainStarted()
{
    thread_recorder_detail::g_mainStarted.store(true);
}

int Finish(int result)
{
    if (!Available())
        return result;
    const bool threads = ThreadsStarted() > 0;
    const bool processes = ProcessesStarted() > 0;
    const char* test = std::getenv("KESTRO_TEST_NAME");
    if (const char* record = std::getenv("KESTRO_THREAD_RECORD"); record != nullptr && *record != '\0')
    {
        if (test != nullptr && *test != '\0')
            thread_recorder_detail::AppendRecord(record, test, threads ? "thread" : processes ? "process" : "none");
        return result;
    }
    const char* list = std::getenv("KESTRO_NO_THREAD_LIST");
    if (list == nullptr || *list == '\0' || (!threads && !processes))
        return result;
    const bool noted = thread_recorder_detail::g_firstNoted.load();
    std::fprintf(stderr,
                 "\n%s is listed in %s as a test that starts no thread and no other process, so the "
                 "ThreadSanitizer run skips it; but %s started a %s. Regenerate the list from a release "
                 "build (scripts/no-thread-suites.sh) and commit it.\n",
                 test != nullptr ? test : "This test", list,
                 noted ? thread_recorder_detail::g_firstCase : "a case",
                 noted ? thread_recorder_detail::g_firstWhat : "thread");
    return result != 0 ? result : 1;
}
}
