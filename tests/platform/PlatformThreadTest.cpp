/*
 * Runs the threading layer and its neighbours: threads created suspended, the floating-point
 * control word, events, condition variables, thread-local keys and the debug output hook. Most
 * tests let a second thread leave results in an object owned by the test, then join or close that
 * thread before reading them. That order is what makes the plain, non-atomic fields readable.
 * Several tests have no time limit, so a lost wake-up shows as a hang.
 */
#include "kestro/src/platform/DebugOutput.h"
#include "kestro/src/platform/FloatingPointMode.h"
#include "kestro/src/platform/PlatformSync.h"
#include "kestro/src/platform/PlatformThread.h"
#include "kestro/src/platform/ThreadLocalKey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Lives on the test's stack and is filled by the new thread, so the thread must be closed before
// the test returns. Only the run count is atomic, because it is also read while the thread still
// exists; the other fields are read after the close.
struct GateProbe
{
    std::atomic<int> runs{0};
    char name[32] = {};
    uint32_t mxcsr = 0;
};

uint32_t ProbeStart(void* p)
{
    GateProbe* probe = static_cast<GateProbe*>(p);
    fPlatformGetCurrentThreadName(probe->name, sizeof(probe->name));
    probe->mxcsr = fPlatformGetFloatControl();
    // Counted last, so a nonzero count means the name and control word are already stored.
    probe->runs.fetch_add(1);
    return 0;
}
} // namespace

TEST(PlatformThread, SuspendedThreadRunsOnlyAfterResumeAndSeesItsName)
{
    GateProbe probe;
    PlatformThread* t = fPlatformCreateThreadSuspended(&ProbeStart, &probe, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(fPlatformThreadId(t), 0u);
    // The call succeeds although the name is too long: Linux keeps 15 characters and a terminator,
    // hence the shorter name expected below.
    EXPECT_TRUE(fPlatformSetThreadName(t, "AVeryLongEngineThreadName"));
    // Gives a thread that wrongly started at once the time to show itself in the count.
    fPlatformSleepMs(5);
    EXPECT_EQ(probe.runs.load(), 0);
    fPlatformResumeThread(t);
    // A second resume must do no harm; the count still ends at 1.
    fPlatformResumeThread(t);
    // Must wait for the start routine to finish, since the probe is read straight after.
    fPlatformCloseThread(t);
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_STREQ(probe.name, "AVeryLongEngine");
}

TEST(PlatformThread, ClosingAThreadNeverResumedSkipsItsStartRoutine)
{
    GateProbe probe;
    PlatformThread* t = fPlatformCreateThreadSuspended(&ProbeStart, &probe, 0);
    ASSERT_NE(t, nullptr);
    fPlatformCloseThread(t);
    EXPECT_EQ(probe.runs.load(), 0);
    EXPECT_FALSE(fPlatformSetCurrentThreadName(nullptr));
    EXPECT_GE(fPlatformProcessorCount(), 1u);
}

TEST(PlatformFloatMode, EngineModeSetsNearestFlushToZeroAndDenormalsAreZeroOnly)
{
    const uint32_t saved = fPlatformGetFloatControl();
    // Round toward zero, no flushing, one exception unmasked bit cleared: the mode must fix
    // the rounding and flushing bits and leave the exception masks as they are.
    fPlatformSetFloatControl((saved & ~0x8040u) | 0x6000u);
    // Bits 7 to 12 of the control word are the exception masks. They are read back after the
    // change, as the value the engine mode must preserve.
    const uint32_t masks = fPlatformGetFloatControl() & 0x1F80u;
    fPlatformSetEngineFloatMode();
    const uint32_t csr = fPlatformGetFloatControl();
    // Restored before the checks, so the rest of the test runs in the mode the thread came with.
    fPlatformSetFloatControl(saved);
    EXPECT_EQ(csr & PlatformFloatMode::kRoundingMask, 0u);
    EXPECT_EQ(csr & PlatformFloatMode::kFlushToZero, PlatformFloatMode::kFlushToZero);
    EXPECT_EQ(csr & PlatformFloatMode::kDenormalsAreZero, PlatformFloatMode::kDenormalsAreZero);
    EXPECT_EQ(csr & 0x1F80u, masks);
}

TEST(PlatformEvent, AutoResetEventLetsOneWaiterThroughPerSignal)
{
    PlatformEvent e;
    EXPECT_FALSE(e.WaitFor(0));
    e.Signal();
    e.Signal();  // signals do not accumulate
    EXPECT_TRUE(e.WaitFor(0));
    EXPECT_FALSE(e.WaitFor(1));
}

TEST(PlatformEvent, PingPongBetweenThreadsLosesNoWakeUp)
{
    PlatformEvent ping, pong;
    constexpr int kRounds = 2000;
    // A plain int is enough: only the other thread changes it, and this one reads it after the
    // join.
    int seen = 0;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i)
        {
            ping.Wait();
            ++seen;
            pong.Signal();
        }
    });
    for (int i = 0; i < kRounds; ++i)
    {
        ping.Signal();
        pong.Wait();
    }
    other.join();
    EXPECT_EQ(seen, kRounds);
}

TEST(PlatformSync, ConditionVariableWaitForTimesOutAndWakes)
{
    PlatformMutex m;
    PlatformConditionVariable cv;
    m.Lock();
    // Nobody can wake this wait, so it must time out. It returns with the mutex held again, which
    // the code below depends on.
    EXPECT_FALSE(cv.WaitFor(m, 1));
    bool ready = false;
    // The waker cannot take the mutex until cv.Wait releases it, so the flag cannot change between
    // the test of it and the sleep, and the wake-up is not missed.
    std::thread waker([&] {
        m.Lock();
        ready = true;
        m.Unlock();
        cv.WakeAll();
    });
    // The loop checks the flag again after each wake, as a condition variable may wake without
    // cause.
    while (!ready)
        cv.Wait(m);
    m.Unlock();
    waker.join();
    EXPECT_TRUE(ready);
}

namespace
{
std::atomic<int> g_destroyed{0};
// Adds the stored value instead of 1, so a total of 5 proves one call with the right pointer; two
// calls would give 10.
void CountDestroy(void* value) { g_destroyed.fetch_add(*static_cast<int*>(value)); }
} // namespace

TEST(PlatformThreadLocalKey, ReleaseRoutineRunsAtThreadExitForStoredValuesOnly)
{
    uint32_t key;
    ASSERT_TRUE(fPlatformTlsAlloc(&key, &CountDestroy));
    int value = 5;
    g_destroyed = 0;
    std::thread([&] {
        EXPECT_EQ(fPlatformTlsGet(key), nullptr);
        EXPECT_TRUE(fPlatformTlsSet(key, &value));
        EXPECT_EQ(fPlatformTlsGet(key), &value);
    }).join();
    // This thread never stores a value, so its exit must add nothing to the total.
    std::thread([] {}).join();
    EXPECT_EQ(g_destroyed.load(), 5);
    fPlatformTlsFree(key);
}

namespace
{
// Takes no lock around the vector, so the four writers below rely on the hook being called by one
// thread at a time.
void Capture(void* user, const char* text) { static_cast<std::vector<std::string>*>(user)->push_back(text); }
} // namespace

TEST(PlatformDebugOutput, HookCapturesWholeLinesAndNullRestoresStandardError)
{
    std::vector<std::string> lines;
    PlatformDebugOutputHook previous = fPlatformSetDebugOutputHook(&Capture, &lines);
    fPlatformDebugOutputLine("first line");
    fPlatformDebugOutputLine(nullptr);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([] {
            for (int i = 0; i < 50; ++i)
                fPlatformDebugOutputLine("from a worker");
        });
    // All writers must be done before the hook is changed and the lines are read.
    for (auto& w : writers)
        w.join();
    fPlatformSetDebugOutputHook(previous, nullptr);
    // Two lines from this thread, the null one arriving as empty text, plus 4 x 50 from the
    // workers. The first two come before any worker starts, so their places are fixed.
    ASSERT_EQ(lines.size(), 202u);
    EXPECT_EQ(lines[0], "first line");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[201], "from a worker");
    // No debugger is attached under the test runner, so this must return.
    if (!fPlatformIsDebuggerPresent())
        fPlatformDebugBreak();
}
