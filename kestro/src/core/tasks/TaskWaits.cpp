// Counters, waits and the readiness test that the picker applies to parked fibers, and the
// task-side locks, semaphore and channel built on them.
#include "kestro/src/core/tasks/TaskCounterWait.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/tasks/fTaskBufferedChannel.h"
#include "kestro/src/core/tasks/fTaskMutex.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/platform/Fiber.h"
#include "kestro/src/platform/PlatformAddressWait.h"

#include <sched.h>
#include <time.h>

namespace
{
int64_t MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The picker's counter test. Most tested counters are not there yet: a plain read rules them out,
// and only a counter at its target is read again with acquire, for the fiber that resumes after it
// (a count that moved on in between fails the test as a later test would).
bool CounterReads(const TaskCounter& counter, int32_t target)
{
    return counter.value.load(std::memory_order_relaxed) == target && counter.Get() == target;
}

// Plain threads that wait for a counter to reach 0 sleep on this word once their spin is over:
// they count themselves, read the word and test the counter; the thread that brings any counter
// to 0 changes the word and wakes them while one is counted (WakeCounterSleepers). A counter
// lowered to 0 by a plain write is seen at the next timed wake.
struct CounterSleep
{
    std::atomic<uint32_t> word{0};
    std::atomic<int32_t> sleepers{0};
};
alignas(64) CounterSleep g_counterSleep;
constexpr uint32_t kCounterSleepMs = 1;

// Waits off a task fiber cannot park: they repeat the picker's test with growing back-off and
// give the processor away after a few rounds (about 4,000 pauses). A longer spin holds a core
// that the workers running the awaited tasks need when the machine has more threads than cores.
// A wait for a counter to reach 0 then sleeps until a counter reaches 0: a yielding thread is
// still runnable, so on a busy machine it takes time slices from those workers, and it sees the
// end only when its turn comes round again. Other waits yield.
void SpinUntilReady(TaskFiber& wait)
{
    bool skipped = false;
    const bool sleeps = wait.state == kFiberWaitCounter && wait.waitValue == 0;
    for (uint32_t round = 0; !TaskScheduler::TestReady(&wait, skipped); ++round)
    {
        if (round < 8)
        {
            fSpinBackoff(32u << (round < 6 ? round : 6));
        }
        else if (!sleeps)
        {
            sched_yield();
        }
        else
        {
            g_counterSleep.sleepers.fetch_add(1, std::memory_order_seq_cst);
            const uint32_t word = g_counterSleep.word.load(std::memory_order_seq_cst);
            if (static_cast<TaskCounter*>(wait.waitObject)->value.load(std::memory_order_seq_cst) != 0)
                PlatformWaitOnAddress(reinterpret_cast<const uint32_t*>(&g_counterSleep.word), word, kCounterSleepMs);
            g_counterSleep.sleepers.fetch_sub(1, std::memory_order_relaxed);
        }
    }
}

// Parks the current task, or spins when the caller is not a task fiber. The wait fields of
// `fiber` (a task fiber or a stand-in on the caller's stack) are already written.
void Wait(TaskFiber* task, TaskFiber& standIn)
{
    if (task)
        TaskScheduler::EnterWait(task);
    else
        SpinUntilReady(standIn);
}
}

void TaskScheduler::WakeCounterSleepers()
{
    // After the counter's sequentially consistent decrement: either a sleeper's test (after its
    // count) sees the counter at 0, or this read sees the sleeper. All four are sequentially
    // consistent, which on x86 needs no fence beyond the decrement's locked instruction.
    if (g_counterSleep.sleepers.load(std::memory_order_seq_cst) <= 0)
        return;
    g_counterSleep.word.fetch_add(1, std::memory_order_seq_cst);
    PlatformWakeAllOnAddress(reinterpret_cast<const uint32_t*>(&g_counterSleep.word));
}

TaskFiber* TaskScheduler::CurrentTaskFiber()
{
    fFiber* fiber = fFiberCurrent();
    return fiber ? static_cast<TaskFiber*>(fFiberData(fiber)) : nullptr;
}

void TaskScheduler::EnterWait(TaskFiber* fiber)
{
    fFiberSwitch(fiber->returnFiber);
    YieldPoint(fiber);
}

void TaskScheduler::IncrementCounter(TaskCounter* counter)
{
    // A semaphore's give-back comes here from a readiness test that holds a list's lock: only the
    // signal, which never waits for a list's lock, may follow.
    if (counter->value.fetch_add(1, std::memory_order_acq_rel) == 0)
        SignalWaits();
}

void TaskScheduler::DecrementCounter(TaskCounter* counter)
{
    if (counter->value.fetch_sub(1, std::memory_order_seq_cst) == 1)
        CounterReachedZero(counter, false);
}

void TaskScheduler::WaitForCounter(TaskCounter* counter)
{
    if (counter->Get() == 0)
        return;
    TaskFiber standIn;
    TaskFiber* task = CurrentTaskFiber();
    TaskFiber& w = task ? *task : standIn;
    w.state = kFiberWaitCounter;
    w.waitObject = counter;
    w.waitValue = 0;
    Wait(task, standIn);
}

void TaskScheduler::WaitForCounterSpinning(TaskCounter* counter, uint32_t spinNs, TaskSpinHistory& history)
{
    if (counter->Get() == 0)
        return;
    TaskScheduler* s = Get();
    if (s && spinNs && !s->m_plainWakes && CurrentTaskFiber() && history.Try())
    {
        int64_t now = TaskSpinClockNs();
        if (s->m_idleProcessors.SpinPays(now))
        {
            const int64_t until = now + spinNs;
            bool ended = false;
            while (!ended && now < until)
            {
                fSpinBackoff(8);
                ended = counter->value.load(std::memory_order_relaxed) == 0;
                now = TaskSpinClockNs();
            }
            history.Record(ended);
        }
    }
    WaitForCounter(counter);
}

uint16_t TaskScheduler::WaitForAnyCounter(TaskCounter* counters, uint16_t count, uint16_t start)
{
    if (count == 0)
        return 0xFFFF;
    uint16_t i = static_cast<uint16_t>(start % count);
    for (uint16_t n = 0; n < count; ++n)
    {
        if (counters[i].Get() == 0)
            return i;
        i = static_cast<uint16_t>((i + 1) % count);
    }
    TaskFiber standIn;
    TaskFiber* task = CurrentTaskFiber();
    TaskFiber& w = task ? *task : standIn;
    w.state = kFiberWaitAnyCounter;
    w.waitObject = counters;
    w.waitValue = 0xFFFF0000u | count;
    Wait(task, standIn);
    return static_cast<uint16_t>(w.waitValue >> 16);
}

void TaskScheduler::Yield()
{
    TaskFiber* task = CurrentTaskFiber();
    if (!task)
    {
        sched_yield();
        return;
    }
    task->state = kFiberYielded;
    task->waitWord = 0;
    EnterWait(task);
}

bool TaskScheduler::TestReady(TaskFiber* fiber, bool& skippedYield)
{
    switch (fiber->state)
    {
    case kFiberYielded:
    {
        const uint64_t passes = fiber->waitWord++;
        if (passes > kYieldiness || skippedYield)
            return true;
        skippedYield = true;
        return false;
    }
    case kFiberWaitCounter:
        return CounterReads(*static_cast<TaskCounter*>(fiber->waitObject), static_cast<int32_t>(fiber->waitValue));
    case kFiberWaitAnyCounter:
    {
        auto* counters = static_cast<TaskCounter*>(fiber->waitObject);
        const uint32_t n = fiber->waitValue & 0xFFFF;
        for (uint32_t i = 0; i < n; ++i)
        {
            if (CounterReads(counters[i], 0))
            {
                fiber->waitValue = (i << 16) | n;
                return true;
            }
        }
        return false;
    }
    case kFiberWaitTime:
        return static_cast<int64_t>(fiber->waitWord) < MonotonicNs();
    case kFiberWaitChanSend:
    case kFiberWaitChanReceive:
        // No operation waits on an unbuffered channel.
        return false;
    case kFiberWaitBufChanSend:
    {
        auto* ch = static_cast<fTaskChannelCore*>(fiber->waitObject);
        if (!ch->TryLock())
            return false;
        if (ch->capacityAndCount[1] != ch->capacityAndCount[0])
            return true;
        ch->UnlockWord();
        return false;
    }
    case kFiberWaitBufChanReceive:
    {
        auto* ch = static_cast<fTaskChannelCore*>(fiber->waitObject);
        if (!ch->TryLock())
            return false;
        if (ch->capacityAndCount[1] > 0 || ch->closed)
            return true;
        ch->UnlockWord();
        return false;
    }
    case kFiberWaitMutex:
        return static_cast<fTaskMutex*>(fiber->waitObject)->TryLock();
    case kFiberWaitRecursiveMutex:
    {
        auto* m = static_cast<fTaskRecursiveMutex*>(fiber->waitObject);
        uint32_t expected = 0;
        if (m->owner.load(std::memory_order_relaxed) == fiber->waitValue ||
            m->lockWord.compare_exchange_strong(expected, 1, std::memory_order_acquire))
        {
            ++m->recursion;
            m->owner.store(fiber->waitValue, std::memory_order_relaxed);
            return true;
        }
        return false;
    }
    case kFiberWaitSemaphore:
    {
        auto* count = static_cast<TaskCounter*>(fiber->waitObject);
        // Nothing to take: a take and a give-back would only write the count's line twice.
        if (count->value.load(std::memory_order_relaxed) < 1)
            return false;
        if (count->value.fetch_sub(1, std::memory_order_acq_rel) >= 1)
            return true;
        IncrementCounter(count);
        return false;
    }
    default:
        return true;
    }
}

uint32_t fTaskLockOwnerId()
{
    if (TaskFiber* task = TaskScheduler::CurrentTaskFiber())
        return task->id;
    return 0x80000000u | (static_cast<uint32_t>(fGetUniqueThreadNumber()) & 0x7FFFFFFFu);
}

void fTaskMutex::Lock()
{
    if (TryLock())
        return;
    TaskFiber standIn;
    TaskFiber* task = TaskScheduler::CurrentTaskFiber();
    TaskFiber& w = task ? *task : standIn;
    w.state = kFiberWaitMutex;
    w.waitObject = this;
    Wait(task, standIn);
}

void fTaskMutex::Unlock()
{
    lockWord.store(0, std::memory_order_release);
    // One waiter can take it: one thread is woken (and the main or render thread for a fiber of
    // its own), not every sleeper.
    TaskScheduler::SignalWaits();
}

void fTaskRecursiveMutex::Lock()
{
    const uint32_t id = fTaskLockOwnerId();
    if (owner.load(std::memory_order_relaxed) == id)
    {
        ++recursion;
        return;
    }
    uint32_t expected = 0;
    if (lockWord.compare_exchange_strong(expected, 1, std::memory_order_acquire))
    {
        ++recursion;
        owner.store(id, std::memory_order_relaxed);
        return;
    }
    TaskFiber standIn;
    TaskFiber* task = TaskScheduler::CurrentTaskFiber();
    TaskFiber& w = task ? *task : standIn;
    w.state = kFiberWaitRecursiveMutex;
    w.waitObject = this;
    w.waitValue = id;  // the owner id the picker installs
    Wait(task, standIn);
}

void fTaskRecursiveMutex::Unlock()
{
    if (--recursion == 0)
    {
        owner.store(0, std::memory_order_relaxed);
        lockWord.store(0, std::memory_order_release);
        TaskScheduler::SignalWaits();
    }
}

void fTaskSemaphore::Wait()
{
    if (count.value.fetch_sub(1, std::memory_order_acq_rel) >= 1)
        return;
    TaskFiber standIn;
    TaskFiber* task = TaskScheduler::CurrentTaskFiber();
    TaskFiber& w = task ? *task : standIn;
    w.state = kFiberWaitSemaphore;
    w.waitObject = &count;
    TaskScheduler::IncrementCounter(&count);
    ::Wait(task, standIn);
}

void fTaskSemaphore::Signal()
{
    TaskScheduler::IncrementCounter(&count);
}

namespace
{
void WaitOnChannel(fTaskChannelCore* ch, uint8_t state)
{
    TaskFiber standIn;
    TaskFiber* task = TaskScheduler::CurrentTaskFiber();
    TaskFiber& w = task ? *task : standIn;
    w.state = state;
    w.waitObject = ch;
    Wait(task, standIn);
}
}

uint32_t fTaskChannelCore::BeginSend()
{
    // Resumes holding the lock word with room in the buffer.
    if (!TryLock())
        WaitOnChannel(this, kFiberWaitBufChanSend);
    else if (count == capacity)
    {
        UnlockWord();
        WaitOnChannel(this, kFiberWaitBufChanSend);
    }
    return writeIndex;
}

void fTaskChannelCore::EndSend()
{
    ++count;
    writeIndex = (writeIndex + 1) % capacity;
    // Released before the wake: a waiter tested after the wake must find the word free, since
    // no later wake would send anyone to test it again.
    UnlockWord();
    TaskScheduler::WakeWorkers();
}

bool fTaskChannelCore::BeginReceive(uint32_t* slot)
{
    if (!TryLock())
        WaitOnChannel(this, kFiberWaitBufChanReceive);
    if (count == 0)
    {
        if (closed)
        {
            UnlockWord();
            return false;
        }
        UnlockWord();
        WaitOnChannel(this, kFiberWaitBufChanReceive);
        if (count == 0)
        {
            UnlockWord();
            return false;
        }
    }
    *slot = readIndex;
    return true;
}

void fTaskChannelCore::EndReceive()
{
    readIndex = (readIndex + 1) % capacity;
    --count;
    // Released before the wake: a waiter tested after the wake must find the word free, since
    // no later wake would send anyone to test it again.
    UnlockWord();
    TaskScheduler::WakeWorkers();
}

void fTaskChannelCore::Close()
{
    while (!TryLock())
        fSpinBackoff(32);
    closed = true;
    // Released before the wake: a waiter tested after the wake must find the word free, since
    // no later wake would send anyone to test it again.
    UnlockWord();
    TaskScheduler::WakeWorkers();
}

void WaitForTaskCounterAnywhere(TaskCounter& counter)
{
    if (counter.Get() == 0)
        return;
    if (TaskScheduler::CurrentTaskFiber())
        TaskScheduler::WaitForCounter(&counter);
    else
        while (counter.Get() != 0)
            sched_yield();
}
