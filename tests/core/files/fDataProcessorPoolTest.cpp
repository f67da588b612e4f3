// The data processor pool: use count, binding, queue lists by mask, jobs, tickets and draining.
#include "kestro/src/core/files/fDataProcessorPool.h"
#include "kestro/src/core/threads/ThreadContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
struct CountJob : fDataProcessorJob
{
    std::vector<int> seen;
    void Run(const void* payload) override { seen.push_back(*static_cast<const int*>(payload)); }
};
}  // namespace

TEST(fDataProcessorPool, UseCountedStartBindsTheCreatorToBitOne)
{
    fDataProcessorPool::Start();
    fDataProcessorPool* pool = fDataProcessorPool::Get();
    ASSERT_NE(pool, nullptr);
    fDataProcessorPool::Start();
    EXPECT_EQ(fDataProcessorPool::Get(), pool);
    EXPECT_EQ(fGetThreadContext().asyncWorkerIndex, 0);
    EXPECT_EQ(pool->GetContext(0)->GetBindingState(), 2);
    fDataProcessorPool::Stop();
    EXPECT_EQ(fDataProcessorPool::Get(), pool);
    fDataProcessorPool::Stop();
    EXPECT_EQ(fDataProcessorPool::Get(), nullptr);
    EXPECT_EQ(fGetThreadContext().asyncWorkerIndex, -1);
}

TEST(fDataProcessorPool, QueueJoinsTheContextsOfItsMaskAndDrainsOnDestroy)
{
    fDataProcessorPool::Start();
    fDataProcessorPool* pool = fDataProcessorPool::Get();
    fDataProcessorQueue* q = pool->CreateQueue("test", 254);
    EXPECT_FALSE(pool->GetContext(0)->HasQueue(q));
    for (uint32_t i = 1; i < 8; ++i)
        EXPECT_TRUE(pool->GetContext(i)->HasQueue(q));
    EXPECT_EQ(q->NewTicket(), 0u);  // nothing pushed: the current ticket is unreferenced
    CountJob job;
    // Records of 64 bytes: 48 of them end exactly at 3,072 bytes, so reading wraps to 0.
    int pushed = 0;
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < 40; ++i, ++pushed)
            ASSERT_TRUE(q->Push(&job, &pushed, sizeof(pushed), false));
        const uint32_t t = q->NewTicket();
        ASSERT_NE(t, 0u);
        q->DrainToTicket(pool->GetContext(1), t);
        EXPECT_GE(static_cast<int32_t>(q->CompletedCount() - t), 0);
    }
    ASSERT_EQ(job.seen.size(), size_t(pushed));
    for (int i = 0; i < pushed; ++i)
        EXPECT_EQ(job.seen[i], i);
    ASSERT_TRUE(q->Push(&job, &pushed, sizeof(pushed), true));
    pool->DestroyQueue(q);  // runs the last job first
    EXPECT_EQ(job.seen.size(), size_t(pushed + 1));
    fDataProcessorPool::Stop();
}

namespace
{
struct OrderJob : fDataProcessorJob
{
    std::vector<uint32_t> seen;
    void Run(const void* payload) override
    {
        uint32_t v;
        memcpy(&v, payload, sizeof(v));
        seen.push_back(v);
    }
};

// A thread bound to one context that runs jobs of its queues until told to stop.
struct Worker
{
    std::atomic<bool> stop{false};
    std::atomic<bool> bound{false};
    std::thread thread;
    explicit Worker(uint32_t bit)
    {
        thread = std::thread([this, bit] {
            fDataProcessorPool* pool = fDataProcessorPool::Get();
            fDataProcessorContext* c = pool->BindThread(bit);
            bound = true;
            while (!stop.load())
                if (!c->RunOne())
                    pool->WaitForWork(c);
            pool->UnbindThread();
        });
        while (!bound.load())
            std::this_thread::yield();
    }
    ~Worker()
    {
        stop = true;
        thread.join();
    }
};
}  // namespace

TEST(fDataProcessorPool, QueueListsAreGroupedByClassWithTheirBounds)
{
    fDataProcessorPool::Start();
    fDataProcessorPool* pool = fDataProcessorPool::Get();
    fDataProcessorQueue* q2 = pool->CreateQueue("c2", 0xFF, 2);
    fDataProcessorQueue* q0 = pool->CreateQueue("c0", 0xFF, 0);
    fDataProcessorQueue* q1 = pool->CreateQueue("c1", 0x0F, 1);
    fDataProcessorQueue* q0b = pool->CreateQueue("c0b", 0xF0, 0);
    EXPECT_EQ(pool->CreateQueue("bad", 0xFF, 3), nullptr);
    struct Expect
    {
        uint32_t context;
        std::vector<fDataProcessorQueue*> order;
        uint32_t first[3], end[3];
    };
    const Expect cases[] = {
        {0, {q0, q1, q2}, {0, 1, 2}, {1, 2, 3}},
        {7, {q0, q0b, q2}, {0, 2, 2}, {2, 2, 3}},
    };
    for (const Expect& e : cases)
    {
        fDataProcessorContext* c = pool->GetContext(e.context);
        ASSERT_EQ(c->GetQueueCount(), e.order.size());
        for (size_t i = 0; i < e.order.size(); ++i)
            EXPECT_EQ(c->GetQueue(i), e.order[i]) << "context " << e.context << " position " << i;
        for (uint32_t k = 0; k < 3; ++k)
        {
            EXPECT_EQ(c->GetClassFirst(k), e.first[k]) << "context " << e.context << " class " << k;
            EXPECT_EQ(c->GetClassEnd(k), e.end[k]) << "context " << e.context << " class " << k;
        }
    }
    pool->DestroyQueue(q0);
    fDataProcessorContext* c0 = pool->GetContext(0);
    ASSERT_EQ(c0->GetQueueCount(), 2u);
    EXPECT_EQ(c0->GetClassEnd(0), 0u);
    EXPECT_EQ(c0->GetClassFirst(1), 0u);
    EXPECT_EQ(c0->GetClassFirst(2), 1u);
    pool->DestroyQueue(q1);
    pool->DestroyQueue(q2);
    pool->DestroyQueue(q0b);
    EXPECT_EQ(pool->GetQueueCount(), 0u);
    fDataProcessorPool::Stop();
}

TEST(fDataProcessorPool, RecordsOfMixedSizesWrapTheRingInOrder)
{
    // Payloads of many sizes leave the end of the ring at odd offsets, so the writer wraps
    // early and the reader must follow the wrap offset; jobs still run in push order.
    fDataProcessorPool::Start();
    fDataProcessorPool* pool = fDataProcessorPool::Get();
    fDataProcessorQueue* q = pool->CreateQueue("mixed", 1);
    fDataProcessorContext* c = pool->GetContext(0);
    OrderJob job;
    std::mt19937 g(5);
    uint32_t pushed = 0;
    uint8_t payload[1200] = {};
    for (int round = 0; round < 400; ++round)
    {
        const int burst = static_cast<int>(g() % 6) + 1;
        for (int i = 0; i < burst; ++i)
        {
            const uint64_t len = 4 + g() % 900;
            memcpy(payload, &pushed, sizeof(pushed));
            if (!q->Push(&job, payload, len, false))
                break;  // full: the reader catches up first
            ++pushed;
        }
        const int take = static_cast<int>(g() % 5);
        for (int i = 0; i < take; ++i)
            c->RunOne();
    }
    const uint32_t t = q->NewTicket();
    q->DrainToTicket(c, t);
    ASSERT_EQ(job.seen.size(), pushed);
    for (uint32_t i = 0; i < pushed; ++i)
        ASSERT_EQ(job.seen[i], i);
    EXPECT_GT(pushed, 600u);
    pool->DestroyQueue(q);
    fDataProcessorPool::Stop();
}

TEST(fDataProcessorPool, WaitRecordHoldsLaterJobsUntilTheOtherQueuesTicketCompletes)
{
    fDataProcessorPool::Start();
    fDataProcessorPool* pool = fDataProcessorPool::Get();
    fDataProcessorContext* c = pool->GetContext(0);
    // The second queue comes first in the context's list, so RunOne tries it first.
    fDataProcessorQueue* second = pool->CreateQueue("second", 1);
    fDataProcessorQueue* first = pool->CreateQueue("first", 1);
    OrderJob job;
    uint32_t v = 1;
    ASSERT_TRUE(first->Push(&job, &v, sizeof(v), false));
    const uint32_t t = first->NewTicket();
    ASSERT_TRUE(second->PushWaitForTicket(first, t));
    ASSERT_TRUE(second->PushMarker(7));
    v = 2;
    ASSERT_TRUE(second->Push(&job, &v, sizeof(v), false));
    // The second queue gives nothing while the first queue's ticket is open.
    const uint32_t t2 = second->NewTicket();
    EXPECT_TRUE(c->RunOne());  // passes over the held second queue to the first queue's job...
    ASSERT_EQ(job.seen, (std::vector<uint32_t>{1}));
    second->DrainToTicket(c, t2);  // ...after which the wait record lets the rest through
    EXPECT_EQ(job.seen, (std::vector<uint32_t>{1, 2}));
    pool->DestroyQueue(second);
    pool->DestroyQueue(first);
    fDataProcessorPool::Stop();
}

TEST(fDataProcessorPool, BoundWorkersRunJobsWhileQueuesComeAndGo)
{
    // Two threads bound to contexts 2 and 3 run the jobs of mask-254 queues; the creator pushes,
    // waits for tickets and creates and destroys queues, which locks every context while the
    // workers run. Run under tsan.
    fDataProcessorPool::Start();
    fDataProcessorPool* pool = fDataProcessorPool::Get();
    struct SumJob : fDataProcessorJob
    {
        std::atomic<uint64_t> sum{0};
        void Run(const void* payload) override
        {
            uint64_t v;
            memcpy(&v, payload, sizeof(v));
            sum.fetch_add(v);
        }
    } job;
    uint64_t expected = 0;
    {
        Worker w2(2), w3(4);
        for (int round = 0; round < 60; ++round)
        {
            fDataProcessorQueue* q = pool->CreateQueue("stress", 254);
            for (uint64_t i = 1; i <= 200; ++i)
            {
                const uint64_t value = i + round * 1000;
                while (!q->Push(&job, &value, sizeof(value), false))
                    std::this_thread::yield();
                expected += value;
            }
            if (round % 2)
            {
                const uint32_t t = q->NewTicket();
                q->DrainToTicket(pool->GetContext(0), t);
                EXPECT_EQ(job.sum.load(), expected);  // every job of this queue has run
            }
            pool->DestroyQueue(q);
            EXPECT_EQ(job.sum.load(), expected);
        }
    }
    fDataProcessorPool::Stop();
}
