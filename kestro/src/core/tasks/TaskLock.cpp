// Spin-then-futex lock of the task system.
#include "kestro/src/core/tasks/TaskLock.h"

#include <immintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
constexpr int kSpins = 128;
}

void TaskLock::LockSlow()
{
    for (int i = 0; i < kSpins; ++i)
    {
        uint32_t expected = 0;
        if (m_state.load(std::memory_order_relaxed) == 0 &&
            m_state.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        _mm_pause();
    }
    // Marked as contended so that the holder's unlock wakes a sleeper.
    uint32_t state = m_state.exchange(2, std::memory_order_acquire);
    while (state != 0)
    {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_state), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
        state = m_state.exchange(2, std::memory_order_acquire);
    }
}

void TaskLock::WakeOne()
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
