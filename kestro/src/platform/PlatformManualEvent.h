// Manual-reset event over a mutex and condition variable: once Set it stays signalled, letting
// every waiter through, until Reset. Starts unsignalled.
#pragma once

#include "kestro/src/platform/PlatformSync.h"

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
    bool IsSet() const { return m_signalled.load(std::memory_order_acquire); }
    void Wait();
    // False on time-out.
    bool WaitFor(uint32_t milliseconds);

private:
    PlatformMutex m_mutex;
    PlatformConditionVariable m_cond;
    std::atomic<bool> m_signalled{false};
};
