// Announced bursts of general work: a worker that runs out of work inside one keeps looking until
// its end whatever its recent looks found, takes work queued meanwhile without being woken, and
// sleeps once it is over; the announcement itself wakes nobody.
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int64_t kBurstMs = 1000000;

struct BurstTask
{
    // A record without a counter is read by the scheduler after its body: every run takes a
    // record of its own, and all of them outlive the scheduler.
    static constexpr uint32_t kMaxRuns = 64;
    TaskRecord records[kMaxRuns];
    std::atomic<uint32_t> ran{0};
    uint32_t queued = 0;

    // Queued from outside the task system; returns once the task's body has run.
    void Run()
    {
        ASSERT_LT(queued, kMaxRuns);
        TaskRecord& record = records[queued++];
        record.name = "Test::BurstTask";
        record.userData = &ran;
        record.function = [](void* p) { static_cast<std::atomic<uint32_t>*>(p)->fetch_add(1); };
        TaskScheduler::Schedule(&record, nullptr);
        while (ran.load() < queued)
            sched_yield();
    }
};

// True once the scheduler's only worker has announced its sleep, false after five seconds.
bool BurstWorkerFallsAsleep()
{
    const int64_t giveUp = TaskSpinClockNs() + 5000 * kBurstMs;
    while (TaskScheduler::Get()->SleepingThreadCount() == 0)
    {
        if (TaskSpinClockNs() > giveUp)
            return false;
        usleep(200);
    }
    return true;
}

// One worker whose looks before its sleep have run out again and again, so that its history
// thins them to one in eight: without an announcement it sleeps right after each task.
void StartWorkerWithThinnedLooks(BurstTask& task)
{
    TaskScheduler::Init(1);
    TaskScheduler::SetSpinPaysForTests(1);
    ASSERT_EQ(TaskScheduler::WorkerCount(), 1u);
    ASSERT_TRUE(BurstWorkerFallsAsleep());
    for (uint32_t i = 0; i < TaskSpinHistory::kMissesToThin + 1; ++i)
    {
        task.Run();
        ASSERT_TRUE(BurstWorkerFallsAsleep());
    }
}
} // namespace

// Which end holds after a series of announcements (milliseconds from now; a negative one lies in
// the past), and that the worker, given a task after them, stays awake until that end and sleeps
// after it.
TEST(TaskBurstLook, AWorkerLooksUntilTheLatestAnnouncedEndThenSleeps)
{
    struct Case
    {
        const char* name;
        std::vector<int64_t> announcedMs;
        int64_t heldMs;  // the end that holds, 0 for none
    };
    const Case cases[] = {
        {"no announcement", {}, 0},
        {"an end ahead", {60}, 60},
        {"an end already past", {-5}, 0},
        {"a past end after one ahead", {60, -5}, 60},
        {"overlapping, the later first", {60, 20}, 60},
        {"overlapping, the earlier first", {20, 60}, 60},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BurstTask task;
        StartWorkerWithThinnedLooks(task);
        const int64_t base = TaskSpinClockNs();
        for (int64_t ms : c.announcedMs)
            TaskScheduler::ExpectGeneralWorkUntil(base + ms * kBurstMs);
        const int64_t held = c.heldMs ? base + c.heldMs * kBurstMs : 0;
        EXPECT_EQ(TaskScheduler::GeneralWorkExpectedUntil(), held);
        task.Run();
        // Every sample whose read ended before the end (with a millisecond's margin for the
        // worker's clock read) must find the worker awake.
        uint32_t samples = 0, asleepBeforeEnd = 0;
        while (held != 0)
        {
            const int32_t sleeping = TaskScheduler::Get()->SleepingThreadCount();
            if (TaskSpinClockNs() >= held - kBurstMs)
                break;
            ++samples;
            asleepBeforeEnd += sleeping != 0 ? 1 : 0;
            usleep(500);
        }
        EXPECT_EQ(asleepBeforeEnd, 0u) << "of " << samples << " samples";
        EXPECT_TRUE(BurstWorkerFallsAsleep());
        TaskScheduler::Shutdown();
    }
}

// The announcement is no wake: a sleeping worker sleeps on through it until work wakes it.
TEST(TaskBurstLook, ASleepingWorkerIsNotWokenByTheAnnouncement)
{
    BurstTask task;
    StartWorkerWithThinnedLooks(task);
    const uint32_t generation = TaskScheduler::Get()->WakeGeneration();
    TaskScheduler::ExpectGeneralWorkUntil(TaskSpinClockNs() + 1000 * kBurstMs);
    usleep(20000);
    EXPECT_EQ(TaskScheduler::Get()->SleepingThreadCount(), 1);
    EXPECT_EQ(TaskScheduler::Get()->WakeGeneration(), generation);
    task.Run();
    EXPECT_EQ(task.ran.load(), TaskSpinHistory::kMissesToThin + 2u);
    TaskScheduler::Shutdown();
}

// Work queued inside the burst, long after the worker's own look would have ended, is taken by
// the worker that is still looking: the queueing finds nobody asleep and wakes nobody. Every
// such task leaves the worker's history as it was, so once the burst is over it sleeps again.
TEST(TaskBurstLook, WorkQueuedInsideTheBurstIsTakenWithoutAWake)
{
    BurstTask task;
    StartWorkerWithThinnedLooks(task);
    const int64_t end = TaskSpinClockNs() + 1000 * kBurstMs;
    TaskScheduler::ExpectGeneralWorkUntil(end);
    task.Run();
    uint32_t unwoken = 0;
    for (uint32_t i = 0; i < 10; ++i)
    {
        usleep(5000);
        const uint32_t generation = TaskScheduler::Get()->WakeGeneration();
        const int32_t sleeping = TaskScheduler::Get()->SleepingThreadCount();
        task.Run();
        // Only a task queued well inside the burst counts (a stalled test thread may pass it).
        if (TaskSpinClockNs() < end - 10 * kBurstMs)
        {
            EXPECT_EQ(sleeping, 0) << "task " << i;
            EXPECT_EQ(TaskScheduler::Get()->WakeGeneration(), generation) << "task " << i;
            ++unwoken;
        }
    }
    EXPECT_GT(unwoken, 0u);
    // The burst cut short: a stop reaches the looking worker.
    TaskScheduler::Shutdown();
    // A burst that ends: the worker's history rules again and it sleeps.
    BurstTask after;
    StartWorkerWithThinnedLooks(after);
    TaskScheduler::ExpectGeneralWorkUntil(TaskSpinClockNs() + 30 * kBurstMs);
    for (uint32_t i = 0; i < 4; ++i)
        after.Run();
    EXPECT_TRUE(BurstWorkerFallsAsleep());
    TaskScheduler::Shutdown();
}

// Announcements from several threads at once, while four workers run a stream of tasks: the
// latest end announced holds, and every task runs.
TEST(TaskBurstLook, ConcurrentAnnouncementsKeepTheLatestEnd)
{
    RunAsMainTask(4, false, [] {
        constexpr uint32_t kAnnouncers = 4;
        constexpr uint32_t kPerAnnouncer = 2000 / kTaskStressDivisor;
        static constexpr uint32_t kTasks = 4000 / kTaskStressDivisor;
        const int64_t base = TaskSpinClockNs() + 1000 * kBurstMs;
        std::atomic<uint32_t> ran{0};
        std::vector<std::thread> announcers;
        for (uint32_t a = 0; a < kAnnouncers; ++a)
            announcers.emplace_back([a, base] {
                for (uint32_t i = 0; i < kPerAnnouncer; ++i)
                    TaskScheduler::ExpectGeneralWorkUntil(base + int64_t((i * 7919u + a * 104729u) % 1000000u));
            });
        std::vector<TaskRecord> records(kTasks);
        TaskCounter done;
        for (TaskRecord& r : records)
        {
            r.userData = &ran;
            r.function = [](void* p) { static_cast<std::atomic<uint32_t>*>(p)->fetch_add(1); };
            TaskScheduler::Schedule(&r, &done);
        }
        for (std::thread& t : announcers)
            t.join();
        TaskScheduler::WaitForCounter(&done);
        EXPECT_EQ(ran.load(), kTasks);
        int64_t latest = 0;
        for (uint32_t a = 0; a < kAnnouncers; ++a)
            for (uint32_t i = 0; i < kPerAnnouncer; ++i)
                latest = std::max(latest, base + int64_t((i * 7919u + a * 104729u) % 1000000u));
        EXPECT_EQ(TaskScheduler::GeneralWorkExpectedUntil(), latest);
    });
}
