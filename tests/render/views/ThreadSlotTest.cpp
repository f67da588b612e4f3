// Thread slots: registration on first use, reuse after a thread ends, and the refusal of a thread
// that finds every slot taken.
#include "render/views/ThreadSlot.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// The join comes before the read of index, so the slot was taken by a thread that has already
// ended when the caller gets the number.
int64_t SlotOnNewThread()
{
    int64_t index = -2;
    std::thread([&] { index = ThreadSlot::GetIndex(); }).join();
    return index;
}

// Counts entries whose thread is -1. The count is only stable while no other thread registers or
// ends, so the tests call it with their helper threads either parked or joined.
uint32_t FreeEntries()
{
    uint32_t free = 0;
    for (uint32_t i = 0; i < ThreadSlot::kSlotCount; ++i)
        free += ThreadSlot::EntryThread(i) == -1;
    return free;
}
} // namespace

TEST(ThreadSlotConcurrent, AThreadKeepsItsSlotAndGivesItBackWhenItEnds)
{
    const int64_t mine = ThreadSlot::GetIndex();
    ASSERT_GE(mine, 0);
    EXPECT_EQ(ThreadSlot::GetIndex(), mine);

    int64_t first = -2, again = -2;
    std::thread t([&] {
        first = ThreadSlot::GetIndex();
        again = ThreadSlot::GetIndex();
    });
    t.join();
    ASSERT_GE(first, 0);
    EXPECT_NE(first, mine);
    EXPECT_EQ(again, first);
    EXPECT_EQ(ThreadSlot::EntryThread(uint32_t(first)), -1);
    // The lowest free entry goes to the next thread: the one just given back, or a lower one.
    EXPECT_LE(SlotOnNewThread(), first);
}

TEST(ThreadSlotConcurrent, TheThirtyThirdThreadIsRefused)
{
    std::mutex lock;
    std::condition_variable cv;
    bool release = false;
    uint32_t ready = 0;
    // Counted before a holder starts. If the test's own thread already owns a slot, there is one
    // holder fewer, and the table still fills exactly.
    const uint32_t holders = FreeEntries();
    // Sized up front, so each thread writes its own element without the lock and nothing
    // reallocates beneath it.
    std::vector<int64_t> indices(holders, -2);
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < holders; ++i)
        threads.emplace_back([&, i] {
            indices[i] = ThreadSlot::GetIndex();
            std::unique_lock<std::mutex> l(lock);
            ++ready;
            cv.notify_all();
            // Waiting gives up the lock for the other holders and keeps this thread alive, and
            // with it its slot.
            cv.wait(l, [&] { return release; });
        });
    {
        std::unique_lock<std::mutex> l(lock);
        // Without this wait the extra thread could still find a free entry.
        cv.wait(l, [&] { return ready == holders; });
    }
    EXPECT_EQ(FreeEntries(), 0u);
    int64_t refused = -2;
    std::thread([&] { refused = ThreadSlot::GetIndex(); }).join();
    EXPECT_EQ(refused, ThreadSlot::kNoSlot);
    {
        std::lock_guard<std::mutex> l(lock);
        release = true;
    }
    cv.notify_all();
    for (auto& t : threads)
        t.join();
    for (int64_t index : indices)
    {
        EXPECT_GE(index, 0);
        EXPECT_LT(index, int64_t(ThreadSlot::kSlotCount));
    }
    EXPECT_EQ(FreeEntries(), holders);
}
