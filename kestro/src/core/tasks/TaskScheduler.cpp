// Scheduler start-up and shutdown, queues, the worker and affinity loops, parking and the
// fiber body.
#include "kestro/src/core/tasks/TaskScheduler.h"

#include "kestro/src/core/tasks/TaskBodyAdapters.h"
#include "kestro/src/core/tasks/fTaskMutex.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/threads/fThreadTable.h"
#include "kestro/src/platform/CrashSignals.h"
#include "kestro/src/platform/Fiber.h"
#include "kestro/src/platform/PlatformThread.h"
#include "kestro/src/core/tasks/TaskLog.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <emmintrin.h>
#include <new>
#include <sched.h>

KESTRO_LOG_CHANNEL(g_logTask, "fTask");

namespace
{
std::atomic<TaskScheduler*> g_scheduler{nullptr};
std::atomic<uint32_t> g_schedulerRunNumber{0};

constexpr uint32_t kMaxSpareNodes = 4096;

[[noreturn]] void TaskFatal(const char* what)
{
    // No log channel can be relied on when the task system cannot run; the reason goes to the
    // debugger output before the process stops.
    fprintf(stderr, "fTask: fatal: %s\n", what);
    abort();
}

void NameThisThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

// The kernel's id of the calling thread, asked of the kernel once per thread: the game's call
// record asks whether it runs on Main for every call. Not inlined, since a task fiber may resume on
// another thread and must not keep one thread's cached address.
[[gnu::noinline]] uint64_t ThisThreadId()
{
    static thread_local uint64_t t_taskThreadId = 0;
    if (t_taskThreadId == 0)
        t_taskThreadId = fPlatformCurrentThreadId();
    return t_taskThreadId;
}

// The kept-fiber slot of the worker running the calling code. Not inlined, for the same reason
// as ThisThreadId.
thread_local TaskKeptFiber* t_taskKeptSlot = nullptr;
[[gnu::noinline]] TaskKeptFiber*& KeptSlotReference()
{
    return t_taskKeptSlot;
}

// The average run of the calling thread's recent fibers in ns while it serves the task system
// (IdleLoop), -1 on any other thread. Not inlined, for the same reason as ThisThreadId.
thread_local int64_t t_taskFiberRunNs = -1;
[[gnu::noinline]] int64_t& FiberRunReference()
{
    return t_taskFiberRunNs;
}
}

TaskKeptFiber* TaskScheduler::KeptSlotOfThisThread()
{
    return KeptSlotReference();
}

bool TaskScheduler::HasAgedKept(int64_t now) const
{
    if (m_keptCount.load(std::memory_order_relaxed) <= 0)
        return false;
    const TaskKeptFiber* own = KeptSlotReference();
    const uint32_t runs = m_localRunCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < runs; ++i)
    {
        const TaskKeptFiber& slot = m_kept[i];
        if (&slot != own && slot.fiber.load(std::memory_order_relaxed) &&
            now - slot.since.load(std::memory_order_relaxed) >= kKeptNs)
            return true;
    }
    return false;
}

TaskFiber* TaskScheduler::TakeAgedKept(int64_t now)
{
    const TaskKeptFiber* own = KeptSlotReference();
    const uint32_t runs = m_localRunCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < runs; ++i)
    {
        TaskKeptFiber& slot = m_kept[i];
        if (&slot == own || !slot.fiber.load(std::memory_order_relaxed) ||
            now - slot.since.load(std::memory_order_relaxed) < kKeptNs)
            continue;
        // The exchange may take a fiber kept since the test: any kept fiber is ready to run.
        if (TaskFiber* fiber = TakeKept(slot))
            return fiber;
    }
    return nullptr;
}

bool TaskQueue::Append(TaskRecord* record)
{
    TaskQueueNode* node = spare;
    if (node)
    {
        spare = node->next;
        --spareCount;
    }
    else
    {
        node = static_cast<TaskQueueNode*>(MemAllocAligned(16, sizeof(TaskQueueNode)));
        if (!node)
            return false;
    }
    node->record = record;
    node->next = &head;
    node->prev = head.prev;
    head.prev->next = node;
    head.prev = node;
    size.store(size.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
}

TaskRecord* TaskQueue::PopFront()
{
    TaskQueueNode* node = head.next;
    if (node == &head)
        return nullptr;
    node->next->prev = &head;
    head.next = node->next;
    size.store(size.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    TaskRecord* record = node->record;
    if (spareCount < kMaxSpareNodes)
    {
        node->next = spare;
        spare = node;
        ++spareCount;
    }
    else
    {
        MemFree(node);
    }
    return record;
}

void TaskQueue::FreeAll()
{
    while (head.next != &head)
    {
        TaskQueueNode* node = head.next;
        head.next = node->next;
        MemFree(node);
    }
    head.prev = &head;
    size.store(0, std::memory_order_relaxed);
    while (spare)
    {
        TaskQueueNode* node = spare;
        spare = node->next;
        MemFree(node);
    }
    spareCount = 0;
}

const char* fTaskGetFiberStateName(uint32_t state)
{
    static const char* const kNames[] = {
        "Empty",          "Runnable",        "Running",         "Yielded",
        "WaitCounter",    "WaitAnyCounter",  "WaitTime",        "WaitChanSend",
        "WaitChanReceive", "WaitBufChanSend", "WaitBufChanReceive", "WaitMutex",
        "WaitRecursiveMutex", "WaitSemaphore", "PrintCallStack"};
    state &= 0xFF;
    return state < sizeof(kNames) / sizeof(kNames[0]) ? kNames[state] : "UNKNOWN";
}

TaskScheduler* TaskScheduler::Get()
{
    return g_scheduler.load(std::memory_order_acquire);
}

uint32_t TaskScheduler::RunNumber()
{
    return g_schedulerRunNumber.load(std::memory_order_acquire);
}

bool TaskScheduler::Init(uint32_t workerCount)
{
    if (Get())
        return true;
    void* mem = MemAllocAligned(alignof(TaskScheduler) > 16 ? alignof(TaskScheduler) : 16,
                                sizeof(TaskScheduler));
    if (!mem)
        TaskFatal("cannot allocate the task scheduler");
    TaskScheduler* s = new (mem) TaskScheduler;
    s->m_plainWakes = std::getenv("KESTRO_TASK_PLAIN_WAKES") != nullptr;
    s->m_affinityQueues[0].affinity = kTaskAffinityMain;
    s->m_affinityQueues[1].affinity = kTaskAffinityRender;
    if (!s->m_globalQueue.Init())
        TaskFatal("cannot allocate the global task queue");
    s->m_idleProcessors.Open();
    g_schedulerRunNumber.fetch_add(1, std::memory_order_acq_rel);
    g_scheduler.store(s, std::memory_order_release);
    if (!s->CreateFibers(kInitialFibers))
        TaskFatal("no task fiber could be created");
    s->CreateWorkers(workerCount);
    if (s->m_plainWakes)
        fLogInfo(g_logTask, "fTask", "TaskScheduler: plain wakes, no looks or spins (the benchmark's peer)");
    return true;
}

bool TaskScheduler::CreateFibers(uint32_t count)
{
    // Called at start and, under the free-fiber lock, whenever the free stack is empty.
    if (m_fiberBlockCount == kMaxFiberBlocks)
        return false;
    auto* block = static_cast<TaskFiber*>(MemAllocAligned(16, sizeof(TaskFiber) * count));
    if (!block)
        return false;
    if (!m_freeFibers.Reserve(m_fiberCount + count))
    {
        MemFree(block);
        return false;
    }
    // The block's stacks share one mapping (fFiberCreateGroup), made and freed with one call each.
    void** scratch = static_cast<void**>(MemAllocAligned(16, 2 * sizeof(void*) * count));
    if (!scratch)
    {
        MemFree(block);
        return false;
    }
    void** data = scratch;
    fFiber** fibers = reinterpret_cast<fFiber**>(scratch + count);
    for (uint32_t i = 0; i < count; ++i)
        data[i] = new (&block[i]) TaskFiber;
    // A fiber that could not be made never enters the pool.
    const uint32_t made = fFiberCreateGroup(kFiberStackReserve, &TaskScheduler::FiberMain, data, count, fibers);
    for (uint32_t i = 0; i < made; ++i)
    {
        block[i].id = m_fiberCount + i + 1;
        block[i].fiber = fibers[i];
    }
    MemFree(scratch);
    for (uint32_t i = made; i < count; ++i)
        block[i].~TaskFiber();
    if (made == 0)
    {
        MemFree(block);
        return false;
    }
    m_fiberBlocks[m_fiberBlockCount] = block;
    m_fiberBlockSizes[m_fiberBlockCount] = made;
    ++m_fiberBlockCount;
    m_fiberCount += made;
    for (uint32_t i = 0; i < made; ++i)
        m_freeFibers.Push(&block[i]);
    return true;
}

void TaskScheduler::CreateWorkers(uint32_t count)
{
    if (count > kMaxWorkers)
        count = kMaxWorkers;
    const uint32_t affinityBase = count;
    if (count)
    {
        m_workerThreads = static_cast<pthread_t*>(MemAllocAligned(16, sizeof(pthread_t) * count));
        m_workers = static_cast<TaskWorker*>(MemAllocAligned(alignof(TaskWorker), sizeof(TaskWorker) * count));
        if (!m_workerThreads || !m_workers)
            TaskFatal("cannot allocate the worker table");
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        new (&m_workers[m_workerCount]) TaskWorker{m_workerCount, false};
        if (m_localRunCount.load(std::memory_order_relaxed) < m_workerCount + 1)
            m_localRunCount.store(m_workerCount + 1, std::memory_order_release);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, kWorkerStackSize);
        const int rc = pthread_create(&m_workerThreads[m_workerCount], &attr, &WorkerThreadMain,
                                      &m_workers[m_workerCount]);
        pthread_attr_destroy(&attr);
        // A worker that cannot be started is left out; the others and the affinity threads
        // still run every task.
        if (rc == 0)
            ++m_workerCount;
    }
    m_affinityQueues[0].threadIndex = affinityBase;
    m_affinityQueues[1 & m_affinityMask.load()].threadIndex = affinityBase + 1;
}

void TaskScheduler::StopWorkers()
{
    for (uint32_t i = 0; i < m_workerCount; ++i)
        m_workers[i].stop.store(true, std::memory_order_release);
    m_gate.WakeAll();
    // Joined one by one: any number of workers can be waited for.
    for (uint32_t i = 0; i < m_workerCount; ++i)
        pthread_join(m_workerThreads[i], nullptr);
    MemFree(m_workerThreads);
    MemFree(m_workers);
    m_workerThreads = nullptr;
    m_workers = nullptr;
    m_workerCount = 0;
}

void TaskScheduler::Shutdown()
{
    TaskScheduler* s = Get();
    if (!s)
        return;
    s->StopWorkers();
    for (uint32_t b = 0; b < s->m_fiberBlockCount; ++b)
    {
        // Each block's fibers are one group (CreateFibers).
        fFiberDestroyGroup(s->m_fiberBlocks[b][0].fiber);
        for (uint32_t i = 0; i < s->m_fiberBlockSizes[b]; ++i)
            s->m_fiberBlocks[b][i].~TaskFiber();
        MemFree(s->m_fiberBlocks[b]);
    }
    s->m_globalQueue.FreeAll();
    s->m_affinityQueues[0].tasks.FreeAll();
    s->m_affinityQueues[1].tasks.FreeAll();
    s->m_idleProcessors.Close();
    g_scheduler.store(nullptr, std::memory_order_release);
    s->~TaskScheduler();
    MemFree(s);
}

void TaskScheduler::Schedule(TaskRecord* record, TaskCounter* counter)
{
    TaskScheduler* s = Get();
    if (counter)
        counter->value.fetch_add(1, std::memory_order_acq_rel);
    record->counter = counter;
    if (record->flags & kTaskFlagAffinity)
    {
        TaskAffinityQueue& q = s->m_affinityQueues[record->flags & s->m_affinityMask.load(std::memory_order_relaxed) & 1];
        q.lock.Lock();
        const bool queued = q.tasks.Append(record);
        q.lock.Unlock();
        if (!queued)
            TaskFatal("cannot allocate a queue node");
        // Only the serving thread may take it: the wake is addressed to that queue's sleeper.
        if (s->m_plainWakes)
            s->m_gate.WakeAll();
        else
            s->m_gate.WakeForQueueTasks(TaskSleepGate::QueueBit(uint32_t(&q - s->m_affinityQueues)), q.asleep);
    }
    else
    {
        if (!s->m_globalQueue.Push(record))
            TaskFatal("cannot allocate a queue node");
        s->WakeForQueued(1);
    }
}

void TaskScheduler::ScheduleBatch(TaskRecord* records, uint32_t count, TaskCounter* counter)
{
    ScheduleStrided(records, count, sizeof(TaskRecord), counter);
}

void TaskScheduler::ScheduleStrided(TaskRecord* first, uint32_t count, size_t stride, TaskCounter* counter)
{
    TaskScheduler* s = Get();
    // The whole batch is counted before any of it can run, so the counter cannot reach 0 early.
    if (counter)
        counter->value.fetch_add(static_cast<int32_t>(count), std::memory_order_acq_rel);
    for (uint32_t i = 0; i < count; ++i)
        reinterpret_cast<TaskRecord*>(reinterpret_cast<char*>(first) + i * stride)->counter = counter;
    if (!s->m_globalQueue.PushMany(first, count, stride))
        TaskFatal("cannot allocate a queue node");
    // One sleeper per task at most: a woken thread that leaves tasks behind wakes the next.
    if (s->m_plainWakes)
        s->m_gate.WakeAll();
    else
        s->WakeForQueued(1);
}

namespace
{
// Whether the fiber's stack has almost all of a fresh fiber's room left.
bool StackHasRoom(const TaskFiber* caller)
{
    void* limit = nullptr;
    void* base = nullptr;
    fFiberStackBounds(caller->fiber, &limit, &base);
    const uintptr_t top = reinterpret_cast<uintptr_t>(base);
    const uintptr_t used = top - reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return used <= (top - reinterpret_cast<uintptr_t>(limit)) / 8;
}

// Whether a record waited for at once may run on the waiting task's own fiber: it may run on
// every thread that may resume that fiber (a general record in a general task, or one of the
// task's own affinity), and the stack has room.
bool RunsOnCaller(const TaskFiber* caller, const TaskRecord& record, uint32_t affinityMask)
{
    const uint32_t own = caller->task->flags;
    if ((record.flags & kTaskFlagAffinity) != (own & kTaskFlagAffinity))
        return false;
    if ((record.flags & kTaskFlagAffinity) && ((record.flags ^ own) & affinityMask & 1))
        return false;
    return StackHasRoom(caller);
}

void RunOnCaller(TaskRecord* record)
{
    record->counter = nullptr;
    record->function(record->userData);
    if (record->flags & kTaskFlagOwnedRecord)
        MemFree(record);
}
} // namespace

void TaskScheduler::RunAndWait(TaskRecord* records, uint32_t count)
{
    TaskScheduler* s = Get();
    TaskCounter done;
    TaskFiber* caller = CurrentTaskFiber();
    if (!caller)
    {
        for (uint32_t i = 0; i < count; ++i)
            Schedule(&records[i], &done);
        WaitForCounter(&done);
        return;
    }
    // One record that the task's own fiber may run is run there once the others are queued: it
    // costs neither a queue, a fiber and two switches, nor the wait's park and release; the
    // others are taken by other threads, or by this one once its fiber parks on them.
    const uint32_t mask = s->m_affinityMask.load(std::memory_order_relaxed);
    TaskRecord* here = nullptr;
    for (uint32_t i = 0; i < count && !here; ++i)
        if (RunsOnCaller(caller, records[i], mask))
            here = &records[i];
    int general = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        TaskRecord* record = &records[i];
        if (record == here)
            continue;
        if (record->flags & kTaskFlagAffinity)
        {
            Schedule(record, &done);
            continue;
        }
        done.value.fetch_add(1, std::memory_order_acq_rel);
        record->counter = &done;
        if (!s->m_globalQueue.Push(record))
            TaskFatal("cannot allocate a queue node");
        ++general;
    }
    // With nothing run here the thread takes one general record itself once the fiber parks, so
    // one sleeper fewer is woken.
    const int woken = here ? general : general - 1;
    if (woken > 0)
        s->WakeForQueued(woken);
    if (here)
        RunOnCaller(here);
    WaitForCounter(&done);
}

void TaskScheduler::RunBatchAndWait(TaskRecord* records, uint32_t count)
{
    // A general task runs the first record itself unless that one carries an affinity (which a
    // batch's thread leaves aside but its waits do not).
    TaskFiber* caller = CurrentTaskFiber();
    const uint32_t here = count && caller && !(records[0].flags & kTaskFlagAffinity) &&
                          RunsOnCaller(caller, records[0], Get()->m_affinityMask.load(std::memory_order_relaxed));
    TaskCounter done;
    if (count > here)
        ScheduleBatch(records + here, count - here, &done);
    if (here)
        RunOnCaller(records);
    WaitForCounter(&done);
}

void TaskScheduler::WakeWorkers()
{
    if (TaskScheduler* s = Get())
        s->m_gate.WakeAll();
}

namespace
{
bool ReadyWithoutTaking(const TaskFiber* fiber);
bool ReleasedAtZero(const TaskWaitKey& key);
}

void TaskScheduler::SignalWaits()
{
    SignalWaitsFrom(false);
}

void TaskScheduler::SignalWaitsFrom(bool taskEnd)
{
    TaskScheduler* s = Get();
    if (!s || !s->m_gate.Signal())
        return;
    // A searcher sees the generation change before it could sleep, and searches again. At a
    // task's end a worker that ran it is about to search: it takes the readied fiber itself and
    // passes a wake on when it sees more. An affinity thread may take a fiber of its own queue
    // first, so a general one readied with it gets a wake of its own.
    if (taskEnd)
    {
        const uint64_t self = ThisThreadId();
        taskEnd = s->m_affinityQueues[0].threadId.load(std::memory_order_relaxed) != self &&
                  s->m_affinityQueues[1].threadId.load(std::memory_order_relaxed) != self;
    }
    // A sleeper is woken only for a general fiber that this signal may have readied: most
    // signals (a counter reaching 0 while other waits are parked, a lock nobody waits for) ready
    // none, and the woken thread would only search and sleep again.
    if (!taskEnd && s->m_gate.Searching() == 0 &&
        MayHoldReady(s->m_globalWaiting, s->m_globalWaitingLock, s->m_globalWaitHint))
        s->m_gate.WakeSearchers(1);
    // The sleepers' announcements are seen (Signal), so an affinity thread's own parked fibers
    // and its sleep flag are too; one that is awake searches again after the generation change.
    // A sleeping one is woken only for a fiber of its own that this signal readied (the channels'
    // operations wake every thread).
    for (uint32_t q = 0; q < 2; ++q)
    {
        TaskAffinityQueue& queue = s->m_affinityQueues[q];
        if (!queue.asleep.load(std::memory_order_seq_cst) || queue.waiting.Empty())
            continue;
        if (MayHoldReady(queue.waiting, queue.lock, queue.waitHint))
            s->m_gate.WakeMask(TaskSleepGate::QueueBit(q));
    }
}

bool TaskScheduler::MayHoldReady(const TaskFiberArray& list, TaskLock& lock, const TaskWaitHint& hint)
{
    // Waits released at 0 are moved to the ready list by the thread that brings their counter
    // there, which wakes for them itself; only the waits that searchers test are looked at. What
    // the signal's caller freed is its own write, so the plain reads see it; the parkers' entries
    // are seen after Signal()'s read-modify-writes, and a fiber parked later is tested by its own
    // thread's next search.
    if (list.Empty() || hint.searched.load(std::memory_order_seq_cst) == 0)
        return false;
    // A readiness test may signal while it holds a list's lock (a semaphore's give-back): a busy
    // lock is not waited for, and the list is taken to hold a ready fiber.
    if (!lock.TryLock())
        return true;
    bool ready = false;
    for (uint32_t i = 0, n = list.Size(); i < n && !ready; ++i)
    {
        const TaskWaitKey& key = list.Key(i);
        if (ReleasedAtZero(key))
            continue;
        ready = key.counter ? key.counter->load(std::memory_order_relaxed) == key.target : ReadyWithoutTaking(list[i]);
    }
    lock.Unlock();
    return ready;
}

void TaskScheduler::SetAffinityMask(uint32_t mask)
{
    Get()->m_affinityMask.store(mask, std::memory_order_relaxed);
}

void TaskScheduler::ExpectAffinityWork(uint32_t affinity, uint32_t spinNs)
{
    TaskScheduler* s = Get();
    if (!s || spinNs == 0 || s->m_plainWakes)
        return;
    const uint32_t q = affinity & s->m_affinityMask.load(std::memory_order_relaxed) & 1;
    TaskAffinityQueue& queue = s->m_affinityQueues[q];
    // Looks that run out cost the wake as well as the spin: both are left out together.
    if (!queue.looks.Try())
        return;
    queue.expectSpinNs.store(spinNs, std::memory_order_seq_cst);
    // Either the serving thread's look after its sleep flag sees the announcement, or the wake's
    // read sees the flag and ends the sleep.
    s->m_gate.WakeForQueueTasks(TaskSleepGate::QueueBit(q), queue.asleep);
}

void TaskScheduler::ExpectGeneralWorkUntil(int64_t untilNs)
{
    TaskScheduler* s = Get();
    if (!s || s->m_plainWakes || untilNs <= TaskSpinClockNs())
        return;
    // Only raised: of two announcers the later end holds whatever order they store in. Relaxed,
    // as the workers' reads: a look that misses the newest end only sleeps as it would have.
    int64_t seen = s->m_generalWorkUntil.load(std::memory_order_relaxed);
    while (seen < untilNs && !s->m_generalWorkUntil.compare_exchange_weak(seen, untilNs, std::memory_order_relaxed))
    {
    }
}

int64_t TaskScheduler::GeneralWorkExpectedUntil()
{
    TaskScheduler* s = Get();
    return s ? s->m_generalWorkUntil.load(std::memory_order_relaxed) : 0;
}

uint32_t TaskScheduler::WorkerCount()
{
    TaskScheduler* s = Get();
    return s ? s->m_workerCount : 0;
}

uint32_t TaskScheduler::ServingAffinityThreads()
{
    TaskScheduler* s = Get();
    return s ? s->m_servingAffinityThreads.load(std::memory_order_relaxed) : 0;
}

bool TaskScheduler::IsAffinityThread(uint32_t affinity)
{
    TaskScheduler* s = Get();
    if (!s)
        return false;
    const TaskAffinityQueue& q = s->m_affinityQueues[affinity & s->m_affinityMask.load(std::memory_order_relaxed) & 1];
    return q.threadId.load(std::memory_order_relaxed) == ThisThreadId();
}

TaskFiber* TaskScheduler::TakeFreeFiber()
{
    m_freeLock.Lock();
    // Growing keeps every queued task startable: holding tasks back could deadlock once every
    // fiber waits on a task that is still queued.
    if (m_freeFibers.Empty() && !CreateFibers(kFiberGrowth))
        TaskFatal("the task fiber pool is exhausted and no fiber can be created");
    TaskFiber* fiber = m_freeFibers.Pop();
    m_freeLock.Unlock();
    return fiber;
}

void TaskScheduler::GiveBackFiber(TaskFiber* fiber)
{
    m_freeLock.Lock();
    m_freeFibers.Push(fiber);
    m_freeLock.Unlock();
}

TaskFiber* TaskScheduler::StartTask(TaskRecord* record, TaskFiber*& spare)
{
    if (!record)
        return nullptr;
    TaskFiber* fiber = spare;
    if (fiber)
        spare = nullptr;
    else
        fiber = TakeFreeFiber();
    fiber->task = record;
    return fiber;
}

namespace
{
// Waits whose end always comes with a signal (a generation change and the wakes it needs) after
// the awaited object is free (a counter reaching 0, a freed lock or unit); the others are tested
// on every search:
// yields, timed waits, other counter targets, and the channels, whose operations wake before
// they release the lock word, so a test in between finds it busy and no later wake follows.
bool EndsWithWake(const TaskFiber* fiber)
{
    switch (fiber->state)
    {
    case kFiberWaitCounter:
        return fiber->waitValue == 0;
    case kFiberWaitAnyCounter:
    case kFiberWaitMutex:
    case kFiberWaitRecursiveMutex:
    case kFiberWaitSemaphore:
        return true;
    default:
        return false;
    }
}

// A counter, semaphore or lock wait that may be over, tested without taking anything (the
// channels, whose operations wake every thread, count as not ready).
bool ReadyWithoutTaking(const TaskFiber* fiber)
{
    switch (fiber->state)
    {
    case kFiberWaitCounter:
        return static_cast<const TaskCounter*>(fiber->waitObject)->value.load(std::memory_order_relaxed) ==
               static_cast<int32_t>(fiber->waitValue);
    case kFiberWaitAnyCounter:
    {
        const auto* counters = static_cast<const TaskCounter*>(fiber->waitObject);
        const uint32_t n = fiber->waitValue & 0xFFFF;
        for (uint32_t i = 0; i < n; ++i)
            if (counters[i].value.load(std::memory_order_relaxed) == 0)
                return true;
        return false;
    }
    case kFiberWaitSemaphore:
        return static_cast<const TaskCounter*>(fiber->waitObject)->value.load(std::memory_order_relaxed) >= 1;
    case kFiberWaitMutex:
        return static_cast<const fTaskMutex*>(fiber->waitObject)->lockWord.load(std::memory_order_relaxed) == 0;
    case kFiberWaitRecursiveMutex:
    {
        const auto* m = static_cast<const fTaskRecursiveMutex*>(fiber->waitObject);
        return m->lockWord.load(std::memory_order_relaxed) == 0 || m->owner.load(std::memory_order_relaxed) == fiber->waitValue;
    }
    default:
        return false;
    }
}

// A wait for a counter to reach 0: released by the thread that brings the counter there, never
// tested by searchers.
bool ReleasedAtZero(const TaskWaitKey& key)
{
    return key.counter && key.target == 0;
}

constexpr uint64_t QuietMark(uint32_t epoch)
{
    return (uint64_t(1) << 32) | epoch;
}
}

TaskFiber* TaskScheduler::PickRunnableFiber(TaskFiberArray& list, TaskLock& lock, TaskWaitHint& hint,
                                            uint32_t epoch, bool& skipped, bool& more)
{
    if (list.Empty() || hint.searched.load(std::memory_order_relaxed) == 0)
        return nullptr;  // a stale read only delays the pick to the next round
    // Nothing parked or signalled since a walk found none ready: testing every fiber again
    // would only pull each awaited object's cache line over once more.
    if (hint.quietAt.load(std::memory_order_acquire) == QuietMark(epoch))
        return nullptr;
    TaskFiber* found = nullptr;
    lock.Lock();
    // Searchers of one epoch queue up here: the first walk's answer serves those behind it.
    if (hint.quietAt.load(std::memory_order_relaxed) == QuietMark(epoch))
    {
        lock.Unlock();
        return nullptr;
    }
    // The test leaves the fiber's wait kind as it was: which kind it was is asked only of the one
    // taken. A counter wait is ruled out from its key alone, without the fiber's record.
    bool othersReady = false;
    const uint32_t size = list.Size();
    for (uint32_t i = 0; i < size; ++i)
    {
        const TaskWaitKey& key = list.Key(i);
        if (ReleasedAtZero(key) || (key.counter && key.counter->load(std::memory_order_relaxed) != key.target))
            continue;
        TaskFiber* fiber = list[i];
        if (TestReady(fiber, skipped))
        {
            list.EraseOrdered(i);
            hint.searched.fetch_sub(1, std::memory_order_relaxed);
            if (!EndsWithWake(fiber))
                hint.unsignalled.fetch_sub(1, std::memory_order_relaxed);
            found = fiber;
            // One signal can end many counter waits; the rest are looked at without taking
            // anything, so that the thread knows to wake another for them.
            for (uint32_t k = i; k + 1 < size && !othersReady; ++k)
            {
                const TaskWaitKey& rest = list.Key(k);
                if (ReleasedAtZero(rest))
                    continue;
                othersReady = rest.counter ? rest.counter->load(std::memory_order_relaxed) == rest.target
                                           : ReadyWithoutTaking(list[k]);
            }
            break;
        }
    }
    // With the one taken gone and none other ready, the whole list has been walked at this epoch:
    // it is quiet for the searchers behind.
    if (!othersReady && hint.unsignalled.load(std::memory_order_relaxed) == 0)
        hint.quietAt.store(QuietMark(epoch), std::memory_order_release);
    more = more || othersReady;
    lock.Unlock();
    return found;
}

namespace
{
// The full barrier between a parking fiber's entry in its waiting list and its read of the
// counter, against the releasing thread's write of the counter and its read of the lists: of two
// sequentially consistent fences the later one's thread sees the other's earlier writes. A fence
// writes no shared line, so parks and releases on different threads do not pull one word to and
// fro. The thread sanitizer cannot follow fences: there both sides read-modify-write one shared
// word instead, and whichever comes second in its order sees the other's earlier writes.
#if defined(__SANITIZE_THREAD__)
std::atomic<uint32_t> g_taskParkReleaseWord{0};
void ParkAndReleaseFence()
{
    g_taskParkReleaseWord.fetch_add(0, std::memory_order_seq_cst);
}
#else
void ParkAndReleaseFence()
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
#endif

// Appends to a ready list under `readyLock` when it is not the lock already held (null).
void PushReady(TaskFiberArray& ready, TaskLock* readyLock, TaskFiber* fiber)
{
    if (readyLock)
        readyLock->Lock();
    const bool pushed = ready.Push(fiber);
    if (readyLock)
        readyLock->Unlock();
    if (!pushed)
        TaskFatal("cannot grow a ready list");
}
}

void TaskScheduler::ParkIn(TaskFiberArray& list, TaskZeroWaitBits* zeroWaits, TaskFiberArray& ready, TaskLock& lock,
                           TaskLock* readyLock, TaskWaitHint& hint, TaskFiber* fiber)
{
    lock.Lock();
    if (!list.PushWaiting(fiber))
        TaskFatal("cannot grow a waiting list");
    const TaskWaitKey& key = list.Key(list.Size() - 1);
    if (zeroWaits && ReleasedAtZero(key))
        zeroWaits->fetch_or(TaskZeroWaitBit(key.counter), std::memory_order_relaxed);
    // Pairs with the fence of CounterReachedZero: either the thread that brings the counter to 0
    // finds this fiber in the list (and its counter's bit), or this thread finds the counter at 0
    // (here, or in its next search for a wait that searchers test).
    ParkAndReleaseFence();
    if (ReleasedAtZero(key))
    {
        if (key.counter->load(std::memory_order_acquire) == 0)
        {
            list.EraseOrdered(list.Size() - 1);
            PushReady(ready, readyLock, fiber);
        }
        lock.Unlock();
        return;
    }
    hint.searched.fetch_add(1, std::memory_order_relaxed);
    // A counter wait that is not over yet ends with a signal that changes the epoch, so a quiet
    // list stays quiet; any other wait, or one already over, makes the list worth a walk.
    if (!EndsWithWake(fiber))
        hint.unsignalled.fetch_add(1, std::memory_order_relaxed);
    if (!key.counter || key.counter->load(std::memory_order_acquire) == key.target)
        hint.quietAt.store(0, std::memory_order_release);
    lock.Unlock();
}

TaskFiber* TaskScheduler::TakeReady(TaskFiberArray& ready, TaskLock& lock)
{
    if (ready.Empty())
        return nullptr;
    TaskFiber* fiber = nullptr;
    lock.Lock();
    if (!ready.Empty())
    {
        fiber = ready[0];
        ready.EraseOrdered(0);
    }
    lock.Unlock();
    return fiber;
}

TaskFiber* TaskScheduler::TakeReadyUnlessBusy(TaskFiberArray& ready, TaskLock& lock)
{
    if (ready.Empty() || !lock.TryLock())
        return nullptr;
    TaskFiber* fiber = nullptr;
    if (!ready.Empty())
    {
        fiber = ready[0];
        ready.EraseOrdered(0);
    }
    lock.Unlock();
    return fiber;
}

uint32_t TaskScheduler::ReleaseFrom(TaskFiberArray& list, TaskZeroWaitBits& zeroWaits, TaskFiberArray& ready,
                                    TaskLock& lock, TaskLock* readyLock, const TaskCounter* counter, TaskFiber** keep)
{
    if (list.Empty() || (zeroWaits.load(std::memory_order_relaxed) & TaskZeroWaitBit(&counter->value)) == 0)
        return 0;
    uint32_t released = 0;
    uint64_t left = 0;
    lock.Lock();
    for (uint32_t i = 0; i < list.Size();)
    {
        // The counter is read again: its storage may have been reused by a fiber that came back
        // meanwhile (resumed by its own park) and now waits for the same address to reach 0 anew.
        const TaskWaitKey& key = list.Key(i);
        if (key.counter != &counter->value || key.target != 0 || key.counter->load(std::memory_order_acquire) != 0)
        {
            if (ReleasedAtZero(key))
                left |= TaskZeroWaitBit(key.counter);
            ++i;
            continue;
        }
        if (keep && !*keep)
            *keep = list[i];
        else
            PushReady(ready, readyLock, list[i]);
        list.EraseOrdered(i);
        ++released;
    }
    // Parkers set their bits under the lock: none is lost between the walk and the store.
    zeroWaits.store(left, std::memory_order_relaxed);
    lock.Unlock();
    return released;
}

void TaskScheduler::CounterReachedZero(TaskCounter* counter, bool taskEnd)
{
    WakeCounterSleepers();
    TaskScheduler* s = Get();
    if (!s)
        return;
    ParkAndReleaseFence();
    // A worker at its task's end searches next and takes one of the general fibers itself; an
    // affinity thread may take a fiber of its own queue first, so every general one gets a wake.
    const uint64_t self = taskEnd ? ThisThreadId() : 0;
    bool searchesNext = taskEnd;
    for (uint32_t q = 0; q < 2; ++q)
    {
        TaskAffinityQueue& queue = s->m_affinityQueues[q];
        const bool own = taskEnd && queue.threadId.load(std::memory_order_relaxed) == self;
        searchesNext = searchesNext && !own;
        // Only the serving thread may resume them; it needs no wake when it is the caller.
        if (ReleaseFrom(queue.waiting, queue.zeroWaits, queue.ready, queue.lock, nullptr, counter) && !own &&
            !s->m_plainWakes)
            s->m_gate.WakeForQueueTasks(TaskSleepGate::QueueBit(q), queue.asleep);
    }
    // A worker keeps the first general fiber for itself while its slot is free; the wakes are as
    // for a fiber on the ready list, for the rest and for the kept one's thieves.
    TaskZeroWaitShard& shard = s->ZeroWaitShard(counter);
    TaskKeptFiber* slot = KeptSlotReference();
    TaskFiber* kept = nullptr;
    const bool mayKeep = slot && !slot->fiber.load(std::memory_order_relaxed);
    const uint32_t general =
        ReleaseFrom(shard.waiting, shard.zeroWaits, s->m_globalReady, shard.lock, &s->m_globalReadyLock, counter,
                    mayKeep ? &kept : nullptr);
    if (kept)
    {
        slot->since.store(TaskSpinClockNs(), std::memory_order_relaxed);
        slot->fiber.store(kept, std::memory_order_release);
        s->m_keptCount.fetch_add(1, std::memory_order_relaxed);
    }
    // The plain policy wakes every sleeper, which also signals the waits that searchers test.
    if (s->m_plainWakes)
    {
        s->m_gate.WakeAll();
        return;
    }
    if (general && !searchesNext)
        s->WakeForQueued(1);
    // Waits that searchers test (other targets, any of several counters) learn of it by a signal.
    if (s->m_globalWaitHint.searched.load(std::memory_order_relaxed) != 0 ||
        s->m_affinityQueues[0].waitHint.searched.load(std::memory_order_relaxed) != 0 ||
        s->m_affinityQueues[1].waitHint.searched.load(std::memory_order_relaxed) != 0)
        SignalWaitsFrom(taskEnd);
}

TaskFiber* TaskScheduler::TakeKept(TaskKeptFiber& slot)
{
    TaskFiber* fiber = slot.fiber.exchange(nullptr, std::memory_order_acq_rel);
    if (fiber)
        m_keptCount.fetch_sub(1, std::memory_order_relaxed);
    return fiber;
}

void TaskScheduler::SpillKept(TaskKeptFiber& slot)
{
    if (TaskFiber* fiber = TakeKept(slot))
    {
        PushReady(m_globalReady, &m_globalReadyLock, fiber);
        m_gate.WakeForTasks(1);
    }
}

TaskFiber* TaskScheduler::SwapKept(TaskKeptFiber& slot, TaskFiber* found)
{
    slot.since.store(TaskSpinClockNs() - kKeptNs, std::memory_order_relaxed);
    if (TaskFiber* kept = slot.fiber.exchange(found, std::memory_order_acq_rel))
        return kept;
    // Taken by another thread meanwhile: the found fiber is counted as kept, then taken back
    // unless another thread was quicker again.
    m_keptCount.fetch_add(1, std::memory_order_relaxed);
    return TakeKept(slot);
}

void TaskScheduler::SpillKeptFibers()
{
    const uint32_t runs = m_localRunCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < runs; ++i)
        SpillKept(m_kept[i]);
}

TaskRecord* TaskScheduler::TakeQueuedTask(TaskLocalRun* run, bool& more)
{
    bool left = false;
    if (run)
    {
        if (TaskRecord* record = run->Take(m_filledRuns, left))
        {
            more = more || left;
            return record;
        }
        // A share of what is queued, so that the other threads find theirs in the global queue
        // rather than in this run; one task while there are fewer than one per thread.
        TaskRecord* claimed[TaskLocalRun::kCapacity];
        const uint32_t share =
            m_localRunCount.load(std::memory_order_relaxed) + m_servingAffinityThreads.load(std::memory_order_relaxed);
        if (const uint32_t n = m_globalQueue.PopRun(claimed, TaskLocalRun::kCapacity, share))
        {
            if (n > 1)
            {
                run->Refill(claimed + 1, n - 1, m_filledRuns);
                more = true;
            }
            return claimed[0];
        }
    }
    else if (TaskRecord* record = m_globalQueue.Pop())
    {
        return record;
    }
    if (m_filledRuns.load(std::memory_order_relaxed) <= 0)
        return nullptr;
    // Another worker's run, from the one after this thread's on: tasks claimed by a worker that
    // is busy with a long task (or holds its thread) are taken by the idle threads.
    const uint32_t runs = m_localRunCount.load(std::memory_order_acquire);
    const uint32_t start = run ? uint32_t(run - m_localRuns) + 1 : 0;
    for (uint32_t k = 0; k < runs; ++k)
    {
        TaskLocalRun& other = m_localRuns[(start + k) % runs];
        if (&other == run)
            continue;
        if (TaskRecord* record = other.Take(m_filledRuns, left))
        {
            more = more || left || m_filledRuns.load(std::memory_order_relaxed) > 0;
            return record;
        }
    }
    return nullptr;
}

bool TaskScheduler::RunsHoldTasks() const
{
    if (m_filledRuns.load(std::memory_order_seq_cst) <= 0)
        return false;
    const uint32_t runs = m_localRunCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < runs; ++i)
        if (!m_localRuns[i].Empty())
            return true;
    return false;
}

uint32_t TaskScheduler::GlobalParkedCount() const
{
    uint32_t count = m_globalWaiting.Size();
    for (const TaskZeroWaitShard& shard : m_zeroWaits)
        count += shard.waiting.Size();
    return count;
}

uint32_t TaskScheduler::QueuedTaskCount() const
{
    uint32_t count = m_globalQueue.Count();
    const uint32_t runs = m_localRunCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < runs; ++i)
        count += m_localRuns[i].Count();
    return count;
}

void TaskScheduler::SetSpinPaysForTests(int pays)
{
    if (TaskScheduler* s = Get())
        s->m_idleProcessors.ForceAnswer(pays);
}

bool TaskScheduler::SpinForWork(const TaskAffinityQueue* own, uint32_t generation, int64_t until, bool yield)
{
    int64_t now = TaskSpinClockNs();
    while (now < until)
    {
        if (yield)
            sched_yield();
        else
            for (int i = 0; i < 8; ++i)
                _mm_pause();
        // Every wake and signal changes the generation; the lists are read for work that came
        // while nobody slept.
        now = TaskSpinClockNs();
        if (m_gate.Generation() != generation || (own && (!own->tasks.Empty() || !own->ready.Empty())) ||
            !m_globalQueue.Empty() || !m_globalReady.Empty() || m_filledRuns.load(std::memory_order_relaxed) > 0 ||
            HasAgedKept(now))
            return true;
    }
    return false;
}

TaskFiber* TaskScheduler::FindWork(TaskAffinityQueue* own, TaskLocalRun* run, uint32_t epoch, TaskFiber*& spare,
                                   bool& more, bool& fromOwn)
{
    // Waiting fibers before queued tasks; the own affinity queue before the global lists. A
    // skipped yielded fiber is taken on a second pass rather than sleeping.
    bool ownSkipped = false;
    bool globalSkipped = false;
    bool searchOwn = own != nullptr;
    bool ownRetried = false;
    bool globalRetried = false;
    // What this worker released while its last fiber ran comes first.
    if (TaskKeptFiber* slot = KeptSlotReference())
        if (slot->fiber.load(std::memory_order_relaxed))
            if (TaskFiber* fiber = TakeKept(*slot))
                return fiber;
    for (;;)
    {
        TaskFiber* fiber = nullptr;
        if (searchOwn)
        {
            fiber = TakeReady(own->ready, own->lock);
            if (!fiber)
                fiber = PickRunnableFiber(own->waiting, own->lock, own->waitHint, epoch, ownSkipped, more);
            if (!fiber && !own->tasks.Empty())
            {
                own->lock.Lock();
                TaskRecord* record = own->tasks.PopFront();
                own->lock.Unlock();
                fiber = StartTask(record, spare);
            }
            if (fiber)
            {
                fromOwn = true;
                return fiber;
            }
        }
        fiber = TakeReadyUnlessBusy(m_globalReady, m_globalReadyLock);
        if (!fiber && m_keptCount.load(std::memory_order_relaxed) > 0)
            fiber = TakeAgedKept(TaskSpinClockNs());
        if (!fiber)
            fiber = PickRunnableFiber(m_globalWaiting, m_globalWaitingLock, m_globalWaitHint, epoch, globalSkipped, more);
        if (!fiber)
            fiber = StartTask(TakeQueuedTask(run, more), spare);
        if (fiber)
        {
            more = more || !m_globalQueue.Empty() || !m_globalReady.Empty();
            return fiber;
        }
        // Back to the list that skipped a yielded fiber; this time the fiber is taken. Once per
        // list: another thread may have taken a skipped global fiber meanwhile.
        if (searchOwn && ownSkipped && !ownRetried)
        {
            ownRetried = true;
            continue;
        }
        if (!globalSkipped || globalRetried)
            return nullptr;
        globalRetried = true;
        searchOwn = false;
    }
}

void TaskScheduler::IdleLoop(TaskAffinityQueue* own, TaskLocalRun* run, const std::atomic<bool>& stop, fFiber* self)
{
    TaskFiber* spare = nullptr;
    const uint32_t mask =
        own ? TaskSleepGate::kWakeAny | TaskSleepGate::QueueBit(uint32_t(own - m_affinityQueues)) : TaskSleepGate::kWakeAny;
    // Wakes skip sleepers while woken threads still search (TaskSleepGate): a thread that was
    // woken and counted ends its search once it has work in hand or goes back to sleep, and a
    // thread that takes work and sees work left or a signal that came during its search wakes the
    // next one. Threads between their fibers are not counted, so a busy thread writes no count.
    bool counted = false;
    EndedTasks ended;
    // The end of a look for announced work (ExpectAffinityWork), 0 when none is under way.
    int64_t spinUntil = 0;
    // The end of the look before a sleep, 0 when none is under way, and what this thread's
    // looks found. A look for an announced burst of general work (ExpectGeneralWorkUntil) leaves
    // the history as it was: what it finds tells nothing of the work outside such bursts.
    int64_t idleUntil = 0;
    bool idleAnnounced = false;
    TaskSpinHistory idleLooks;
    bool idleYield = false;
    // Whether this worker holds one of the long looks' places (BeginLongLook).
    bool longLook = false;
    // The average run of this thread's recent fibers (SkipsWake).
    int64_t fiberRunNs = 0;
    FiberRunReference() = fiberRunNs;
    if (run)
        KeptSlotReference() = &m_kept[run - m_localRuns];
    for (;;)
    {
        // The generation is read before the stop flag: a stop request stores the flag and then
        // wakes, so a thread that misses the flag sleeps on a generation that the wake changed.
        const uint32_t generation = m_gate.Generation();
        const uint32_t epoch = m_gate.SignalEpoch();
        if (stop.load(std::memory_order_acquire))
            break;
        bool more = false;
        bool fromOwn = false;
        TaskFiber* fiber = FindWork(own, run, epoch, spare, more, fromOwn);
        if (fiber)
        {
            // The count held back is lowered before any fiber but one of the same counter runs.
            // Should that bring the counter to 0, its waiters get the wake a thread searching
            // next would have skipped.
            if (ended.count && fiber->task->counter != ended.counter)
            {
                LowerEnded(ended, false);
                // The counter reached 0 and this worker kept a waiter: the waiter goes on here at
                // once, and the fiber found takes its place in the slot, free for any thread now.
                if (run && m_kept[run - m_localRuns].fiber.load(std::memory_order_relaxed))
                    fiber = SwapKept(m_kept[run - m_localRuns], fiber);
                if (!fiber)
                    continue;
            }
            // A woken thread passes its wake on when it may have been meant for other work: a
            // signal during its search (whose waker skipped a sleeper for it; read after the
            // search ended) or one that reached it as any thread while it took work of its own
            // queue. Queued tasks and released fibers are seen below; what only a signal
            // announces is a general wait that may be over, which is looked for first, so that
            // the wakes for other reasons (an affinity thread's own work, another sleeper's wake)
            // wake nobody.
            bool passOn = false;
            if (counted)
            {
                m_gate.EndSearch();
                passOn = (fromOwn || m_gate.SignalEpoch() != epoch) &&
                         MayHoldReady(m_globalWaiting, m_globalWaitingLock, m_globalWaitHint);
            }
            counted = false;
            // A wake meant for other work is passed on as it came; one for the work left here
            // is left out while this thread's fibers run short (SkipsWake).
            // The plain policy passes no wake on: its wakers woke a sleeper for every task.
            if (!m_plainWakes)
            {
                if (passOn)
                    m_gate.WakeForTasks(1);
                else if (more || !m_globalQueue.Empty() || !m_globalReady.Empty() ||
                         m_filledRuns.load(std::memory_order_relaxed) > 0)
                    WakeForQueued(1);
            }
            // The announced work came within the look (which goes on after it); general tasks
            // that the thread takes meanwhile are not what it looked for.
            if (spinUntil != 0 && fromOwn)
                own->looks.Record(true);
            if (idleUntil != 0)
            {
                if (!idleAnnounced)
                    idleLooks.Record(true);
                idleUntil = 0;
                idleAnnounced = false;
            }
            if (longLook)
                EndLongLook();
            longLook = false;
            const int64_t started = TaskSpinClockNs();
            RunFiber(fiber, self, spare, ended);
            fiberRunNs += (TaskSpinClockNs() - started - fiberRunNs) / 8;
            FiberRunReference() = fiberRunNs;
            continue;
        }
        // Nothing else to run: the count held back is lowered, and this thread, searching next,
        // takes the waiters that the counter reaching 0 made ready.
        if (ended.count)
        {
            LowerEnded(ended, true);
            continue;
        }
        // Announced work: the thread looks for it a little longer, neither counted as searching
        // (wakers then skip no sleeper for it) nor as asleep (nobody wakes it). The look lasts
        // from the first time it runs out of work, across the fibers it runs meanwhile (a task of
        // its own that parks before the announced one comes), and a later announcement extends it.
        if (own)
        {
            if (own->expectSpinNs.load(std::memory_order_relaxed) != 0)
                if (const uint32_t ns = own->expectSpinNs.exchange(0, std::memory_order_acq_rel))
                {
                    const int64_t now = TaskSpinClockNs();
                    if (m_idleProcessors.SpinPays(now))
                        spinUntil = std::max(spinUntil, now + int64_t(ns));
                }
            if (spinUntil != 0)
            {
                if (counted)
                    m_gate.EndSearch();
                counted = false;
                if (SpinForWork(own, generation, spinUntil))
                    continue;
                own->looks.Record(false);
                spinUntil = 0;
            }
        }
        // Within an announced burst a worker looks until its end whatever its history says,
        // and a look under way is stretched to a later end announced meanwhile.
        if (!own)
        {
            const int64_t announced = m_generalWorkUntil.load(std::memory_order_relaxed);
            if (announced > idleUntil)
            {
                const int64_t now = TaskSpinClockNs();
                if (announced > now)
                {
                    if (idleUntil == 0)
                        idleYield = !m_idleProcessors.SpinPays(now);
                    idleUntil = announced;
                    idleAnnounced = true;
                }
            }
        }
        // A short look before the sleep while this thread's looks find work: the next task of a
        // frame's chain mostly comes within microseconds, and found in the look it costs neither
        // this thread's sleep nor its waker's system call. Of the workers, only a few look for
        // the whole kIdleSpinNs at a time (BeginLongLook); the others look for kShortIdleSpinNs,
        // for the work that follows at once, so that a frame whose tasks come one or two at a
        // time does not keep every idle worker spinning for them; the main and the render thread
        // look for kAffinityIdleSpinNs, for each other's steps. While the machine has no idle
        // processors the look gives its processor away between tests instead of pausing on it,
        // so that it takes no time from the threads with work. The thread counts as searching
        // meanwhile, so that wakers skip a sleeper for the work it will take; it leaves the count
        // only through the sleeper's announcement and last look below, which sees what was
        // queued while it was counted.
        if (idleUntil == 0 && !m_plainWakes && idleLooks.Try())
        {
            longLook = !own && BeginLongLook(counted);
            const int64_t now = TaskSpinClockNs();
            idleYield = !m_idleProcessors.SpinPays(now);
            // A look that gives its processor away between tests lasts as long as the threads it
            // gives way to: the main and the render thread then look no longer than a worker.
            const uint32_t affinityLook = idleYield ? kIdleSpinNs : kAffinityIdleSpinNs;
            idleUntil = now + int64_t(own ? affinityLook : longLook ? kIdleSpinNs : kShortIdleSpinNs);
        }
        if (idleUntil != 0)
        {
            if (!counted)
                m_gate.BeginSearch();
            counted = true;
            if (SpinForWork(own, generation, idleUntil, idleYield))
                continue;
            // An end announced during the look and not yet past: the look goes on to it.
            if (!own)
            {
                const int64_t announced = m_generalWorkUntil.load(std::memory_order_relaxed);
                if (announced > idleUntil && announced > TaskSpinClockNs())
                    continue;
            }
            if (!idleAnnounced)
                idleLooks.Record(false);
            idleUntil = 0;
            idleAnnounced = false;
            if (longLook)
                EndLongLook();
            longLook = false;
        }
        // Fibers that no wake will announce are tested again after a short sleep.
        constexpr uint64_t kRetestNs = 1000000;
        const bool retest = m_globalWaitHint.unsignalled.load(std::memory_order_relaxed) != 0 ||
                            (own && own->waitHint.unsignalled.load(std::memory_order_relaxed) != 0);
        if (own)
            own->asleep.store(true, std::memory_order_seq_cst);
        if (counted)
            m_gate.EndSearch();
        counted = false;
        m_gate.AnnounceSleep();
        // While another thread is awake, one sleeper watches for the work whose wake it leaves
        // out (SkipsWake): the role is taken before the last look, so that work queued after
        // that look waits for the watcher's timeout at most.
        const bool watching = !own && !m_plainWakes && m_gate.SleepingHint() < ThreadsHint() && !m_watching.load(std::memory_order_relaxed) &&
                              !m_watching.exchange(true, std::memory_order_seq_cst);
        // A fiber kept by a busy worker is taken once it has waited: the sleep ends in time for it.
        const bool keptWaits = m_keptCount.load(std::memory_order_seq_cst) > 0;
        // Tasks queued before the announcement may have skipped the wake: look once more.
        if (!m_globalQueue.Empty() || !m_globalReady.Empty() || RunsHoldTasks() ||
            (own && (!own->tasks.Empty() || !own->ready.Empty() ||
                     own->expectSpinNs.load(std::memory_order_seq_cst) != 0)))
        {
            m_gate.CancelSleep();
            if (own)
                own->asleep.store(false, std::memory_order_relaxed);
            if (watching)
                EndWatch();
            continue;
        }
        // A sleeping thread keeps no fiber: every unused fiber is on the free stack. One whose last
        // look found work keeps its own for the next task.
        if (spare)
        {
            GiveBackFiber(spare);
            spare = nullptr;
        }
        constexpr uint64_t kKeptRetestNs = 100000;
        uint64_t timeoutNs = keptWaits ? kKeptRetestNs : retest ? kRetestNs : 0;
        if (watching && (timeoutNs == 0 || timeoutNs > kWatchNs))
            timeoutNs = kWatchNs;
        // The watcher sleeps through the wakes for general work, which the other sleepers take:
        // it keeps its role until its timeout, its own queue's work or a wake of every thread.
        counted = m_gate.SleepAnnounced(generation, timeoutNs,
                                        watching ? (mask & ~TaskSleepGate::kWakeAny) | TaskSleepGate::kWatch : mask);
        if (own)
            own->asleep.store(false, std::memory_order_relaxed);
        if (watching)
            EndWatch();
    }
    FiberRunReference() = -1;
    if (ended.count)
        LowerEnded(ended, false);
    // A fiber still kept goes to the ready list for the threads that go on.
    if (TaskKeptFiber* slot = KeptSlotReference())
    {
        SpillKept(*slot);
        KeptSlotReference() = nullptr;
    }
    if (counted)
        m_gate.EndSearch();
    if (longLook)
        EndLongLook();
    if (spare)
        GiveBackFiber(spare);
}

void TaskScheduler::WakeForQueued(int count)
{
    if (m_plainWakes)
    {
        if (m_gate.Sleepers())
            m_gate.WakeSearchers(count);
        return;
    }
    if (m_gate.Sleepers() && !SkipsWake())
        m_gate.WakeSleepers(count);
}

bool TaskScheduler::SkipsWake() const
{
    // Read after Sleepers()' barrier, which orders it after the queueing: a watcher that gives
    // up its role later searches after its own barrier and sees the work.
    const int64_t runNs = FiberRunReference();
    return runNs >= 0 && runNs < kWakeWorthNs && m_watching.load(std::memory_order_relaxed);
}

void TaskScheduler::EndWatch()
{
    m_watching.store(false, std::memory_order_relaxed);
    TaskFullBarrier();
}

bool TaskScheduler::BeginLongLook(bool searching)
{
    // Busy: the threads neither asleep nor searching, the caller left out (it is about to look).
    // The counts are read plainly: a stale one only gives one place more or fewer for a moment.
    const int32_t busy = ThreadsHint() - m_gate.SleepingHint() - m_gate.SearchingHint() - (searching ? 0 : 1);
    const uint32_t places = uint32_t(std::max<int32_t>(1, busy / 2));
    uint32_t lookers = m_longLookers.load(std::memory_order_relaxed);
    while (lookers < places)
        if (m_longLookers.compare_exchange_weak(lookers, lookers + 1, std::memory_order_relaxed))
            return true;
    return false;
}

void TaskScheduler::EndLongLook()
{
    m_longLookers.fetch_sub(1, std::memory_order_relaxed);
}

void TaskScheduler::LowerEnded(EndedTasks& ended, bool searchesNext)
{
    TaskCounter* counter = ended.counter;
    const int32_t count = ended.count;
    ended = EndedTasks{};
    if (counter->value.fetch_sub(count, std::memory_order_seq_cst) == count)
        CounterReachedZero(counter, searchesNext);
}

void TaskScheduler::RunFiber(TaskFiber* fiber, fFiber* self, TaskFiber*& spare, EndedTasks& ended)
{
    fiber->returnFiber = self;
    fiber->state = kFiberRunning;
    fFiberSwitch(fiber->fiber);
    // Read before the fiber can go back to the free stack. The fiber that ran belonged to the
    // held-back counter, if any (IdleLoop), so the ended task joins its count.
    if (TaskCounter* counter = fiber->ended)
    {
        fiber->ended = nullptr;
        if (ended.count && ended.counter != counter)
            LowerEnded(ended, false);
        ended.counter = counter;
        ++ended.count;
    }
    if (fiber->state == kFiberEmpty && !spare)
        spare = fiber;
    else
        ParkFiber(fiber);
}

void TaskScheduler::ParkFiber(TaskFiber* fiber)
{
    const uint8_t state = fiber->state;
    if (state == kFiberEmpty)
    {
        GiveBackFiber(fiber);
        return;
    }
    if (state < kFiberYielded || state > kFiberWaitSemaphore)
        return;
    fiber->returnFiber = nullptr;
    if (fiber->task->flags & kTaskFlagAffinity)
    {
        TaskAffinityQueue& q = m_affinityQueues[fiber->task->flags & m_affinityMask.load(std::memory_order_relaxed) & 1];
        ParkIn(q.waiting, &q.zeroWaits, q.ready, q.lock, nullptr, q.waitHint, fiber);
    }
    else if (state == kFiberWaitCounter && fiber->waitValue == 0)
    {
        TaskZeroWaitShard& shard = ZeroWaitShard(static_cast<const TaskCounter*>(fiber->waitObject));
        ParkIn(shard.waiting, &shard.zeroWaits, m_globalReady, shard.lock, &m_globalReadyLock, m_globalWaitHint, fiber);
    }
    else
    {
        ParkIn(m_globalWaiting, nullptr, m_globalReady, m_globalWaitingLock, &m_globalReadyLock, m_globalWaitHint,
               fiber);
    }
    // The lock, unit or channel may have been freed while the fiber was on its way here.
    if (state >= kFiberWaitChanSend)
        m_gate.WakeAll();
}

void* TaskScheduler::WorkerThreadMain(void* param)
{
    auto* worker = static_cast<TaskWorker*>(param);
    TaskScheduler* s = Get();
    int64_t registrationId = 0;
    int32_t entryIndex = -1;
    fRegisterThread(&registrationId, &entryIndex, 0);
    fGetThreadContext().taskThreadIndex = static_cast<int32_t>(worker->index);
    // A task that overflows its fiber stack must still reach the crash handler.
    fPlatformPrepareCrashStack();
    fFiber* self = fFiberConvertThread(nullptr);
    char name[128];
    if (snprintf(name, sizeof(name), "fTask W%u", worker->index) > 0)
        NameThisThread(name);
    s->IdleLoop(nullptr, &s->m_localRuns[worker->index], worker->stop, self);
    fFiberConvertBack();
    fUnregisterThread();
    return nullptr;
}

void TaskScheduler::RunAffinityThread(uint32_t affinity)
{
    TaskScheduler* s = Get();
    const uint32_t index = affinity & s->m_affinityMask.load(std::memory_order_relaxed) & 1;
    TaskAffinityQueue& q = s->m_affinityQueues[index];
    q.threadId.store(ThisThreadId(), std::memory_order_relaxed);
    fGetThreadContext().taskThreadIndex = static_cast<int32_t>(q.threadIndex);
    fPlatformPrepareCrashStack();
    s->m_servingAffinityThreads.fetch_add(1, std::memory_order_relaxed);
    s->AffinityLoop(q);
    // The stop request is consumed on the way out, not cleared on the way in: a stop issued
    // before the serving thread got here still ends its loop.
    q.stop.store(false, std::memory_order_release);
    s->m_servingAffinityThreads.fetch_sub(1, std::memory_order_relaxed);
}

void TaskScheduler::AffinityLoop(TaskAffinityQueue& q)
{
    fFiber* self = fFiberConvertThread(nullptr);
    const bool converted = self != nullptr;
    if (!converted)
        self = fFiberCurrent();
    NameThisThread(q.affinity == kTaskAffinityMain ? "Main" : q.affinity == kTaskAffinityRender ? "Render" : "ERROR");
    IdleLoop(&q, nullptr, q.stop, self);
    if (converted)
        fFiberConvertBack();
}

void TaskScheduler::StopAffinityThread(uint32_t affinity)
{
    TaskScheduler* s = Get();
    s->m_affinityQueues[affinity & s->m_affinityMask.load(std::memory_order_relaxed) & 1].stop.store(
        true, std::memory_order_release);
    s->m_gate.WakeAll();
}

void TaskScheduler::FiberMain(void* param)
{
    auto* tf = static_cast<TaskFiber*>(param);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    srand(tf->id * 123u + static_cast<uint32_t>(now.tv_nsec / 1000000) +
          static_cast<uint32_t>(now.tv_sec) * 1000u);
    for (;;)
    {
        TaskRecord* record = tf->task;
        record->function(record->userData);
        TaskCounter* counter = record->counter;
        if (record->flags & kTaskFlagOwnedRecord)
            MemFree(record);
        tf->task = nullptr;
        // The thread lowers the counter after the switch back (RunFiber), before its search.
        tf->ended = counter;
        tf->state = kFiberEmpty;
        fFiberSwitch(tf->returnFiber);
        YieldPoint(tf);
    }
}

void fScheduleClosureBatch(TaskClosureElement* elements, uint32_t count, TaskCounter* counter)
{
    for (uint32_t i = 0; i < count; ++i)
        elements[i].record.userData = elements[i].closure;
    if (count)
        TaskScheduler::ScheduleStrided(&elements[0].record, count, sizeof(TaskClosureElement), counter);
}
