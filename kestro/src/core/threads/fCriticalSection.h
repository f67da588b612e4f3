// The engine's recursive lock: the OS lock is entered once per outermost hold, and the owner's
// engine thread number and the recursion count are written only by the holding thread.
#pragma once

#include "kestro/src/platform/PlatformSync.h"

#include <atomic>
#include <cstdint>

// One pause, then max(1, n / 16) rounds of 16 pauses. Never yields to the OS scheduler.
void fSpinBackoff(uint32_t n);

// The calling thread's engine thread number, assigned on first use (the first thread gets 1).
int64_t fGetUniqueThreadNumber();

class fCriticalSection
{
public:
    fCriticalSection() = default;
    fCriticalSection(const fCriticalSection&) = delete;
    fCriticalSection& operator=(const fCriticalSection&) = delete;

    // Returns the caller's engine thread number.
    int64_t Lock();
    bool TryLock();
    void Unlock()
    {
        if (--m_count == 0)
        {
            m_owner.store(-1, std::memory_order_relaxed);
            m_mutex.Unlock();
        }
    }

    int64_t Owner() const { return m_owner.load(std::memory_order_relaxed); }
    // Meaningful to the holding thread only.
    uint32_t RecursionCount() const { return m_count; }

private:
    friend bool fConditionWait(PlatformConditionVariable& condition, fCriticalSection& lock);

    PlatformMutex m_mutex;
    // Read by other threads only to compare against their own number, so relaxed is enough.
    std::atomic<int64_t> m_owner{-1};
    uint32_t m_count = 0;
};

// Sleeps on the condition with a lock the caller holds exactly once; the lock's bookkeeping
// shows no owner while asleep, and the caller owns it again on return.
bool fConditionWait(PlatformConditionVariable& condition, fCriticalSection& lock);

// Scoped hold of a spin flag, for process-wide lists that change rarely and must work before any
// constructor ran (the flag is a constant-initialised atomic).
class fScopedSpinFlag
{
public:
    explicit fScopedSpinFlag(std::atomic<bool>& busy) : m_busy(busy)
    {
        while (m_busy.exchange(true, std::memory_order_acquire))
            fSpinBackoff(32);
    }
    ~fScopedSpinFlag() { m_busy.store(false, std::memory_order_release); }
    fScopedSpinFlag(const fScopedSpinFlag&) = delete;
    fScopedSpinFlag& operator=(const fScopedSpinFlag&) = delete;

private:
    std::atomic<bool>& m_busy;
};

// Scoped hold of an fCriticalSection.
class fScopedLock
{
public:
    explicit fScopedLock(fCriticalSection& cs) : m_cs(cs) { m_cs.Lock(); }
    ~fScopedLock() { m_cs.Unlock(); }
    fScopedLock(const fScopedLock&) = delete;
    fScopedLock& operator=(const fScopedLock&) = delete;

private:
    fCriticalSection& m_cs;
};
