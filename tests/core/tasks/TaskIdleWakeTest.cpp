// Idle task threads: work queued one task at a time from outside, while the threads go idle,
// spin and sleep in between, is always picked up; a waiting fiber whose wait ends without a
// wake is still found by the threads that keep searching.
#include "TaskTestSupport.h"

#include "kestro/src/core/tasks/fTaskBufferedChannel.h"
#include "kestro/src/platform/Fiber.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
class TaskIdleWake : public ::testing::TestWithParam<uint32_t>
{
};

void CountTask(void* p)
{
    static_cast<std::atomic<uint32_t>*>(p)->fetch_add(1, std::memory_order_relaxed);
}

// Tasks that each hold their thread until `target` of them have come.
struct HolderGather
{
    std::atomic<uint32_t>* arrived;
    uint32_t target;
};

void MakeHolders(TaskRecord* records, uint32_t count, HolderGather* gather)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        records[i] = TaskRecord{};
        records[i].userData = gather;
        records[i].function = [](void* p) {
            auto* g = static_cast<HolderGather*>(p);
            g->arrived->fetch_add(1);
            while (g->arrived->load() < g->target)
                sched_yield();
        };
    }
}
}

TEST_P(TaskIdleWake, TasksQueuedFromOutsideWhileThreadsSleepAllRun)
{
    const uint32_t workers = GetParam();
    TaskScheduler::Init(workers);
    TaskScheduler::SetAffinityMask(0);
    // With no workers the game thread is the only one that runs tasks.
    std::thread mainThread;
    if (workers == 0)
        mainThread = std::thread([] { TaskScheduler::RunAffinityThread(kTaskAffinityMain); });

    constexpr uint32_t kTasks = 1000 / kTaskStressDivisor;
    std::atomic<uint32_t> ran{0};
    TaskRecord record;
    record.function = &CountTask;
    record.userData = &ran;
    for (uint32_t i = 0; i < kTasks; ++i)
    {
        TaskCounter counter;
        TaskScheduler::Schedule(&record, &counter);
        // The wait runs off the task system (spins); pauses now and then let every idle thread
        // get through its spin into the futex sleep, so that the next task needs a real wake.
        TaskScheduler::WaitForCounter(&counter);
        if (i % 32 == 0)
            usleep(200);
    }
    // Batches from outside, with the threads asleep.
    TaskRecord batch[32];
    for (auto& r : batch)
    {
        r.function = &CountTask;
        r.userData = &ran;
    }
    for (int round = 0; round < 20; ++round)
    {
        usleep(100);
        TaskCounter counter;
        TaskScheduler::ScheduleBatch(batch, 32, &counter);
        TaskScheduler::WaitForCounter(&counter);
    }
    EXPECT_EQ(ran.load(), kTasks + 20 * 32);
    if (workers == 0)
    {
        TaskScheduler::StopAffinityThread(kTaskAffinityMain);
        mainThread.join();
    }
    TaskScheduler::Shutdown();
}

TEST_P(TaskIdleWake, InlineCounterWaitWithANonZeroTargetResumesWithoutAWake)
{
    RunAsMainTask(GetParam(), false, [] {
        struct Shared
        {
            TaskCounter counter;
            std::atomic<bool> resumed{false};
        } shared;
        shared.counter.value.store(3);
        TaskRecord waiter;
        waiter.userData = &shared;
        waiter.function = [](void* p) {
            auto* sh = static_cast<Shared*>(p);
            // A task graph's own wait, written in place: resume once the counter is down to 1.
            TaskFiber* self = TaskScheduler::CurrentTaskFiber();
            self->state = kFiberWaitCounter;
            self->waitObject = &sh->counter;
            self->waitValue = 1;
            TaskScheduler::EnterWait(self);
            sh->resumed.store(true);
        };
        TaskCounter done;
        TaskScheduler::Schedule(&waiter, &done);
        while (TaskScheduler::Get()->GlobalWaiting().Size() == 0)
            TaskScheduler::Yield();
        // Lowered directly: no wake of the idle threads follows.
        shared.counter.value.fetch_sub(2);
        while (!shared.resumed.load())
            TaskScheduler::Yield();
        TaskScheduler::WaitForCounter(&done);
        EXPECT_EQ(shared.counter.Get(), 1);
    });
}

// Tasks that hold their thread until all of them run at once need one thread each: every task
// queued must reach an idle thread, even when it was queued while another thread still searched
// for work (that thread takes one task, not all of them). Each round lets the workers fall
// asleep, wakes one with a task that ends without a wake of its own, and queues the next tasks
// while that worker is still searching.
TEST(TaskIdleWakeThreads, EachQueuedTaskReachesAnIdleThreadWhileAnotherStillSearches)
{
    constexpr uint32_t kWorkers = 4;
    constexpr uint32_t kRounds = 300 / kTaskStressDivisor;
    TaskScheduler::Init(kWorkers);
    ASSERT_EQ(TaskScheduler::WorkerCount(), kWorkers);
    struct Gather
    {
        std::atomic<uint32_t> arrived{0};
        uint32_t target = 0;
    } gather;
    std::atomic<uint32_t> warmedUp{0};
    // One record a round: a record without a counter is read by the scheduler after its body.
    std::vector<TaskRecord> warmUps(kRounds);
    for (auto& r : warmUps)
    {
        r.userData = &warmedUp;
        r.function = [](void* p) { static_cast<std::atomic<uint32_t>*>(p)->fetch_add(1); };
    }
    TaskRecord holders[kWorkers];
    for (auto& r : holders)
    {
        r.userData = &gather;
        // Holds the thread, not the fiber: only a thread per task lets them all arrive.
        r.function = [](void* p) {
            auto* g = static_cast<Gather*>(p);
            g->arrived.fetch_add(1);
            while (g->arrived.load() < g->target)
                sched_yield();
        };
    }
    for (uint32_t round = 0; round < kRounds; ++round)
    {
        usleep(1000);
        TaskScheduler::Schedule(&warmUps[round], nullptr);
        while (warmedUp.load() <= round)
            sched_yield();
        gather.target = (round + 1) * kWorkers;
        TaskCounter done;
        for (auto& r : holders)
            TaskScheduler::Schedule(&r, &done);
        TaskScheduler::WaitForCounter(&done);
    }
    EXPECT_EQ(gather.arrived.load(), kRounds * kWorkers);
    TaskScheduler::Shutdown();
}

// A burst queued by a task once the workers have gone idle: only a few of them look for work
// for long and the rest sleep soon, so the burst reaches every thread only through the wakes
// that its takers pass on. The tasks hold their threads until all of them run at once
// (one per worker and one for the main thread, whose task waits for them), so a wake that is not
// passed on leaves them waiting for ever. Whether the looks pause or yield, with the tasks queued
// one by one or as one batch.
TEST(TaskIdleWakeThreads, ABurstQueuedWhileMostWorkersSleepReachesEveryThread)
{
    constexpr uint32_t kWorkers = 8;
    constexpr uint32_t kThreads = kWorkers + 1;
    constexpr uint32_t kRounds = 100 / kTaskStressDivisor;
    struct Case
    {
        const char* name;
        int spinPays;
        bool batch;
    };
    const Case cases[] = {
        {"looks pause, one by one", 1, false},
        {"looks pause, one batch", 1, true},
        {"looks yield, one by one", 0, false},
        {"looks yield, one batch", 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::atomic<uint32_t> arrived{0};
        RunAsMainTask(kWorkers, false, [&] {
            ASSERT_EQ(TaskScheduler::WorkerCount(), kWorkers);
            TaskScheduler::SetSpinPaysForTests(c.spinPays);
            HolderGather gather{&arrived, 0};
            TaskRecord holders[kThreads];
            for (uint32_t round = 0; round < kRounds; ++round)
            {
                // Longer than any look: the workers sleep, or are on their way to it.
                usleep(1000);
                gather.target = (round + 1) * kThreads;
                MakeHolders(holders, kThreads, &gather);
                TaskCounter done;
                if (c.batch)
                    TaskScheduler::ScheduleBatch(holders, kThreads, &done);
                else
                    for (TaskRecord& r : holders)
                        TaskScheduler::Schedule(&r, &done);
                TaskScheduler::WaitForCounter(&done);
            }
        });
        EXPECT_EQ(arrived.load(), kRounds * kThreads);
    }
}

// A stop request stores the stop flag, then wakes every sleeper. An idle thread reads the
// generation before the flag: a stop that lands between its stop test and its sleep changed the
// generation it sleeps on, so the sleep ends at once. Each round starts the workers and stops
// them while they are somewhere between their first search and their sleep (the delay sweeps
// that window); a lost stop leaves Shutdown waiting for a worker that never wakes.
TEST(TaskIdleWakeThreads, AStopRequestedWhileTheThreadsFallAsleepIsNeverLost)
{
    constexpr uint32_t kWorkers = 4;
    constexpr uint32_t kRounds = 200 / kTaskStressDivisor;
    for (uint32_t round = 0; round < kRounds; ++round)
    {
        TaskScheduler::Init(kWorkers);
        ASSERT_EQ(TaskScheduler::WorkerCount(), kWorkers);
        for (uint32_t i = 0; i < round % 64; ++i)
            sched_yield();
        TaskScheduler::Shutdown();
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, TaskIdleWake, ::testing::Values(0u, 1u, 2u, 8u));

namespace
{
struct FrameConsumer
{
    fTaskBufferedChannel<uint64_t>* channel;
    std::atomic<uint64_t>* consumed;
};

void ConsumeFrame(void* p)
{
    auto* c = static_cast<FrameConsumer*>(p);
    uint64_t v = 0;
    while (c->channel->Receive(&v))
        c->consumed->fetch_add(v);
}
}

// A channel operation wakes the idle threads before it releases the channel's lock word: a
// receiver tested in between finds the word busy, and no wake follows the release. Receivers must
// still be found by the threads' later searches, frame after frame.
TEST_P(TaskIdleWake, ChannelReceiversParkedAcrossManyFramesAreAlwaysResumed)
{
    RunAsMainTask(GetParam(), true, [] {
        for (uint32_t frame = 0; frame < 300; ++frame)
        {
            uint64_t buffer[4];
            fTaskBufferedChannel<uint64_t> channel(buffer, 4);
            std::atomic<uint64_t> consumed{0};
            FrameConsumer consumer{&channel, &consumed};
            TaskRecord records[16];
            const uint32_t n = TaskScheduler::ThreadCount() < 16 ? TaskScheduler::ThreadCount() : 16;
            for (uint32_t i = 0; i < n; ++i)
            {
                records[i].function = &ConsumeFrame;
                records[i].userData = &consumer;
            }
            TaskCounter done;
            TaskScheduler::ScheduleBatch(records, n, &done);
            uint64_t expected = 0;
            for (uint64_t v = 1; v <= 20; ++v)
            {
                channel.Send(v);
                expected += v;
            }
            channel.Close();
            TaskScheduler::WaitForCounter(&done);
            ASSERT_EQ(consumed.load(), expected) << "frame " << frame;
        }
    });
}

namespace
{
// Ends a test that would otherwise hang on a lost wake: after the deadline every sleeper is
// woken (which a correct scheduler never needs) and the test fails.
class WakeWatchdog
{
public:
    explicit WakeWatchdog(int seconds)
        : m_thread([this, seconds] {
              for (int i = 0; i < seconds * 100 && !m_done.load(); ++i)
                  usleep(10000);
              while (!m_done.load())
              {
                  m_fired.store(true);
                  TaskScheduler::WakeWorkers();
                  usleep(10000);
              }
          })
    {
    }
    ~WakeWatchdog() { Finish(); }
    bool Finish()
    {
        m_done.store(true);
        if (m_thread.joinable())
            m_thread.join();
        return !m_fired.load();
    }

private:
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

struct GateWaiter
{
    TaskCounter* gate;
    std::atomic<uint32_t>* resumed;
    uint32_t target;
};
}

// One counter reaching 0 readies every fiber parked on it while the threads sleep; its signal
// wakes one thread, and each thread that takes one of them and sees another ready wakes the next.
// The resumed fibers hold their threads until all of them run, so each needs a thread of its own.
TEST_P(TaskIdleWake, OneSignalResumesEveryFiberWaitingOnItWhileTheThreadsSleep)
{
    const uint32_t workers = GetParam();
    if (workers == 0)
        GTEST_SKIP() << "needs threads that sleep while the fibers wait";
    constexpr uint32_t kRounds = 40 / kTaskStressDivisor;
    TaskScheduler::Init(workers);
    TaskScheduler::SetAffinityMask(0);
    WakeWatchdog watchdog(20);
    std::atomic<uint32_t> resumed{0};
    for (uint32_t round = 0; round < kRounds; ++round)
    {
        TaskCounter gate;
        gate.value.store(1);
        GateWaiter waiter{&gate, &resumed, (round + 1) * workers};
        std::vector<TaskRecord> records(workers);
        for (auto& r : records)
        {
            r.userData = &waiter;
            r.function = [](void* p) {
                auto* w = static_cast<GateWaiter*>(p);
                TaskScheduler::WaitForCounter(w->gate);
                w->resumed->fetch_add(1);
                while (w->resumed->load() < w->target)
                    sched_yield();
            };
        }
        TaskCounter done;
        TaskScheduler::ScheduleBatch(records.data(), workers, &done);
        while (TaskScheduler::Get()->GlobalParkedCount() < workers)
            sched_yield();
        usleep(2000);
        TaskScheduler::DecrementCounter(&gate);
        TaskScheduler::WaitForCounter(&done);
    }
    EXPECT_TRUE(watchdog.Finish()) << "a fiber readied by the signal was left waiting";
    EXPECT_EQ(resumed.load(), kRounds * workers);
    TaskScheduler::Shutdown();
}

// The main thread's own fiber waits on a counter that another thread lowers while the main
// thread and the workers sleep: the signal wakes the main thread for it (a wake of any one thread
// reaches the worker that slept longest, which cannot resume a main-thread fiber).
TEST_P(TaskIdleWake, ASignalWakesTheSleepingMainThreadForItsOwnFiber)
{
    const uint32_t workers = GetParam();
    WakeWatchdog watchdog(20);
    RunAsMainTask(workers, false, [] {
        constexpr uint32_t kRounds = 100 / kTaskStressDivisor;
        for (uint32_t round = 0; round < kRounds; ++round)
        {
            TaskCounter gate;
            gate.value.store(1);
            std::thread lower([&gate] {
                // Long enough for the main thread to park its fiber and fall asleep.
                usleep(500);
                TaskScheduler::DecrementCounter(&gate);
            });
            TaskScheduler::WaitForCounter(&gate);
            lower.join();
        }
    });
    EXPECT_TRUE(watchdog.Finish()) << "the main thread's fiber was left waiting";
}

// Records waited for in one call all run, main-thread ones on the main thread, before the call
// returns: from the main thread's task and from a general task (whose thread takes one general
// record itself and cannot run the main-thread one).
TEST_P(TaskIdleWake, RunAndWaitReturnsAfterEveryRecordRan)
{
    struct Shared
    {
        std::atomic<uint32_t> ran{0};
        std::atomic<uint32_t> offMain{0};
    };
    auto fill = [](TaskRecord (&records)[5], Shared& shared) {
        for (uint32_t i = 0; i < 5; ++i)
        {
            records[i] = TaskRecord{};
            records[i].userData = &shared;
            records[i].flags = i == 2 ? kTaskAffinityMain : 0;
            records[i].function = i == 2 ? [](void* p) {
                auto* sh = static_cast<Shared*>(p);
                if (!TaskScheduler::IsAffinityThread(kTaskAffinityMain))
                    sh->offMain.fetch_add(1);
                sh->ran.fetch_add(1);
            }
                                         : [](void* p) { static_cast<Shared*>(p)->ran.fetch_add(1); };
        }
    };
    RunAsMainTask(GetParam(), false, [&] {
        constexpr uint32_t kRounds = 200 / kTaskStressDivisor;
        for (uint32_t round = 0; round < kRounds; ++round)
        {
            Shared shared;
            TaskRecord records[5];
            fill(records, shared);
            struct Nested
            {
                TaskRecord* records;
            } nested{records};
            TaskRecord outer;
            outer.userData = &nested;
            outer.function = [](void* p) { TaskScheduler::RunAndWait(static_cast<Nested*>(p)->records, 5); };
            if (round % 2)
                TaskScheduler::RunAndWait(records, 5);
            else
                TaskScheduler::RunAndWait(&outer, 1);
            EXPECT_EQ(shared.ran.load(), 5u);
            EXPECT_EQ(shared.offMain.load(), 0u);
        }
    });
}

// A general record waited for alone from a general task runs on the task's own fiber; a chain of
// such waits whose frames would overflow one fiber's stack still runs whole, its deeper links on
// fibers of their own.
TEST_P(TaskIdleWake, RunAndWaitRunsOnTheCallersFiberWhileItsStackHasRoom)
{
    constexpr uint32_t kLinks = 96;
    constexpr size_t kFrameBytes = 16 * 1024;  // 96 links: three times a fiber's stack
    struct Link
    {
        uint32_t depth = 0;
        fFiber* fibers[kLinks] = {};
    };
    struct Step
    {
        static void Run(void* p)
        {
            auto* link = static_cast<Link*>(p);
            volatile char frame[kFrameBytes];
            frame[0] = char(link->depth);
            frame[kFrameBytes - 1] = frame[0];
            link->fibers[link->depth] = fFiberCurrent();
            if (++link->depth == kLinks)
                return;
            TaskRecord next;
            next.function = &Step::Run;
            next.userData = link;
            TaskScheduler::RunAndWait(&next, 1);
        }
    };
    RunAsMainTask(GetParam(), false, [&] {
        Link link;
        TaskRecord first;
        first.function = &Step::Run;
        first.userData = &link;
        TaskScheduler::RunAndWait(&first, 1);
        ASSERT_EQ(link.depth, kLinks);
        // The first link is a general task started from the main thread's task, so it has a fiber
        // of its own; the second runs on it.
        EXPECT_EQ(link.fibers[1], link.fibers[0]);
        uint32_t ownFibers = 0;
        for (uint32_t i = 1; i < kLinks; ++i)
            ownFibers += link.fibers[i] != link.fibers[i - 1];
        EXPECT_GE(ownFibers, kLinks * kFrameBytes / kFiberStackReserve);
    });
}

// A batch waited for at once runs whole; a general task runs its first record on its own fiber,
// the main thread's task none (it would hold the main thread from its own queue).
TEST_P(TaskIdleWake, RunBatchAndWaitRunsEveryRecordTheFirstOnAGeneralCallersFiber)
{
    constexpr uint32_t kRecords = 8;
    struct Batch
    {
        std::atomic<uint32_t> ran{0};
        fFiber* caller = nullptr;
        fFiber* fibers[kRecords] = {};
        TaskRecord records[kRecords];
        void Run()
        {
            caller = fFiberCurrent();
            TaskScheduler::RunBatchAndWait(records, kRecords);
        }
    };
    struct Entry
    {
        Batch* batch;
        uint32_t index;
    };
    auto fill = [](Batch& b, Entry (&entries)[kRecords]) {
        for (uint32_t i = 0; i < kRecords; ++i)
        {
            entries[i] = {&b, i};
            b.records[i] = TaskRecord{};
            b.records[i].userData = &entries[i];
            b.records[i].function = [](void* p) {
                auto* e = static_cast<Entry*>(p);
                e->batch->fibers[e->index] = fFiberCurrent();
                e->batch->ran.fetch_add(1);
            };
        }
    };
    RunAsMainTask(GetParam(), false, [&] {
        for (uint32_t round = 0; round < 50 / kTaskStressDivisor + 1; ++round)
        {
            Batch fromMain, fromGeneral;
            Entry mainEntries[kRecords], generalEntries[kRecords];
            fill(fromMain, mainEntries);
            fill(fromGeneral, generalEntries);
            fromMain.Run();
            TaskRecord outer;
            outer.userData = &fromGeneral;
            outer.function = [](void* p) { static_cast<Batch*>(p)->Run(); };
            TaskScheduler::RunAndWait(&outer, 1);
            EXPECT_EQ(fromMain.ran.load(), kRecords);
            EXPECT_EQ(fromGeneral.ran.load(), kRecords);
            for (uint32_t i = 0; i < kRecords; ++i)
                EXPECT_NE(fromMain.fibers[i], fromMain.caller);
            EXPECT_EQ(fromGeneral.fibers[0], fromGeneral.caller);
        }
    });
}

// A task whose fibers have run short queues work without waking a sleeper for it, since it
// searches again soon; here it holds its thread instead, outside the scheduler, until that work
// has run elsewhere. The work must still reach the sleeping workers, as one task or as a batch
// whose tasks hold a thread each until all of them run.
TEST(TaskIdleWakeThreads, WorkQueuedByATaskThatThenHoldsItsThreadStillReachesTheSleepers)
{
    constexpr uint32_t kWorkers = 4;
    constexpr uint32_t kRounds = 60 / kTaskStressDivisor;
    struct Case
    {
        const char* name;
        uint32_t tasks;
    };
    const Case cases[] = {{"one task", 1}, {"a batch holding a thread each", kWorkers}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WakeWatchdog watchdog(20);
        std::atomic<uint32_t> arrived{0};
        RunAsMainTask(kWorkers, false, [&] {
            HolderGather gather{&arrived, 0};
            std::vector<TaskRecord> records(c.tasks);
            for (uint32_t round = 0; round < kRounds; ++round)
            {
                // Longer than any look: the workers sleep.
                usleep(2000);
                gather.target = (round + 1) * c.tasks;
                MakeHolders(records.data(), c.tasks, &gather);
                TaskCounter done;
                if (c.tasks == 1)
                    TaskScheduler::Schedule(records.data(), &done);
                else
                    TaskScheduler::ScheduleBatch(records.data(), c.tasks, &done);
                while (arrived.load() < gather.target)
                    sched_yield();
                TaskScheduler::WaitForCounter(&done);
            }
        });
        EXPECT_TRUE(watchdog.Finish()) << "work queued without a wake was left waiting";
        EXPECT_EQ(arrived.load(), kRounds * c.tasks);
    }
}

// The benchmark's peer, the plain wake policy (every sleeper woken for a batch, an affinity task
// and a counter at 0, no looks or spins): the same frames of plain tasks, batches, render tasks
// and waits all run while the threads fall asleep between them.
TEST(TaskIdleWakeThreads, ThePlainWakePolicyRunsEveryTaskWhileTheThreadsSleepBetweenFrames)
{
    setenv("KESTRO_TASK_PLAIN_WAKES", "1", 1);
    std::atomic<uint32_t> ran{0};
    constexpr uint32_t kFrames = 40, kBatch = 12;
    bool plain = false;
    RunAsMainTask(4, true, [&] {
        plain = TaskScheduler::Get()->PlainWakes();
        for (uint32_t frame = 0; frame < kFrames; ++frame)
        {
            TaskRecord batch[kBatch];
            for (TaskRecord& r : batch)
            {
                r = TaskRecord{};
                r.function = &CountTask;
                r.userData = &ran;
            }
            TaskCounter counter;
            TaskScheduler::ScheduleBatch(batch, kBatch, &counter);
            TaskRecord render{};
            render.function = &CountTask;
            render.userData = &ran;
            render.flags = kTaskAffinityRender;
            TaskScheduler::Schedule(&render, &counter);
            TaskRecord single{};
            single.function = &CountTask;
            single.userData = &ran;
            TaskScheduler::RunAndWait(&single, 1);
            TaskScheduler::WaitForCounter(&counter);
            usleep(200);
        }
    });
    unsetenv("KESTRO_TASK_PLAIN_WAKES");
    EXPECT_TRUE(plain);
    EXPECT_EQ(ran.load(), kFrames * (kBatch + 2));
}
