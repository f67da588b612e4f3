// Per-thread caches of an engine heap: cached blocks go back to the heap when their thread ends,
// requests that only cached blocks could serve still succeed, and a heap can go away while a
// thread still caches its blocks.
#include "ScopedHeap.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/threads/ThreadContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t kCacheVirtual = fRegionAllocator::kFlagVirtual;
constexpr uint32_t kCacheSmall = fRegionAllocator::kFlagSmallBlockPages;

void ExpectConsistent(fHeap& heap)
{
    fScopedLock lock(heap.Lock());
    const char* reason = nullptr;
    EXPECT_TRUE(heap.Core().CheckConsistency(&reason)) << reason;
}
}

TEST(HeapThreadCache, OnlyHeapsWhoseBlocksMemFreeReturnsMayCache)
{
    const struct
    {
        uint32_t flags;
        bool caches;
    } cases[] = {{kCacheVirtual | kCacheSmall, true},
                 {0, true},
                 {kCacheVirtual | fRegionAllocator::kFlagDecommitOnFree, false},
                 {kCacheVirtual | fRegionAllocator::kFlagIgnoreMemFree, false}};
    for (const auto& c : cases)
    {
        fHeap heap(1 << 20, nullptr, c.flags);
        EXPECT_EQ(heap.ThreadCache().Enable(heap), c.caches) << c.flags;
        EXPECT_EQ(heap.ThreadCache().Enabled(), c.caches) << c.flags;
    }
}

// Blocks of every size freed on threads that then end, on the thread that made them and on
// others, all come back: the heap holds nothing once the last thread flushed.
TEST(HeapThreadCache, CachedBlocksReturnToTheHeapWhenTheirThreadEnds)
{
    fHeap heap(1 << 20, nullptr, kCacheVirtual | kCacheSmall);
    ASSERT_TRUE(heap.ThreadCache().Enable(heap));
    const size_t sizes[] = {0, 1, 16, 24, 100, 128, 129, 500, 1000, 1024, 1025, 5000};
    std::vector<void*> passed;
    passed.reserve(100);  // from the default heap, outside the heap under test
    std::thread([&] {
        ScopedHeap use(heap);
        for (int round = 0; round < 3; ++round)
            for (size_t size : sizes)
            {
                auto* mine = static_cast<unsigned char*>(MemAllocAligned(16, size));
                auto* theirs = static_cast<unsigned char*>(MemAllocAligned(16, size));
                ASSERT_TRUE(mine && theirs);
                ASSERT_GE(MemGetSize(mine), size);
                memset(mine, 1, size);
                memset(theirs, 2, size);
                MemFree(mine);
                passed.push_back(theirs);
            }
    }).join();
    std::thread([&] {
        for (void* p : passed)
            MemFree(p);
    }).join();
    EXPECT_EQ(heap.Core().CurrentBytes(), 0u);
    ExpectConsistent(heap);
}

// A block freed into the caller's cache is not free in the heap core; resizes in place and
// requests that need it get it back.
TEST(HeapThreadCache, RequestsThatNeedCachedBlocksStillSucceed)
{
    fHeap heap(1 << 20, nullptr, 0);
    ASSERT_TRUE(heap.ThreadCache().Enable(heap));
    {
        ScopedHeap use(heap);
        MemFree(MemAllocAligned(16, 40));  // the thread's cache record exists from here on
        // Too big to cache, so it comes from the core; the blocks fetched for the cache follow.
        auto* a = static_cast<char*>(MemAllocAligned(16, 2000));
        void* b = MemAllocAligned(16, 1000);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(b), reinterpret_cast<uintptr_t>(a) + MemGetSize(a) + 16);
        memset(a, 'x', 2000);
        EXPECT_EQ(MemRealloc(a, 3000), nullptr);  // b is in use
        MemFree(b);
        EXPECT_EQ(MemRealloc(a, 3000), a);
        EXPECT_EQ(a[1999], 'x');
        MemFree(a);
    }
    fHeap fixed(256 * 1024, nullptr, fRegionAllocator::kFlagNoGrowth);
    ASSERT_TRUE(fixed.ThreadCache().Enable(fixed));
    {
        std::vector<void*> blocks;
        blocks.reserve(1000);
        ScopedHeap use(fixed);
        while (void* p = MemAllocAligned(16, 1000))
            blocks.push_back(p);
        ASSERT_GT(blocks.size(), 100u);
        for (void* p : blocks)
            MemFree(p);
        void* big = MemAllocAligned(16, 150 * 1024);
        EXPECT_NE(big, nullptr);
        MemFree(big);
        // What the cache holds is not counted as handed out.
        EXPECT_GT(fixed.Core().CurrentBytes(), 0u);
        EXPECT_EQ(fixed.CurrentBytes(), 0u);
        fixed.ThreadCache().FlushMine();
    }
    EXPECT_EQ(fixed.Core().CurrentBytes(), 0u);
    ExpectConsistent(fixed);
    heap.ThreadCache().FlushMine();
    EXPECT_EQ(heap.Core().CurrentBytes(), 0u);
}

// A growth in place held up by a live block leaves the thread's cache as it is (a flush could not
// help); one held up by a cached block, even one that an aligned request left padded behind its
// header, gets that block back and the cache keeps the rest.
TEST(HeapThreadCache, OnlyAGrowthThatCachedBlocksHoldUpFlushesTheCache)
{
    fHeap heap(1 << 20, nullptr, 0);
    ASSERT_TRUE(heap.ThreadCache().Enable(heap));
    {
        ScopedHeap use(heap);
        MemFree(MemAllocAligned(16, 40));
        auto* a = static_cast<char*>(MemAllocAligned(16, 2000));
        auto* b = static_cast<char*>(MemAllocAligned(64, 900));
        const uintptr_t aEnd = reinterpret_cast<uintptr_t>(a) + MemGetSize(a);
        ASSERT_GE(reinterpret_cast<uintptr_t>(b), aEnd + 16);
        ASSERT_LE(reinterpret_cast<uintptr_t>(b), aEnd + 72);
        const uint64_t held = heap.ThreadCache().HeldBytes();
        ASSERT_GT(held, 0u);
        EXPECT_EQ(MemRealloc(a, 2800), nullptr);  // b is in use
        EXPECT_EQ(heap.ThreadCache().HeldBytes(), held);
        memset(a, 'x', 2000);
        MemFree(b);
        ASSERT_GT(heap.ThreadCache().HeldBytes(), held);  // b went to the cache
        EXPECT_EQ(MemRealloc(a, 2800), a);
        EXPECT_EQ(a[1999], 'x');
        EXPECT_EQ(heap.ThreadCache().HeldBytes(), held);  // only b left the cache
        MemFree(a);
    }
    heap.ThreadCache().FlushMine();
    EXPECT_EQ(heap.Core().CurrentBytes(), 0u);
    ExpectConsistent(heap);
}

// Blocks the cache can serve resize through it without the heap's lock: a block that already
// holds the size stays, a growing one moves with its bytes, and everything balances once the
// thread's cache is flushed. Past the cache's sizes the heap resizes as before.
TEST(HeapThreadCache, ResizesOfCachedSizesKeepTheBytesAndBalance)
{
    fHeap heap(1 << 20, nullptr, kCacheVirtual | kCacheSmall);
    ASSERT_TRUE(heap.ThreadCache().Enable(heap));
    {
        ScopedHeap use(heap);
        MemFree(MemAllocAligned(16, 40));  // the thread's cache record exists from here on
        auto* p = static_cast<unsigned char*>(MemAllocAligned(16, 60));
        ASSERT_NE(p, nullptr);
        size_t size = 60;
        for (size_t i = 0; i < size; ++i)
            p[i] = static_cast<unsigned char>(i * 7);
        const size_t steps[] = {64, 90, 135, 202, 303, 454, 681, 1000, 1024, 3000, 700, 40};
        for (size_t next : steps)
        {
            auto* q = static_cast<unsigned char*>(MemReallocAligned(p, 16, next));
            ASSERT_NE(q, nullptr) << next;
            ASSERT_GE(MemGetSize(q), next);
            for (size_t i = 0; i < (size < next ? size : next); ++i)
                ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7)) << next << " at " << i;
            for (size_t i = size; i < next; ++i)
                q[i] = static_cast<unsigned char>(i * 7);
            EXPECT_EQ(MemReallocAligned(q, 16, MemGetSize(q)), q) << next;
            p = q;
            size = next;
        }
        MemFree(p);
        heap.ThreadCache().FlushMine();
    }
    EXPECT_EQ(heap.Core().CurrentBytes(), 0u);
    ExpectConsistent(heap);
}

// Block headers are 8-aligned, so a block in a hole behind an odd-sized block starts 8 bytes
// before a 16-byte line and keeps that padding: fetched for the cache, it is counted the same.
TEST(HeapThreadCache, PaddedBlocksAreCountedWhileCached)
{
    fHeap heap(1 << 20, nullptr, 0);
    ASSERT_TRUE(heap.ThreadCache().Enable(heap));
    std::vector<void*> odd, holes;
    odd.reserve(64);
    holes.reserve(64);  // from the default heap, outside the heap under test
    {
        ScopedHeap use(heap);
        MemFree(MemAllocAligned(16, 40));  // the thread's cache record exists from here on
        // Too big to cache: they come from the core, each hole right behind an odd block.
        for (int i = 0; i < 40; ++i)
        {
            odd.push_back(MemAllocAligned(16, 1032));
            holes.push_back(MemAllocAligned(16, 2048));
        }
        for (void* p : holes)
            MemFree(p);
        void* p = MemAllocAligned(16, 1000);  // fetches a run of blocks from the holes
        ASSERT_NE(p, nullptr);
        MemFree(p);
        for (void* q : odd)
            MemFree(q);
        EXPECT_GT(heap.Core().CurrentBytes(), 0u);
        EXPECT_EQ(heap.CurrentBytes(), 0u);
        heap.ThreadCache().FlushMine();
    }
    EXPECT_EQ(heap.Core().CurrentBytes(), 0u);
    ExpectConsistent(heap);
}

// The heap is destroyed while a living thread caches its blocks; that thread goes on
// allocating from another caching heap and ends without touching the dead one.
TEST(HeapThreadCache, AHeapMayGoWhileAThreadStillCachesItsBlocks)
{
    fHeap other(1 << 20, nullptr, kCacheVirtual | kCacheSmall);
    ASSERT_TRUE(other.ThreadCache().Enable(other));
    auto* heap = new fHeap(1 << 20, nullptr, kCacheVirtual | kCacheSmall);
    ASSERT_TRUE(heap->ThreadCache().Enable(*heap));
    std::atomic<int> step{0};
    std::thread worker([&] {
        {
            ScopedHeap use(*heap);
            MemFree(MemAllocAligned(16, 48));
        }
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        ScopedHeap use(other);
        MemFree(MemAllocAligned(16, 48));
    });
    while (step.load() != 1)
        std::this_thread::yield();
    delete heap;
    step = 2;
    worker.join();
    EXPECT_EQ(other.Core().CurrentBytes(), 0u);
}
