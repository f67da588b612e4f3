// Where idle task threads sleep. A thread reads the generation before it looks for work and
// sleeps only while the generation is unchanged, so a wake between its search and its sleep is
// never lost; every wake changes the generation, and wakers skip the system call while nobody
// sleeps.
#pragma once

#include <atomic>
#include <cstdint>

class TaskSleepGate
{
public:
    uint32_t Generation() const { return m_generation.load(std::memory_order_seq_cst); }

    // Sleeps until a wake after `generation` was read, or at most `timeoutNs` when not 0. Called
    // with no task-system lock held.
    void Sleep(uint32_t generation, uint64_t timeoutNs = 0);
    // For one newly queued task, made visible by the caller before this call. Every task wakes
    // a sleeper of its own: a thread that is still searching takes one task, not all of them.
    void WakeOne();
    // For everything else: waits that may be over, stop requests, batches.
    void WakeAll();

private:
    void Wake(int count);

    alignas(64) std::atomic<uint32_t> m_generation{0};
    alignas(64) std::atomic<int32_t> m_sleepers{0};
};
