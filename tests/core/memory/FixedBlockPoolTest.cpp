// Fixed-slot pool: slots for requests that fit, the heap for the rest, blocks back to where
// their address says, and the pool freed at its last reference.
#include "kestro/src/core/memory/FixedBlockPool.h"

#include "kestro/src/core/memory/fMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

TEST(FixedBlockPool, SlotsServeFittingRequestsAndTheHeapTheRest)
{
    FixedBlockPool* pool = FixedBlockPool::Create(40, 3);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->SlotSize(), 48u);
    EXPECT_EQ(pool->UseCount(), 1u);
    std::set<void*> slots;
    for (int i = 0; i < 3; ++i)
    {
        void* p = pool->Alloc(40);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(pool->Contains(p));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_TRUE(slots.insert(p).second);
    }
    // Used up, and too large: both from the heap, and both go back there.
    void* overflow = pool->Alloc(8);
    void* large = pool->Alloc(49);
    ASSERT_NE(overflow, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_FALSE(pool->Contains(overflow));
    EXPECT_FALSE(pool->Contains(large));
    EXPECT_GE(MemGetSize(large), 49u);
    pool->Free(overflow);
    pool->Free(large);
    pool->Free(nullptr);
    EXPECT_EQ(pool->SlotsInUse(), 3u);

    // A freed slot is handed out again before the heap is asked.
    void* back = *slots.begin();
    pool->Free(back);
    EXPECT_EQ(pool->Alloc(16), back);
    for (void* p : slots)
        pool->Free(p);
    EXPECT_EQ(pool->SlotsInUse(), 0u);
    pool->Release();
}

TEST(FixedBlockPool, RefusesSizesThatOverflow)
{
    EXPECT_EQ(FixedBlockPool::Create(SIZE_MAX - 4, 1), nullptr);
    EXPECT_EQ(FixedBlockPool::Create(1 << 20, SIZE_MAX / 1024), nullptr);
    // No slots: every request goes to the heap.
    FixedBlockPool* empty = FixedBlockPool::Create(16, 0);
    ASSERT_NE(empty, nullptr);
    void* p = empty->Alloc(8);
    EXPECT_FALSE(empty->Contains(p));
    empty->Free(p);
    empty->Release();
}

TEST(FixedBlockPool, AtomicUseCountFromManyThreadsFreesOnce)
{
    FixedBlockPool* pool = FixedBlockPool::Create(32, 4, true);
    ASSERT_NE(pool, nullptr);
    constexpr int kThreads = 8, kRounds = 2000;
    for (int i = 0; i < kThreads * kRounds; ++i)
        pool->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([pool] {
            for (int i = 0; i < kRounds; ++i)
            {
                pool->AddRef();
                pool->Release();
                pool->Release();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(pool->UseCount(), 1u);
    pool->Release();
}
