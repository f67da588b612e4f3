// Futex-backed sleep of idle task threads; the sleeper's mask is the futex bitset.
#include "kestro/src/core/tasks/TaskSleepGate.h"

#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

bool TaskSleepGate::SleepAnnounced(uint32_t generation, uint64_t timeoutNs, uint32_t mask)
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
    // sleepers has already changed the generation, so the futex returns at once (a change since
    // the search costs no system call at all); a wake for new tasks that read no sleepers queued
    // them before the count, so the sleeper's last look saw them.
    long woken = -1;
    if (m_generation.load(std::memory_order_seq_cst) == generation)
        woken = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_generation), FUTEX_WAIT_BITSET_PRIVATE, generation,
                        timeoutNs ? &deadline : nullptr, nullptr, mask);
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
    return woken == 0;
}

int TaskSleepGate::FutexWake(int count, uint32_t mask)
{
    const long n = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_generation), FUTEX_WAKE_BITSET_PRIVATE, count,
                           nullptr, nullptr, mask);
    return n > 0 ? int(n) : 0;
}

void TaskSleepGate::WakeSearchers(int count)
{
    // No more wakes than there were sleepers: a woken thread that finds nothing and sleeps again
    // is not woken a second time for the same work.
    const int sleepers = m_sleepers.fetch_add(0, std::memory_order_seq_cst);
    if (count > sleepers)
        count = sleepers;
    for (; count > 0; --count)
    {
        // The generation changes first: a sleeper between its count and its wait returns by
        // itself and searches. When the futex held nobody, nobody else is to be woken.
        m_generation.fetch_add(1, std::memory_order_seq_cst);
        if (FutexWake(1, kWakeAny) == 0)
            return;
        // Counted after the wake, as in WakeMask.
        m_searching.fetch_add(1, std::memory_order_seq_cst);
    }
}

void TaskSleepGate::WakeMask(uint32_t mask)
{
    // Counted after the wake: a woken thread that ends its search first leaves the count low for
    // a moment, which only costs a wake that could have been skipped.
    if (const int n = FutexWake(INT_MAX, mask))
        m_searching.fetch_add(n, std::memory_order_seq_cst);
}

void TaskSleepGate::WakeForQueueTasks(uint32_t mask, const std::atomic<bool>& asleep)
{
    TaskFullBarrier();
    if (asleep.load(std::memory_order_relaxed))
    {
        m_generation.fetch_add(1, std::memory_order_seq_cst);
        WakeMask(mask);
    }
}

void TaskSleepGate::WakeAll()
{
    if (Signal())
        WakeMask(FUTEX_BITSET_MATCH_ANY);
}
