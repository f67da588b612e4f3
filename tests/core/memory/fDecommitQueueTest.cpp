// Batched decommits: queued pages keep their contents until the batch goes, pages committed
// again leave the queue (so a later batch cannot wipe them), and the queue hands its highest
// ranges back once it is over its limit.
#include "kestro/src/core/memory/fDecommitQueue.h"
#include "kestro/src/core/memory/fHeapCore.h"
#include "kestro/src/platform/VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct Pages
{
    explicit Pages(size_t n) : count(n), page(fVirtualPageSize())
    {
        base = static_cast<unsigned char*>(fVirtualReserve(n * page));
        fVirtualCommit(base, n * page);
        for (size_t i = 0; i < n; ++i)
            memset(base + i * page, static_cast<int>(i + 1), page);
    }
    ~Pages() { fVirtualRelease(base, count * page); }
    uintptr_t At(size_t i) const { return reinterpret_cast<uintptr_t>(base + i * page); }
    // 0 once the page went back to the system, its fill value while it kept its contents.
    int Value(size_t i) const { return base[i * page + 7]; }
    size_t count;
    size_t page;
    unsigned char* base;
};
}

TEST(DecommitQueue, QueuedPagesGoBackOnFlushExceptThoseTakenOutAgain)
{
    Pages pages(8);
    fDecommitQueue queue;
    queue.Add(pages.At(1), pages.At(6));
    queue.Add(pages.At(6), pages.At(7));  // touches the first range: merged
    EXPECT_EQ(queue.QueuedBytes(), 6 * pages.page);
    queue.Remove(pages.At(3), pages.At(4));  // splits the range in two
    EXPECT_EQ(queue.QueuedBytes(), 5 * pages.page);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(pages.Value(i), int(i + 1)) << "nothing goes back before the flush, page " << i;
    queue.Flush();
    EXPECT_EQ(queue.QueuedBytes(), 0u);
    const int expected[8] = {1, 0, 0, 4, 0, 0, 0, 8};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(pages.Value(i), expected[i]) << "page " << i;
}

TEST(DecommitQueue, OverItsLimitOrFullItHandsBackItsHighestRangesFirst)
{
    const size_t page = fVirtualPageSize();
    {
        const size_t n = fDecommitQueue::kLimitBytes / page + 2;
        Pages pages(n);
        fDecommitQueue queue;
        queue.Add(pages.At(0), pages.At(n - 1));
        EXPECT_EQ(queue.QueuedBytes(), 0u);
        EXPECT_EQ(pages.Value(0), 0);
        EXPECT_EQ(pages.Value(n - 1), int((n) & 0xFF));
    }
    {
        // Every other page, so that no two ranges merge.
        const size_t n = 2 * fDecommitQueue::kMaxRanges + 2;
        Pages pages(n);
        fDecommitQueue queue;
        for (size_t i = 0; i < fDecommitQueue::kMaxRanges; ++i)
            queue.Add(pages.At(2 * i), pages.At(2 * i + 1));
        EXPECT_EQ(pages.Value(0), 1);
        queue.Add(pages.At(n - 2), pages.At(n - 1));
        // The upper half went back; the lower half and the new range stay queued.
        EXPECT_EQ(queue.QueuedBytes(), (fDecommitQueue::kMaxRanges / 2 + 1) * page);
        const size_t lastKept = 2 * (fDecommitQueue::kMaxRanges / 2 - 1);
        EXPECT_EQ(pages.Value(0), 1);
        EXPECT_EQ(pages.Value(lastKept), int((lastKept + 1) & 0xFF));
        EXPECT_EQ(pages.Value(lastKept + 2), 0);
        EXPECT_EQ(pages.Value(n - 2), int((n - 1) & 0xFF));
    }
    {
        // Over the byte limit: the range above goes, the one below stays.
        const size_t half = fDecommitQueue::kLimitBytes / 2 / page;
        Pages pages(2 * half + 4);
        fDecommitQueue queue;
        queue.Add(pages.At(0), pages.At(half));
        queue.Add(pages.At(half + 2), pages.At(2 * half + 3));
        EXPECT_EQ(queue.QueuedBytes(), half * page);
        EXPECT_EQ(pages.Value(half - 1), int(half & 0xFF));
        EXPECT_EQ(pages.Value(half + 2), 0);
    }
}

TEST(DecommitQueue, ARaisedLimitKeepsMoreAndALowerOneTrimsAtOnce)
{
    const size_t page = fVirtualPageSize();
    const size_t n = 2 * fDecommitQueue::kLimitBytes / page + 1;
    Pages pages(n);
    fDecommitQueue queue;
    queue.SetLimit(4 * fDecommitQueue::kLimitBytes);
    queue.Add(pages.At(0), pages.At(n - 1));
    EXPECT_EQ(queue.QueuedBytes(), (n - 1) * page);
    EXPECT_EQ(pages.Value(0), 1);
    queue.SetLimit(0);
    EXPECT_EQ(queue.Limit(), fDecommitQueue::kLimitBytes);
    EXPECT_EQ(queue.QueuedBytes(), 0u);
    EXPECT_EQ(pages.Value(0), 0);
}

// A virtual heap that decommits on free: blocks on pages whose decommit was queued and that were
// committed again keep what is written to them through the next batch.
TEST(DecommitQueue, HeapBlocksOnRecommittedPagesKeepTheirContents)
{
    fHeapCore core(16 << 20, nullptr, fRegionAllocator::kFlagVirtual | fRegionAllocator::kFlagDecommitOnFree);
    const size_t big = 64 * 1024;
    for (int round = 0; round < 20; ++round)
    {
        auto* a = static_cast<unsigned char*>(core.Alloc(16, big));
        ASSERT_NE(a, nullptr);
        memset(a, round + 1, big);
        // Freeing more than the queue holds sends queued ranges to the system.
        void* flood = core.Alloc(16, fDecommitQueue::kLimitBytes + big);
        ASSERT_NE(flood, nullptr);
        core.Free(flood);
        for (size_t i = 0; i < big; i += 512)
            ASSERT_EQ(a[i], round + 1) << "round " << round << " offset " << i;
        core.Free(a);
    }
    const char* reason = nullptr;
    EXPECT_TRUE(core.CheckConsistency(&reason)) << reason;
}
