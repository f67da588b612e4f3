// Where idle task threads sleep. A sleeper reads the generation before it looks for work and
// sleeps only while the generation is unchanged, so a wake between its search and its sleep
// is never lost; wakers skip the system call while nobody sleeps.
#pragma once

#include <atomic>
#include <cstdint>

class TaskLock;

class TaskSleepGate
{
public:
    uint32_t Generation() const { return m_generation.load(std::memory_order_seq_cst); }
    // Releases `lock` , sleeps until a wake after `generation` was
    // read, and takes the lock again.
    void Sleep(TaskLock& lock, uint32_t generation);
    void WakeOne();
    void WakeAll();

private:
    void Wake(int count);

    std::atomic<uint32_t> m_generation{0};
    std::atomic<int32_t> m_sleepers{0};
    // Threads in the short spin before sleeping: a single wake is left to them.
    std::atomic<int32_t> m_spinners{0};
};
