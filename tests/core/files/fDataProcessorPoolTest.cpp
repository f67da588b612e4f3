// The data processor pool: use count, binding, queue lists by mask, jobs, tickets and draining.
#include "kestro/src/core/files/fDataProcessorPool.h"
#include "kestro/src/core/threads/ThreadContext.h"

#include <gtest/gtest.h>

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
