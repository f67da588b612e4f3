// Manual-reset event over one futex word: once Set it stays signalled, letting every waiter
// through, until Reset. Starts unsignalled. Set costs a system call only when a thread sleeps.
#pragma once

#include <atomic>
#include <cstdint>

class PlatformManualEvent
{
public:
    PlatformManualEvent() = default;
    PlatformManualEvent(const PlatformManualEvent&) = delete;
    PlatformManualEvent& operator=(const PlatformManualEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const { return m_state.load(std::memory_order_acquire) == kSet; }
    void Wait();
    // False on time-out.
    bool WaitFor(uint32_t milliseconds);

private:
    static constexpr uint32_t kClear = 0;
    static constexpr uint32_t kSet = 1;
    static constexpr uint32_t kClearWithSleepers = 2;

    // Sleeps while the word still reads kClearWithSleepers; false on time-out.
    bool Sleep(const struct timespec* relative);

    std::atomic<uint32_t> m_state{kClear};
};
