// Heap core: block splitting and padding, small-block classes, in-place resizing, growth limits,
// gap blocks of virtual heaps and the consistency walk.
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fHeapCore.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/platform/VirtualMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr uint32_t kVirtual = fRegionAllocator::kFlagVirtual;
constexpr uint32_t kSmall = fRegionAllocator::kFlagSmallBlockPages;
constexpr uint32_t kDecommit = fRegionAllocator::kFlagDecommitOnFree;
constexpr uint32_t kNoGrowth = fRegionAllocator::kFlagNoGrowth;

void ExpectConsistent(const fHeapCore& core)
{
    const char* reason = nullptr;
    EXPECT_TRUE(core.CheckConsistency(&reason)) << reason;
}

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
}

TEST(HeapCore, PaddingBeyond72BytesBecomesAFreeBlockInFront)
{
    fHeapCore core(1 << 20, nullptr, 0);
    // Make the first fitting block start just past a 4096 boundary so the padding is large.
    void* a = core.Alloc(16, 32);
    void* b = core.Alloc(4096, 16);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Addr(b) % 4096, 0u);
    EXPECT_GE(core.GetBlockSize(b), 16u);
    ExpectConsistent(core);
    // The stretch in front went back to the bins: a small request fits in it, below b.
    void* c = core.Alloc(16, 64);
    EXPECT_LT(Addr(c), Addr(b));
    core.Free(b);
    core.Free(a);
    core.Free(c);
    ExpectConsistent(core);
}

TEST(HeapCore, SmallPaddingStaysInsideTheBlockAndFreeFindsTheHeader)
{
    fHeapCore core(1 << 20, nullptr, 0);
    void* first = core.Alloc(16, 16);  // header at region start, user at +16
    void* p = core.Alloc(64, 16);      // padding at most 72 bytes stays in the block
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Addr(p) % 64, 0u);
    ExpectConsistent(core);
    const uint64_t before = core.CurrentBytes();
    core.Free(p);
    EXPECT_LT(core.CurrentBytes(), before);
    ExpectConsistent(core);
    core.Free(first);
    EXPECT_EQ(core.CurrentBytes(), 0u);
}

TEST(HeapCore, TailSplitNeedsAtLeast48SpareBytes)
{
    fHeapCore core(1 << 20, nullptr, 0);
    // Carve a hole of known length between two live blocks.
    void* hole = core.Alloc(16, 200);
    void* guard = core.Alloc(16, 16);
    const size_t holeUsable = core.GetBlockSize(hole);
    core.Free(hole);
    // Needing 47 bytes fewer than the hole: handed out whole.
    void* whole = core.Alloc(16, holeUsable - 40);
    EXPECT_EQ(whole, hole);
    EXPECT_EQ(core.GetBlockSize(whole), holeUsable);
    core.Free(whole);
    // Leaving 48 spare bytes: split.
    void* split = core.Alloc(16, holeUsable - 48);
    EXPECT_EQ(split, hole);
    EXPECT_EQ(core.GetBlockSize(split), holeUsable - 48);
    ExpectConsistent(core);
    core.Free(split);
    core.Free(guard);
    ExpectConsistent(core);
}

TEST(HeapCore, SmallRequestsComeFromTheirClassPages)
{
    fHeapCore core(1 << 20, nullptr, kVirtual | kSmall);
    struct Case
    {
        size_t size;
        size_t alignment;
        bool small;
        size_t usable;
    } cases[] = {{1, 16, true, 16}, {16, 16, true, 16}, {17, 16, true, 32}, {100, 16, true, 112},
                 {128, 16, true, 128}, {129, 16, false, 136}, {16, 32, false, 16}, {0, 16, true, 16}};
    for (const Case& c : cases)
    {
        void* p = core.Alloc(c.alignment, c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(core.IsSmallBlock(p), c.small) << c.size << " at " << c.alignment;
        if (c.small)
        {
            EXPECT_EQ(core.GetBlockSize(p), c.usable) << c.size;
        }
        core.Free(p);
    }
    EXPECT_GT(core.SmallBlockAllocationCount(), 0u);
    ExpectConsistent(core);
}

TEST(HeapCore, SmallBlockResizeKeepsOrMovesByClass)
{
    fHeap heap(1 << 20, nullptr, kVirtual | kSmall);
    fPushHeap(&heap);
    auto* p = static_cast<unsigned char*>(MemAllocAligned(16, 100));
    fPopHeap();
    ASSERT_TRUE(heap.Core().IsSmallBlock(p));
    for (int i = 0; i < 112; ++i)
        p[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(MemReallocAligned(p, 16, 112), p);
    auto* q = static_cast<unsigned char*>(MemReallocAligned(p, 16, 113));
    ASSERT_NE(q, p);
    EXPECT_EQ(MemGetSize(q), 128u);
    for (int i = 0; i < 112; ++i)
        ASSERT_EQ(q[i], i);
    MemFree(q);
    ExpectConsistent(heap.Core());
}

TEST(HeapCore, EmptySmallBlockPagesArePurgedAfter1000Frees)
{
    fHeapCore core(1 << 20, nullptr, kVirtual | kSmall);
    std::vector<void*> blocks;
    for (int i = 0; i < 600; ++i)
        blocks.push_back(core.Alloc(16, 64));
    void* probe = blocks.front();
    const uint64_t overhead = core.SmallBlockOverheadBytes();
    EXPECT_GT(overhead, 0u);
    for (void* b : blocks)
        core.Free(b);
    EXPECT_TRUE(core.IsSmallBlock(probe));  // not yet: fewer than 1000 frees
    // Ordinary frees count towards the purge too.
    for (int i = 0; i < 400; ++i)
        core.Free(core.Alloc(16, 300));
    EXPECT_FALSE(core.IsSmallBlock(probe));
    EXPECT_LT(core.SmallBlockOverheadBytes(), overhead);
    ExpectConsistent(core);
}

TEST(HeapCore, ReallocInPlaceGrowsOnlyIntoFreeSpace)
{
    fHeap heap(1 << 20, nullptr, 0);
    fPushHeap(&heap);
    auto* a = static_cast<char*>(MemAllocAligned(16, 256));
    void* b = MemAllocAligned(16, 256);
    fPopHeap();
    memset(a, 'x', 256);
    EXPECT_EQ(MemRealloc(a, 1024), nullptr);  // b lies behind a
    EXPECT_EQ(a[255], 'x');
    MemFree(b);
    EXPECT_EQ(MemRealloc(a, 1024), a);
    EXPECT_GE(MemGetSize(a), 1024u);
    EXPECT_EQ(a[0], 'x');
    ExpectConsistent(heap.Core());
    // Shrinking returns the same pointer, and 48 or more freed bytes serve the next request.
    EXPECT_EQ(MemRealloc(a, 64), a);
    fPushHeap(&heap);
    void* c = MemAllocAligned(16, 256);
    fPopHeap();
    EXPECT_EQ(Addr(c), Addr(a) + 64 + 16);
    ExpectConsistent(heap.Core());
    MemFree(a);
    MemFree(c);
}

TEST(HeapCore, HeapThatMayNotGrowRunsOutAndGrowingHeapAddsBigRegions)
{
    fHeapCore fixed(64 * 1024, nullptr, kNoGrowth);
    std::vector<void*> got;
    while (void* p = fixed.Alloc(16, 4000))
        got.push_back(p);
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(fixed.RegionCount(), 1u);
    EXPECT_FALSE(fixed.CanAllocate(4000));
    for (void* p : got)
        fixed.Free(p);

    fHeapCore growing(64 * 1024, nullptr, kVirtual);
    EXPECT_TRUE(growing.CanAllocate(1 << 20));
    void* big = growing.Alloc(16, 1 << 20);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(growing.RegionCount(), 2u);
    size_t largest = 0;
    for (uint32_t i = 0; i < growing.RegionCount(); ++i)
        largest = std::max<size_t>(largest, growing.RegionAt(i).end - growing.RegionAt(i).start);
    EXPECT_GE(largest, size_t(16) << 20);
    growing.Free(big);
    ExpectConsistent(growing);
}

TEST(HeapCore, VirtualHeapCommitsOnDemandAndDecommitsFreedPages)
{
    fHeapCore core(8 << 20, nullptr, kVirtual | kDecommit);
    const size_t idle = core.CommittedBytes();
    EXPECT_LT(idle, size_t(1) << 20);  // the free space starts as a gap
    auto* p = static_cast<char*>(core.Alloc(16, 3 << 20));
    ASSERT_NE(p, nullptr);
    memset(p, 1, 3 << 20);
    EXPECT_GE(core.CommittedBytes(), idle + (size_t(3) << 20));
    ExpectConsistent(core);
    core.Free(p);
    EXPECT_LT(core.CommittedBytes(), idle + (size_t(1) << 20));
    ExpectConsistent(core);
}

TEST(HeapCore, RandomWorkKeepsTheHeapConsistentAndContentsIntact)
{
    const uint32_t flagSets[] = {0, kVirtual, kVirtual | kSmall, kVirtual | kDecommit, kVirtual | kSmall | kDecommit};
    for (uint32_t flags : flagSets)
    {
        fHeapCore core(256 * 1024, nullptr, flags);
        std::mt19937 rng(flags);
        struct Live
        {
            unsigned char* p;
            size_t size;
            unsigned char fill;
        };
        std::vector<Live> live;
        for (int step = 0; step < 20000; ++step)
        {
            const unsigned op = rng() % 10;
            if (op < 5 || live.empty())
            {
                const size_t size = (rng() % 4 == 0) ? rng() % 70000 : rng() % 300;
                const size_t alignment = size_t(16) << (rng() % 4 == 0 ? rng() % 7 : 0);
                auto* p = static_cast<unsigned char*>(core.Alloc(alignment, size));
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(Addr(p) % alignment, 0u);
                const auto fill = static_cast<unsigned char>(rng());
                memset(p, fill, size);
                live.push_back({p, size, fill});
            }
            else
            {
                const size_t i = rng() % live.size();
                Live& l = live[i];
                for (size_t k = 0; k < l.size; k += 1 + l.size / 8)
                    ASSERT_EQ(l.p[k], l.fill);
                if (op < 8)
                {
                    core.Free(l.p);
                    live[i] = live.back();
                    live.pop_back();
                }
                else
                {
                    const size_t size = rng() % 5000;
                    auto* q = static_cast<unsigned char*>(core.Realloc(l.p, 16, size, op == 8));
                    if (q)
                    {
                        const size_t kept = size < l.size ? size : l.size;
                        for (size_t k = 0; k < kept; k += 1 + kept / 8)
                            ASSERT_EQ(q[k], l.fill);
                        memset(q, l.fill, size);
                        l.p = q;
                        l.size = size;
                    }
                }
            }
            if (step % 500 == 0)
            {
                const char* reason = nullptr;
                ASSERT_TRUE(core.CheckConsistency(&reason)) << reason << " flags " << flags << " step " << step << " op " << op;
            }
        }
        for (const Live& l : live)
            core.Free(l.p);
        ExpectConsistent(core);
        EXPECT_EQ(core.CurrentBytes(), 0u) << flags;
    }
}

TEST(HeapCore, GrowthForARequestAboveTheGrowthSizeFitsItAtEveryPageOffset)
{
    // A request larger than the usual growth makes a region of just its own size: the region
    // must hold the block, its alignment padding and the region's end marker whatever the size.
    const size_t page = fVirtualPageSize();
    for (uint32_t flags : {0u, kVirtual})
        for (size_t alignment : {size_t(16), size_t(64), size_t(4096)})
            for (size_t extra = 0; extra <= 160; extra += 8)
            {
                fHeapCore core(64 * 1024, nullptr, flags);
                const size_t size = (size_t(17) << 20) + page - alignment - 54 - 64 + extra;
                void* p = core.Alloc(alignment, size);
                ASSERT_NE(p, nullptr) << "flags " << flags << " alignment " << alignment << " extra " << extra;
                EXPECT_EQ(Addr(p) % alignment, 0u);
                core.Free(p);
                ExpectConsistent(core);
            }
}

TEST(HeapCore, GrowthRemakingThePageBitmapLeavesTheNewRegionToTheRequest)
{
    // A request that no free block holds grows the heap by a region sized for it, with less than
    // a page of slack. With small-block pages the growth also remakes the page bitmap, which for
    // regions far apart is a block of kilobytes: carved from that slack, it left the request
    // without room. Reserved address space behind the first region spreads the regions apart
    // (new mappings go below the old ones).
    const size_t growth = fHeapCore::kGrowthBytes;
    for (uint32_t flags : {kSmall, kVirtual | kSmall})
        for (size_t hole : {size_t(0), size_t(256) << 20, size_t(1) << 30, size_t(7) << 28, size_t(3) << 30})
            for (size_t size : {growth - 2048, growth, growth + 512})
            {
                fHeapCore core(64 * 1024, nullptr, flags);
                void* spacer = hole ? fVirtualReserve(hole) : nullptr;
                void* p = core.Alloc(16, size);
                EXPECT_NE(p, nullptr) << "flags " << flags << " hole " << hole << " size " << size;
                if (p)
                {
                    memset(p, 1, size);
                    ExpectConsistent(core);
                    core.Free(p);
                }
                ExpectConsistent(core);
                if (spacer)
                    fVirtualRelease(spacer, hole);
            }
}

TEST(HeapCore, DecommitStartsAtTheFirstPageBoundary48BytesPastTheFreeBlocksHeader)
{
    // A freed block between two allocated ones, its header 96 bytes below a page boundary: that
    // boundary lies 48 bytes past the header's end (header + 32), so the gap starts there.
    const size_t page = fVirtualPageSize();
    fHeapCore core(8 << 20, nullptr, kVirtual | kDecommit);
    // Requests of a page or more are carved from the start of the region's free space, in order.
    const uintptr_t base = core.RegionAt(0).start;
    void* filler = core.Alloc(16, 2 * page - 112);
    ASSERT_EQ(Addr(filler), base + 16);
    const uintptr_t header = base + 2 * page - 96;
    void* b = core.Alloc(16, 3 * page);
    ASSERT_EQ(Addr(b), header + 16);
    void* c = core.Alloc(16, 2 * page);
    ASSERT_EQ(Addr(c), header + 16 + 3 * page + 16);
    const size_t before = core.CommittedBytes();
    core.Free(b);
    // The pages from that boundary up to the last one at least 47 bytes below c's header.
    EXPECT_EQ(before - core.CommittedBytes(), 2 * page);
    ExpectConsistent(core);
    core.Free(filler);
    core.Free(c);
    ExpectConsistent(core);
}
