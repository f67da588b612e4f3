/*
 * Checks the fill limit, wrap-around and concurrent use of fRingQueue over slot storage that the
 * caller supplies. The first test steps through exact index positions on one thread. The second
 * has several producers and one consumer, and uses tagged cookies to detect loss, duplication and
 * reordering.
 */
#include "kestro/src/core/containers/fRingQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
struct Event
{
    uint64_t cookie;
    uint32_t type;
};
} // namespace

TEST(fRingQueue, HoldsCapacityMinusTwoAndWrapsOnlyPastReadIndexOne)
{
    std::vector<Event> slots(1024);
    fRingQueue<Event> q(slots.data(), 1024);
    Event e{};
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_FALSE(q.Pop(e));
    for (uint32_t i = 0; i < 1022; ++i)
        ASSERT_TRUE(q.Push({i, i}));
    EXPECT_FALSE(q.Push({0, 0}));
    // The low half of the word is the write index: 1023 after 1022 pushes, and 0 after the push
    // below that wraps.
    EXPECT_EQ(q.PositionWord(), 1023u);  // lock bit clear, indices unchanged
    EXPECT_EQ(q.Count(), 1022u);
    ASSERT_TRUE(q.Pop(e));
    EXPECT_EQ(e.cookie, 0u);
    // One free slot is not enough to wrap; the push succeeds once a second item has been read.
    EXPECT_FALSE(q.Push({1, 1}));
    ASSERT_TRUE(q.Pop(e));
    EXPECT_EQ(e.cookie, 1u);
    EXPECT_TRUE(q.Push({5000, 1}));
    EXPECT_EQ(q.PositionWord() & 0xFFFFFFFFu, 0u);
    for (uint32_t i = 2; i < 1022; ++i)
    {
        ASSERT_TRUE(q.Pop(e));
        ASSERT_EQ(e.cookie, i);
    }
    ASSERT_TRUE(q.Pop(e));
    EXPECT_EQ(e.cookie, 5000u);
    EXPECT_FALSE(q.Pop(e));
}

// Many producers push distinct tagged items while one consumer drains; every item arrives exactly
// once and each producer's items arrive in its push order.
TEST(fRingQueue, ManyProducersLoseAndDuplicateNothing)
{
    constexpr int kProducers = 8;
    constexpr uint32_t kPerProducer = 20000;
    std::vector<Event> slots(64);
    fRingQueue<Event> q(slots.data(), 64);
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (uint32_t i = 0; i < kPerProducer;)
            {
                // A refused push retries the same i, so a full queue leaves no gap in the
                // producer's sequence.
                if (q.Push({(uint64_t(p) << 32) | i, uint32_t(p)}))
                    ++i;
                else
                    std::this_thread::yield();
            }
            done.fetch_add(1);
        });
    std::vector<uint32_t> next(kProducers, 0);
    uint64_t received = 0;
    bool ordered = true;
    // The loop ends on the number received, so a lost item would show up as a hang rather than a
    // failed check.
    while (received < uint64_t(kProducers) * kPerProducer)
    {
        uint32_t n = q.Count();
        Event e;
        for (uint32_t k = 0; k < n && q.Pop(e); ++k)
        {
            uint32_t p = uint32_t(e.cookie >> 32);
            ordered &= p == e.type && uint32_t(e.cookie) == next[p];
            ++next[p];
            ++received;
        }
        if (n == 0)
            std::this_thread::yield();
    }
    for (auto& t : producers)
        t.join();
    Event e;
    // A duplicate would have taken the place of a real item in the count and left that item in the
    // queue.
    EXPECT_FALSE(q.Pop(e));
    EXPECT_TRUE(ordered);
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(next[p], kPerProducer);
}
