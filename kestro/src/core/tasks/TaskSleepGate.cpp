// Futex-backed sleep of idle task threads.
#include "kestro/src/core/tasks/TaskSleepGate.h"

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

void TaskSleepGate::Sleep(fCriticalSection& lock, uint32_t generation)
{
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    lock.Unlock();
    for (uint32_t i = 0; i < kSpinRounds && m_generation.load(std::memory_order_seq_cst) == generation; ++i)
        fSpinBackoff(32);
    if (m_generation.load(std::memory_order_seq_cst) == generation)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_generation), FUTEX_WAIT_PRIVATE, generation,
                nullptr, nullptr, 0);
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
    lock.Lock();
}

void TaskSleepGate::Wake(int count)
{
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
