// Reader/writer lock with nested shared entries, nested exclusive entries and shared entries by
// the exclusive owner. A thread's shared entries are counted in its thread slot's counter, and a
// non-zero counter is that thread's shared hold: readers write only their own counter (slots
// 0-15 each on a cache line of their own), so readers on many threads never share a written
// line. A writer raises the writer word, then waits until every other slot's counter is 0;
// readers arriving meanwhile step back and wait, so writers are preferred. A slot's first shared
// entry marks it in a bit set that is never cleared, and writers look only at marked counters.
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
    // frees; TryAcquireShared fails for it instead. The outermost entry and exit with no writer
    // about are inline; everything else goes out of line.
    void AcquireShared()
    {
        const int64_t slot = fThreadGetSlotIndex();
        if (slot >= 0)
        {
            int32_t* count = CountOf(slot);
            if (*count == 0 && (__atomic_load_n(&m_readerSlots[slot >> 6], __ATOMIC_RELAXED) >> (slot & 63) & 1))
            {
                __atomic_store_n(count, 1, __ATOMIC_SEQ_CST);
                if (!__atomic_load_n(&m_writer, __ATOMIC_SEQ_CST))
                    return;
                // A writer is about: step back and take the full road.
                __atomic_store_n(count, 0, __ATOMIC_SEQ_CST);
                ReaderLeft();
            }
        }
        EnterShared(true);
    }
    bool TryAcquireShared();
    void ReleaseShared()
    {
        // A thread that holds a shared entry has its slot for life.
        const int64_t slot = fThreadGetSlotIndex();
        if (slot < 0)
            return;
        int32_t* count = CountOf(slot);
        const int32_t mine = *count;
        if (mine <= 0)
            return;
        __atomic_store_n(count, mine - 1, __ATOMIC_RELEASE);
        if (mine == 1 && __atomic_load_n(&m_writerWaiting, __ATOMIC_SEQ_CST))
            WakeDrainingWriter();
    }
    // A thread that holds the lock only shared must not ask for it exclusively.
    void AcquireExclusive();
    bool TryAcquireExclusive();
    void ReleaseExclusive();

    int64_t ExclusiveOwner() const { return m_exclusiveOwner.load(std::memory_order_relaxed); }
    // All shared entries of all threads (exact when no thread enters or leaves meanwhile).
    uint64_t TotalShared() const;
    // The calling thread's nested shared entries.
    int32_t SharedCountOfCallingThread() const;

protected:
    // Called when the exclusive owner enters shared; the owner keeps its exclusive hold.
    virtual void OnSharedByOwner() {}

private:
    bool EnterShared(bool wait);
    bool NoOtherReaders(int64_t selfSlot) const;
    void WaitForReaders(int64_t selfSlot);
    void WaitForWriter();
    void ReaderLeft()
    {
        if (__atomic_load_n(&m_writerWaiting, __ATOMIC_SEQ_CST))
            WakeDrainingWriter();
    }
    void WakeDrainingWriter();
    int32_t* CountOf(int64_t slot) { return &m_sharedCounts[(slot & 15) * 16 + (slot >> 4)]; }

    // Read by every outermost entry, written by writers only.
    alignas(64) std::atomic<int64_t> m_exclusiveOwner{-1};
    int32_t m_exclusiveRecursion = 0;  // written only by the owner
    uint32_t m_writer = 0;             // 1 while a writer holds the lock or waits for readers
    uint32_t m_readerSleepers = 0;     // readers asleep on m_writer
    uint32_t m_writerWaiting = 0;      // the writer sleeps on m_drainSeq
    uint32_t m_drainSeq = 0;           // raised by readers leaving while the writer waits
    alignas(64) PlatformMutex m_writers;  // one writer at a time
    alignas(64) int32_t m_sharedCounts[kMaxThreadSlots] = {};
    // Slots that have ever entered shared: set once per slot, read by every writer.
    alignas(64) uint64_t m_readerSlots[kMaxThreadSlots / 64] = {};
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
