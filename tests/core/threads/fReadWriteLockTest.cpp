/*
 * Tests two reader/writer locks. fReadWriteLock is recursive in both modes, lets its exclusive
 * owner enter shared, counts shared entries per thread and in total, and prefers waiting writers
 * to new readers. fSpinReadWriteLock is exercised only with plain, unnested read and write holds.
 * Because a thread's own holds change what it may do, exclusion is probed from short-lived helper
 * threads that give back whatever they obtain. Each stress test keeps two counters equal under the
 * write lock, so a reader that finds them different has overlapped a writer.
 */
#include "kestro/src/core/threads/fReadWriteLock.h"
#include "kestro/src/core/threads/fSpinReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Tries from a new thread, which has no entries of its own to nest on. Any hold is released before
// the join, so the probe leaves the lock as it found it.
bool OtherThreadTryShared(fReadWriteLock& lock)
{
    bool got = false;
    std::thread([&] {
        got = lock.TryAcquireShared();
        if (got)
            lock.ReleaseShared();
    }).join();
    return got;
}

bool OtherThreadTryExclusive(fReadWriteLock& lock)
{
    bool got = false;
    std::thread([&] {
        got = lock.TryAcquireExclusive();
        if (got)
            lock.ReleaseExclusive();
    }).join();
    return got;
}

// Counts calls of the hook that the lock makes when its exclusive owner enters shared.
struct CountingLock : fReadWriteLock
{
    int sharedByOwner = 0;
    void OnSharedByOwner() override { ++sharedByOwner; }
};
} // namespace

TEST(fReadWriteLock, OwnerEntersSharedWithoutLosingItsExclusiveHold)
{
    CountingLock lock;
    lock.AcquireExclusive();
    // Succeeds because the caller is already the owner, and deepens the hold to 2, so two
    // ReleaseExclusive calls are needed below.
    EXPECT_TRUE(lock.TryAcquireExclusive());
    lock.AcquireShared();
    lock.AcquireShared();
    EXPECT_EQ(lock.sharedByOwner, 2);
    EXPECT_EQ(lock.TotalShared(), 2u);
    lock.ReleaseShared();
    lock.ReleaseShared();
    // The owner's shared entries came and went inside its exclusive hold, so giving them up must
    // not let others in.
    EXPECT_FALSE(OtherThreadTryShared(lock));
    EXPECT_FALSE(OtherThreadTryExclusive(lock));
    lock.ReleaseExclusive();
    EXPECT_FALSE(OtherThreadTryShared(lock));
    lock.ReleaseExclusive();
    EXPECT_EQ(lock.ExclusiveOwner(), -1);
    EXPECT_TRUE(OtherThreadTryShared(lock));
    EXPECT_TRUE(OtherThreadTryExclusive(lock));
}

TEST(fReadWriteLock, NestedSharedEntriesHoldTheLockUntilTheLastExit)
{
    fReadWriteLock lock;
    lock.AcquireShared();
    EXPECT_TRUE(lock.TryAcquireShared());
    lock.AcquireShared();
    EXPECT_EQ(lock.SharedCountOfCallingThread(), 3);
    EXPECT_TRUE(OtherThreadTryShared(lock));
    lock.ReleaseShared();
    lock.ReleaseShared();
    // Three entries less two releases leaves one, which is enough to keep a writer out.
    EXPECT_FALSE(OtherThreadTryExclusive(lock));
    lock.ReleaseShared();
    EXPECT_EQ(lock.TotalShared(), 0u);
    EXPECT_TRUE(OtherThreadTryExclusive(lock));
    // An unmatched release changes nothing.
    lock.ReleaseShared();
    lock.ReleaseExclusive();
    // The surplus release came while this thread held nothing. Had it been counted, the total
    // would no longer be 0.
    EXPECT_EQ(lock.TotalShared(), 0u);
    EXPECT_TRUE(OtherThreadTryExclusive(lock));
}

TEST(fReadWriteLock, TryAcquireSharedAgainstAnotherWriterFailsAndChangesNothing)
{
    fReadWriteLock lock;
    lock.AcquireExclusive();
    // Starts at the opposite of the expected result, as countAfter does, so the checks cannot pass
    // on values the thread never wrote.
    bool got = true;
    int32_t countAfter = -1;
    std::thread([&] {
        got = lock.TryAcquireShared();
        countAfter = lock.SharedCountOfCallingThread();
    }).join();
    EXPECT_FALSE(got);
    // A refused try must also leave the thread's own count at 0, or its next shared entry would be
    // taken for a nested one.
    EXPECT_EQ(countAfter, 0);
    EXPECT_EQ(lock.TotalShared(), 0u);
    lock.ReleaseExclusive();
}

// The owner releases its exclusive hold while a nested shared entry is still open: it must keep
// a real shared hold (writers stay out, readers get in) and its last shared exit must release
// exactly that hold.
TEST(fReadWriteLock, ExclusiveReleasedBeforeNestedSharedKeepsASharedHold)
{
    fReadWriteLock lock;
    lock.AcquireExclusive();
    lock.AcquireShared();
    lock.ReleaseExclusive();
    EXPECT_EQ(lock.ExclusiveOwner(), -1);
    EXPECT_FALSE(OtherThreadTryExclusive(lock));
    EXPECT_TRUE(OtherThreadTryShared(lock));
    // Enters again after the exclusive hold is gone. This goes from 1 to 2 and back, so the
    // release that follows must not free the lock yet.
    lock.AcquireShared();
    lock.ReleaseShared();
    EXPECT_FALSE(OtherThreadTryExclusive(lock));
    lock.ReleaseShared();
    EXPECT_EQ(lock.TotalShared(), 0u);
    EXPECT_TRUE(OtherThreadTryExclusive(lock));
    EXPECT_TRUE(OtherThreadTryShared(lock));
}

// A writer waits for the reader inside; readers that come while it waits stay out (writers are
// preferred), and get in once it is done.
TEST(fReadWriteLock, AWaitingWriterGetsInWhenTheLastReaderLeavesAndKeepsNewReadersOut)
{
    fReadWriteLock lock;
    lock.AcquireShared();
    std::atomic<bool> writerIn{false}, letGo{false};
    std::thread writer([&] {
        lock.AcquireExclusive();
        writerIn = true;
        while (!letGo)
            std::this_thread::yield();
        lock.ReleaseExclusive();
    });
    // A failing probe is the only outward sign that the writer is queued, as this thread's shared
    // hold alone would let other readers in.
    while (OtherThreadTryShared(lock))
        std::this_thread::yield();  // until the writer announced itself
    EXPECT_FALSE(writerIn.load());
    // Only this thread's entry is left: the probes that got in have released, and the one that
    // failed added nothing.
    EXPECT_EQ(lock.TotalShared(), 1u);
    // Must pass although a writer is waiting. If a nested entry queued behind that writer, each
    // would wait for the other for ever.
    lock.AcquireShared();  // nested: the thread holds the lock already
    lock.ReleaseShared();
    lock.ReleaseShared();
    while (!writerIn)
        std::this_thread::yield();
    // The writer stays inside until letGo is set, so this probe meets an active writer and not a
    // waiting one.
    EXPECT_FALSE(OtherThreadTryShared(lock));
    std::thread reader([&] {
        fScopedSharedLock r(lock);
        EXPECT_EQ(lock.ExclusiveOwner(), -1);
    });
    letGo = true;
    writer.join();
    reader.join();
    EXPECT_TRUE(OtherThreadTryExclusive(lock));
    EXPECT_EQ(lock.TotalShared(), 0u);
}

TEST(fReadWriteLock, StressReadersNeverSeeAHalfWrittenRecord)
{
    fReadWriteLock lock;
    int64_t a = 0, b = 0;
    std::atomic<int> tornReads{0};
    constexpr int kThreads = 8, kIterations = 4000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kIterations; ++i)
            {
                // For each thread one pass in eight writes, 4000 / 8 = 500, which gives the 4000
                // writes expected for 8 threads. Adding t staggers the writers.
                if ((i + t) % 8 == 0)
                {
                    fScopedExclusiveLock w(lock);
                    ++a;
                    // Taken while a is already ahead of b. If the owner's shared entry opened the
                    // lock to readers, they would see the torn pair. Being declared later, it is
                    // released before the exclusive hold.
                    fScopedSharedLock ownerRead(lock);
                    ++b;
                }
                else if (i % 5 == 0 && lock.TryAcquireShared())
                {
                    if (a != b)
                        tornReads.fetch_add(1);
                    lock.ReleaseShared();
                }
                else
                {
                    fScopedSharedLock r(lock);
                    // A writer may have queued since the outer entry, so this also exercises
                    // nesting past a waiting writer.
                    fScopedSharedLock nested(lock);
                    if (a != b)
                        tornReads.fetch_add(1);
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(tornReads.load(), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, int64_t{kThreads} * kIterations / 8);
    EXPECT_EQ(lock.TotalShared(), 0u);
}

TEST(fSpinReadWriteLock, WriterWaitsForReadersAndReadersForTheWriter)
{
    fSpinReadWriteLock lock;
    std::atomic<bool> writerIn{false};
    // Stays set once the writer got in: a reader that is descheduled for the whole hold must
    // not wait for a moment it already missed.
    std::atomic<bool> writerEntered{false};
    ASSERT_TRUE(lock.AcquireRead());
    std::thread writer([&] {
        lock.AcquireWrite();
        writerIn = true;
        writerEntered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Cleared before the release, so a reader let in only after ReleaseWrite must find it
        // false.
        writerIn = false;
        lock.ReleaseWrite();
    });
    // Gives the writer time to reach AcquireWrite. If it starts later, the check below still
    // holds, because the read hold is in place either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(writerIn.load());
    lock.ReleaseRead();
    while (!writerEntered.load())
        std::this_thread::yield();
    lock.AcquireRead();
    EXPECT_FALSE(writerIn.load());
    lock.ReleaseRead();
    writer.join();
}

TEST(fSpinReadWriteLock, StressReadersNeverSeeAHalfWrittenRecord)
{
    fSpinReadWriteLock lock;
    int64_t a = 0, b = 0;
    std::atomic<int> tornReads{0};
    constexpr int kThreads = 6, kIterations = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kIterations; ++i)
            {
                // Each thread writes in 3000 / 6 = 500 passes, so six threads bring a to 3000.
                if ((i + t) % 6 == 0)
                {
                    lock.AcquireWrite();
                    ++a;
                    ++b;
                    lock.ReleaseWrite();
                }
                else
                {
                    lock.AcquireRead();
                    if (a != b)
                        tornReads.fetch_add(1);
                    lock.ReleaseRead();
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(tornReads.load(), 0);
    EXPECT_EQ(a, int64_t{kThreads} * kIterations / 6);
}
