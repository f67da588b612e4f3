// Futex-backed sleep of idle task threads; the sleeper's mask is the futex bitset.
#include "kestro/src/core/tasks/TaskSleepGate.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

void TaskSleepGate::SleepAnnounced(uint32_t generation, uint64_t timeoutNs, uint32_t mask)
{
    // The bitset wait takes an absolute time on the monotonic clock.
    timespec deadline{};
    if (timeoutNs)
    {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        const uint64_t ns = uint64_t(deadline.tv_nsec) + timeoutNs;
        deadline.tv_sec += static_cast<time_t>(ns / 1000000000u);
        deadline.tv_nsec = static_cast<long>(ns % 1000000000u);
    }
    // Counted (AnnounceSleep) before the futex compares the generation: a wake that reads no
    // sleepers has already changed the generation, so the futex returns at once; a wake for new
    // tasks that read no sleepers queued them before the count, so the sleeper's last look saw
    // them.
    // A wake since the search costs no system call: the futex would return at once.
    if (m_generation.load(std::memory_order_seq_cst) == generation)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_generation), FUTEX_WAIT_BITSET_PRIVATE, generation,
                timeoutNs ? &deadline : nullptr, nullptr, mask);
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

void TaskSleepGate::Wake(int count, uint32_t mask)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_generation), FUTEX_WAKE_BITSET_PRIVATE, count, nullptr,
            nullptr, mask);
}

void TaskSleepGate::WakeForTasks(int count)
{
    // A searcher that has not ended its search yet finds the tasks (its last look follows its
    // EndSearch, which this read would have seen); each one takes a task of its own.
    count -= Searching();
    if (count > 0)
        WakeForQueueTasks(kWakeAny, count);
}

void TaskSleepGate::WakeForQueueTasks(uint32_t mask, int count)
{
    // A read-modify-write, not a plain load: the count's modification order then puts this read
    // either before a sleeper's announcement (whose last look sees the caller's queueing) or
    // after it (and the sleeper is woken). The count's line is written only by sleepers, so it
    // stays with a producer that schedules alone.
    if (m_sleepers.fetch_add(0, std::memory_order_seq_cst) > 0)
    {
        m_generation.fetch_add(1, std::memory_order_seq_cst);
        Wake(count, mask);
    }
}

void TaskSleepGate::WakeAll()
{
    if (Signal())
        Wake(INT_MAX, FUTEX_BITSET_MATCH_ANY);
}
