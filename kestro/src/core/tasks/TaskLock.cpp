// Spin-then-futex lock of the task system.
#include "kestro/src/core/tasks/TaskLock.h"

#include <emmintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// The scheduler's lists are held for one short list operation or walk: a waiter that spins this
// long takes the lock without a system call on either side in the common case.
constexpr int kSpins = 512;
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
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    for (;;)
    {
        uint32_t expected = 0;
        if (m_state.compare_exchange_strong(expected, 1, std::memory_order_seq_cst, std::memory_order_relaxed))
            break;
        // Returns at once when the holder has unlocked since the attempt.
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_state), FUTEX_WAIT_PRIVATE, 1, nullptr, nullptr, 0);
    }
    m_sleepers.fetch_sub(1, std::memory_order_relaxed);
}

void TaskLock::WakeOne()
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
