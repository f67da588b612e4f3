// The fiber task scheduler: a global queue served by the workers "fTask W%u", the Main and
// Render affinity queues served by the threads that call RunAffinityThread, and the waits that
// park a task's fiber instead of blocking its thread. Every lock is held only for one list
// operation, never while a thread runs a fiber or sleeps; the free-fiber lock is innermost.
#pragma once

#include "kestro/src/core/tasks/TaskFiberArray.h"
#include "kestro/src/core/tasks/TaskGlobalQueue.h"
#include "kestro/src/core/tasks/TaskSpinPolicy.h"
#include "kestro/src/core/tasks/TaskLocalRun.h"
#include "kestro/src/core/tasks/TaskLock.h"
#include "kestro/src/core/tasks/TaskSleepGate.h"
#include "kestro/src/core/tasks/TaskTypes.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

class fStringA;

// Circular doubly linked list of queued tasks with a sentinel head. Guarded by its owner's lock.
struct TaskQueueNode
{
    TaskQueueNode* next;
    TaskQueueNode* prev;
    TaskRecord* record;
};

struct TaskQueue
{
    TaskQueueNode head{&head, &head, nullptr};
    TaskQueueNode* spare = nullptr;  // recycled nodes, linked through next
    uint32_t spareCount = 0;
    // Tasks queued; written under the owner's lock, read without it by idle threads as a hint.
    std::atomic<uint32_t> size{0};

    TaskQueue() = default;
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;
    bool Empty() const { return size.load(std::memory_order_seq_cst) == 0; }
    bool Append(TaskRecord* record);
    TaskRecord* PopFront();
    uint32_t Count() const { return size.load(std::memory_order_relaxed); }
    void FreeAll();
};

// What lets a search skip a waiting list: a walk at signal epoch e that found nothing, over
// fibers that all become ready only by a signal that changes the epoch, stays valid for
// searchers that read e until a fiber is parked there. Wakes for new tasks leave the epoch alone.
struct TaskWaitHint
{
    std::atomic<uint64_t> quietAt{0};  // (1 << 32) | g, 0 when unknown
    // Parked fibers that can become ready without a wake (yields, timed waits, channel waits,
    // other counter targets); changed under the list's lock, read without it by idle threads,
    // which then sleep only briefly so that such fibers are tested again.
    std::atomic<uint32_t> unsignalled{0};
    // Parked fibers that searchers test: every wait but one for a counter to reach 0, whose
    // fibers the thread that brings the counter to 0 moves to the ready list itself. Changed under
    // the list's lock; a search skips the walk while it is 0.
    std::atomic<uint32_t> searched{0};
};

// Which counters the waits for 0 of one waiting list may be on, one bit per counter by its
// address (TaskZeroWaitBit): a parker sets its counter's bit under the list's lock before the
// fence of its park, and the thread that takes the lock to release waiters writes the bits of
// those left. The thread that brings a counter to 0 reads the bits after its own fence and takes
// the lock only of the lists that may hold a waiter of its counter; a bit left over from a wait
// that ended otherwise costs no more than one walk that finds nothing.
using TaskZeroWaitBits = std::atomic<uint64_t>;
inline uint64_t TaskZeroWaitBit(const void* counter)
{
    // Bits 54-59 of the hash: the shard is chosen by bits 60-63, so the counters of one shard
    // still spread over every bit.
    const uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(counter)) >> 2) * 0x9E3779B97F4A7C15ull;
    return uint64_t(1) << ((h >> 54) & 63);
}

struct alignas(64) TaskAffinityQueue
{
    TaskFiberArray waiting;
    TaskFiberArray ready;  // parked fibers whose counter reached 0, in the order they were released
    TaskZeroWaitBits zeroWaits{0};  // of `waiting`
    TaskWaitHint waitHint;
    TaskQueue tasks;
    TaskLock lock;  // guards both lists
    uint32_t threadIndex = 0;
    std::atomic<uint64_t> threadId{0};
    uint32_t affinity = 0;
    std::atomic<bool> stop{false};
    // Set while the serving thread sleeps (around its announced sleep): a signal wakes it only
    // when a fiber of its own may be ready, and the queue's tasks and released fibers only then.
    std::atomic<bool> asleep{false};
    // ExpectAffinityWork's spin, in ns, until the serving thread next runs out of work; 0 when
    // none is announced. Its looks' history is tried by the announcer, recorded by the thread.
    std::atomic<uint32_t> expectSpinNs{0};
    TaskSpinHistory looks;
};

// Waits of general tasks for a counter to reach 0, spread over shards by the counter's address:
// the thread that brings a counter to 0 locks and walks only its counter's shard, and fibers
// parking on different counters take different locks. The waits that searchers test stay in the
// global waiting list.
struct alignas(64) TaskZeroWaitShard
{
    TaskFiberArray waiting;
    TaskZeroWaitBits zeroWaits{0};
    TaskLock lock;
};

// A general fiber that a worker released while it goes on running (it brought the fiber's
// counter to 0): the worker runs it as soon as its current fiber ends or parks, without a list's
// lock or another thread's wake; other threads take it once it has waited kKeptNs, so a long task
// never holds it back. Filled only by its worker while empty, emptied by exchange by anyone.
struct alignas(64) TaskKeptFiber
{
    std::atomic<TaskFiber*> fiber{nullptr};
    std::atomic<int64_t> since{0};  // TaskSpinClockNs when kept
};

struct alignas(64) TaskWorker
{
    uint32_t index = 0;
    std::atomic<bool> stop{false};
};

class TaskScheduler
{
public:
    // Fibers made at start; the pool grows by this many whenever every fiber is in use.
    static constexpr uint32_t kInitialFibers = 256;
    static constexpr uint32_t kFiberGrowth = 64;
    // Workers beyond this are not started, so that every engine thread keeps a thread-table entry.
    static constexpr uint32_t kMaxWorkers = 24;
    static constexpr uint32_t kYieldiness = 10;
    static constexpr uint32_t kWorkerStackSize = 256 * 1024;
    // How long a thread that runs out of work looks for more before it sleeps, in ns: a frame's
    // next task comes within a few microseconds of the last one's end, and work found in the look
    // costs neither the sleep nor its waker's system call. Longer looks find more of a frame's
    // work, but a park's frame, whose tasks come a few at a time, pays for every idle thread's
    // look in processor time.
    static constexpr uint32_t kIdleSpinNs = 15000;
    // The look of a worker that runs out of work while the places of the long look are taken
    // (BeginLongLook): long enough for work that follows at once, such as the waiters its task
    // released or a batch that other threads take from.
    static constexpr uint32_t kShortIdleSpinNs = 10000;
    // The look of the main and the render thread, which hand a frame's steps to each other and
    // wait for each other's: the step they wait for mostly comes back within a few tens of
    // microseconds, and found in the look it costs neither thread a sleep and a wake. Against
    // kIdleSpinNs, this look makes an unpaced park's frames about a sixth shorter for the same
    // processor time (the look's cost is what the sleeps and wakes it spares would have cost).
    // Only while the machine has idle processors: otherwise they look for kIdleSpinNs.
    static constexpr uint32_t kAffinityIdleSpinNs = 30000;
    // How long a fiber kept for the worker that released it waits before others take it: about
    // what the rest of a short task takes, after which the worker is in a long one.
    static constexpr int64_t kKeptNs = 3000;
    // A thread whose fibers have lately run shorter than this, in ns on average, queues or readies
    // general work without waking a sleeper for it (SkipsWake): it searches again within about
    // that time and takes the work itself, where a wake costs the waker a system call and the
    // woken thread its wake-up and its search, each more than a short task on a virtual machine.
    static constexpr int64_t kWakeWorthNs = 100000;
    // The longest sleep of the watching sleeper (SkipsWake): how long work whose wake was skipped
    // may wait when its queuer does not search again soon (a long task, a thread held by a wait
    // outside the task system).
    static constexpr uint64_t kWatchNs = 1000000;

    static bool Init(uint32_t workerCount);
    static void Shutdown();
    static TaskScheduler* Get();
    // Which start of the scheduler is running (1 for the first Init, 0 before it): tasks queued in
    // an earlier run were forgotten at its shutdown, and their counters never reach 0.
    static uint32_t RunNumber();

    static void Schedule(TaskRecord* record, TaskCounter* counter);
    static void ScheduleBatch(TaskRecord* records, uint32_t count, TaskCounter* counter);
    // As ScheduleBatch for records `stride` bytes apart (closure batches).
    static void ScheduleStrided(TaskRecord* first, uint32_t count, size_t stride, TaskCounter* counter);
    // Schedules the records one by one (each to its own queue) on one counter and waits for all
    // of them. On a task fiber the first record that the fiber may run (a general one in a general
    // task, one of the task's own affinity in an affinity task) runs on it while the others are
    // taken, unless the fiber's stack is already deep; without one, the calling thread takes one
    // of the general tasks itself once the fiber parks, so one sleeper fewer is woken for them.
    static void RunAndWait(TaskRecord* records, uint32_t count);
    // ScheduleBatch and a wait for the whole batch, the first record run by the calling task
    // itself when it is a general task whose stack has room and the record has no affinity.
    static void RunBatchAndWait(TaskRecord* records, uint32_t count);
    static void RunAffinityThread(uint32_t affinity);
    static void StopAffinityThread(uint32_t affinity);
    static bool IsAffinityThread(uint32_t affinity);
    static void WakeWorkers();
    // A wait may be over (a counter reached its value): wakes one sleeping thread, which wakes
    // the next when it found work (one wake per fiber that became ready, not one per sleeper),
    // and the sleeping affinity threads that have fibers waiting.
    static void SignalWaits();
    // With no render thread the mask is set to 0 so that Render tasks go to the Main queue.
    static void SetAffinityMask(uint32_t mask);
    // Work for the `affinity` queue follows within about `spinNs` (a frame's next render task):
    // its serving thread is woken if it sleeps, so that the wake's latency passes while the work
    // is prepared, and once it runs out of work it keeps looking for up to `spinNs` before it
    // sleeps (across the fibers it runs meanwhile). It spins only while the machine has idle
    // processors, and while the queue's looks find their work (TaskSpinPolicy.h); otherwise
    // the announcement does nothing.
    static void ExpectAffinityWork(uint32_t affinity, uint32_t spinNs);
    // General work comes in a burst until about `untilNs` (TaskSpinClockNs; a frame's batches
    // queued one after another): a worker that runs out of work before then keeps looking for
    // more until it passes, whatever its recent looks found, and then falls back to them. Wakes
    // nobody: a worker already asleep stays asleep until work wakes it. A time already past
    // changes nothing; of overlapping announcements the later end holds. Any thread.
    static void ExpectGeneralWorkUntil(int64_t untilNs);
    // Sets what the spins' machine check answers (1 pays, 0 does not, -1 samples again), so
    // that tests take the spinning and the sleeping paths whatever else the machine runs.
    static void SetSpinPaysForTests(int pays);

    static uint32_t WorkerCount();
    static uint32_t ServingAffinityThreads();
    // The end of the announced burst of general work (ExpectGeneralWorkUntil), 0 when none was.
    static int64_t GeneralWorkExpectedUntil();
    // Threads that can run tasks at this moment; fan-out code schedules that many consumers.
    static uint32_t ThreadCount() { return WorkerCount() + ServingAffinityThreads(); }

    // Counters and waits. Waits park the calling task's fiber; called off a task fiber they
    // spin with back-off instead.
    static void IncrementCounter(TaskCounter* counter);
    static void DecrementCounter(TaskCounter* counter);
    static void WaitForCounter(TaskCounter* counter);
    // WaitForCounter for a wait expected to end within about `spinNs` (a short task on a thread
    // that is awake): a task fiber tests the counter for up to that long before it parks, so
    // that neither its own thread's sleep nor the wake that would end it lies between the
    // counter's end and the fiber going on. It spins only while the machine has idle processors
    // and while the spins of its place (`history`, one per call site) find their end.
    static void WaitForCounterSpinning(TaskCounter* counter, uint32_t spinNs, TaskSpinHistory& history);
    static uint16_t WaitForAnyCounter(TaskCounter* counters, uint16_t count, uint16_t start);
    static void Yield();

    // The task fiber running on the calling thread, null off the task system's fibers.
    static TaskFiber* CurrentTaskFiber();
    // Parks the current task fiber in the wait already written into it and returns when the
    // picker has found it ready. Only on a task fiber.
    static void EnterWait(TaskFiber* fiber);
    // Readiness test of a parked fiber; may take the awaited object on its behalf.
    static bool TestReady(TaskFiber* fiber, bool& skippedYield);
    // Runs the report capture when the fiber was resumed for it.
    static void YieldPoint(TaskFiber* fiber);

    // Introspection for the task report and tests.
    uint32_t FiberCount() const { return m_fiberCount; }
    uint32_t FreeFiberCount() const { return m_freeFibers.Size(); }
    uint32_t QueuedTaskCount() const;
    const TaskFiberArray& GlobalWaiting() const { return m_globalWaiting; }
    // Fibers of general tasks parked in any wait (the global waiting list and the counter
    // waits' shards), read without the lists' locks.
    uint32_t GlobalParkedCount() const;
    // Calls `visit` with every parked fiber of a general task; only while nothing resumes them.
    template <class Visit>
    void ForEachGlobalParked(Visit visit) const
    {
        for (uint32_t i = 0; i < m_globalWaiting.Size(); ++i)
            visit(m_globalWaiting[i]);
        for (const TaskZeroWaitShard& shard : m_zeroWaits)
            for (uint32_t i = 0; i < shard.waiting.Size(); ++i)
                visit(shard.waiting[i]);
    }
    const TaskAffinityQueue& AffinityQueue(uint32_t i) const { return m_affinityQueues[i]; }
    // Whether the scheduler runs on the plain wake policy (m_plainWakes).
    bool PlainWakes() const { return m_plainWakes; }
    // Threads asleep in the gate, and the gate's generation, which every wake changes.
    int32_t SleepingThreadCount() const { return m_gate.Sleeping(); }
    uint32_t WakeGeneration() const { return m_gate.Generation(); }
    static void PrintFiber(TaskFiber* fiber);

private:
    friend class fTask;
    TaskScheduler() = default;
    bool CreateFibers(uint32_t count);
    void CreateWorkers(uint32_t count);
    void StopWorkers();
    TaskFiber* TakeFreeFiber();
    void GiveBackFiber(TaskFiber* fiber);
    // The calling worker's kept-fiber slot, null on other threads (set by IdleLoop).
    static TaskKeptFiber* KeptSlotOfThisThread();
    // A kept fiber of another worker that has waited at least kKeptNs at `now`, taken.
    TaskFiber* TakeAgedKept(int64_t now);
    // The slot's fiber taken, with the kept count lowered; null when the slot was empty.
    TaskFiber* TakeKept(TaskKeptFiber& slot);
    // The slot's fiber, if any, moved to the global ready list with one thread woken for it.
    void SpillKept(TaskKeptFiber& slot);
    bool HasAgedKept(int64_t now) const;
    // Puts `found` in the worker's own slot, free for any thread at once, and returns the fiber
    // that was kept there (null when both were taken by others meanwhile).
    TaskFiber* SwapKept(TaskKeptFiber& slot, TaskFiber* found);
    // Moves every kept fiber to the global ready list, where the report finds it under a lock.
    void SpillKeptFibers();
    // `more` is set when another fiber of the list was seen ready (counter waits only).
    TaskFiber* PickRunnableFiber(TaskFiberArray& list, TaskLock& lock, TaskWaitHint& hint, uint32_t epoch,
                                 bool& skipped, bool& more);
    // `readyLock` guards `ready`: the list's own lock, or one taken inside it. `zeroWaits` are
    // the list's bits, null for the list that holds no wait for 0.
    void ParkIn(TaskFiberArray& list, TaskZeroWaitBits* zeroWaits, TaskFiberArray& ready, TaskLock& lock,
                TaskLock* readyLock, TaskWaitHint& hint, TaskFiber* fiber);
    // The first fiber of a ready list, or null.
    static TaskFiber* TakeReady(TaskFiberArray& ready, TaskLock& lock);
    // As TakeReady for a list that every searcher takes from: null also while another thread
    // holds its lock (putting a fiber there or taking one), so that idle threads never queue up
    // behind the thread that releases. The list stays non-empty, so the caller comes back to it:
    // its look and its last look before a sleep test the list, not its lock.
    static TaskFiber* TakeReadyUnlessBusy(TaskFiberArray& ready, TaskLock& lock);
    // Moves the fibers of `list` that wait for `counter` to reach 0 to `ready`; returns how many.
    // With `keep` given, the first of them goes there instead (still counted).
    static uint32_t ReleaseFrom(TaskFiberArray& list, TaskZeroWaitBits& zeroWaits, TaskFiberArray& ready,
                                TaskLock& lock, TaskLock* readyLock, const TaskCounter* counter,
                                TaskFiber** keep = nullptr);
    // `counter` has just reached 0: its waiters become ready and the threads that serve them are
    // woken (SignalWaitsFrom's `taskEnd` as there), and the waits that searchers test are
    // signalled when there are any.
    static void CounterReachedZero(TaskCounter* counter, bool taskEnd);
    // Wakes the plain threads that sleep in a wait for a counter to reach 0 (a counter just did,
    // by a sequentially consistent decrement).
    static void WakeCounterSleepers();
    // `spare` is the calling thread's fiber whose last task ended without waiting; it runs the
    // next task ahead of the free stack, so tasks that never wait leave the free lock alone.
    TaskFiber* StartTask(TaskRecord* record, TaskFiber*& spare);
    // One search of the thread's lists in the picking order; `own` is the served affinity
    // queue, null on a worker. `more` is set when work for another thread may be left, `fromOwn`
    // when the work came from the own queue's lists.
    TaskFiber* FindWork(TaskAffinityQueue* own, TaskLocalRun* run, uint32_t epoch, TaskFiber*& spare, bool& more,
                        bool& fromOwn);
    // The next queued general task: a worker's (`run` not null) from its run, or a run claimed
    // from the global queue; an affinity thread's from the global queue; then one taken from the
    // front of another worker's run. `more` is set when tasks are left in runs.
    TaskRecord* TakeQueuedTask(TaskLocalRun* run, bool& more);
    // True when a worker's run may hold a task; exact after the sleeper's announcement.
    bool RunsHoldTasks() const;
    // A look for work until `until`: an affinity thread's for announced work (ExpectAffinityWork),
    // or any thread's short look before it sleeps (`own` null on a worker). True when something
    // may have come (the generation changed, or a list it serves holds work), false when the
    // time is over. `yield` gives the processor away between tests rather than pausing on it.
    bool SpinForWork(const TaskAffinityQueue* own, uint32_t generation, int64_t until, bool yield = false);
    // A place among the workers that look for the whole kIdleSpinNs before they sleep: at most
    // max(1, busy / 2) of them at a time, busy being the threads neither asleep nor searching
    // (one looker is enough for the work that a few busy threads queue). False when they are
    // taken. `searching` when the caller is counted as searching. Ends with EndLongLook.
    bool BeginLongLook(bool searching);
    // The threads that serve the task system (workers' runs and affinity threads), read plainly:
    // for estimates that a stale count only puts off by one for a moment.
    int32_t ThreadsHint() const
    {
        return int32_t(m_localRunCount.load(std::memory_order_relaxed) +
                       m_servingAffinityThreads.load(std::memory_order_relaxed));
    }
    void EndLongLook();
    // For general work that the caller has queued or readied, made visible before the call: wakes
    // up to `count` sleepers unless SkipsWake.
    void WakeForQueued(int count);
    // Whether the wake for work queued by the calling thread may be left out: the caller runs in
    // the task system (a task, or a thread's search between its fibers), its fibers have lately
    // run short (kWakeWorthNs), and a sleeper watches (m_watching), which wakes by itself within
    // kWatchNs, sees every work queued before its sleep's end and passes on wakes for what it
    // leaves; so work waits at most that long whatever its queuer does next.
    bool SkipsWake() const;
    // Gives up the watcher's role (m_watching), with a full barrier before the caller searches.
    void EndWatch();
    void IdleLoop(TaskAffinityQueue* own, TaskLocalRun* run, const std::atomic<bool>& stop, fFiber* self);
    // Tasks of one counter that have ended on a thread whose decrement it holds back while it
    // runs a fiber of another task of that counter, whose own count keeps the counter above 0
    // meanwhile; so a thread running a counter's tasks one after the other writes the counter's
    // line once, not once per task, and the thread queueing them keeps it.
    struct EndedTasks
    {
        TaskCounter* counter = nullptr;
        int32_t count = 0;
    };
    // Lowers the counter by what was held back; `searchesNext` as CounterReachedZero's taskEnd.
    static void LowerEnded(EndedTasks& ended, bool searchesNext);
    void RunFiber(TaskFiber* fiber, fFiber* self, TaskFiber*& spare, EndedTasks& ended);
    void ParkFiber(TaskFiber* fiber);
    // SignalWaits; `taskEnd` when the caller is a task's fiber that has finished its task.
    static void SignalWaitsFrom(bool taskEnd);
    // Whether a wait of `list` that searchers test may be over, tested without taking anything
    // (the channels, whose operations wake every thread, count as not over).
    static bool MayHoldReady(const TaskFiberArray& list, TaskLock& lock, const TaskWaitHint& hint);
    void AffinityLoop(TaskAffinityQueue& queue);
    static void* WorkerThreadMain(void* worker);
    static void FiberMain(void* fiber);

    pthread_t* m_workerThreads = nullptr;
    TaskWorker* m_workers = nullptr;
    uint32_t m_workerCount = 0;
    std::atomic<uint32_t> m_servingAffinityThreads{0};
    TaskAffinityQueue m_affinityQueues[2];

    // Fibers live in blocks that never move; a block is added when the free stack runs dry.
    static constexpr uint32_t kMaxFiberBlocks = 1024;
    TaskFiber* m_fiberBlocks[kMaxFiberBlocks] = {};
    uint32_t m_fiberBlockSizes[kMaxFiberBlocks] = {};
    uint32_t m_fiberBlockCount = 0;
    uint32_t m_fiberCount = 0;  // fibers made (ids 1..m_fiberCount), changed under the free lock
    alignas(64) TaskFiberArray m_freeFibers;
    TaskLock m_freeLock;

    alignas(64) TaskFiberArray m_globalWaiting;
    TaskLock m_globalWaitingLock;
    // As TaskAffinityQueue::ready, under a lock of its own (taken inside the waiting lock and the
    // counter waits' shard locks): every
    // searcher takes from it, so it is kept apart from the parks and walks of the waiting list.
    alignas(64) TaskFiberArray m_globalReady;
    TaskLock m_globalReadyLock;
    TaskWaitHint m_globalWaitHint;
    static constexpr uint32_t kZeroWaitShards = 16;
    TaskZeroWaitShard m_zeroWaits[kZeroWaitShards];
    TaskZeroWaitShard& ZeroWaitShard(const TaskCounter* counter)
    {
        // Neighbouring counters (a frame's array of them) land in different shards.
        const uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(counter)) >> 2) * 0x9E3779B97F4A7C15ull;
        return m_zeroWaits[h >> 60];
    }
    TaskGlobalQueue m_globalQueue;
    // The workers' runs, by worker index; runs of workers that never started stay empty.
    TaskLocalRun m_localRuns[kMaxWorkers];
    TaskKeptFiber m_kept[kMaxWorkers];
    // Slots holding a fiber: searchers look at the slots only when it is above 0.
    alignas(64) std::atomic<int32_t> m_keptCount{0};
    std::atomic<uint32_t> m_localRunCount{0};  // runs that may be used: the highest worker index + 1
    // Runs that may hold tasks (TaskLocalRun::Refill): searchers look at the runs only when it is
    // above 0.
    alignas(64) std::atomic<int32_t> m_filledRuns{0};
    alignas(64) std::atomic<uint32_t> m_longLookers{0};  // workers holding a place (BeginLongLook)
    // Set while a sleeper watches for work whose wake was skipped (SkipsWake): taken by a worker
    // that goes to sleep while another thread is awake, before its last look, and given up with
    // a full barrier after its sleep, before it searches.
    alignas(64) std::atomic<bool> m_watching{false};
    alignas(64) TaskSleepGate m_gate;
    // The wake policy of the plain scheduler that this one improves on, kept as the peer of the
    // park's benchmark of its workers (KESTRO_TASK_PLAIN_WAKES in the environment at Init): one
    // sleeper woken for every plain task, every sleeper for an affinity task, a batch and a
    // counter that reaches 0, no wake ever skipped, and idle threads that sleep at once, without
    // looks or spins. Read-mostly, beside the affinity mask.
    bool m_plainWakes = false;
    std::atomic<uint32_t> m_affinityMask{0xFFFFFFFFu};
    // ExpectGeneralWorkUntil's end on TaskSpinClockNs; only ever raised. Read by the workers
    // each time they run out of work, written once a frame: a line of its own.
    alignas(64) std::atomic<int64_t> m_generalWorkUntil{0};
    TaskIdleProcessors m_idleProcessors;

    // Set while a task report is written (single-threaded, stopped program).
    fStringA* m_reportOutput = nullptr;
    fStringA* m_reportScratch = nullptr;
};
