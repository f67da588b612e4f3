// Futex-backed sleep of idle task threads.
#include "kestro/src/core/tasks/TaskSleepGate.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

void TaskSleepGate::SleepAnnounced(uint32_t generation, uint64_t timeoutNs)
{
    timespec timeout{static_cast<time_t>(timeoutNs / 1000000000u), static_cast<long>(timeoutNs % 1000000000u)};
    // Counted (AnnounceSleep) before the futex compares the generation: a signal that reads no
    // sleepers has already changed the generation, so the futex returns at once; a wake for new
    // tasks that read no sleepers queued them before the count, so the sleeper's last look saw
    // them.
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

void TaskSleepGate::WakeForTasks(int count)
{
    // A read-modify-write, not a plain load: the count's modification order then puts this read
    // either before a sleeper's announcement (whose last look sees the caller's queueing) or
    // after it (and the sleeper is woken). The count's line is written only by sleepers, so it
    // stays with a producer that schedules alone.
    if (m_sleepers.fetch_add(0, std::memory_order_seq_cst) > 0)
        Wake(count);
}

void TaskSleepGate::WakeAll()
{
    Wake(INT_MAX);
}
