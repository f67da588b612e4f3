// Where idle task threads sleep. A thread reads the generation before it looks for work and
// sleeps only while the generation is unchanged, so a signal between its search and its sleep is
// never lost; every wake changes the generation, and wakers skip the system call while nobody
// sleeps. A sleeper counts itself before its last look at the queues, a searcher ends its search
// before its last look, and wakers read the counts after a full barrier (or with a
// read-modify-write): in each count's modification order a waker's read comes either after the
// other side's change (and the waker acts on it) or before it (and the other side's last look
// sees the waker's work).
// Each sleeper names what may wake it: every thread serves the general lists (kWakeAny), an
// affinity thread also its own queue's, so a wake reaches exactly the threads it concerns.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

// A full barrier: the caller's stores are visible to every thread before its later loads read.
// The thread sanitizer takes no fences, so there it is the locked instruction the processor needs.
inline void TaskFullBarrier()
{
#if defined(__SANITIZE_THREAD__)
    __asm__ __volatile__("lock orq $0, (%%rsp)" ::: "memory", "cc");
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

class TaskSleepGate
{
public:
    static constexpr uint32_t kWakeAny = 1;
    static constexpr uint32_t QueueBit(uint32_t queue) { return 2u << queue; }
    // The mask of a sleeper that general wakes leave asleep (woken by its timeout or WakeAll).
    static constexpr uint32_t kWatch = 8;

    uint32_t Generation() const { return m_generation.load(std::memory_order_seq_cst); }
    // Changed by Signal and WakeAll only, before the generation: what the waiting lists' quiet
    // hints are keyed on, so that a wake for new tasks leaves a walk that found nothing valid.
    // Read after the generation: a searcher that reads an epoch from before a signal read a
    // generation from before it too, and its sleep ends at once.
    uint32_t SignalEpoch() const { return m_signals.load(std::memory_order_seq_cst); }

    // A thread about to sleep ends its search, announces itself, looks once more for work that
    // wakers may have skipped it for, then sleeps or cancels. Sleeps until a wake of `mask` after
    // `generation` was read, or at most `timeoutNs` when not 0. True when a wake ended the sleep:
    // the waker has then counted the thread as searching again. Called with no task-system lock
    // held.
    void AnnounceSleep() { m_sleepers.fetch_add(1, std::memory_order_seq_cst); }
    void CancelSleep() { m_sleepers.fetch_sub(1, std::memory_order_seq_cst); }
    bool SleepAnnounced(uint32_t generation, uint64_t timeoutNs, uint32_t mask);

    // Woken threads between their wake and their next fiber or sleep, counted by their waker
    // right after the wake (a woken thread that ends its search first leaves the count low for a
    // moment, which only costs a wake that could have been skipped): each finds the work a waker
    // skipped a sleeper for, and one that takes work and sees more passes a wake on. So a burst
    // of work wakes one thread after the other, as many as it needs, never every sleeper at
    // once. A thread whose sleep a wake ended (SleepAnnounced) calls EndSearch once.
    void EndSearch() { m_searching.fetch_sub(1, std::memory_order_seq_cst); }
    // A thread that looks for work before it sleeps counts itself the same way (and ends with
    // EndSearch before it announces its sleep).
    void BeginSearch() { m_searching.fetch_add(1, std::memory_order_seq_cst); }
    // A read-modify-write, not a plain load: a waker's queueing (a release store) could otherwise
    // pass this read.
    int32_t Searching() { return m_searching.fetch_add(0, std::memory_order_seq_cst); }
    // Threads between their announcement and the end of their sleep (introspection).
    int32_t Sleeping() const { return m_sleepers.load(std::memory_order_seq_cst); }
    // The same counts read plainly, for estimates that may be stale (how many threads are busy).
    int32_t SleepingHint() const { return m_sleepers.load(std::memory_order_relaxed); }
    int32_t SearchingHint() const { return m_searching.load(std::memory_order_relaxed); }

    // For newly queued tasks, made visible by the caller before this call: whether anyone sleeps.
    // A full barrier and a plain read, so that a busy pool's wakers write nothing and pull no
    // line over while its threads stay awake: either the sleeper's last look (after its count)
    // sees the tasks, or this read sees the sleeper.
    bool Sleepers()
    {
        TaskFullBarrier();
        return m_sleepers.load(std::memory_order_relaxed) > 0;
    }
    // After Sleepers() saw one: wakes up to `count` sleepers, fewer the searchers. The count of
    // searchers is read plainly after Sleepers()' barrier, which orders it after the queueing: a
    // producer queueing one task after another while woken threads search keeps the line shared
    // instead of taking it from them with every task.
    void WakeSleepers(int count)
    {
        count -= m_searching.load(std::memory_order_relaxed);
        if (count > 0)
            WakeSearchers(count);
    }
    // Both: tasks are found by every searching thread without a wake, so with nobody asleep
    // nothing is written. A thread that is still searching takes one task, not all.
    void WakeForTasks(int count)
    {
        if (Sleepers())
            WakeSleepers(count);
    }
    // For tasks only the sleepers of `mask` may take (an affinity queue's): wakes them all while
    // `asleep` (their thread's flag, set before its announcement and last look, cleared after
    // its sleep) says they may sleep. A full barrier and a plain read, as Sleepers(): either the
    // thread's last look sees the tasks, or this read sees the flag. While the thread is awake
    // nothing is written and no system call is made.
    void WakeForQueueTasks(uint32_t mask, const std::atomic<bool>& asleep);
    // For a wait that may be over: changes the generation, which tells searchers that a waiting
    // list may hold a ready fiber again, and returns whether anyone sleeps (then the caller
    // wakes those it concerns; what the sleepers did before they announced themselves is
    // visible to it).
    bool Signal()
    {
        m_signals.fetch_add(1, std::memory_order_seq_cst);
        m_generation.fetch_add(1, std::memory_order_seq_cst);
        return m_sleepers.load(std::memory_order_seq_cst) > 0;
    }
    // Wakes up to `count` sleepers of any mask, one at a time, each counted as searching.
    void WakeSearchers(int count);
    // Wakes every sleeper of `mask` (after a Signal).
    void WakeMask(uint32_t mask);
    // For everything else: stop requests, objects whose waiters any thread may resume. Changes
    // the generation and wakes every sleeper.
    void WakeAll();

private:
    int FutexWake(int count, uint32_t mask);

    alignas(64) std::atomic<uint32_t> m_generation{0};
    std::atomic<uint32_t> m_signals{0};
    alignas(64) std::atomic<int32_t> m_sleepers{0};
    alignas(64) std::atomic<int32_t> m_searching{0};
};
