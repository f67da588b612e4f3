// Invariant: a thread that is not the exclusive owner and has a non-zero shared count holds the
// slim lock shared exactly once; the owner's shared entries never touch the slim lock. When the
// owner leaves its last exclusive entry with shared entries still open, it moves to a shared
// hold of the slim lock, so the invariant stays true and its readers stay protected (the move is
// not atomic: a writer already waiting may enter in between).
#include "kestro/src/core/threads/fReadWriteLock.h"

#include "kestro/src/core/threads/fCriticalSection.h"

bool fReadWriteLock::EnterShared(bool wait)
{
    int64_t slot = fThreadGetSlotIndex();
    while (slot < 0)
    {
        // Every slot is held by a live thread: counts cannot be kept for this one until a
        // thread ends. fThreadGetSlotIndex tries again on every call.
        if (!wait)
            return false;
        fPlatformYield();
        slot = fThreadGetSlotIndex();
    }
    const int64_t me = fGetUniqueThreadNumber();
    if (m_exclusiveOwner.load(std::memory_order_relaxed) == me)
        OnSharedByOwner();
    else if (m_sharedCounts[slot] == 0)
    {
        if (wait)
            m_slim.LockShared();
        else if (!m_slim.TryLockShared())
            return false;
    }
    ++m_sharedCounts[slot];
    m_totalShared.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void fReadWriteLock::AcquireShared() { EnterShared(true); }

bool fReadWriteLock::TryAcquireShared() { return EnterShared(false); }

void fReadWriteLock::ReleaseShared()
{
    // A thread that holds a shared entry has its slot for life.
    const int64_t slot = fThreadGetSlotIndex();
    if (slot < 0 || m_sharedCounts[slot] <= 0)
        return;
    m_totalShared.fetch_sub(1, std::memory_order_relaxed);
    if (--m_sharedCounts[slot] == 0 && m_exclusiveOwner.load(std::memory_order_relaxed) != fGetUniqueThreadNumber())
        m_slim.UnlockShared();
}

void fReadWriteLock::AcquireExclusive()
{
    const int64_t me = fGetUniqueThreadNumber();
    if (m_exclusiveOwner.load(std::memory_order_relaxed) != me)
    {
        m_slim.LockExclusive();
        m_exclusiveOwner.store(me, std::memory_order_relaxed);
    }
    ++m_exclusiveRecursion;
}

bool fReadWriteLock::TryAcquireExclusive()
{
    const int64_t me = fGetUniqueThreadNumber();
    if (m_exclusiveOwner.load(std::memory_order_relaxed) != me)
    {
        if (!m_slim.TryLockExclusive())
            return false;
        m_exclusiveOwner.store(me, std::memory_order_relaxed);
    }
    ++m_exclusiveRecursion;
    return true;
}

void fReadWriteLock::ReleaseExclusive()
{
    // Only the owner may touch the recursion; a release by anyone else is ignored.
    if (m_exclusiveOwner.load(std::memory_order_relaxed) != fGetUniqueThreadNumber() || m_exclusiveRecursion <= 0)
        return;
    if (--m_exclusiveRecursion == 0)
    {
        m_exclusiveOwner.store(-1, std::memory_order_relaxed);
        const int64_t slot = fThreadGetSlotIndex();
        const bool sharedStillOpen = slot >= 0 && m_sharedCounts[slot] > 0;
        m_slim.UnlockExclusive();
        if (sharedStillOpen)
            m_slim.LockShared();
    }
}

int32_t fReadWriteLock::SharedCountOfCallingThread() const
{
    const int64_t slot = fThreadGetSlotIndex();
    return slot < 0 ? 0 : m_sharedCounts[slot];
}
