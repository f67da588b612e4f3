// Futex-backed sleep of idle task threads.
#include "kestro/src/core/tasks/TaskSleepGate.h"

#include "kestro/src/core/tasks/TaskLock.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// A short spin catches work that arrives within microseconds without a sleep/wake round trip.
constexpr uint32_t kSpinRounds = 64;
}

bool TaskSleepGate::ClaimToken()
{
    uint32_t tokens = m_tokens.load(std::memory_order_seq_cst);
    while (tokens > 0)
        if (m_tokens.compare_exchange_weak(tokens, tokens - 1, std::memory_order_seq_cst))
            return true;
    return false;
}

void TaskSleepGate::Sleep(TaskLock& lock, uint32_t generation)
{
    lock.Unlock();
    m_spinners.fetch_add(1, std::memory_order_seq_cst);
    bool woken = false;
    for (uint32_t i = 0; i < kSpinRounds && !woken; ++i)
    {
        woken = m_generation.load(std::memory_order_seq_cst) != generation || ClaimToken();
        if (!woken)
            fSpinBackoff(32);
    }
    m_spinners.fetch_sub(1, std::memory_order_seq_cst);
    // A waker that saw this thread spinning left a token: it is claimed here rather than lost.
    if (!woken && !ClaimToken())
    {
        // Counted before the futex compares the generation: a waker that reads no sleepers has
        // already changed the generation, so the futex returns at once.
        m_sleepers.fetch_add(1, std::memory_order_seq_cst);
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_generation), FUTEX_WAIT_PRIVATE, generation,
                nullptr, nullptr, 0);
        m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
    lock.Lock();
}

void TaskSleepGate::Wake(int count)
{
    if (count == 1 && m_spinners.load(std::memory_order_seq_cst) > 0)
    {
        m_tokens.fetch_add(1, std::memory_order_seq_cst);
        // Still spinning after the token was left: that spinner claims it, before or as it stops.
        if (m_spinners.load(std::memory_order_seq_cst) > 0)
            return;
    }
    m_generation.fetch_add(1, std::memory_order_seq_cst);
    if (m_sleepers.load(std::memory_order_seq_cst) > 0)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_generation), FUTEX_WAKE_PRIVATE, count,
                nullptr, nullptr, 0);
}

void TaskSleepGate::WakeOne()
{
    Wake(1);
}

void TaskSleepGate::WakeAll()
{
    Wake(INT_MAX);
}
