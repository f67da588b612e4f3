// Global task queue: queue order across the ring and its overflow list, and every record taken
// exactly once, in each producer's order, with concurrent producers and consumers.
#include "kestro/src/core/tasks/TaskGlobalQueue.h"
#include "kestro/src/core/tasks/TaskTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(TaskGlobalQueue, KeepsQueueOrderAcrossTheRingAndItsOverflow)
{
    constexpr uint32_t kCap = TaskGlobalQueue::kRingCapacity;
    std::vector<TaskRecord> records(3 * kCap + 5);
    TaskGlobalQueue queue;
    ASSERT_TRUE(queue.Init());
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Pop(), nullptr);

    // Fill past the ring, drain part of it, queue more: the later records must wait behind the
    // overflow list even though the ring has room again.
    size_t pushed = 0;
    size_t popped = 0;
    for (; pushed < kCap + 100; ++pushed)
        ASSERT_TRUE(queue.Push(&records[pushed]));
    EXPECT_EQ(queue.Count(), kCap + 100);
    for (; popped < 50; ++popped)
        ASSERT_EQ(queue.Pop(), &records[popped]);
    for (; pushed < records.size(); ++pushed)
        ASSERT_TRUE(queue.Push(&records[pushed]));
    EXPECT_FALSE(queue.Empty());
    for (; popped < records.size(); ++popped)
        ASSERT_EQ(queue.Pop(), &records[popped]) << "at " << popped;
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.Pop(), nullptr);

    // After the overflow drained, the ring serves again, still in order.
    for (size_t i = 0; i < 10; ++i)
        ASSERT_TRUE(queue.Push(&records[i]));
    for (size_t i = 0; i < 10; ++i)
        ASSERT_EQ(queue.Pop(), &records[i]);
}

TEST(TaskGlobalQueue, BatchesKeepTheirOrderThroughRunsOfCellsAndTheOverflowList)
{
    // Closure-batch layout: records spaced wider than a record.
    struct Element
    {
        char closure[32];
        TaskRecord record;
    };
    constexpr uint32_t kCap = TaskGlobalQueue::kRingCapacity;
    std::vector<Element> elements(2 * kCap + 77);
    TaskGlobalQueue queue;
    ASSERT_TRUE(queue.Init());
    ASSERT_TRUE(queue.Push(&elements[0].record));
    // Fills the ring in runs, then spills into the overflow list behind it.
    ASSERT_TRUE(queue.PushMany(&elements[1].record, static_cast<uint32_t>(elements.size() - 1), sizeof(Element)));
    EXPECT_EQ(queue.Count(), elements.size());
    for (size_t i = 0; i < kCap / 2; ++i)
        ASSERT_EQ(queue.Pop(), &elements[i].record) << i;
    // More records while the overflow list is not empty go behind it.
    std::vector<Element> more(100);
    ASSERT_TRUE(queue.PushMany(&more[0].record, 100, sizeof(Element)));
    for (size_t i = kCap / 2; i < elements.size(); ++i)
        ASSERT_EQ(queue.Pop(), &elements[i].record) << i;
    for (size_t i = 0; i < more.size(); ++i)
        ASSERT_EQ(queue.Pop(), &more[i].record) << i;
    EXPECT_EQ(queue.Pop(), nullptr);
}

TEST(TaskGlobalQueue, ConcurrentProducersAndConsumersTakeEveryRecordOnceInEachProducersOrder)
{
    constexpr uint32_t kProducers = 4;
    constexpr uint32_t kConsumers = 4;
    constexpr uint32_t kPerProducer = 3 * TaskGlobalQueue::kRingCapacity;
    std::vector<TaskRecord> records(kProducers * kPerProducer);
    std::vector<std::atomic<uint32_t>> taken(records.size());
    TaskGlobalQueue queue;
    ASSERT_TRUE(queue.Init());

    std::atomic<uint32_t> consumed{0};
    std::atomic<bool> orderBroken{false};
    std::vector<std::thread> threads;
    for (uint32_t p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            // Odd producers queue in batches of varying size, even ones one by one.
            for (uint32_t i = 0; i < kPerProducer;)
            {
                const uint32_t n = p % 2 ? 1 + (i / 7) % 100 : 1;
                const uint32_t take = n < kPerProducer - i ? n : kPerProducer - i;
                queue.PushMany(&records[p * kPerProducer + i], take, sizeof(TaskRecord));
                i += take;
            }
        });
    for (uint32_t c = 0; c < kConsumers; ++c)
        threads.emplace_back([&] {
            // A queue that keeps order hands one consumer each producer's records in order.
            std::vector<int64_t> last(kProducers, -1);
            while (consumed.load(std::memory_order_relaxed) < records.size())
            {
                TaskRecord* r = queue.Pop();
                if (!r)
                {
                    std::this_thread::yield();
                    continue;
                }
                const size_t index = static_cast<size_t>(r - records.data());
                const uint32_t producer = static_cast<uint32_t>(index / kPerProducer);
                const int64_t seq = static_cast<int64_t>(index % kPerProducer);
                if (seq <= last[producer])
                    orderBroken.store(true);
                last[producer] = seq;
                taken[index].fetch_add(1, std::memory_order_relaxed);
                consumed.fetch_add(1, std::memory_order_relaxed);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(orderBroken.load());
    for (size_t i = 0; i < taken.size(); ++i)
        ASSERT_EQ(taken[i].load(), 1u) << "record " << i;
    EXPECT_TRUE(queue.Empty());
}
