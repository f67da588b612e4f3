// Where idle task threads sleep. A thread reads the generation before it looks for work and
// sleeps only while the generation is unchanged, so a signal between its search and its sleep is
// never lost; every signal changes the generation, and wakers skip the system call while nobody
// sleeps. Wakes for new tasks write nothing while nobody sleeps: a sleeper counts itself before
// its last look at the queues (the two sides meet through sequentially consistent operations).
#pragma once

#include <atomic>
#include <cstdint>

class TaskSleepGate
{
public:
    uint32_t Generation() const { return m_generation.load(std::memory_order_seq_cst); }

    // A thread about to sleep announces itself, looks once more for work that wakers may have
    // skipped it for, then sleeps or cancels. Sleeps until a wake after `generation` was read,
    // or at most `timeoutNs` when not 0. Called with no task-system lock held.
    void AnnounceSleep() { m_sleepers.fetch_add(1, std::memory_order_seq_cst); }
    void CancelSleep() { m_sleepers.fetch_sub(1, std::memory_order_seq_cst); }
    void SleepAnnounced(uint32_t generation, uint64_t timeoutNs = 0);
    void Sleep(uint32_t generation, uint64_t timeoutNs = 0)
    {
        AnnounceSleep();
        SleepAnnounced(generation, timeoutNs);
    }
    // For newly queued tasks, made visible by the caller before this call: wakes up to `count`
    // sleepers. Tasks are found by every searching thread without a wake, so with nobody asleep
    // nothing is written; a thread going to sleep re-checks the queues after announcing itself.
    void WakeForTasks(int count);
    // For one newly queued task. Every task wakes a sleeper of its own: a thread that is still
    // searching takes one task, not all of them.
    void WakeOne() { WakeForTasks(1); }
    // For everything else: waits that may be over, stop requests. Always changes the generation,
    // which tells searchers that a waiting list may hold a ready fiber again.
    void WakeAll();

private:
    void Wake(int count);

    alignas(64) std::atomic<uint32_t> m_generation{0};
    alignas(64) std::atomic<int32_t> m_sleepers{0};
};
