// The particle job queues against a model of blocks and batches: random allocate, commit and
// flush runs run every committed item once and only after its batch is flushed, batches follow the
// block and batch sizes and the issuer's cuts, the 17th batch in flight waits for a free slot, and
// the frame end rewinds to the first block; a batch goes to the thread that ran its place in the
// frame last time when that thread is free, and batches held back start together, each on the
// thread that ran its place.
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "render/particles/ParticleJobQueue.h"
#include "tests/core/tasks/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace
{
struct QueueTestItem
{
    std::atomic<uint32_t>* runs;  // the item's run count
    std::atomic<bool>* gate;      // null: runs at once
    uint64_t pad[10];
};

void RunQueueTestItem(void* item)
{
    auto* it = static_cast<QueueTestItem*>(item);
    if (it->gate)
        while (!it->gate->load(std::memory_order_acquire))
            std::this_thread::yield();
    it->runs->fetch_add(1, std::memory_order_relaxed);
}

// The queue's producer state as the model sees it.
struct QueueModel
{
    uint32_t perBlock, batch;
    uint32_t blocks = 0, nextBlock = 0, used = 0, freeInBlock = 0, freeInBatch;
    uint64_t batches = 0;

    QueueModel(uint32_t perBlockItems, uint32_t batchSize) : perBlock(perBlockItems), batch(batchSize), freeInBatch(batchSize) {}
    // The slot (block, index) the next allocation gives.
    std::pair<uint32_t, uint32_t> Allocate()
    {
        if (freeInBlock == 0)
        {
            if (nextBlock == blocks)
                ++blocks;
            ++nextBlock;
            freeInBlock = perBlock;
            used = 0;
        }
        return {nextBlock - 1, used};
    }
    void Commit()
    {
        ++used;
        --freeInBlock;
        if (--freeInBatch == 0 || freeInBlock == 0)
            Flush();
    }
    void Flush()
    {
        if (freeInBatch < batch)
            ++batches;
        freeInBatch = batch;
    }
    void Rewind()
    {
        nextBlock = used = freeInBlock = 0;
        freeInBatch = batch;
    }
};

TEST(ParticleJobQueues, RandomRunsEqualTheModelOfBlocksAndBatches)
{
    RunAsMainTask(4, false, [] {
        std::mt19937 random(142);
        for (const auto& [perBlock, batch] : {std::pair<uint32_t, uint32_t>{512, 64}, {256, 32}, {8, 4}})
        {
            SCOPED_TRACE(perBlock);
            ParticleJobQueue queue(sizeof(QueueTestItem), perBlock, batch, &RunQueueTestItem);
            QueueModel model(perBlock, batch);
            for (int frame = 0; frame < 6 / int(kTaskStressDivisor > 1 ? 2 : 1); ++frame)
            {
                const uint32_t items = random() % (3 * perBlock);
                std::vector<std::atomic<uint32_t>> runs(items);
                // Items whose batch has been flushed; the rest may not have run.
                uint32_t flushedUpTo = 0;
                for (uint32_t i = 0; i < items; ++i)
                {
                    const auto [block, slot] = model.Allocate();
                    auto* item = static_cast<QueueTestItem*>(queue.Allocate());
                    ASSERT_NE(item, nullptr);
                    ASSERT_EQ(reinterpret_cast<const uint8_t*>(item), queue.Block(block) + slot * queue.ItemBytes());
                    *item = QueueTestItem{&runs[i], nullptr, {}};
                    const uint64_t before = model.batches;
                    queue.Commit();
                    model.Commit();
                    if (model.batches != before)
                        flushedUpTo = i + 1;
                    if (random() % 23 == 0)  // the issuer cuts the batch short
                    {
                        model.Flush();
                        queue.Flush();
                        flushedUpTo = i + 1;
                    }
                    ASSERT_EQ(queue.BatchesScheduled(), model.batches);
                    ASSERT_EQ(queue.UsedInBlock(), model.used);
                    ASSERT_EQ(queue.FreeInBatch(), model.freeInBatch);
                }
                queue.WaitAll();
                for (uint32_t i = 0; i < items; ++i)
                    ASSERT_EQ(runs[i].load(), i < flushedUpTo ? 1u : 0u) << i;
                // What the last flush left open runs once it is flushed.
                queue.Flush();
                model.Flush();
                queue.WaitAll();
                for (uint32_t i = 0; i < items; ++i)
                    ASSERT_EQ(runs[i].load(), 1u) << i;
                EXPECT_EQ(queue.BlockCount(), model.blocks);
                queue.Rewind();
                model.Rewind();
                EXPECT_EQ(queue.NextBlock(), 0u);
            }
        }
    });
}

TEST(ParticleJobQueues, TheBlocksLastItemFlushesAndACutBatchHoldsOnlyItsItems)
{
    RunAsMainTask(2, false, [] {
        ParticleJobQueue queue(96, 512, 64, &RunQueueTestItem);
        std::vector<std::atomic<uint32_t>> runs(1100);
        uint32_t next = 0;
        auto add = [&](uint32_t n) {
            for (uint32_t i = 0; i < n; ++i, ++next)
            {
                *static_cast<QueueTestItem*>(queue.Allocate()) = QueueTestItem{&runs[next], nullptr, {}};
                queue.Commit();
            }
        };
        // Cut after 10: those 10 run; the next 60 wait for the batch to fill.
        add(10);
        queue.Flush();
        EXPECT_EQ(queue.BatchesScheduled(), 1u);
        add(60);
        EXPECT_EQ(queue.BatchesScheduled(), 1u);
        add(4);
        EXPECT_EQ(queue.BatchesScheduled(), 2u);
        // 10 + 64 x 7 = 458 items; 54 more fill the block, whose 512th item flushes a batch of 54.
        add(448 - 64 + 54);
        EXPECT_EQ(queue.BatchesScheduled(), 2u + 6u + 1u);
        EXPECT_EQ(queue.FreeInBatch(), 64u);
        EXPECT_EQ(queue.BlockCount(), 1u);
        // The next item takes a second block; a Flush with nothing open schedules nothing.
        add(1);
        EXPECT_EQ(queue.BlockCount(), 2u);
        queue.Flush();
        queue.Flush();
        EXPECT_EQ(queue.BatchesScheduled(), 10u);
        queue.WaitAll();
        for (uint32_t i = 0; i < next; ++i)
            ASSERT_EQ(runs[i].load(), 1u) << i;
    });
}

TEST(ParticleJobQueues, TheSeventeenthBatchWaitsForAFreeSlot)
{
    RunAsMainTask(4, false, [] {
        ParticleJobQueue queue(sizeof(QueueTestItem), 256, 32, &RunQueueTestItem);
        std::atomic<bool> gate{false}, released{false};
        std::vector<std::atomic<uint32_t>> runs(17);
        for (uint32_t b = 0; b < 16; ++b)
        {
            *static_cast<QueueTestItem*>(queue.Allocate()) = QueueTestItem{&runs[b], &gate, {}};
            queue.Commit();
            queue.Flush();
        }
        // Every slot is held by a batch waiting at the gate; only the release frees one.
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            released.store(true, std::memory_order_release);
            gate.store(true, std::memory_order_release);
        });
        *static_cast<QueueTestItem*>(queue.Allocate()) = QueueTestItem{&runs[16], nullptr, {}};
        queue.Commit();
        queue.Flush();
        EXPECT_TRUE(released.load(std::memory_order_acquire)) << "the 17th batch took a slot still in flight";
        queue.WaitAll();
        opener.join();
        for (const auto& r : runs)
            EXPECT_EQ(r.load(), 1u);
        EXPECT_EQ(queue.BatchesScheduled(), 17u);
    });
}

// A batch's item that records the thread running it; the first item of each batch holds its
// thread until both batches of the frame have started, so the two run on two threads at once.
struct RunnerTestItem
{
    std::atomic<uint32_t>* started;  // null on the batch's later items
    uint8_t* runner;
    std::atomic<uint32_t>* runs = nullptr;  // counted when given
    uint64_t pad[9];
};

void RunRunnerTestItem(void* item)
{
    auto* it = static_cast<RunnerTestItem*>(item);
    *it->runner = ParticleJobQueue::ThisRunner();
    if (it->runs)
        it->runs->fetch_add(1, std::memory_order_acq_rel);
    if (it->started)
    {
        it->started->fetch_add(1, std::memory_order_acq_rel);
        while (it->started->load(std::memory_order_acquire) < 2)
            std::this_thread::yield();
    }
}

// Holds a worker until released, so that a frame's batches are both published before the
// worker claims one; it records which worker it holds.
struct WorkerHold
{
    std::atomic<uint32_t>* holding;
    std::atomic<bool> release{false};
    uint8_t runner = 0;
    static void Run(void* hold)
    {
        auto* h = static_cast<WorkerHold*>(hold);
        h->runner = ParticleJobQueue::ThisRunner();
        h->holding->fetch_add(1, std::memory_order_acq_rel);
        while (!h->release.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
};

// N holds with their tasks, ready to schedule, and the counter their tasks end on.
template <int N>
struct WorkerHolds
{
    std::atomic<uint32_t> holding{0};
    WorkerHold holds[N];
    TaskRecord tasks[N]{};
    TaskCounter held;
    WorkerHolds()
    {
        for (int h = 0; h < N; ++h)
        {
            holds[h].holding = &holding;
            tasks[h].function = &WorkerHold::Run;
            tasks[h].userData = &holds[h];
            tasks[h].name = "WorkerHold";
        }
    }
};

TEST(ParticleJobQueues, AFreedWorkerClaimsTheBatchItRanAtThatPlaceLastFrame)
{
    // Two workers; the main fiber never parks before both batches have started, so its thread
    // takes none of them. Each frame has two batches of three items, at places 0 and 1. From the
    // second frame on both are published while both workers are held, and the worker that ran
    // place 1 is freed first: it passes over the older batch for its own.
    RunAsMainTask(2, false, [] {
        ParticleJobQueue queue(sizeof(RunnerTestItem), 64, 3, &RunRunnerTestItem);
        uint8_t last[2] = {0, 0};
        for (int frame = 0; frame < 8; ++frame)
        {
            SCOPED_TRACE(frame);
            WorkerHolds<2> hold;
            auto& holds = hold.holds;
            auto& tasks = hold.tasks;
            if (frame > 0)
            {
                TaskScheduler::ScheduleBatch(tasks, 2, &hold.held);
                while (hold.holding.load(std::memory_order_acquire) < 2)
                    std::this_thread::yield();
                ASSERT_NE(holds[0].runner, holds[1].runner);
            }
            std::atomic<uint32_t> started{0};
            uint8_t ran[2][3] = {};
            for (uint32_t b = 0; b < 2; ++b)
                for (uint32_t i = 0; i < 3; ++i)
                {
                    *static_cast<RunnerTestItem*>(queue.Allocate()) = RunnerTestItem{i == 0 ? &started : nullptr, &ran[b][i]};
                    queue.Commit();
                }
            if (frame > 0)
            {
                WorkerHold& first = holds[0].runner == last[1] ? holds[0] : holds[1];
                WorkerHold& second = &first == &holds[0] ? holds[1] : holds[0];
                first.release.store(true, std::memory_order_release);
                while (started.load(std::memory_order_acquire) < 1)
                    std::this_thread::yield();
                second.release.store(true, std::memory_order_release);
            }
            while (started.load(std::memory_order_acquire) < 2)
                std::this_thread::yield();
            queue.WaitAll();
            TaskScheduler::WaitForCounter(&hold.held);
            for (uint32_t b = 0; b < 2; ++b)
            {
                // One thread runs a whole batch, and the queue remembers it for the place.
                EXPECT_EQ(ran[b][1], ran[b][0]);
                EXPECT_EQ(ran[b][2], ran[b][0]);
                EXPECT_EQ(queue.LastRunner(b), ran[b][0]);
                if (frame > 0)
                {
                    EXPECT_EQ(ran[b][0], last[b]) << "the batch at place " << b << " went to the other worker";
                }
                last[b] = ran[b][0];
            }
            EXPECT_NE(ran[0][0], ran[1][0]);
            queue.Rewind();
        }
    });
}

TEST(ParticleJobQueues, ASlotWhoseTaskRanAnotherBatchIsReusedOnlyOnceItsOwnBatchIsClaimed)
{
    // One item a batch. The first frame has worker B run place 1. In the second, the task of slot
    // 0 starts on B and runs B's place 1, then B is held again while every slot is in flight, and
    // place 0 still waits in slot 0 for a claim: the 17th batch must not take that slot.
    RunAsMainTask(2, false, [] {
        ParticleJobQueue queue(sizeof(RunnerTestItem), 64, 1, &RunRunnerTestItem);
        std::atomic<uint32_t> started{0};
        uint8_t first[2] = {};
        for (uint32_t b = 0; b < 2; ++b)
        {
            *static_cast<RunnerTestItem*>(queue.Allocate()) = RunnerTestItem{&started, &first[b]};
            queue.Commit();
        }
        while (started.load(std::memory_order_acquire) < 2)
            std::this_thread::yield();
        queue.WaitAll();
        queue.Rewind();
        ASSERT_NE(first[0], first[1]);
        const uint8_t b = first[1];

        WorkerHolds<3> hold;
        auto& holds = hold.holds;
        auto& tasks = hold.tasks;
        TaskScheduler::ScheduleBatch(tasks, 2, &hold.held);
        while (hold.holding.load(std::memory_order_acquire) < 2)
            std::this_thread::yield();
        WorkerHold& holdB = holds[0].runner == b ? holds[0] : holds[1];
        WorkerHold& holdA = &holdB == &holds[0] ? holds[1] : holds[0];
        ASSERT_EQ(holdB.runner, b);
        constexpr uint32_t kItems = ParticleJobQueue::kTaskSlots + 1;
        uint8_t ran[kItems] = {};
        std::vector<std::atomic<uint32_t>> runs(kItems);
        auto add = [&](uint32_t i) {
            *static_cast<RunnerTestItem*>(queue.Allocate()) = RunnerTestItem{nullptr, &ran[i], &runs[i]};
            queue.Commit();
        };
        // Queued in the order T0, the third hold, T1 ... T15: B runs T0, then holds.
        add(0);
        TaskScheduler::Schedule(&tasks[2], &hold.held);
        for (uint32_t i = 1; i < ParticleJobQueue::kTaskSlots; ++i)
            add(i);
        holdB.release.store(true, std::memory_order_release);
        while (hold.holding.load(std::memory_order_acquire) < 3)
            std::this_thread::yield();
        EXPECT_EQ(runs[1].load(), 1u);
        EXPECT_EQ(ran[1], b);
        EXPECT_EQ(runs[0].load(), 0u);
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            holdA.release.store(true, std::memory_order_release);
            holds[2].release.store(true, std::memory_order_release);
        });
        add(ParticleJobQueue::kTaskSlots);
        // A lost batch leaves a task that never finds one: stop rather than hang in WaitAll.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool allRan = false;
        while (!allRan && std::chrono::steady_clock::now() < deadline)
        {
            allRan = true;
            for (const auto& r : runs)
                allRan = allRan && r.load(std::memory_order_acquire) == 1;
            std::this_thread::yield();
        }
        opener.join();
        if (!allRan)
        {
            for (uint32_t i = 0; i < kItems; ++i)
                ADD_FAILURE() << "item " << i << " ran " << runs[i].load() << " times";
            std::abort();
        }
        queue.WaitAll();
        TaskScheduler::WaitForCounter(&hold.held);
        for (const auto& r : runs)
            EXPECT_EQ(r.load(), 1u);
    });
}

// Held batches: none runs before its tasks start (at the n-th flush, StartHeld or WaitAll),
// each then runs once, and a hold longer than the task slots starts them when the slots are full
// instead of leaving the next flush waiting for a slot no task will free.
// A hold asked for while batches are in flight holds no more than the slots free at that time:
// a slot in flight can stay taken until a held task runs (its task may claim a held batch), so
// a longer hold could leave a held flush waiting for a slot for ever.
TEST(ParticleJobQueues, AHoldWhileBatchesAreInFlightHoldsAtMostTheFreeSlots)
{
    RunAsMainTask(4, false, [] {
        ParticleJobQueue queue(sizeof(QueueTestItem), 256, 32, &RunQueueTestItem);
        std::atomic<bool> gate{false};
        std::vector<std::atomic<uint32_t>> runs(16);
        for (uint32_t b = 0; b < 12; ++b)
        {
            *static_cast<QueueTestItem*>(queue.Allocate()) = QueueTestItem{&runs[b], &gate, {}};
            queue.Commit();
            queue.Flush();
        }
        queue.HoldTasks(10);
        for (uint32_t b = 12; b < 16; ++b)
        {
            *static_cast<QueueTestItem*>(queue.Allocate()) = QueueTestItem{&runs[b], nullptr, {}};
            queue.Commit();
            queue.Flush();
        }
        EXPECT_EQ(queue.HeldTasks(), 0u) << "the hold outlasted the four free slots";
        gate.store(true, std::memory_order_release);
        queue.WaitAll();
        for (const auto& r : runs)
            EXPECT_EQ(r.load(), 1u);
    });
}

TEST(ParticleJobQueues, HeldBatchesStartTogetherAndEachRunsOnce)
{
    enum class End
    {
        NthFlush,
        StartHeld,
        WaitAll
    };
    struct Case
    {
        const char* name;
        uint32_t hold;
        uint32_t batches;
        End end;
        uint32_t heldBeforeEnd;  // HeldTasks after the flushes
    };
    const Case cases[] = {
        {"the third of three", 3, 3, End::NthFlush, 0},
        {"two of four, then StartHeld", 4, 2, End::StartHeld, 2},
        {"two of four, then WaitAll", 4, 2, End::WaitAll, 2},
        {"more than the slots", 40, 20, End::WaitAll, 0},
        {"nothing held", 0, 3, End::NthFlush, 0},
    };
    RunAsMainTask(4, false, [&] {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            ParticleJobQueue queue(sizeof(QueueTestItem), 256, 4, &RunQueueTestItem);
            std::vector<std::atomic<uint32_t>> runs(c.batches);
            queue.HoldTasks(c.hold);
            const uint32_t heldUntil = std::min(c.hold, ParticleJobQueue::kTaskSlots);
            for (uint32_t b = 0; b < c.batches; ++b)
            {
                *static_cast<QueueTestItem*>(queue.Allocate()) = QueueTestItem{&runs[b], nullptr, {}};
                queue.Commit();
                queue.Flush();
                if (b + 1 < heldUntil)
                {
                    EXPECT_EQ(queue.HeldTasks(), b + 1);
                }
            }
            EXPECT_EQ(queue.HeldTasks(), c.heldBeforeEnd);
            if (c.heldBeforeEnd != 0)
            {
                // The workers are idle and would have run a started batch by now.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                for (const auto& r : runs)
                    EXPECT_EQ(r.load(), 0u) << "a held batch ran before its tasks started";
            }
            if (c.end == End::StartHeld)
            {
                queue.StartHeld();
                EXPECT_EQ(queue.HeldTasks(), 0u);
            }
            queue.WaitAll();
            for (const auto& r : runs)
                EXPECT_EQ(r.load(), 1u);
            // After the hold, a batch starts at its flush.
            std::atomic<uint32_t> after{0};
            *static_cast<QueueTestItem*>(queue.Allocate()) = QueueTestItem{&after, nullptr, {}};
            queue.Commit();
            queue.Flush();
            EXPECT_EQ(queue.HeldTasks(), 0u);
            queue.WaitAll();
            EXPECT_EQ(after.load(), 1u);
        }
    });
}

// Two workers, two batches a frame at places 0 and 1 flushed a while apart, their tasks held
// until both are flushed; the main fiber does not park before both batches have started. Whichever worker starts first
// finds both batches there and takes the one it ran last frame, so from the second frame on
// every place stays with its worker; started one at a time, the first batch would go to
// whichever worker looked first.
TEST(ParticleJobQueues, HeldBatchesEachGoToTheWorkerThatRanTheirPlaceLastFrame)
{
    RunAsMainTask(2, false, [] {
        ParticleJobQueue queue(sizeof(RunnerTestItem), 64, 3, &RunRunnerTestItem);
        uint8_t last[2] = {0, 0};
        for (int frame = 0; frame < 32; ++frame)
        {
            SCOPED_TRACE(frame);
            std::atomic<uint32_t> started{0};
            uint8_t ran[2][3] = {};
            queue.HoldTasks(2);
            for (uint32_t b = 0; b < 2; ++b)
            {
                for (uint32_t i = 0; i < 3; ++i)
                {
                    *static_cast<RunnerTestItem*>(queue.Allocate()) = RunnerTestItem{i == 0 ? &started : nullptr, &ran[b][i]};
                    queue.Commit();
                }
                // Time for a started task to claim the first batch alone, as the next
                // batch takes a while to fill.
                if (b == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            while (started.load(std::memory_order_acquire) < 2)
                std::this_thread::yield();
            queue.WaitAll();
            EXPECT_NE(ran[0][0], ran[1][0]);
            for (uint32_t b = 0; b < 2; ++b)
            {
                if (frame > 0)
                {
                    EXPECT_EQ(ran[b][0], last[b]) << "the batch at place " << b << " went to the other worker";
                }
                last[b] = ran[b][0];
            }
            queue.Rewind();
        }
    });
}

TEST(ParticleJobQueues, TheFrameEndRewindsEveryQueueToItsFirstBlock)
{
    RunAsMainTask(2, false, [] {
        ParticleJobQueues::FinishFrame();  // nothing queued: returns at once
        ParticleJobQueue& advance = ParticleJobQueues::Advance();
        EXPECT_EQ(advance.NextBlock(), 0u);
        // Advance items of no instance run as nothing.
        for (int i = 0; i < 300; ++i)
        {
            *static_cast<ParticleAdvanceJob*>(advance.Allocate()) = ParticleAdvanceJob{nullptr, 0};
            advance.Commit();
        }
        EXPECT_EQ(advance.NextBlock(), 2u);
        ParticleJobQueues::FinishFrame();
        for (ParticleJobQueue* q : {&ParticleJobQueues::Advance(), &ParticleJobQueues::Collision(), &ParticleJobQueues::Render()})
        {
            EXPECT_EQ(q->NextBlock(), 0u);
            EXPECT_EQ(q->UsedInBlock(), 0u);
            EXPECT_EQ(q->FreeInBatch(), q->BatchSize());
        }
        EXPECT_EQ(advance.BlockCount(), 2u);  // kept for the next frame
        ParticleJobQueues::ReleaseAll();
        EXPECT_EQ(advance.BlockCount(), 0u);
    });
}
} // namespace
