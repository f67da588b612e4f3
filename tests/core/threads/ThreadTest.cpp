/*
 * Drives the Thread object through its life: create, resume, signal, stop and join, free. The
 * entry functions run on the new thread and record what they see in an Observed passed as user
 * data, which the test compares after joining. Create leaves the thread waiting for Resume, so
 * fields such as the name can be filled in between. StopAndJoin ends every started thread and
 * drops its handles, after which the memory may be released.
 */
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/threads/Thread.h"
#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/core/threads/fThreadTable.h"
#include "kestro/src/platform/FloatingPointMode.h"
#include "kestro/src/platform/PlatformSync.h"
#include "kestro/src/platform/PlatformThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>

namespace
{
// Written by the started thread and read by the test. Only wakeUps is polled while that thread
// still runs, so only it is atomic. tableEntry starts at -2 to differ from the -1 of a thread
// without an entry.
struct Observed
{
    int64_t number = 0;
    int32_t tableEntry = -2;
    uint32_t tableValue = 0;
    uint32_t mxcsr = 0;
    char name[32] = {};
    std::atomic<int> wakeUps{0};
    bool sawStop = false;
};

void SleepingEntry(Thread* thread)
{
    Observed* o = static_cast<Observed*>(thread->userData);
    o->number = Thread::GetUniqueNumber();
    o->tableEntry = fGetThreadContext().threadTableEntry;
    if (o->tableEntry >= 0)
        fThreadTableRead(static_cast<uint32_t>(o->tableEntry), nullptr, &o->tableValue);
    o->mxcsr = fPlatformGetFloatControl();
    fPlatformGetCurrentThreadName(o->name, sizeof(o->name));
    // The flag is tested before each wait, so a stop requested before the thread first runs ends
    // the loop without sleeping. A later request has to wake the event as well, or the join would
    // hang.
    while (!thread->StopRequested())
    {
        thread->handles->wakeEvent->Wait();
        ++o->wakeUps;
    }
    o->sawStop = true;
}

void QuickEntry(Thread* thread) { static_cast<Observed*>(thread->userData)->sawStop = thread->StopRequested(); }

Thread* NewThread()
{
    // The object is built by placement new in MemAllocAligned storage, so it has to go back
    // through FreeThread and not through delete.
    void* mem = MemAllocAligned(16, sizeof(Thread));
    return mem ? new (mem) Thread : nullptr;
}

void FreeThread(Thread* t)
{
    t->~Thread();
    MemFree(t);
}
} // namespace

TEST(Thread, StartRoutineGivesTheThreadItsIdentityAndFloatMode)
{
    const uint32_t saved = fPlatformGetFloatControl();
    // The creator runs with round-down and no flushing; the new thread must not inherit it.
    fPlatformSetFloatControl((saved & ~0xE040u) | 0x2000u);
    Observed o;
    Thread* t = NewThread();
    ASSERT_NE(Thread::Create(t, &SleepingEntry, &o, 7), nullptr);
    // Restores the test thread's own mode as soon as Create has returned, so the altered mode is
    // in force only while the thread is being created.
    fPlatformSetFloatControl(saved);
    t->name = "EngineWorker";
    t->Resume();
    t->StopAndJoin();

    EXPECT_TRUE(t->Done());
    EXPECT_TRUE(o.sawStop);
    EXPECT_EQ(t->engineThreadNumber.load(), o.number);
    EXPECT_GT(o.number, 0);
    EXPECT_NE(o.number, Thread::GetUniqueNumber());
    EXPECT_STREQ(o.name, "EngineWorker");
    EXPECT_EQ(o.mxcsr & PlatformFloatMode::kRoundingMask, 0u);
    EXPECT_EQ(o.mxcsr & (PlatformFloatMode::kFlushToZero | PlatformFloatMode::kDenormalsAreZero),
              PlatformFloatMode::kFlushToZero | PlatformFloatMode::kDenormalsAreZero);
    ASSERT_GE(o.tableEntry, 0);
    EXPECT_EQ(o.tableValue, 7u);
    // The entry was cleared when the entry function returned.
    uint32_t id = 1;
    // An id of 0 marks a free entry. The variable starts at 1 so that a read that writes nothing
    // cannot pass.
    fThreadTableRead(static_cast<uint32_t>(o.tableEntry), &id, nullptr);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(t->handles, nullptr);
    FreeThread(t);
}

TEST(Thread, SignalsWakeTheEntryFunctionAndAreCounted)
{
    Observed o;
    Thread* t = NewThread();
    ASSERT_NE(Thread::Create(t, &SleepingEntry, &o, 0), nullptr);
    t->Resume();
    for (int i = 0; i < 3; ++i)
        t->Signal();
    // Has to be read before StopAndJoin, which sets handles to null.
    EXPECT_EQ(t->handles->signalCount.load(), 3u);
    // Waits for one wake-up and not three, because signals sent in quick succession may be taken
    // by a single wait.
    while (o.wakeUps.load() == 0)
        fPlatformSleepMs(1);
    t->StopAndJoin();
    EXPECT_GE(t->engineThreadNumber.load(), 1);
    FreeThread(t);
}

TEST(Thread, StopAndJoinOfAFinishedThreadOnlyReleasesItsHandles)
{
    Observed o;
    // Preset to true, so the false found at the end proves that QuickEntry ran and saw no stop
    // request.
    o.sawStop = true;
    Thread* t = NewThread();
    ASSERT_NE(Thread::Create(t, &QuickEntry, &o, 0), nullptr);
    t->Resume();
    while (!t->Done())
        fPlatformSleepMs(1);
    t->StopAndJoin();
    EXPECT_FALSE(o.sawStop);
    EXPECT_EQ(t->stopFlag.load(), 0);
    EXPECT_EQ(t->handles, nullptr);
    FreeThread(t);
}

TEST(Thread, StopAndJoinOfANeverResumedThreadReturns)
{
    Observed o;
    Thread* t = NewThread();
    ASSERT_NE(Thread::Create(t, &QuickEntry, &o, 0), nullptr);
    // The entry function still runs, and sees the stop request from its first line: joining a
    // thread that was never resumed has to let it go after raising the flag.
    t->StopAndJoin();
    EXPECT_TRUE(t->Done());
    EXPECT_TRUE(o.sawStop);
    FreeThread(t);
}

TEST(Thread, CreateRefusesMissingArgumentsAndNamingNullDoesNothing)
{
    Observed o;
    EXPECT_EQ(Thread::Create(nullptr, &QuickEntry, &o, 0), nullptr);
    Thread t;
    EXPECT_EQ(Thread::Create(&t, nullptr, &o, 0), nullptr);
    char before[32] = {}, after[32] = {};
    fPlatformGetCurrentThreadName(before, sizeof(before));
    Thread::SetDebuggerName(nullptr);
    // A null handle must not be taken to mean the calling thread, whose name is compared before
    // and after.
    Thread::SetDebuggerNameForHandle(nullptr, "x");
    fPlatformGetCurrentThreadName(after, sizeof(after));
    EXPECT_STREQ(before, after);
}
