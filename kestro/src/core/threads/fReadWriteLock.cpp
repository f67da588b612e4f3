// Invariant: a thread outside the lock has a zero counter; a reader's counter is non-zero for its
// whole hold and became non-zero before it saw the writer word clear; a writer raised the writer
// word before it saw every other counter at zero. Both sides order that store before that load,
// so a reader and a writer never both get in. A reader marks its slot in the reader set before
// that store, so a writer that reads the set after raising the writer word sees every counter that
// can be non-zero. The exclusive owner's own shared entries only
// count: when it leaves its last exclusive entry with shared entries open, its counter already
// is a shared hold, so it moves from exclusive to shared without a gap.
#include "kestro/src/core/threads/fReadWriteLock.h"

#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/platform/PlatformAddressWait.h"

namespace
{
constexpr uint32_t kSpinRounds = 64;
// A reader leaving does not fence its store against the writer's sleep; the writer looks again
// this often, so a missed wake costs at most this much.
constexpr uint32_t kWriterPollMs = 1;
// Writers' holds are short: a writer that finds the writer mutex taken tries again this often,
// pausing between tries (a few microseconds in all), before it sleeps on it.
constexpr uint32_t kWriterSpinTries = 8;

void LockWriters(PlatformMutex& writers)
{
    for (uint32_t i = 0; i < kWriterSpinTries; ++i)
    {
        if (writers.TryLock())
            return;
        fSpinBackoff(16);
    }
    writers.Lock();
}
}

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
    int32_t* count = CountOf(slot);
    const int32_t mine = *count;  // only this thread writes it
    if (mine > 0)
    {
        // Nested: the thread already holds the lock, whatever a waiting writer wants.
        if (__atomic_load_n(&m_writer, __ATOMIC_RELAXED) && ExclusiveOwner() == fGetUniqueThreadNumber())
            OnSharedByOwner();
        __atomic_store_n(count, mine + 1, __ATOMIC_RELAXED);
        return true;
    }
    uint64_t* marks = &m_readerSlots[slot >> 6];
    const uint64_t bit = uint64_t(1) << (slot & 63);
    if (!(__atomic_load_n(marks, __ATOMIC_RELAXED) & bit))
        __atomic_fetch_or(marks, bit, __ATOMIC_SEQ_CST);
    for (;;)
    {
        __atomic_store_n(count, 1, __ATOMIC_SEQ_CST);
        if (!__atomic_load_n(&m_writer, __ATOMIC_SEQ_CST))
            return true;
        if (ExclusiveOwner() == fGetUniqueThreadNumber())
        {
            OnSharedByOwner();
            return true;
        }
        // A writer holds the lock or waits for the readers: step back and wait for it.
        __atomic_store_n(count, 0, __ATOMIC_SEQ_CST);
        ReaderLeft();
        if (!wait)
            return false;
        WaitForWriter();
    }
}

bool fReadWriteLock::TryAcquireShared() { return EnterShared(false); }

// Raised after a reader's counter fell to 0 while the writer waits for the readers to drain.
void fReadWriteLock::WakeDrainingWriter()
{
    __atomic_fetch_add(&m_drainSeq, 1, __ATOMIC_SEQ_CST);
    PlatformWakeAllOnAddress(&m_drainSeq);
}

void fReadWriteLock::WaitForWriter()
{
    for (uint32_t i = 0; i < kSpinRounds; ++i)
    {
        if (!__atomic_load_n(&m_writer, __ATOMIC_ACQUIRE))
            return;
        fSpinBackoff(32);
    }
    __atomic_fetch_add(&m_readerSleepers, 1, __ATOMIC_SEQ_CST);
    while (__atomic_load_n(&m_writer, __ATOMIC_SEQ_CST))
        PlatformWaitOnAddress(&m_writer, 1, 0);
    __atomic_fetch_sub(&m_readerSleepers, 1, __ATOMIC_SEQ_CST);
}

bool fReadWriteLock::NoOtherReaders(int64_t selfSlot) const
{
    for (uint32_t w = 0; w < kMaxThreadSlots / 64; ++w)
    {
        uint64_t marks = __atomic_load_n(&m_readerSlots[w], __ATOMIC_SEQ_CST);
        if (selfSlot >= 0 && uint64_t(selfSlot >> 6) == w)
            marks &= ~(uint64_t(1) << (selfSlot & 63));
        while (marks)
        {
            const int64_t slot = int64_t(w * 64 + uint32_t(__builtin_ctzll(marks)));
            marks &= marks - 1;
            if (__atomic_load_n(&m_sharedCounts[(slot & 15) * 16 + (slot >> 4)], __ATOMIC_SEQ_CST) != 0)
                return false;
        }
    }
    return true;
}

void fReadWriteLock::WaitForReaders(int64_t selfSlot)
{
    for (uint32_t i = 0; i < kSpinRounds; ++i)
    {
        if (NoOtherReaders(selfSlot))
            return;
        fSpinBackoff(32);
    }
    for (;;)
    {
        __atomic_store_n(&m_writerWaiting, 1, __ATOMIC_SEQ_CST);
        const uint32_t seq = __atomic_load_n(&m_drainSeq, __ATOMIC_SEQ_CST);
        if (NoOtherReaders(selfSlot))
            break;
        PlatformWaitOnAddress(&m_drainSeq, seq, kWriterPollMs);
    }
    __atomic_store_n(&m_writerWaiting, 0, __ATOMIC_RELAXED);
}

void fReadWriteLock::AcquireExclusive()
{
    const int64_t me = fGetUniqueThreadNumber();
    if (ExclusiveOwner() != me)
    {
        LockWriters(m_writers);
        __atomic_store_n(&m_writer, 1, __ATOMIC_SEQ_CST);
        WaitForReaders(fThreadGetSlotIndex());
        m_exclusiveOwner.store(me, std::memory_order_relaxed);
    }
    ++m_exclusiveRecursion;
}

bool fReadWriteLock::TryAcquireExclusive()
{
    const int64_t me = fGetUniqueThreadNumber();
    if (ExclusiveOwner() != me)
    {
        if (!m_writers.TryLock())
            return false;
        __atomic_store_n(&m_writer, 1, __ATOMIC_SEQ_CST);
        if (!NoOtherReaders(fThreadGetSlotIndex()))
        {
            __atomic_store_n(&m_writer, 0, __ATOMIC_SEQ_CST);
            if (__atomic_load_n(&m_readerSleepers, __ATOMIC_SEQ_CST))
                PlatformWakeAllOnAddress(&m_writer);
            m_writers.Unlock();
            return false;
        }
        m_exclusiveOwner.store(me, std::memory_order_relaxed);
    }
    ++m_exclusiveRecursion;
    return true;
}

void fReadWriteLock::ReleaseExclusive()
{
    // Only the owner may touch the recursion; a release by anyone else is ignored.
    if (ExclusiveOwner() != fGetUniqueThreadNumber() || m_exclusiveRecursion <= 0)
        return;
    if (--m_exclusiveRecursion == 0)
    {
        m_exclusiveOwner.store(-1, std::memory_order_relaxed);
        __atomic_store_n(&m_writer, 0, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&m_readerSleepers, __ATOMIC_SEQ_CST))
            PlatformWakeAllOnAddress(&m_writer);
        m_writers.Unlock();
    }
}

int32_t fReadWriteLock::SharedCountOfCallingThread() const
{
    const int64_t slot = fThreadGetSlotIndex();
    return slot < 0 ? 0 : __atomic_load_n(&m_sharedCounts[(slot & 15) * 16 + (slot >> 4)], __ATOMIC_RELAXED);
}

uint64_t fReadWriteLock::TotalShared() const
{
    uint64_t n = 0;
    for (const int32_t& c : m_sharedCounts)
        n += static_cast<uint64_t>(__atomic_load_n(&c, __ATOMIC_RELAXED));
    return n;
}
