// Scheduler stress: many tasks, nested spawns, every kind of wait, locks, semaphores and
// channels, with 0, 1, 2 and 8 workers; affinity tasks run and resume only on their thread.
#include "TaskTestSupport.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/tasks/fTaskBufferedChannel.h"
#include "kestro/src/core/tasks/fTaskMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
// Queues any callable by address: the captureless lambda casts userData back to F and calls it.
// Nothing is copied, so fn must live until the task has run, and one callable may serve several
// records. The record's flags are overwritten, with 0 by default.
template <class F>
void ScheduleFn(F* fn, TaskRecord* rec, TaskCounter* counter, uint32_t flags = 0)
{
    rec->function = [](void* p) { (*static_cast<F*>(p))(); };
    rec->userData = fn;
    rec->flags = flags;
    TaskScheduler::Schedule(rec, counter);
}

// The parameter is the worker count. With 0 the main thread has to run the general tasks itself,
// so a test body there must wait or yield through the scheduler, never block its thread.
class TaskSchedulerStress : public ::testing::TestWithParam<uint32_t>
{
};

// One node of the task tree: the levels still below it and the leaf count shared by the whole
// tree.
struct TreeNode
{
    int depth;
    std::atomic<int>* leaves;
};

// Fans out into four children per level and waits for them, so depth d ends in 4^d leaves (depth 2
// gives 16). The children, their records and the counter all live on this task's stack: returning
// before the wait ends would pull them from under running tasks.
void TreeTask(void* p)
{
    auto* node = static_cast<TreeNode*>(p);
    if (node->depth == 0)
    {
        node->leaves->fetch_add(1);
        return;
    }
    TreeNode children[4];
    TaskRecord records[4];
    TaskCounter counter;
    for (int i = 0; i < 4; ++i)
    {
        children[i] = {node->depth - 1, node->leaves};
        records[i].function = &TreeTask;
        records[i].userData = &children[i];
        records[i].name = "TreeTask";
    }
    TaskScheduler::ScheduleBatch(records, 4, &counter);
    TaskScheduler::WaitForCounter(&counter);
    EXPECT_EQ(counter.Get(), 0);
}
}

TEST_P(TaskSchedulerStress, BatchesAndNestedSpawnsAllComplete)
{
    RunAsMainTask(GetParam(), true, [] {
        // Tens of thousands of empty-ish tasks in batches, waited on one counter.
        constexpr uint32_t kTasks = 20000 / kTaskStressDivisor;
        std::vector<TaskRecord> records(kTasks);
        std::atomic<uint32_t> ran{0};
        for (auto& r : records)
        {
            r.function = [](void* p) { static_cast<std::atomic<uint32_t>*>(p)->fetch_add(1); };
            r.userData = &ran;
        }
        TaskCounter counter;
        // Each batch takes a full 1000 records, so kTasks must be a multiple of 1000; a remainder
        // would read past the end of the vector. All batches raise the same counter, which the
        // single wait then covers.
        for (uint32_t i = 0; i < kTasks; i += 1000)
            TaskScheduler::ScheduleBatch(&records[i], 1000, &counter);
        TaskScheduler::WaitForCounter(&counter);
        EXPECT_EQ(ran.load(), kTasks);

        // A tree of parents that wait for their children, 1365 of them (341 under the race
        // detector) waiting at once at most.
        constexpr int kDepth = kTaskStressDivisor > 1 ? 5 : 6;
        std::atomic<int> leaves{0};
        TreeNode root{kDepth, &leaves};
        TaskRecord rootRecord;
        rootRecord.function = &TreeTask;
        rootRecord.userData = &root;
        TaskCounter rootCounter;
        TaskScheduler::Schedule(&rootRecord, &rootCounter);
        TaskScheduler::WaitForCounter(&rootCounter);
        // Four children per level make 4^kDepth leaves, written as a shift by twice the depth:
        // 4096 at depth 6, 1024 at depth 5.
        EXPECT_EQ(leaves.load(), 1 << (2 * kDepth));

        // More tasks waiting at once than the initial pool has fibers: the pool must grow
        // rather than stall. They are let go only once every one of them has started.
        struct Gate
        {
            TaskCounter closed;
            std::atomic<uint32_t> arrived{0};
        } gate;
        // Closed before any waiter is queued; a waiter that met 0 would pass straight through and
        // give its fiber back.
        gate.closed.value.store(1);
        std::vector<TaskRecord> waiters(TaskScheduler::kInitialFibers + 16);
        for (auto& r : waiters)
        {
            r.userData = &gate;
            r.function = [](void* p) {
                auto* g = static_cast<Gate*>(p);
                // Counted before the wait, so the count says how many tasks have started and now
                // hold a fiber each.
                g->arrived.fetch_add(1);
                TaskScheduler::WaitForCounter(&g->closed);
            };
        }
        TaskCounter waitersDone;
        TaskScheduler::ScheduleBatch(waiters.data(), static_cast<uint32_t>(waiters.size()), &waitersDone);
        // Yielding, not spinning: with no workers this thread must start the waiters itself. The
        // gate opens only after all of them hold a fiber at the same time, which the initial pool
        // alone cannot provide.
        while (gate.arrived.load() < waiters.size())
            TaskScheduler::Yield();
        TaskScheduler::DecrementCounter(&gate.closed);
        TaskScheduler::WaitForCounter(&waitersDone);
        EXPECT_GT(TaskScheduler::Get()->FiberCount(), TaskScheduler::kInitialFibers);
    });
}

// Parents reuse one counter for child after child, so a child's last decrement races with its
// parent's next wait on the same address: a wait returns only once the child that it waits for has
// finished, never on the decrement that ended the previous child.
TEST_P(TaskSchedulerStress, AWaitOnAReusedCounterReturnsOnlyAfterItsOwnChild)
{
    RunAsMainTask(GetParam(), false, [] {
        constexpr uint32_t kParents = 16;
        constexpr uint32_t kRounds = 400 / kTaskStressDivisor;
        struct Parent
        {
            // finished is raised by the children, early by the parent when a wait came back at the
            // wrong moment.
            std::atomic<uint32_t> finished{0};
            std::atomic<uint32_t> early{0};
        } parents[kParents];
        std::vector<TaskRecord> records(kParents);
        for (uint32_t p = 0; p < kParents; ++p)
        {
            records[p].userData = &parents[p];
            records[p].function = [](void* data) {
                auto* parent = static_cast<Parent*>(data);
                // One counter and one record serve every round. That only works if the wait has
                // truly seen the current child out, since the next Schedule uses both again.
                TaskCounter children;
                TaskRecord child;
                child.userData = parent;
                child.function = [](void* c) { static_cast<Parent*>(c)->finished.fetch_add(1); };
                for (uint32_t round = 1; round <= kRounds; ++round)
                {
                    TaskScheduler::Schedule(&child, &children);
                    TaskScheduler::WaitForCounter(&children);
                    // After round n exactly n children have finished. A wait ended by the previous
                    // child's decrement would see n - 1 here, or a counter that is not back at 0.
                    if (parent->finished.load() != round || children.Get() != 0)
                        parent->early.fetch_add(1);
                }
            };
        }
        TaskCounter done;
        TaskScheduler::ScheduleBatch(records.data(), kParents, &done);
        TaskScheduler::WaitForCounter(&done);
        for (const Parent& parent : parents)
        {
            EXPECT_EQ(parent.finished.load(), kRounds);
            EXPECT_EQ(parent.early.load(), 0u);
        }
    });
}

// Tasks of several counters queued in interleaved runs, some parking on the way: a thread that
// runs a counter's tasks one after the other lowers the counter once for them, and each
// counter's waiter resumes after the last of its own tasks, never before it, never left behind.
TEST_P(TaskSchedulerStress, InterleavedCountersReachZeroOnlyAfterTheirOwnLastTask)
{
    RunAsMainTask(GetParam(), false, [] {
        constexpr uint32_t kCounters = 3;
        constexpr uint32_t kRounds = 300 / kTaskStressDivisor;
        // {counter, tasks}: runs of one counter back to back, and single tasks between them.
        constexpr uint32_t kRuns[][2] = {{0, 5}, {1, 3}, {0, 7}, {2, 1}, {1, 4}, {2, 6}, {0, 1}, {1, 1}, {2, 2}};
        // State of one round. expected is filled while the jobs are built and only read
        // afterwards; ended is raised by the tasks. With the runs above the counters expect 13, 8
        // and 9 tasks, 30 in all.
        struct Round
        {
            TaskCounter counters[kCounters];
            std::atomic<uint32_t> ended[kCounters] = {};
            uint32_t expected[kCounters] = {};
            std::atomic<uint32_t> early{0};
        };
        // index is the task's number among those of its own counter, counted across runs: the
        // second run of counter 0 starts at 5.
        struct Job
        {
            Round* round;
            uint32_t counter;
            uint32_t index;
        };
        std::vector<Job> jobs;
        std::vector<TaskRecord> records;
        for (uint32_t r = 0; r < kRounds; ++r)
        {
            Round round;
            jobs.clear();
            // The increment both hands out the job's index and adds up the expected total.
            // Pointers to the jobs are taken only after this loop, because push_back may move the
            // elements.
            for (const auto& run : kRuns)
                for (uint32_t i = 0; i < run[1]; ++i)
                    jobs.push_back({&round, run[0], round.expected[run[0]]++});
            // Fresh records each round, sized in one go so that the addresses passed to the
            // scheduler stay valid.
            records.assign(jobs.size(), TaskRecord{});
            // Each run is one batch, so its tasks lie next to each other in the queue.
            for (size_t j = 0, first = 0; j < std::size(kRuns); first += kRuns[j][1], ++j)
            {
                for (size_t k = first; k < first + kRuns[j][1]; ++k)
                {
                    records[k].userData = &jobs[k];
                    records[k].function = [](void* p) {
                        auto* job = static_cast<Job*>(p);
                        // Tasks 1, 5, 9 and so on of each counter park before they finish. They
                        // break up a run of tasks that a thread would otherwise complete back to
                        // back, and the counter must stay above 0 until they resume.
                        if (job->index % 4 == 1)
                            TaskScheduler::Yield();
                        // Raised after the yield, as the body's last act, so that a waiter
                        // released too soon sees a total that is too low.
                        job->round->ended[job->counter].fetch_add(1);
                    };
                }
                // first steps by the length of the run just queued before j moves on, so the
                // batches start at records 0, 5, 8, 15, 16, 20, 26, 27 and 28.
                TaskScheduler::ScheduleBatch(&records[first], kRuns[j][1], &round.counters[kRuns[j][0]]);
            }
            struct Waiter
            {
                Round* round;
                uint32_t counter;
            } waiters[kCounters];
            TaskRecord waiterRecords[kCounters];
            for (uint32_t c = 0; c < kCounters; ++c)
            {
                // The waiters are tasks themselves, one per counter, so the three waits run side
                // by side with the tasks they wait for.
                waiters[c] = {&round, c};
                waiterRecords[c].userData = &waiters[c];
                waiterRecords[c].function = [](void* p) {
                    auto* w = static_cast<Waiter*>(p);
                    TaskScheduler::WaitForCounter(&w->round->counters[w->counter]);
                    if (w->round->ended[w->counter].load() != w->round->expected[w->counter])
                        w->round->early.fetch_add(1);
                };
            }
            TaskCounter waited;
            TaskScheduler::ScheduleBatch(waiterRecords, kCounters, &waited);
            // Each waiter ends only after its own counter reached 0, so once all of them are
            // through, no task still uses this round's stack data and the next round may begin.
            TaskScheduler::WaitForCounter(&waited);
            ASSERT_EQ(round.early.load(), 0u) << "round " << r;
            for (uint32_t c = 0; c < kCounters; ++c)
                ASSERT_EQ(round.counters[c].Get(), 0) << "round " << r << ", counter " << c;
        }
    });
}

// Waiters on many neighbouring counters (a frame's array of gates), lowered in an interleaved
// order by tasks on every thread: each waiter resumes only once its own counter reached 0, and
// none is left parked.
// General waiters park in the counter waits' shards, main-thread waiters in the main queue's
// list; in both, each counter's waiters are released by its last lower and by nothing else.
TEST_P(TaskSchedulerStress, WaitersOnNeighbouringCountersResumeOnlyAfterTheirOwnCounter)
{
    RunAsMainTask(GetParam(), false, [] {
        constexpr uint32_t kGates = 40;
        constexpr uint32_t kLowers = 3;
        constexpr uint32_t kWaitersPerGate = 2;
        constexpr uint32_t kRounds = 60 / kTaskStressDivisor;
        // lowered is the test's own tally beside each gate; early counts waiters that resumed
        // before that tally was complete, and resumed counts all that came back.
        struct Round
        {
            TaskCounter gates[kGates];
            std::atomic<uint32_t> lowered[kGates] = {};
            std::atomic<uint32_t> early{0};
            std::atomic<uint32_t> resumed{0};
        };
        struct Job
        {
            Round* round;
            uint32_t gate;
        };
        for (const uint32_t waiterFlags : {0u, kTaskAffinityMain})
            for (uint32_t r = 0; r < kRounds; ++r)
            {
                Round round;
                // Every gate starts at its full number of lowers before any task is queued, so
                // neither a waiter nor a lowerer can meet an unset gate.
                for (TaskCounter& g : round.gates)
                    g.value.store(int32_t(kLowers));
                // Waiter i takes gate i % 40, which gives two per gate. Lowerer i takes (i * 7 +
                // r) % 40: 7 and 40 share no factor, so any 40 neighbours hit each gate once and
                // the 120 lowerers hit each exactly three times. In round 0 the order is 0, 7, 14,
                // 21, 28, 35, 2 and so on; r shifts it each round.
                std::vector<Job> waiters, lowerers;
                for (uint32_t i = 0; i < kGates * kWaitersPerGate; ++i)
                    waiters.push_back({&round, i % kGates});
                // Each gate's lowers are spread over the whole batch.
                for (uint32_t i = 0; i < kGates * kLowers; ++i)
                    lowerers.push_back({&round, (i * 7 + r) % kGates});
                std::vector<TaskRecord> waiterRecords(waiters.size()), lowerRecords(lowerers.size());
                for (size_t i = 0; i < waiters.size(); ++i)
                {
                    waiterRecords[i].userData = &waiters[i];
                    waiterRecords[i].flags = waiterFlags;
                    waiterRecords[i].function = [](void* p) {
                        auto* job = static_cast<Job*>(p);
                        TaskScheduler::WaitForCounter(&job->round->gates[job->gate]);
                        // All three lowers must be on the tally by now; fewer means that the
                        // waiter was released by a neighbour's counter or by a decrement that was
                        // not the last.
                        if (job->round->lowered[job->gate].load() != kLowers)
                            job->round->early.fetch_add(1);
                        job->round->resumed.fetch_add(1);
                    };
                }
                for (size_t i = 0; i < lowerers.size(); ++i)
                {
                    lowerRecords[i].userData = &lowerers[i];
                    lowerRecords[i].function = [](void* p) {
                        auto* job = static_cast<Job*>(p);
                        // Tallied before the decrement. The other way round, the last decrement
                        // could resume a waiter that still reads 2 and is wrongly counted as
                        // early.
                        job->round->lowered[job->gate].fetch_add(1);
                        TaskScheduler::DecrementCounter(&job->round->gates[job->gate]);
                    };
                }
                TaskCounter done;
                if (waiterFlags)
                    for (TaskRecord& w : waiterRecords)
                        TaskScheduler::Schedule(&w, &done);
                else
                    TaskScheduler::ScheduleBatch(waiterRecords.data(), uint32_t(waiterRecords.size()), &done);
                // Waiters and lowerers share one counter, 200 tasks in all, so the wait below also
                // keeps the round's stack data alive until the last of them has ended.
                TaskScheduler::ScheduleBatch(lowerRecords.data(), uint32_t(lowerRecords.size()), &done);
                TaskScheduler::WaitForCounter(&done);
                ASSERT_EQ(round.early.load(), 0u) << "round " << r << ", waiter flags " << waiterFlags;
                ASSERT_EQ(round.resumed.load(), kGates * kWaitersPerGate)
                    << "round " << r << ", waiter flags " << waiterFlags;
                // Every waiter has returned, so an entry still on a parked list would be a stale
                // one.
                ASSERT_EQ(TaskScheduler::Get()->GlobalParkedCount(), 0u) << "round " << r;
            }
    });
}

// A task that releases waiters and then holds its thread (spinning on something only they
// do) must not keep them from running: another thread takes them. Cases: one waiter or
// several, and the release made while the other threads are awake or after they fell asleep.
class TaskReleaserHoldsItsThread : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(TaskReleaserHoldsItsThread, ItsReleasedWaitersRunOnAnotherThread)
{
    struct Case
    {
        uint32_t waiters;
        bool othersAsleep;
    };
    static constexpr Case kCases[] = {{1, false}, {3, false}, {1, true}, {3, true}};
    RunAsMainTask(GetParam(), false, [] {
        constexpr uint32_t kRounds = 12 / (kTaskStressDivisor > 1 ? 3 : 1);
        for (const Case& c : kCases)
            for (uint32_t r = 0; r < kRounds; ++r)
            {
                // allResumed is a plain bool: the releaser writes it, and it is read only after
                // the wait on done, which puts the two in order.
                struct Round
                {
                    TaskCounter gate;
                    std::atomic<uint32_t> resumed{0};
                    uint32_t waiters = 0;
                    bool othersAsleep = false;
                    bool allResumed = false;
                } round;
                round.gate.value.store(1);
                round.waiters = c.waiters;
                round.othersAsleep = c.othersAsleep;
                // Shared by up to three records. Both closures are queued by address and must stay
                // in scope until the wait on done returns.
                auto waiter = [&round] {
                    TaskScheduler::WaitForCounter(&round.gate);
                    round.resumed.fetch_add(1);
                };
                auto releaser = [&round] {
                    // All waiters must be parked before the release; one that came later would
                    // find the gate at 0 and pass without ever being resumed. sched_yield gives up
                    // the processor but keeps this task on its thread.
                    while (TaskScheduler::Get()->GlobalParkedCount() < round.waiters)
                        sched_yield();
                    if (round.othersAsleep)
                        usleep(3000);
                    // Takes the gate from 1 to 0, which readies every parked waiter at once.
                    TaskScheduler::DecrementCounter(&round.gate);
                    // Long past any wait a released fiber may be kept for its releaser.
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                    // Spins without entering the scheduler, so this thread cannot pick up the
                    // waiters itself. The deadline turns a stuck waiter into a failed check
                    // instead of a hang.
                    while (round.resumed.load() < round.waiters && std::chrono::steady_clock::now() < deadline)
                    {
                    }
                    // Read again after the loop, since the loop also ends when the time is up.
                    round.allResumed = round.resumed.load() == round.waiters;
                };
                TaskCounter done;
                TaskRecord records[4];
                for (uint32_t i = 0; i < c.waiters; ++i)
                    ScheduleFn(&waiter, &records[i], &done);
                // The last record is kept for the releaser; waiters use records 0 to 2, so a case
                // may have at most three.
                ScheduleFn(&releaser, &records[3], &done);
                TaskScheduler::WaitForCounter(&done);
                ASSERT_TRUE(round.allResumed) << c.waiters << " waiters, others asleep " << c.othersAsleep
                                              << ", round " << r;
            }
    });
}

// No run with 0 workers: the releaser holds its thread throughout, and with only that thread no
// waiter could ever park or resume.
INSTANTIATE_TEST_SUITE_P(Workers, TaskReleaserHoldsItsThread, ::testing::Values(1u, 2u, 8u));

TEST_P(TaskSchedulerStress, MutexesKeepCountsExact)
{
    RunAsMainTask(GetParam(), false, [] {
        constexpr int kTasks = 400 / kTaskStressDivisor;
        constexpr int kRounds = 50;
        fTaskMutex mutex;
        fTaskRecursiveMutex recursive;
        // Plain ints on purpose: only the locks keep the increments apart, so a lock that lets two
        // tasks in shows up as a missing count.
        int plain = 0;
        int nested = 0;
        struct Ctx
        {
            fTaskMutex* mutex;
            fTaskRecursiveMutex* recursive;
            int* plain;
            int* nested;
        } ctx{&mutex, &recursive, &plain, &nested};
        std::vector<TaskRecord> records(kTasks);
        for (auto& r : records)
        {
            r.userData = &ctx;
            r.function = [](void* p) {
                auto* c = static_cast<Ctx*>(p);
                for (int i = 0; i < kRounds; ++i)
                {
                    c->mutex->Lock();
                    // The read and the write are separate steps with a possible yield between
                    // them. If a second task got in meanwhile, both would store the same v + 1 and
                    // one increment would be lost. Of the 50 rounds, 8 yield here (0, 7 and so on
                    // up to 49).
                    const int v = *c->plain;
                    if (i % 7 == 0)
                        TaskScheduler::Yield();  // hold the lock across a switch
                    *c->plain = v + 1;
                    c->mutex->Unlock();

                    c->recursive->Lock();
                    // The same task takes the lock again, which must neither block it nor free the
                    // lock at the first unlock.
                    c->recursive->Lock();
                    // Same lost-update check as above, now at lock depth two. The yield can move
                    // the task to another thread, so ownership has to follow the fiber and not the
                    // thread.
                    const int w = *c->nested;
                    if (i % 5 == 0)
                        TaskScheduler::Yield();
                    *c->nested = w + 1;
                    c->recursive->Unlock();
                    // One unlock of two leaves the lock held once; the count is read while this
                    // task still owns it.
                    EXPECT_EQ(c->recursive->RecursionCount(), 1u);
                    c->recursive->Unlock();
                }
            };
        }
        TaskCounter counter;
        TaskScheduler::ScheduleBatch(records.data(), kTasks, &counter);
        TaskScheduler::WaitForCounter(&counter);
        EXPECT_EQ(plain, kTasks * kRounds);
        EXPECT_EQ(nested, kTasks * kRounds);
    });
}

TEST_P(TaskSchedulerStress, SemaphoreBoundsConcurrency)
{
    RunAsMainTask(GetParam(), false, [] {
        constexpr int kTasks = 2000;
        // Three units for 2000 tasks, so most tasks find none free and have to park.
        fTaskSemaphore semaphore(3);
        std::atomic<int> inside{0};
        std::atomic<int> peak{0};
        std::atomic<int> done{0};
        struct Ctx
        {
            fTaskSemaphore* sem;
            std::atomic<int>* inside;
            std::atomic<int>* peak;
            std::atomic<int>* done;
        } ctx{&semaphore, &inside, &peak, &done};
        std::vector<TaskRecord> records(kTasks);
        for (auto& r : records)
        {
            r.userData = &ctx;
            r.function = [](void* p) {
                auto* c = static_cast<Ctx*>(p);
                c->sem->Wait();
                // The value after the increment is the number of tasks inside, this one included.
                const int now = c->inside->fetch_add(1) + 1;
                int seen = c->peak->load();
                // Raises the peak to now unless another task has stored a higher one. A failed
                // exchange reloads seen, so with now at 3 the loop ends once 3 is stored or seen
                // has reached 3.
                while (now > seen && !c->peak->compare_exchange_weak(seen, now))
                {
                }
                // Gives other tasks the chance to try to enter while this one still holds a unit.
                TaskScheduler::Yield();
                // Must come before the Signal: a task let in by the signal could otherwise count
                // itself while this one is still counted, and the peak would read 4 with only
                // three units out.
                c->inside->fetch_sub(1);
                c->sem->Signal();
                c->done->fetch_add(1);
            };
        }
        TaskCounter counter;
        TaskScheduler::ScheduleBatch(records.data(), kTasks, &counter);
        TaskScheduler::WaitForCounter(&counter);
        EXPECT_EQ(done.load(), kTasks);
        EXPECT_LE(peak.load(), 3);
        // Each Wait was paired with a Signal, so the semaphore ends with the three units it began
        // with.
        EXPECT_EQ(semaphore.count.Get(), 3);
    });
}

TEST_P(TaskSchedulerStress, ChannelDeliversEveryElementOnceThenCloses)
{
    RunAsMainTask(GetParam(), false, [] {
        constexpr uint32_t kProducers = 16;
        constexpr uint32_t kPerProducer = 500;
        // Room for 8 elements against 8000 sent, so senders keep meeting a full buffer and
        // receivers an empty one.
        fTaskBufferedChannel<uint64_t> channel(8);
        ASSERT_TRUE(channel.Valid());
        std::atomic<uint64_t> sum{0};
        std::atomic<uint32_t> received{0};
        struct Ctx
        {
            fTaskBufferedChannel<uint64_t>* channel;
            std::atomic<uint64_t>* sum;
            std::atomic<uint32_t>* received;
            uint32_t base;
        };
        std::vector<Ctx> producers(kProducers);
        std::vector<TaskRecord> producerRecords(kProducers);
        for (uint32_t i = 0; i < kProducers; ++i)
        {
            // Each producer gets its own block of 500 values: producer 0 sends 1 to 500, producer
            // 1 sends 501 to 1000, up to 8000. No value occurs twice.
            producers[i] = {&channel, &sum, &received, i * kPerProducer};
            producerRecords[i].userData = &producers[i];
            producerRecords[i].function = [](void* p) {
                auto* c = static_cast<Ctx*>(p);
                for (uint32_t k = 0; k < kPerProducer; ++k)
                    c->channel->Send(c->base + k + 1);
            };
        }
        // One consumer more than there are threads, so at least one of them has to share a thread
        // with another task.
        const uint32_t consumers = TaskScheduler::ThreadCount() + 1;
        Ctx consumerCtx{&channel, &sum, &received, 0};
        std::vector<TaskRecord> consumerRecords(consumers);
        for (auto& r : consumerRecords)
        {
            r.userData = &consumerCtx;
            r.function = [](void* p) {
                auto* c = static_cast<Ctx*>(p);
                uint64_t v = 0;
                // Receive fails only after the channel is closed and emptied, which is what ends
                // the consumer.
                while (c->channel->Receive(&v))
                {
                    c->sum->fetch_add(v);
                    c->received->fetch_add(1);
                }
            };
        }
        // Two counters, because the consumers end only after Close and Close must wait for the
        // producers. With one counter for both, the wait would never return.
        TaskCounter consumerCounter;
        TaskCounter producerCounter;
        TaskScheduler::ScheduleBatch(consumerRecords.data(), consumers, &consumerCounter);
        TaskScheduler::ScheduleBatch(producerRecords.data(), kProducers, &producerCounter);
        TaskScheduler::WaitForCounter(&producerCounter);
        // Closed only after every Send has returned; elements still in the buffer are left for the
        // consumers to drain.
        channel.Close();
        TaskScheduler::WaitForCounter(&consumerCounter);
        const uint64_t n = uint64_t(kProducers) * kPerProducer;
        // The count finds lost or repeated elements and the sum finds wrong ones: the values 1 to
        // 8000 add up to 8000 * 8001 / 2 = 32004000.
        EXPECT_EQ(received.load(), n);
        EXPECT_EQ(sum.load(), n * (n + 1) / 2);
        uint64_t v;
        // On a closed, empty channel Receive returns false at once instead of parking the caller.
        EXPECT_FALSE(channel.Receive(&v));
    });
}

TEST_P(TaskSchedulerStress, AffinityTasksRunAndResumeOnlyOnTheirThread)
{
    RunAsMainTask(GetParam(), true, [] {
        const pid_t mainTid = gettid();
        // One context per affinity, shared by its 50 tasks. renderTid is 0 until the first render
        // task stores its thread id.
        struct Ctx
        {
            uint32_t affinity;
            std::atomic<int> wrongThread{0};
            std::atomic<pid_t> renderTid{0};
            pid_t mainTid;
        } main{kTaskAffinityMain, {}, {}, mainTid}, render{kTaskAffinityRender, {}, {}, mainTid};
        auto body = [](void* p) {
            auto* c = static_cast<Ctx*>(p);
            for (int i = 0; i < 20; ++i)
            {
                // Checked at the top of every pass, so passes after the first also check where the
                // fiber was resumed after parking.
                const bool ok = TaskScheduler::IsAffinityThread(c->affinity);
                if (!ok)
                    c->wrongThread.fetch_add(1);
                // Compares the system's thread id as well, so the check does not rest on the
                // scheduler's own answer alone.
                if (c->affinity == kTaskAffinityMain && gettid() != c->mainTid)
                    c->wrongThread.fetch_add(1);
                if (c->affinity == kTaskAffinityRender)
                {
                    pid_t expected = 0;
                    // The first render task stores its id. Later the exchange fails and loads the
                    // stored id into expected, which must be the caller's own; any other id means
                    // that render work ran on two threads.
                    if (!c->renderTid.compare_exchange_strong(expected, gettid()) && expected != gettid())
                        c->wrongThread.fetch_add(1);
                }
                // A nested global task to wait for, then a yield: both park the fiber.
                TaskCounter child;
                TaskRecord rec;
                rec.function = [](void*) {};
                TaskScheduler::Schedule(&rec, &child);
                // The child's record and counter belong to this pass, so the wait must end before
                // they go out of scope.
                TaskScheduler::WaitForCounter(&child);
                TaskScheduler::Yield();
            }
        };
        constexpr int kEach = 50;
        std::vector<TaskRecord> records(2 * kEach);
        TaskCounter counter;
        for (int i = 0; i < 2 * kEach; ++i)
        {
            records[i].function = body;
            // Even records go to the main thread and odd ones to the render thread, 50 each,
            // queued in turn.
            records[i].userData = i % 2 ? static_cast<void*>(&render) : static_cast<void*>(&main);
            records[i].flags = i % 2 ? kTaskAffinityRender : kTaskAffinityMain;
            TaskScheduler::Schedule(&records[i], &counter);
        }
        // The waiting task is itself on the main thread, so the wait has to free that thread for
        // the 50 main-thread tasks in the queue.
        TaskScheduler::WaitForCounter(&counter);
        EXPECT_EQ(main.wrongThread.load(), 0);
        EXPECT_EQ(render.wrongThread.load(), 0);
        EXPECT_NE(render.renderTid.load(), mainTid);
    });
}

TEST_P(TaskSchedulerStress, WaitForAnyCounterReturnsTheCounterThatReachedZero)
{
    RunAsMainTask(GetParam(), false, [] {
        for (int round = 0; round < 50; ++round)
        {
            // All four start at 1 and only counters[2] is ever lowered, so 2 is the one correct
            // index.
            TaskCounter counters[4];
            counters[0].value = 1;
            counters[1].value = 1;
            counters[2].value = 1;
            counters[3].value = 1;
            struct Ctx
            {
                TaskCounter* target;
            } ctx{&counters[2]};
            TaskRecord rec;
            rec.userData = &ctx;
            rec.function = [](void* p) {
                // Delays the decrement, so that the wait often starts while all counters are still
                // above 0.
                TaskScheduler::Yield();
                TaskScheduler::DecrementCounter(static_cast<Ctx*>(p)->target);
            };
            TaskCounter done;
            TaskScheduler::Schedule(&rec, &done);
            EXPECT_EQ(TaskScheduler::WaitForAnyCounter(counters, 4, 3), 2);
            // The wait above can return as soon as the counter is 0, while the task is still
            // finishing. Its record and context are on this stack, so the round must also wait for
            // its end.
            TaskScheduler::WaitForCounter(&done);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Workers, TaskSchedulerStress, ::testing::Values(0u, 1u, 2u, 8u));

TEST(TaskWaits, AlreadyZeroCountersReturnWithoutWaiting)
{
    TaskCounter counters[4];
    for (auto& c : counters)
        c.value = 1;
    // The only counter at 0, so the call must report index 1 although the ones around it stay at
    // 1.
    counters[1].value = 0;
    // Off the task system entirely: nothing to switch to, so these must not wait.
    EXPECT_EQ(TaskScheduler::WaitForAnyCounter(counters, 4, 5), 1);
    TaskCounter zero;
    TaskScheduler::WaitForCounter(&zero);
}

TEST(TaskWaits, YieldedFiberIsResumedAfterAtMostElevenExaminations)
{
    // A bare fiber object that never runs: TestReady needs only its state and wait fields here, so
    // no scheduler is started.
    TaskFiber fiber;
    fiber.state = kFiberYielded;
    fiber.waitWord = 0;
    int examinations = 0;
    bool ready = false;
    // The bound of 100 makes a fiber that never becomes ready fail the test instead of looping for
    // ever.
    while (!ready && examinations < 100)
    {
        // Reset for each pass, as every pass stands for a new search. Left true, it would make the
        // fiber ready at once, which the last check below relies on.
        bool skipped = false;
        ready = TaskScheduler::TestReady(&fiber, skipped);
        ++examinations;
    }
    EXPECT_EQ(examinations, 12);  // passes 0..10 skip, the pass after the 11th examination runs
    // A search that already skipped one yielded fiber takes the next at once.
    fiber.waitWord = 0;
    bool skipped = true;
    EXPECT_TRUE(TaskScheduler::TestReady(&fiber, skipped));
}

TEST(TaskWaits, SemaphoreUnitIsTakenByThePickerForTheWaiter)
{
    fTaskSemaphore sem(0);
    TaskFiber waiter;
    waiter.state = kFiberWaitSemaphore;
    waiter.waitObject = &sem.count;
    bool skipped = false;
    // With no unit free the test fails and leaves the count at 0; it must not drive it below.
    EXPECT_FALSE(TaskScheduler::TestReady(&waiter, skipped));
    EXPECT_EQ(sem.count.Get(), 0);
    sem.Signal();
    // The successful test itself takes the unit, so the count is back at 0 before the waiter has
    // run. No other waiter can then claim the same unit.
    EXPECT_TRUE(TaskScheduler::TestReady(&waiter, skipped));
    EXPECT_EQ(sem.count.Get(), 0);
}

TEST(TaskWaits, RecursiveMutexOffTaskFibersExcludesOtherThreads)
{
    // Plain threads get a real owner id: the lock must exclude, not fall through.
    fTaskRecursiveMutex mutex;
    int value = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
            {
                mutex.Lock();
                mutex.Lock();
                // Read and written in two steps, so threads that overlapped would lose increments
                // and the total would fall short of 4 * 2000.
                const int v = value;
                value = v + 1;
                mutex.Unlock();
                mutex.Unlock();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(value, 8000);
    // After the last unlock the lock must hold neither an owner nor a set lock word.
    EXPECT_EQ(mutex.owner.load(), 0u);
    EXPECT_EQ(mutex.lockWord.load(), 0u);
}

TEST(TaskWaits, RecursiveMutexIsFreedOnlyAtTheLastUnlock)
{
    fTaskRecursiveMutex mutex;
    mutex.Lock();
    mutex.Lock();
    mutex.Unlock();
    // One of two locks is undone, so the lock word stays set and the owner stays recorded; both
    // clear at the second unlock.
    EXPECT_EQ(mutex.lockWord.load(), 1u);
    EXPECT_NE(mutex.owner.load(), 0u);
    mutex.Unlock();
    EXPECT_EQ(mutex.lockWord.load(), 0u);
    EXPECT_EQ(mutex.owner.load(), 0u);
}

TEST(TaskScheduler, OwnedRecordsAreFreedAndRenderTasksRunWithoutARenderThread)
{
    // One processor: no render thread, Render tasks are mapped onto the Main queue.
    RunAsMainTask(0, false, [] {
        std::atomic<int> ran{0};
        TaskCounter counter;
        for (int i = 0; i < 100; ++i)
        {
            // Allocated one by one because the owned-record flag below hands each record to the
            // scheduler. The test keeps no pointer to it and must not free it. The raw memory is
            // reset to a default record before its fields are set.
            auto* rec = static_cast<TaskRecord*>(MemAllocAligned(16, sizeof(TaskRecord)));
            *rec = TaskRecord{};
            rec->function = [](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); };
            rec->userData = &ran;
            // Odd records ask for the render thread and even ones are general, so 50 of each must
            // finish on this one thread.
            rec->flags = kTaskFlagOwnedRecord | (i % 2 ? kTaskAffinityRender : 0u);
            TaskScheduler::Schedule(rec, &counter);
        }
        TaskScheduler::WaitForCounter(&counter);
        EXPECT_EQ(ran.load(), 100);
        // With no render thread the main thread answers for render affinity as well, so code that
        // checks its thread still passes.
        EXPECT_TRUE(TaskScheduler::IsAffinityThread(kTaskAffinityRender));
    });
}

TEST(TaskScheduler, WorkerCountIsClampedToTheThreadTable)
{
    // More workers than the thread table holds: Init must cut the number down and still start and
    // stop normally.
    TaskScheduler::Init(200);
    EXPECT_EQ(TaskScheduler::WorkerCount(), TaskScheduler::kMaxWorkers);
    TaskScheduler::Shutdown();
    // Shutdown leaves no scheduler behind, so a later test can call Init afresh.
    EXPECT_EQ(TaskScheduler::Get(), nullptr);
}

#include "kestro/src/core/tasks/TaskBodyAdapters.h"

namespace
{
struct Frame
{
    int base = 0;
    int calls = 0;
    // Has the signature that Make expects of a member body. The plain int is enough, since one
    // task calls it once and the test reads it after the wait.
    void Run(TaskMemberCall*) { calls += 1; }
};
}

TEST(TaskBodyAdapters, MemberFloatAndClosureBodiesRunWithTheirObjects)
{
    RunAsMainTask(2, false, [] {
        Frame frame;
        // The method is fixed as a template argument and only the object's address is stored, so
        // both frame and member must outlive the task.
        TaskMemberCall member = TaskMemberCall::Make<Frame, &Frame::Run>(&frame);
        TaskRecord memberRecord;
        memberRecord.function = &TaskMemberCall::Invoke;
        memberRecord.userData = &member;
        memberRecord.name = "Frame::Run";

        float seen = 0;
        // Holds a function, its object and the float to pass: the call writes 0.25 into seen. That
        // value is exact in binary, so the equality check below is sound.
        TaskFloatCall floatCall{[](void* o, float v) { *static_cast<float*>(o) = v; }, &seen, 0.25f};
        TaskRecord floatRecord;
        floatRecord.function = &TaskFloatCall::Invoke;
        floatRecord.userData = &floatCall;

        std::atomic<int> sum{0};
        TaskClosureElement closures[16];
        for (int i = 0; i < 16; ++i)
        {
            std::atomic<int>* target = &sum;
            // Captures the pointer and the index by value, since both are gone after this pass.
            // The closures array itself must last until the wait ends.
            closures[i].Set([target, i] { target->fetch_add(i); });
        }
        TaskCounter counter;
        TaskScheduler::Schedule(&memberRecord, &counter);
        TaskScheduler::Schedule(&floatRecord, &counter);
        fScheduleClosureBatch(closures, 16, &counter);
        // Covers all 18 tasks, the two single ones and the 16 closures, which were queued on the
        // same counter.
        TaskScheduler::WaitForCounter(&counter);
        EXPECT_EQ(frame.calls, 1);
        EXPECT_EQ(seen, 0.25f);
        // Each closure adds its own index once: 0 + 1 + ... + 15 = 120.
        EXPECT_EQ(sum.load(), 120);
    });
}

#if !defined(KESTRO_ASAN) && !defined(KESTRO_TSAN)
// Left out of sanitizer builds, which reserve far more address space than a cap like this allows.
// The body runs in a child process, so neither the limit nor the death touches the other tests.
TEST(TaskSchedulerDeathTest, AnExhaustedFiberPoolThatCannotGrowStopsWithAClearError)
{
    // This style starts the test program anew for the child instead of only forking it, which
    // matters where threads may already be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        RunAsMainTask(0, false, [] {
            // Address space capped a little above what is in use: new fiber stacks cannot be mapped.
            long pages = 0;
            if (FILE* f = fopen("/proc/self/statm", "r"))
            {
                // The first field of statm is the process's total mapped size in pages. If it
                // cannot be read, pages stays 0 and the cap becomes 8 MiB alone.
                if (fscanf(f, "%ld", &pages) != 1)
                    pages = 0;
                fclose(f);
            }
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            // Present size plus 8 MiB, counting 4096 bytes to a page. Only the soft limit is
            // lowered.
            limit.rlim_cur = static_cast<rlim_t>(pages) * 4096 + 8 * 1024 * 1024;
            setrlimit(RLIMIT_AS, &limit);
            // Static, so that the captureless task body can reach it. Nothing ever lowers it.
            static TaskCounter gate;
            gate.value = 1;
            static TaskRecord records[2000];
            for (auto& r : records)
            {
                // Each task parks for good and keeps its fiber, so every further task needs a new
                // one until no stack can be mapped.
                r.function = [](void*) { TaskScheduler::WaitForCounter(&gate); };
            }
            TaskScheduler::ScheduleBatch(records, 2000, nullptr);
            // Keeps starting waiters on this thread and has no exit of its own: the process must
            // die inside the scheduler with the expected message.
            for (;;)
                TaskScheduler::Yield();
        }),
        "fiber pool is exhausted");
}
#endif
