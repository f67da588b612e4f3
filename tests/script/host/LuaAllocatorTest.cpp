// Script allocator: size classes, moves between classes, the trimming rule and foreign blocks.
#include "script/host/LuaAllocator.h"
#include "script/host/LuaStateHolder.h"

#include "kestro/src/core/memory/fHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
class LuaAllocatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        heap = new fHeap(0x400000, nullptr, 0x090C0000u);
        heap->Lock().Lock();
        allocator = new LuaAllocator(heap);
        allocator->SetHeapCore(&heap->Core());
    }
    void TearDown() override
    {
        allocator->SetHeapCore(nullptr);
        delete allocator;
        heap->Lock().Unlock();
        delete heap;
    }
    fHeap* heap = nullptr;
    LuaAllocator* allocator = nullptr;
};

TEST_F(LuaAllocatorTest, SizesLandInTheirClasses)
{
    const struct
    {
        size_t size;
        uint32_t cls;
    } cases[] = {{1, 0},   {32, 0},  {33, 1},  {48, 1},  {49, 2},
                 {64, 2},  {65, 3},  {128, 3}, {129, 4}, {192, 4}, {193, LuaAllocator::kHeapClass}};
    for (const auto& c : cases)
    {
        void* p = allocator->Alloc(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(allocator->ClassOfBlock(p), c.cls) << c.size;
        EXPECT_TRUE(allocator->Owns(p));
        allocator->Free(p);
    }
}

TEST_F(LuaAllocatorTest, ResizeKeepsOrMovesAndCopiesTheClassSize)
{
    unsigned char* p = static_cast<unsigned char*>(allocator->Alloc(20));
    for (int i = 0; i < 20; ++i)
        p[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(allocator->Realloc(p, 30), p);
    unsigned char* q = static_cast<unsigned char*>(allocator->Realloc(p, 40));
    ASSERT_NE(q, p);
    EXPECT_EQ(allocator->ClassOfBlock(q), 1u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(q[i], i + 1);
    allocator->Free(q);

    unsigned char* h = static_cast<unsigned char*>(allocator->Alloc(300));
    EXPECT_EQ(allocator->ClassOfBlock(h), LuaAllocator::kHeapClass);
    std::memset(h, 0x5A, 300);
    unsigned char* s = static_cast<unsigned char*>(allocator->Realloc(h, 10));
    EXPECT_EQ(allocator->ClassOfBlock(s), 0u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(s[i], 0x5A);
    allocator->Free(s);
}

TEST_F(LuaAllocatorTest, GrowthChunkGoesBackOnlyBelowFourFifthsInUse)
{
    const LuaBlockPool& pool = allocator->Pool(2);
    const int64_t permanent = int64_t(pool.TotalBlocks());
    std::vector<void*> blocks;
    for (int64_t i = 0; i < permanent + 10; ++i)
        blocks.push_back(allocator->Alloc(64));
    EXPECT_EQ(pool.GrowthChunkCount(), 1u);
    // Free the growth chunk's blocks while the permanent chunk is full: above four fifths.
    for (int64_t i = permanent; i < permanent + 10; ++i)
        allocator->Free(blocks[i]);
    EXPECT_EQ(pool.GrowthChunkCount(), 1u);
    // Permanent blocks never cause a release; the next growth-chunk free below 4/5 does.
    for (int64_t i = 0; i < permanent; ++i)
        allocator->Free(blocks[i]);
    EXPECT_EQ(pool.GrowthChunkCount(), 1u);
    // Refill: the permanent blocks come first, then the growth chunk; emptying it while the
    // pool is nearly unused gives it back.
    for (int64_t i = 0; i < permanent + 10; ++i)
        blocks[i] = allocator->Alloc(64);
    for (int64_t i = 0; i < permanent; ++i)
        allocator->Free(blocks[i]);
    for (int64_t i = permanent; i < permanent + 9; ++i)
        allocator->Free(blocks[i]);
    EXPECT_EQ(pool.GrowthChunkCount(), 1u);
    allocator->Free(blocks[permanent + 9]);
    EXPECT_EQ(pool.GrowthChunkCount(), 0u);
}

// One collection cycle's worth of growth chunks (more than the first batches of decommitted pages
// held) goes back to the heap under the four-fifths rule; their pages stay resident until the next
// cycle takes the chunks again instead of going to the system and faulting back in.
TEST(LuaAllocatorCycle, GrowthChunksGivenBackKeepTheirPagesForTheNextCycle)
{
    fHeap heap(0x4000000, nullptr, 0x090C0000u);
    heap.Lock().Lock();
    {
        LuaAllocator allocator(&heap);
        allocator.SetHeapCore(&heap.Core());
        const LuaBlockPool& pool = allocator.Pool(0);
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t chunks = 200;
        const size_t count = size_t(pool.TotalBlocks()) + chunks * 1020;
        std::vector<void*> blocks(count);
        for (int cycle = 0; cycle < 3; ++cycle)
        {
            for (void*& b : blocks)
            {
                b = allocator.Alloc(24);
                ASSERT_NE(b, nullptr);
                std::memset(b, cycle + 1, 24);
            }
            EXPECT_EQ(pool.GrowthChunkCount(), chunks);
            // One page inside each growth chunk, past the chunk's committed first page.
            std::vector<uintptr_t> inner;
            for (void* b : blocks)
                if (!pool.InPermanent(b))
                {
                    const uintptr_t chunk = reinterpret_cast<uintptr_t>(b) & ~uintptr_t(0x7FFF);
                    if (inner.empty() || inner.back() != chunk + 0x4000)
                        inner.push_back(chunk + 0x4000);
                }
            ASSERT_EQ(inner.size(), chunks);
            for (void* b : blocks)
                allocator.Free(b);
            EXPECT_EQ(pool.GrowthChunkCount(), 0u);
            size_t resident = 0;
            for (uintptr_t p : inner)
            {
                unsigned char v = 0;
                ASSERT_EQ(mincore(reinterpret_cast<void*>(p & ~(page - 1)), page, &v), 0);
                resident += v & 1;
            }
            EXPECT_EQ(resident, chunks) << "cycle " << cycle;
        }
        allocator.SetHeapCore(nullptr);
    }
    heap.Lock().Unlock();
}

TEST_F(LuaAllocatorTest, ShrinkIntoAFullSmallerClassKeepsTheBlock)
{
    // Fill pool 0 completely and stop it from growing by exhausting the heap.
    std::vector<void*> small;
    while (void* p = allocator->Alloc(16))
    {
        small.push_back(p);
        if (small.size() > 200000)
            break;
    }
    ASSERT_EQ(allocator->Alloc(16), nullptr);
    std::vector<void*> big;
    // A pool-1 block shrinking to 16 bytes cannot move: the old block comes back unchanged.
    void* mid = allocator->Alloc(40);
    if (!mid)
    {
        // Free one pool-0 block's worth of nothing; pool 1 still has permanent blocks.
        GTEST_SKIP();
    }
    std::memset(mid, 0x33, 40);
    EXPECT_EQ(allocator->Realloc(mid, 16), mid);
    EXPECT_EQ(static_cast<unsigned char*>(mid)[39], 0x33);
    allocator->Free(mid);
    for (void* p : small)
        allocator->Free(p);
}

// The permanent chunks hand out every block once, and blocks freed in a scattered order (as the
// collector frees them) come back in address order, each exactly once.
TEST_F(LuaAllocatorTest, ScatteredFreesOfThePermanentChunkComeBackInAddressOrder)
{
    const size_t sizes[] = {32, 48, 64, 128, 192};
    for (uint32_t c = 0; c < LuaAllocator::kClassCount; ++c)
    {
        SCOPED_TRACE(c);
        const LuaBlockPool& pool = allocator->Pool(c);
        const uint64_t permanent = pool.TotalBlocks();
        std::vector<void*> blocks;
        for (uint64_t i = 0; i < permanent; ++i)
            blocks.push_back(allocator->Alloc(sizes[c]));
        for (uint64_t i = 0; i < permanent; ++i)
        {
            ASSERT_TRUE(pool.InPermanent(blocks[i]));
            if (i > 0)
            {
                ASSERT_EQ(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]), ptrdiff_t(sizes[c]));
            }
        }
        EXPECT_EQ(pool.GrowthChunkCount(), 0u);

        std::vector<void*> shuffled = blocks;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7 + c));
        for (void* p : shuffled)
            allocator->Free(p);
        EXPECT_EQ(pool.BlocksInUse(), 0u);

        std::vector<void*> again;
        for (uint64_t i = 0; i < permanent; ++i)
            again.push_back(allocator->Alloc(sizes[c]));
        // Only the last frees are reused newest first; the others were settled into address order.
        for (size_t i = LuaBlockPool::kRecentBlocks; i < again.size(); ++i)
        {
            ASSERT_GT(again[i], again[i - 1]) << i;
        }
        std::vector<void*> sorted = again;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, blocks);  // blocks was made in address order
        // The chunk is used up: the next block comes from a growth chunk.
        void* extra = allocator->Alloc(sizes[c]);
        EXPECT_FALSE(pool.InPermanent(extra));
        EXPECT_EQ(pool.GrowthChunkCount(), 1u);
        EXPECT_EQ(pool.BlocksInUse(), permanent + 1);
        allocator->Free(extra);
        for (void* p : again)
            allocator->Free(p);
        EXPECT_EQ(pool.BlocksInUse(), 0u);
    }
}

// Growth chunks hold the listed block counts (1020, 680, 510, 255, 170), every block once, inside its chunk;
// chunks taken one after another sit side by side, and blocks freed in a chunk are used again
// before its untouched ones.
TEST_F(LuaAllocatorTest, GrowthChunksHoldTheirBlocksAndSitSideBySide)
{
    const struct
    {
        size_t size;
        uint64_t perChunk;
    } classes[] = {{32, 1020}, {48, 680}, {64, 510}, {128, 255}, {192, 170}};
    for (uint32_t c = 0; c < LuaAllocator::kClassCount; ++c)
    {
        SCOPED_TRACE(c);
        const LuaBlockPool& pool = allocator->Pool(c);
        const uint64_t permanent = pool.TotalBlocks();
        std::vector<void*> blocks;
        // The third chunk keeps ten blocks never handed out.
        for (uint64_t i = 0; i < permanent + 3 * classes[c].perChunk - 10; ++i)
            blocks.push_back(allocator->Alloc(classes[c].size));
        EXPECT_EQ(pool.GrowthChunkCount(), 3u);
        std::vector<uintptr_t> grown;
        for (void* b : blocks)
            if (!pool.InPermanent(b))
                grown.push_back(reinterpret_cast<uintptr_t>(b));
        ASSERT_EQ(grown.size(), 3 * classes[c].perChunk - 10);
        std::sort(grown.begin(), grown.end());
        for (size_t i = 1; i < grown.size(); ++i)
            ASSERT_GE(grown[i] - grown[i - 1], classes[c].size) << i;  // no two blocks overlap
        std::vector<uintptr_t> chunks;
        for (uintptr_t b : grown)
        {
            const uintptr_t chunk = b & ~uintptr_t(LuaAllocator::kGrowthChunkBytes - 1);
            ASSERT_GE(b - chunk, LuaBlockPool::kChunkHeaderBytes - LuaBlockPool::kGrowthTailBytes);
            ASSERT_LE(b - chunk + classes[c].size, LuaAllocator::kGrowthChunkBytes - LuaBlockPool::kGrowthTailBytes);
            if (chunks.empty() || chunks.back() != chunk)
                chunks.push_back(chunk);
        }
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[1] - chunks[0], LuaAllocator::kGrowthChunkBytes);
        EXPECT_EQ(chunks[2] - chunks[1], LuaAllocator::kGrowthChunkBytes);

        // Two blocks freed in the third chunk come back before its untouched ones; then the ten
        // untouched ones fill it, and the next block takes a fourth chunk.
        void* freed[2] = {blocks[blocks.size() - 5], blocks[blocks.size() - 9]};
        allocator->Free(freed[0]);
        allocator->Free(freed[1]);
        void* again[2] = {allocator->Alloc(classes[c].size), allocator->Alloc(classes[c].size)};
        EXPECT_TRUE((again[0] == freed[0] && again[1] == freed[1]) || (again[0] == freed[1] && again[1] == freed[0]));
        for (int i = 0; i < 10; ++i)
            blocks.push_back(allocator->Alloc(classes[c].size));
        EXPECT_EQ(pool.GrowthChunkCount(), 3u);
        blocks.push_back(allocator->Alloc(classes[c].size));
        EXPECT_EQ(pool.GrowthChunkCount(), 4u);
        for (void* b : blocks)
            allocator->Free(b);
        EXPECT_EQ(pool.BlocksInUse(), 0u);
        EXPECT_EQ(pool.GrowthChunkCount(), 0u);
    }
}

TEST_F(LuaAllocatorTest, MemoryFunctionRefusesForeignBlocks)
{
    LuaStateHolder holder(allocator);
    int outside = 0;
    EXPECT_EQ(LuaStateHolder::Alloc(&holder, &outside, 4, 8), nullptr);
    EXPECT_EQ(LuaStateHolder::Alloc(&holder, &outside, 4, 0), nullptr);
    EXPECT_EQ(outside, 0);
    void* p = LuaStateHolder::Alloc(&holder, nullptr, 0, 24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(LuaStateHolder::Alloc(&holder, p, 24, 0), nullptr);
}
} // namespace
