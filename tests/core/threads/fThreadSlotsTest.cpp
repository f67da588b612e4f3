/*
 * Tests what is tied to the life of a thread: callbacks run at its end, and a slot index that is
 * claimed on first request and freed when the thread ends. Slots are limited to kMaxThreadSlots,
 * and fReadWriteLock needs one for a shared entry. The tests therefore hold many threads alive at
 * once through atomics and a condition variable, then end chosen ones to see their slots pass to
 * others.
 */
#include "kestro/src/core/threads/ThreadExitCallbacks.h"
#include "kestro/src/core/threads/fReadWriteLock.h"
#include "kestro/src/core/threads/fThreadSlots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

TEST(ThreadExitCallbacks, RunInOrderWithTheirArgumentsWhenTheThreadEnds)
{
    // Static so that the callbacks, which capture nothing, can reach it. The join orders their
    // writes before the checks.
    static std::vector<intptr_t> s_ran;
    s_ran.clear();
    std::thread([] {
        // More than the list's first allocation holds, so the list grows.
        for (intptr_t i = 0; i < 40; ++i)
            ASSERT_TRUE(ThreadExitCallbacks::Add(
                [](void* arg, ThreadExitCallbacks* list) {
                    EXPECT_NE(list, nullptr);
                    s_ran.push_back(reinterpret_cast<intptr_t>(arg));
                },
                reinterpret_cast<void*>(i)));
        EXPECT_EQ(ThreadExitCallbacks::CountForCurrentThread(), 40u);
        EXPECT_TRUE(s_ran.empty());
    }).join();
    ASSERT_EQ(s_ran.size(), 40u);
    for (intptr_t i = 0; i < 40; ++i)
        EXPECT_EQ(s_ran[i], i);
}

TEST(fThreadSlots, LiveThreadsHoldDistinctSlotsAndAnEndedThreadsSlotIsReused)
{
    constexpr int kThreads = 48;
    std::vector<int64_t> slots(kThreads, -2);
    std::atomic<int> claimed{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            slots[i] = fThreadGetSlotIndex();
            EXPECT_EQ(fThreadGetSlotIndex(), slots[i]);
            claimed.fetch_add(1);
            // Keeps every thread alive until all have claimed. A thread that ended early would
            // free its slot for another, and the set of distinct slots would come out too small.
            while (!release.load())
                std::this_thread::yield();
        });
    while (claimed.load() < kThreads)
        std::this_thread::yield();
    std::set<int64_t> distinct(slots.begin(), slots.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
    EXPECT_GE(*distinct.begin(), 0);
    EXPECT_LT(*distinct.rbegin(), int64_t{kMaxThreadSlots});
    release = true;
    for (auto& t : threads)
        t.join();

    int64_t first = -2, second = -2;
    std::thread([&] { first = fThreadGetSlotIndex(); }).join();
    // The first thread has been joined by now, so its slot is free again and must be the one
    // handed out.
    std::thread([&] { second = fThreadGetSlotIndex(); }).join();
    EXPECT_GE(first, 0);
    EXPECT_EQ(second, first);
}

// Fills every slot: the thread left without one gets -1, cannot try-enter a reader/writer lock
// shared, and waits in AcquireShared until an ended thread's slot becomes free.
TEST(fThreadSlots, ThreadBeyondTheLastSlotGetsNoneAndLockWaitsForAFreedSlot)
{
    // Slots may already be taken by threads outside this test, so the number of threads is derived
    // from what is free. One more than that leaves exactly one thread without a slot.
    const int freeSlots = static_cast<int>(kMaxThreadSlots - fThreadSlotsInUse());
    const int kThreads = freeSlots + 1;
    std::vector<int64_t> slots(kThreads, -2);
    std::atomic<int> claimed{0};
    std::atomic<bool> triedShared{false}, tryResult{true};
    std::atomic<int64_t> slotAfterWait{-2};
    std::mutex m;
    std::condition_variable cv;
    int chosen = -1;
    bool all = false;
    fReadWriteLock lock;

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            const int64_t slot = fThreadGetSlotIndex();
            slots[i] = slot;
            claimed.fetch_add(1);
            if (slot == -1)
            {
                // Waits until every other thread has claimed, so that the try below is made with
                // all slots taken.
                while (claimed.load() < kThreads)
                    std::this_thread::yield();
                tryResult = lock.TryAcquireShared();
                triedShared = true;
                // Blocks until the victim thread ends. The earlier answer of -1 must not stick: a
                // slot is looked for again, and the thread then owns it.
                lock.AcquireShared();
                slotAfterWait = fThreadGetSlotIndex();
                EXPECT_EQ(lock.SharedCountOfCallingThread(), 1);
                lock.ReleaseShared();
                return;
            }
            std::unique_lock<std::mutex> hold(m);
            // Threads with a slot sleep here to keep it. The predicate is read under m, so a
            // notification sent before the wait begins is not lost.
            cv.wait(hold, [&] { return all || chosen == i; });
        });
    while (claimed.load() < kThreads)
        std::this_thread::yield();
    const auto noSlot = std::find(slots.begin(), slots.end(), -1);
    ASSERT_NE(noSlot, slots.end());
    EXPECT_EQ(std::count(slots.begin(), slots.end(), -1), 1);
    // The victim must not be let go before the try has finished, or its freed slot could make the
    // try succeed.
    while (!triedShared.load())
        std::this_thread::yield();
    EXPECT_FALSE(tryResult.load());
    EXPECT_EQ(lock.TotalShared(), 0u);

    // Any thread that holds a slot will do: thread 0, or thread 1 when thread 0 is the one left
    // without.
    const int victim = noSlot == slots.begin() ? 1 : 0;
    {
        std::lock_guard<std::mutex> hold(m);
        chosen = victim;
    }
    cv.notify_all();
    threads[victim].join();
    const int64_t slotLeft = slots[victim];
    threads[noSlot - slots.begin()].join();
    // With every other slot still held, the only one the waiting thread can have received is the
    // victim's.
    EXPECT_EQ(slotAfterWait.load(), slotLeft);
    {
        std::lock_guard<std::mutex> hold(m);
        all = true;
    }
    cv.notify_all();
    // The victim and the slotless thread were joined above, and joining them twice would throw.
    for (int i = 0; i < kThreads; ++i)
        if (threads[i].joinable())
            threads[i].join();
    EXPECT_EQ(lock.TotalShared(), 0u);
}
