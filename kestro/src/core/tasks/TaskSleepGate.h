// Where idle task threads sleep. A thread reads the generation before it looks for work and
// sleeps only while the generation is unchanged, so a signal between its search and its sleep is
// never lost; every wake changes the generation, and wakers skip the system call while nobody
// sleeps. Wakes for new tasks write nothing while nobody sleeps: a sleeper counts itself before
// its last look at the queues (the two sides meet through sequentially consistent operations).
// Each sleeper names what may wake it: every thread serves the general lists (kWakeAny), an
// affinity thread also its own queue's, so a wake reaches exactly the threads it concerns.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

class TaskSleepGate
{
public:
    static constexpr uint32_t kWakeAny = 1;
    static constexpr uint32_t QueueBit(uint32_t queue) { return 2u << queue; }

    uint32_t Generation() const { return m_generation.load(std::memory_order_seq_cst); }

    // A thread about to sleep announces itself, looks once more for work that wakers may have
    // skipped it for, then sleeps or cancels. Sleeps until a wake after `generation` was read
    // that matches `mask`, or at most `timeoutNs` when not 0. Called with no task-system lock
    // held.
    void AnnounceSleep() { m_sleepers.fetch_add(1, std::memory_order_seq_cst); }
    void CancelSleep() { m_sleepers.fetch_sub(1, std::memory_order_seq_cst); }
    void SleepAnnounced(uint32_t generation, uint64_t timeoutNs = 0, uint32_t mask = kWakeAny);
    void Sleep(uint32_t generation, uint64_t timeoutNs = 0)
    {
        AnnounceSleep();
        SleepAnnounced(generation, timeoutNs);
    }
    // Threads between their wake (or their last fiber) and their next fiber or sleep. A searcher
    // ends its search (EndSearch) before it looks at the queues and the generation one last time,
    // so work that a waker left to it is never missed: wakes skip as many sleepers as there are
    // searchers, and a searcher that takes work and sees more passes a wake on.
    void BeginSearch() { m_searching.fetch_add(1, std::memory_order_seq_cst); }
    void EndSearch() { m_searching.fetch_sub(1, std::memory_order_seq_cst); }
    // A read-modify-write, not a plain load: a waker's queueing (a release store) could otherwise
    // pass this read, and a searcher's last look could miss what the waker skipped the wake for.
    // In the count's modification order the read then comes either after a searcher's EndSearch
    // (and sees it gone) or before it (and the searcher's last look sees the waker's work).
    int32_t Searching() { return m_searching.fetch_add(0, std::memory_order_seq_cst); }

    // For newly queued tasks, made visible by the caller before this call: wakes up to `count`
    // sleepers, fewer the searchers. Tasks are found by every searching thread without a wake, so
    // with nobody asleep nothing is written; a thread going to sleep re-checks the queues after
    // announcing itself.
    void WakeForTasks(int count);
    // For tasks only the sleepers of `mask` may take (an affinity queue's): wakes them all.
    void WakeForQueueTasks(uint32_t mask, int count = INT_MAX);
    // For one newly queued task. Every task wakes a sleeper of its own: a thread that is still
    // searching takes one task, not all of them.
    void WakeOne() { WakeForTasks(1); }
    // For a wait that may be over: changes the generation, which tells searchers that a waiting
    // list may hold a ready fiber again, and returns whether anyone sleeps (then the caller
    // wakes those it concerns with Wake; what the sleepers did before they announced themselves
    // is visible to it).
    bool Signal()
    {
        m_generation.fetch_add(1, std::memory_order_seq_cst);
        return m_sleepers.load(std::memory_order_seq_cst) > 0;
    }
    // Wakes up to `count` sleepers of `mask` after a Signal, without changing the generation.
    void Wake(int count, uint32_t mask);
    // For everything else: stop requests, objects whose waiters any thread may resume. Changes
    // the generation and wakes every sleeper.
    void WakeAll();

private:
    alignas(64) std::atomic<uint32_t> m_generation{0};
    alignas(64) std::atomic<int32_t> m_sleepers{0};
    alignas(64) std::atomic<int32_t> m_searching{0};
};
