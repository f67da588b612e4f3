// Manual-reset event on a futex. A waiter marks the word "clear with sleepers" before it
// sleeps, so a Set that finds the plain clear state knows nobody needs waking.
#include "kestro/src/platform/PlatformManualEvent.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout)
{
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

int64_t MonotonicNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
}  // namespace

void PlatformManualEvent::Set()
{
    // The wake names only the word's address: if a woken waiter has already let the event go,
    // the kernel finds no sleeper there (or wakes one that re-checks its own word).
    if (m_state.exchange(kSet, std::memory_order_acq_rel) == kClearWithSleepers)
        Futex(&m_state, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

void PlatformManualEvent::Reset()
{
    uint32_t expected = kSet;
    m_state.compare_exchange_strong(expected, kClear, std::memory_order_acq_rel, std::memory_order_relaxed);
}

bool PlatformManualEvent::Sleep(const timespec* relative)
{
    uint32_t s = m_state.load(std::memory_order_acquire);
    if (s == kSet)
        return true;
    if (s == kClear &&
        !m_state.compare_exchange_strong(s, kClearWithSleepers, std::memory_order_acq_rel, std::memory_order_acquire))
        return true;  // changed meanwhile: the caller looks again
    if (Futex(&m_state, FUTEX_WAIT_PRIVATE, kClearWithSleepers, relative) != 0 && errno == ETIMEDOUT)
        return false;
    return true;
}

void PlatformManualEvent::Wait()
{
    while (!IsSet())
        Sleep(nullptr);
}

bool PlatformManualEvent::WaitFor(uint32_t milliseconds)
{
    const int64_t deadline = MonotonicNs() + static_cast<int64_t>(milliseconds) * 1000000;
    while (!IsSet())
    {
        const int64_t left = deadline - MonotonicNs();
        if (left <= 0)
            return IsSet();
        const timespec relative{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        if (!Sleep(&relative))
            return IsSet();
    }
    return true;
}
