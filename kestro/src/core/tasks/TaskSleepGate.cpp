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

void TaskSleepGate::Sleep(TaskLock& lock, uint32_t generation)
{
    lock.Unlock();
    m_spinners.fetch_add(1, std::memory_order_seq_cst);
    for (uint32_t i = 0; i < kSpinRounds && m_generation.load(std::memory_order_seq_cst) == generation; ++i)
        fSpinBackoff(32);
    m_spinners.fetch_sub(1, std::memory_order_seq_cst);
    // Counted before the futex compares the generation: a waker that reads no sleepers has
    // already changed the generation, so the futex returns at once.
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_generation), FUTEX_WAIT_PRIVATE, generation,
            nullptr, nullptr, 0);
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
    lock.Lock();
}

void TaskSleepGate::Wake(int count)
{
    m_generation.fetch_add(1, std::memory_order_seq_cst);
    // A spinning thread sees the new generation before it can sleep, so one wake needs no call.
    if (count == 1 && m_spinners.load(std::memory_order_seq_cst) > 0)
        return;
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
