// Reader/writer lock over a slim OS lock, adding nested shared entries, nested exclusive entries
// and shared entries by the exclusive owner. Shared entries are counted per thread slot, so a
// thread takes the slim lock shared once, on its outermost entry.
#pragma once

#include "kestro/src/core/threads/fThreadSlots.h"
#include "kestro/src/platform/PlatformSync.h"

#include <atomic>
#include <cstdint>

class fReadWriteLock
{
public:
    fReadWriteLock() = default;
    virtual ~fReadWriteLock() = default;
    fReadWriteLock(const fReadWriteLock&) = delete;
    fReadWriteLock& operator=(const fReadWriteLock&) = delete;

    // A thread without a thread slot (every slot taken) waits in AcquireShared until one
    // frees; TryAcquireShared fails for it instead.
    void AcquireShared();
    bool TryAcquireShared();
    void ReleaseShared();
    // A thread that holds the lock only shared must not ask for it exclusively.
    void AcquireExclusive();
    bool TryAcquireExclusive();
    void ReleaseExclusive();

    int64_t ExclusiveOwner() const { return m_exclusiveOwner.load(std::memory_order_relaxed); }
    uint64_t TotalShared() const { return m_totalShared.load(std::memory_order_relaxed); }
    // The calling thread's nested shared entries.
    int32_t SharedCountOfCallingThread() const;

protected:
    // Called when the exclusive owner enters shared; the owner keeps its exclusive hold.
    virtual void OnSharedByOwner() {}

private:
    bool EnterShared(bool wait);

    // Cache lines apart: the owner, read by every entry, stays clean of the counters that
    // every reader changes.
    alignas(64) PlatformRWLock m_slim;
    alignas(64) std::atomic<int64_t> m_exclusiveOwner{-1};
    int32_t m_exclusiveRecursion = 0;  // written only by the owner
    alignas(64) std::atomic<uint64_t> m_totalShared{0};
    alignas(64) int32_t m_sharedCounts[kMaxThreadSlots] = {};
};

// Scope guards.
class fScopedSharedLock
{
public:
    explicit fScopedSharedLock(fReadWriteLock& lock) : m_lock(lock) { m_lock.AcquireShared(); }
    ~fScopedSharedLock() { m_lock.ReleaseShared(); }
    fScopedSharedLock(const fScopedSharedLock&) = delete;
    fScopedSharedLock& operator=(const fScopedSharedLock&) = delete;

private:
    fReadWriteLock& m_lock;
};

class fScopedExclusiveLock
{
public:
    explicit fScopedExclusiveLock(fReadWriteLock& lock) : m_lock(lock) { m_lock.AcquireExclusive(); }
    ~fScopedExclusiveLock() { m_lock.ReleaseExclusive(); }
    fScopedExclusiveLock(const fScopedExclusiveLock&) = delete;
    fScopedExclusiveLock& operator=(const fScopedExclusiveLock&) = delete;

private:
    fReadWriteLock& m_lock;
};
