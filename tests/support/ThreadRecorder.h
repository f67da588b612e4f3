// Notes whether a test process starts a thread or another process. ThreadSanitizer can report
// nothing in a process that never has a second thread, so the suites that start neither are
// listed (tests/no-thread-suites.txt) and the sanitizer's test run skips them; the release run
// enforces the list: a listed suite that starts one fails (Finish).
#pragma once

#include <cstdint>

namespace TestThreadRecorder
{
// False in the sanitizer builds: their runtimes interpose thread and process creation
// themselves, so the recorder stays out and nothing is counted.
bool Available();

// Threads and processes this process has started so far (pthread_create; fork, clone,
// posix_spawn, posix_spawnp, system, popen), whoever called: the program's own code, libstdc++'s std::thread,
// or a library loaded at start or later.
uint32_t ThreadsStarted();
uint32_t ProcessesStarted();

// Called by the test main after the cases ran, with GoogleTest's result; returns the exit code.
// With KESTRO_THREAD_RECORD naming a file, appends "<test>\t<thread|process|none>" for the CTest
// test in KESTRO_TEST_NAME (the list's regeneration; a start is also recorded when it happens). Otherwise, when KESTRO_NO_THREAD_LIST names
// the list (CTest sets it on the listed tests), a process that started a thread or another
// process explains why on standard error and fails.
int Finish(int result);

// The case running now, named in the message; before main starts none is asked for.
void MarkMainStarted();
}
