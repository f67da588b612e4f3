// The task system's internal lock: spins briefly, then sleeps on a futex. Not recursive; the
// scheduler never takes one of its locks twice. State: 0 free, 1 held, 2 held with sleepers.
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
    // One attempt, never sleeping: for paths that must not wait on a holder (a crash report).
    bool TryLock()
    {
        uint32_t expected = 0;
        return m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void Unlock()
    {
        if (m_state.exchange(0, std::memory_order_release) == 2)
            WakeOne();
    }

private:
    void LockSlow();
    void WakeOne();

    std::atomic<uint32_t> m_state{0};
};
