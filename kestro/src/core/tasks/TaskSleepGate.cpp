// Futex-backed sleep of idle task threads.
#include "kestro/src/core/tasks/TaskSleepGate.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

void TaskSleepGate::Sleep(uint32_t generation, uint64_t timeoutNs)
{
    timespec timeout{static_cast<time_t>(timeoutNs / 1000000000u), static_cast<long>(timeoutNs % 1000000000u)};
    // Counted before the futex compares the generation: a waker that reads no sleepers has
    // already changed the generation, so the futex returns at once.
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_generation), FUTEX_WAIT_PRIVATE, generation,
            timeoutNs ? &timeout : nullptr, nullptr, 0);
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

void TaskSleepGate::Wake(int count)
{
    m_generation.fetch_add(1, std::memory_order_seq_cst);
    if (m_sleepers.load(std::memory_order_seq_cst) > 0)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_generation), FUTEX_WAKE_PRIVATE, count, nullptr,
                nullptr, 0);
}

void TaskSleepGate::WakeOne()
{
    Wake(1);
}

void TaskSleepGate::WakeAll()
{
    Wake(INT_MAX);
}
