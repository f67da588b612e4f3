// The task system's internal lock: spins briefly, then sleeps on a futex. Not recursive; the
// scheduler never takes one of its locks twice. The state word is 0 free, 1 held; sleepers count
// themselves before they sleep, so an unlock makes a system call only while someone sleeps and a
// woken thread that takes the lock leaves no wake behind for the next unlock.
#pragma once

#include <atomic>
#include <cstdint>

class TaskLock
{
public:
    void Lock()
    {
        uint32_t expected = 0;
        if (!m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            LockSlow();
    }
    // One attempt, never sleeping: for paths that must not wait on a holder (a crash report, a
    // searcher that goes on to other lists). A held lock is seen by a read, so a crowd of such
    // attempts leaves the line shared instead of taking it from the holder one after another.
    bool TryLock()
    {
        uint32_t expected = 0;
        return m_state.load(std::memory_order_relaxed) == 0 &&
               m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void Unlock()
    {
        // Sequentially consistent on both sides: either a sleeper's count is seen here, or its
        // next attempt sees the lock free.
        m_state.store(0, std::memory_order_seq_cst);
        if (m_sleepers.load(std::memory_order_seq_cst) != 0)
            WakeOne();
    }

private:
    void LockSlow();
    void WakeOne();

    std::atomic<uint32_t> m_state{0};
    std::atomic<uint32_t> m_sleepers{0};
};
