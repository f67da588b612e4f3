/*
 * Tests the recursive lock, the thread numbers it uses to identify its owner, and the condition
 * wait built on it. Lock and TryLock by the owner raise a recursion count, and the lock becomes
 * free, with owner -1, when Unlock has brought that count back to 0. Exclusion is therefore probed
 * from other threads, since the owner would simply enter again. The stress tests guard plain
 * variables with the lock, so a failure of exclusion shows up as a wrong total.
 */
#include "kestro/src/core/threads/fCriticalSection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(fCriticalSection, NestedHoldIsReleasedByTheOutermostUnlockOnly)
{
    fCriticalSection cs;
    cs.Lock();
    cs.Lock();
    EXPECT_EQ(cs.RecursionCount(), 2u);
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = cs.TryLock(); }).join();
    EXPECT_FALSE(otherGotIt);
    cs.Unlock();
    // The probe unlocks after a success, because a thread that ended while owning the lock would
    // leave it held.
    std::thread([&] { otherGotIt = cs.TryLock(); if (otherGotIt) cs.Unlock(); }).join();
    EXPECT_FALSE(otherGotIt);
    cs.Unlock();
    EXPECT_EQ(cs.Owner(), -1);
    EXPECT_EQ(cs.RecursionCount(), 0u);
    std::thread([&] { otherGotIt = cs.TryLock(); if (otherGotIt) cs.Unlock(); }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST(fCriticalSection, ThreadsGetDistinctEngineNumbers)
{
    int64_t a = 0, b = 0;
    std::thread t1([&] { a = fGetUniqueThreadNumber(); });
    std::thread t2([&] { b = fGetUniqueThreadNumber(); });
    t1.join();
    t2.join();
    EXPECT_NE(a, b);
    EXPECT_GT(a, 0);
    EXPECT_EQ(fGetUniqueThreadNumber(), fGetUniqueThreadNumber());
}

TEST(fCriticalSection, LaterThreadsGetLargerNumbersAndKeepThemForLife)
{
    int64_t first = 0, second = 0, again = 0;
    std::thread([&] {
        first = fGetUniqueThreadNumber();
        again = fGetUniqueThreadNumber();
    }).join();
    // Starts after the first thread was joined, so a scheme that reused the number of an ended
    // thread would fail the comparison.
    std::thread([&] { second = fGetUniqueThreadNumber(); }).join();
    EXPECT_EQ(first, again);
    EXPECT_GT(second, first);
}

TEST(fCriticalSection, StressNestedLockingKeepsCountsExact)
{
    fCriticalSection cs;
    int64_t counter = 0;
    constexpr int kThreads = 8, kIterations = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kIterations; ++i)
            {
                // Every third pass (6667 of 20000 per thread) enters by spinning on TryLock, so
                // both ways in compete for the same lock.
                if (i % 3 == 0)
                {
                    while (!cs.TryLock())
                        fSpinBackoff(32);
                }
                else
                    cs.Lock();
                fScopedLock nested(cs);
                ++counter;
                // Drops the first of two holds, from 2 to 1. The lock stays owned until nested is
                // destroyed at the end of the pass.
                cs.Unlock();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, int64_t{kThreads} * kIterations);
    EXPECT_EQ(cs.Owner(), -1);
}

TEST(fCriticalSection, ConditionWaitReleasesTheLockWhileAsleepAndRestoresOwnership)
{
    fCriticalSection cs;
    PlatformConditionVariable cv;
    bool ready = false;
    int64_t ownerSeenByWaker = 0;
    int64_t me = cs.Lock();
    std::thread waker([&] {
        cs.Lock();
        ownerSeenByWaker = cs.Owner();
        ready = true;
        cs.Unlock();
        cv.WakeAll();
    });
    // ready changes only under the lock, so the waker cannot set it between this test and the
    // sleep. The loop also covers a wake-up that comes without the flag being set.
    while (!ready)
        EXPECT_TRUE(fConditionWait(cv, cs));
    EXPECT_EQ(cs.Owner(), me);
    EXPECT_EQ(cs.RecursionCount(), 1u);
    cs.Unlock();
    waker.join();
    EXPECT_NE(ownerSeenByWaker, me);
    EXPECT_GT(ownerSeenByWaker, 0);
}

TEST(fCriticalSection, ProducerConsumerOverConditionWaitDeliversEveryItem)
{
    fCriticalSection cs;
    PlatformConditionVariable cv;
    std::vector<int> queue;
    constexpr int kItems = 5000;
    long long sum = 0;
    std::thread consumer([&] {
        int received = 0;
        cs.Lock();
        while (received < kItems)
        {
            // Tested under the lock before each wait, since items may have been queued, and their
            // wake-ups spent, while the consumer was busy.
            while (queue.empty())
                fConditionWait(cv, cs);
            sum += queue.back();
            queue.pop_back();
            ++received;
        }
        cs.Unlock();
    });
    for (int i = 1; i <= kItems; ++i)
    {
        fScopedLock hold(cs);
        queue.push_back(i);
        cv.WakeOne();
    }
    consumer.join();
    // Items come off the back in no fixed order, so the sum is compared: 5000 * 5001 / 2 =
    // 12502500. A lost or repeated item would change it.
    EXPECT_EQ(sum, static_cast<long long>(kItems) * (kItems + 1) / 2);
}
