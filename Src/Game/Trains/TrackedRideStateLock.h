// The one order of a world's tracked-ride state (its trains, their cars' track locations and the
// rails' location lists) between the world's tracked-rides step and the scripts that run beside the
// frame's tasks. Invariant: a holder never waits while it holds it (no task wait, no script code
// runs under it), so neither side holds it across a fiber switch and a script call never waits on
// more than one segment of the step.
#pragma once

#include <mutex>

namespace TrackedRides
{
class TrackedRideStateLock
{
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

// Holds the lock for its scope; a null lock (state outside a world) is none.
class TrackedRideStateScope
{
public:
    explicit TrackedRideStateScope(TrackedRideStateLock* lock) : m_lock(lock)
    {
        if (m_lock)
            m_lock->Lock();
    }
    ~TrackedRideStateScope()
    {
        if (m_lock)
            m_lock->Unlock();
    }
    TrackedRideStateScope(const TrackedRideStateScope&) = delete;
    TrackedRideStateScope& operator=(const TrackedRideStateScope&) = delete;

private:
    TrackedRideStateLock* m_lock;
};
} // namespace TrackedRides
