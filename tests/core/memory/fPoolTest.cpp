// Block pools: the lock-free pool, the small-block allocator and the paged pools, including
// many-producer many-consumer stress that checks no block is ever handed out twice.
#include "kestro/src/core/memory/fChunkPool.h"
#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fSmallBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

namespace
{
// A parent that can be told to refuse, counting what it hands out.
struct CountingParent : fParentAllocator
{
    bool refuse = false;
    int live = 0;
    void* Alloc(size_t size) override { return refuse ? nullptr : (++live, MemAllocAligned(16, size)); }
    void* AllocAligned(size_t a, size_t size) override { return refuse ? nullptr : (++live, MemAllocAligned(a, size)); }
    void Free(void* p) override
    {
        --live;
        MemFree(p);
    }
};

// Every thread takes blocks and gives them back, some to other threads. Each block carries the
// owner's stamp while held: a block handed out twice would be stamped by two holders at once.
template <typename AllocFn, typename FreeFn>
void RunExclusiveOwnershipStress(AllocFn alloc, FreeFn release, int threads, int rounds)
{
    std::atomic<bool> failed{false};
    std::atomic<void*> exchange[32] = {};
    // Word 1 of a held block carries its holder's id (word 0 is the pools' link while free).
    auto stamp = [](void* b) { return reinterpret_cast<std::atomic<uintptr_t>*>(static_cast<char*>(b) + 8); };
    auto worker = [&](int id) {
        std::vector<void*> held;
        for (int r = 0; r < rounds; ++r)
        {
            for (int k = 0; k < 16; ++k)
            {
                void* b = alloc();
                if (!b)
                    continue;
                stamp(b)->store(uintptr_t(id));
                held.push_back(b);
            }
            while (!held.empty())
            {
                void* b = held.back();
                held.pop_back();
                // A block handed out twice would carry the other holder's id by now.
                if (stamp(b)->load() != uintptr_t(id))
                    failed = true;
                if ((r + held.size()) % 3 == 0)
                {
                    // Pass it on; give back whatever another thread left there.
                    stamp(b)->store(0);
                    b = exchange[(r * 7 + id) % 32].exchange(b);
                    if (!b)
                        continue;
                }
                stamp(b)->store(0);
                release(b);
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(worker, t + 1);
    for (auto& t : pool)
        t.join();
    for (auto& e : exchange)
        if (void* b = e.load())
            release(b);
    EXPECT_FALSE(failed.load());
}
}

TEST(LockFreePool, GrowsByChunksOfItsGrowthBytesOnlyWhenAllowed)
{
    CountingParent parent;
    fLockFreePool fixed(&parent, 32, 0);
    EXPECT_EQ(fixed.Pop(), nullptr);
    EXPECT_FALSE(fixed.Reserve(1));

    fLockFreePool pool(&parent, 32, 64 * 32 + 16);
    void* first = pool.Pop();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool.ChunkCount(), 1u);
    std::set<void*> seen{first};
    for (int i = 1; i < 64; ++i)
        EXPECT_TRUE(seen.insert(pool.Pop()).second);
    EXPECT_EQ(pool.ChunkCount(), 1u);  // exactly 64 blocks per chunk
    parent.refuse = true;
    EXPECT_EQ(pool.Pop(), nullptr);
    parent.refuse = false;
    EXPECT_TRUE(pool.Reserve(100));
    EXPECT_EQ(pool.ChunkCount(), 3u);
    pool.FreeAll();
    std::set<void*> all;
    for (int i = 0; i < 64 * 3; ++i)
        EXPECT_TRUE(all.insert(pool.Alloc()).second);
    EXPECT_EQ(pool.ChunkCount(), 3u);  // every block of the three chunks was free again
    pool.ReleaseChunks();
    EXPECT_EQ(parent.live, 0);
}

TEST(LockFreePoolStress, ManyProducersAndConsumersNeverShareABlock)
{
    fLockFreePool pool(nullptr, 24, 64 * 24 + 16);
    RunExclusiveOwnershipStress([&] { return pool.Pop(); }, [&](void* b) { pool.Push(b); }, 8, 3000);
}

TEST(SmallBlock, RequestsGoToTheNextLargerClassAndClassSizesDecline)
{
    EXPECT_EQ(SmallBlockAlloc(0), nullptr);
    EXPECT_EQ(SmallBlockAlloc(64), nullptr);
    EXPECT_EQ(SmallBlockAlloc(129), nullptr);
    int outside = 0;
    EXPECT_FALSE(SmallBlockFree(&outside, 200));
    void* b = SmallBlockAlloc(24);  // 24 is served by the 32-byte class
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SmallBlockClassBlocksOut(24), 1u);
    EXPECT_EQ(SmallBlockClassBlocksOut(31), 1u);
    EXPECT_EQ(SmallBlockClassBlocksOut(23), 0u);
    EXPECT_TRUE(SmallBlockFree(b, 24));
}

TEST(SmallBlock, ClassPoolLivesOnlyWhileBlocksAreOut)
{
    void* b = SmallBlockAlloc(40);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(SmallBlockClassHasPool(40));
    EXPECT_TRUE(SmallBlockFree(b, 40));
    EXPECT_FALSE(SmallBlockClassHasPool(40));
    void* again = SmallBlockAlloc(40);
    EXPECT_TRUE(SmallBlockClassHasPool(40));
    EXPECT_TRUE(SmallBlockFree(again, 40));
}

TEST(SmallBlock, ResizeMovesBetweenClassesAndTheHeap)
{
    auto* p = static_cast<char*>(SmallBlockResize(nullptr, 0, 20));
    ASSERT_NE(p, nullptr);
    memcpy(p, "0123456789abcdefghi", 20);
    EXPECT_EQ(SmallBlockResize(p, 20, 22), p);  // same class
    auto* q = static_cast<char*>(SmallBlockResize(p, 22, 100));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(memcmp(q, "0123456789abcdefghi", 20), 0);
    EXPECT_NE(MemGetSize(q), 0u);  // no class for 100: it lives in the heap
    auto* r = static_cast<char*>(SmallBlockResize(q, 100, 10));
    EXPECT_EQ(memcmp(r, "0123456789", 10), 0);
    EXPECT_TRUE(SmallBlockFree(r, 10));
}

TEST(SmallBlockStress, ThreadsAllocateAndFreeEachOthersBlocks)
{
    RunExclusiveOwnershipStress([] { return SmallBlockAlloc(40); }, [](void* b) { EXPECT_TRUE(SmallBlockFree(b, 40)); },
                                8, 1000);
    EXPECT_EQ(SmallBlockClassBlocksOut(40), 0u);
}

TEST(SmallBlockStress, ClassPoolEndsAndStartsAgainWhileThreadsCountBlocksInAndOut)
{
    // Each thread holds at most two blocks at a time, so the class count keeps falling to 0 and
    // the pool keeps going and coming back while other threads count blocks in from magazines of
    // the generation that is ending. A block from a destroyed pool would be caught by the stamps
    // (and by the sanitizers).
    const uint64_t base = SmallBlockClassBlocksOut(60);
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const uint64_t mine = 0x5a5a000000000000ull | uint64_t(t);
            for (int r = 0; r < 4000; ++r)
            {
                uint64_t* a = static_cast<uint64_t*>(SmallBlockAlloc(60));
                uint64_t* b = r % 3 == 0 ? static_cast<uint64_t*>(SmallBlockAlloc(60)) : nullptr;
                if (!a)
                {
                    failed = true;
                    break;
                }
                for (int w = 0; w < 7; ++w)
                    a[w] = mine;
                if (b)
                    b[3] = mine;
                for (int w = 0; w < 7; ++w)
                    if (a[w] != mine)
                        failed = true;
                if (b && b[3] != mine)
                    failed = true;
                EXPECT_TRUE(SmallBlockFree(a, 60));
                if (b)
                {
                    EXPECT_TRUE(SmallBlockFree(b, 60));
                }
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(SmallBlockClassBlocksOut(60), base);
    if (base == 0)
    {
        EXPECT_FALSE(SmallBlockClassHasPool(60));
    }
}

TEST(ChunkPool, GeometryFollowsBlockSizeAndChunkBytes)
{
    EXPECT_EQ(fChunkPool::ComputeChunkBytes(30, 64), 2176u);
    struct Case
    {
        size_t blockSize, chunkBytes, alignment;
    } cases[] = {{32, 2176, 4096}, {224, 14464, 16384}, {8, 0, 1024}, {16, 0, 2048},
                 {24, 0, 2048},    {32, 0, 4096},       {40, 0, 4096}, {64, 0, 8192}};
    for (const Case& c : cases)
    {
        fChunkPool pool(nullptr, c.blockSize, c.chunkBytes);
        EXPECT_EQ(pool.ChunkAlignment(), c.alignment) << c.blockSize << "/" << c.chunkBytes;
    }
}

TEST(ChunkPool, EmptyPoolWithoutChunkBytesAndChunkLimit)
{
    fChunkPool none(nullptr, 32, 0);
    EXPECT_EQ(none.Alloc(), nullptr);
    EXPECT_EQ(none.AllocUnsynchronised(), nullptr);

    fChunkPool limited(nullptr, 32, fChunkPool::ComputeChunkBytes(32, 64), 1);
    std::vector<void*> blocks;
    while (void* b = limited.Alloc())
        blocks.push_back(b);
    EXPECT_EQ(blocks.size(), 64u);
    EXPECT_EQ(limited.TotalBlocks(), 64);
    EXPECT_EQ(limited.AllocationCount(), 64);
    // A forced chunk serves further requests, and its freed blocks come back before others.
    EXPECT_TRUE(limited.AddPage(4096, true));
    void* forced = limited.Alloc();
    ASSERT_NE(forced, nullptr);
    EXPECT_EQ(fChunkPool::ChunkOf(forced, limited.ChunkAlignment())->forced, true);
    limited.Free(blocks.back());
    blocks.pop_back();
    limited.Free(forced);
    EXPECT_EQ(limited.Alloc(), forced);
    EXPECT_EQ(limited.AllocationCount(), 64);
    limited.Free(forced);
    for (void* b : blocks)
        limited.Free(b);
    EXPECT_EQ(limited.AllocationCount(), 0);
}

TEST(ChunkPool, BlockInALaterSegmentFindsItsChunk)
{
    fChunkPool pool(nullptr, 32, 0);  // alignment 4096
    ASSERT_TRUE(pool.AddPage(3 * 4096, false));
    std::vector<void*> blocks;
    while (void* b = pool.AllocUnsynchronised())
        blocks.push_back(b);
    uint64_t segments = 0;
    EXPECT_EQ(blocks.size(), pool.CountChunkBlocks(3 * 4096, segments));
    EXPECT_EQ(segments, 3u);
    void* late = blocks.back();
    EXPECT_GE(reinterpret_cast<uintptr_t>(late) - reinterpret_cast<uintptr_t>(blocks.front()), 2u * 4096 - 256);
    fChunkPool::ChunkHeader* chunk = fChunkPool::ChunkOf(late, pool.ChunkAlignment());
    EXPECT_EQ(chunk->self, chunk);
    pool.FreeUnsynchronised(late);
    EXPECT_EQ(chunk->FreeCount(), 1);
    EXPECT_EQ(pool.AllocUnsynchronised(), late);
}

// A chunk's free count also covers its blocks waiting in magazines, which are not on its list:
// the unsynchronised road must hand out listed blocks only, and no block twice.
TEST(ChunkPool, UnsynchronisedAllocationAfterMagazinesTookBlocks)
{
    fChunkPool pool(nullptr, 48, fChunkPool::ComputeChunkBytes(48, 64));
    ASSERT_TRUE(pool.HasThreadCaches());
    void* fromMagazine = pool.Alloc();  // the magazine takes a run off the current chunk's list
    ASSERT_NE(fromMagazine, nullptr);
    std::set<void*> out{fromMagazine};
    for (int i = 0; i < 160; ++i)
    {
        void* b = pool.AllocUnsynchronised();
        ASSERT_NE(b, nullptr) << i;
        ASSERT_TRUE(out.insert(b).second) << i;
    }
    EXPECT_EQ(pool.AllocationCount(), 161);
    pool.Free(fromMagazine);
    out.erase(fromMagazine);
    for (void* b : out)
        pool.FreeUnsynchronised(b);
    pool.FlushThreadCache();
    EXPECT_EQ(pool.AllocationCount(), 0);
    EXPECT_EQ(pool.TrimEmptyChunks(), 3u);
    EXPECT_EQ(pool.NormalChunkCount(), 0);
}

TEST(ChunkPool, AllocationPrefersTheFullestChunkAndTrimReleasesEmptyOnes)
{
    const size_t bytes = fChunkPool::ComputeChunkBytes(32, 16);
    fChunkPool pool(nullptr, 32, bytes);
    std::vector<void*> a, b, c;
    for (int i = 0; i < 16; ++i)
        a.push_back(pool.Alloc());
    for (int i = 0; i < 16; ++i)
        b.push_back(pool.Alloc());
    for (int i = 0; i < 16; ++i)
        c.push_back(pool.Alloc());
    ASSERT_EQ(pool.NormalChunkCount(), 3);
    // The current chunk c is full; a keeps 3 free blocks, b 10.
    for (int i = 0; i < 3; ++i)
        pool.Free(a[i]);
    for (int i = 0; i < 10; ++i)
        pool.Free(b[i]);
    // Freed blocks wait in this thread's magazine; flushed, they are back in their chunks.
    pool.FlushThreadCache();
    EXPECT_EQ(fChunkPool::ChunkOf(a[0], pool.ChunkAlignment())->FreeCount(), 3);
    EXPECT_EQ(fChunkPool::ChunkOf(b[0], pool.ChunkAlignment())->FreeCount(), 10);
    void* next = pool.Alloc();
    EXPECT_EQ(fChunkPool::ChunkOf(next, pool.ChunkAlignment()), fChunkPool::ChunkOf(a[0], pool.ChunkAlignment()));
    EXPECT_EQ(pool.CurrentChunk(), fChunkPool::ChunkOf(a[0], pool.ChunkAlignment()));
    pool.Free(next);
    for (int i = 3; i < 16; ++i)
        pool.Free(a[i]);
    for (int i = 10; i < 16; ++i)
        pool.Free(b[i]);
    // a (current) and b are completely free; c is full.
    EXPECT_EQ(pool.TrimEmptyChunks(), 2u);
    EXPECT_EQ(pool.NormalChunkCount(), 1);
    EXPECT_EQ(pool.TotalBlocks(), 16);
    EXPECT_EQ(pool.CurrentChunk(), nullptr);
    for (void* p : c)
        pool.Free(p);
    EXPECT_EQ(pool.AllocationCount(), 0);
}

// A chunk switch that once found no free block still finds one given back later, with or
// without room to grow, and grows only when nothing was given back.
TEST(ChunkPool, ChunkSwitchFindsBlocksGivenBackAfterAScanThatFoundNone)
{
    for (const uint32_t limit : {3u, 8u})
    {
        SCOPED_TRACE(limit);
        fChunkPool pool(nullptr, 32, fChunkPool::ComputeChunkBytes(32, 16), limit);
        ASSERT_FALSE(pool.HasThreadCaches());
        std::vector<void*> blocks;
        for (int i = 0; i < 48; ++i)
            blocks.push_back(pool.Alloc());
        ASSERT_EQ(pool.NormalChunkCount(), 3);
        if (limit == 3)
        {
            EXPECT_EQ(pool.Alloc(), nullptr);
        }
        pool.Free(blocks[5]);
        EXPECT_EQ(pool.Alloc(), blocks[5]);
        EXPECT_EQ(pool.NormalChunkCount(), 3);
        void* more = pool.Alloc();
        EXPECT_EQ(more == nullptr, limit == 3);
        EXPECT_EQ(pool.NormalChunkCount(), limit == 3 ? 3 : 4);
        pool.Free(more);
        for (void* p : blocks)
            pool.Free(p);
        EXPECT_EQ(pool.AllocationCount(), 0);
    }
}

// More partly free chunks than a scan keeps as candidates: blocks still come from the chunk with
// the fewest free blocks first, and no chunk is added while any has a free block.
TEST(ChunkPool, ChunkSwitchesTakeChunksInOrderOfFewestFreeBlocks)
{
    constexpr int kChunks = 80, kBlocks = 16;
    fChunkPool pool(nullptr, 32, fChunkPool::ComputeChunkBytes(32, kBlocks), 1000);
    std::vector<std::vector<void*>> byChunk(kChunks);
    for (int c = 0; c < kChunks; ++c)
        for (int i = 0; i < kBlocks; ++i)
            byChunk[size_t(c)].push_back(pool.Alloc());
    ASSERT_EQ(pool.NormalChunkCount(), kChunks);
    // Chunk c gets back 1 + (c * 7) % 13 blocks; the current (last) chunk none, as it goes first.
    int freed = 0;
    for (int c = 0; c < kChunks - 1; ++c)
        for (int i = 0; i < 1 + (c * 7) % 13; ++i, ++freed)
            pool.Free(byChunk[size_t(c)][size_t(i)]);
    std::vector<int> givenBack;
    for (int n = 0; n < freed; ++n)
    {
        void* p = pool.Alloc();
        ASSERT_NE(p, nullptr);
        const fChunkPool::ChunkHeader* chunk = fChunkPool::ChunkOf(p, pool.ChunkAlignment());
        for (int c = 0; c < kChunks; ++c)
        {
            if (fChunkPool::ChunkOf(byChunk[size_t(c)][0], pool.ChunkAlignment()) == chunk)
                givenBack.push_back(1 + (c * 7) % 13);
        }
    }
    ASSERT_EQ(givenBack.size(), size_t(freed));
    EXPECT_TRUE(std::is_sorted(givenBack.begin(), givenBack.end()));
    EXPECT_EQ(pool.NormalChunkCount(), kChunks);
    pool.Alloc();
    EXPECT_EQ(pool.NormalChunkCount(), kChunks + 1);
}

TEST(ChunkPoolStress, RacingGrowthAddsExactlyOneChunkUnderTheLimit)
{
    fChunkPool pool(nullptr, 64, fChunkPool::ComputeChunkBytes(64, 64), 1);
    std::atomic<int> got{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 8; ++i)
                if (pool.Alloc())
                    ++got;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(pool.NormalChunkCount(), 1);
    EXPECT_EQ(got.load(), 64);
}

TEST(ChunkPoolStress, ManyProducersAndConsumersNeverShareABlock)
{
    fChunkPool pool(nullptr, 48, fChunkPool::ComputeChunkBytes(48, 64));
    RunExclusiveOwnershipStress([&] { return pool.Alloc(); }, [&](void* b) { pool.Free(b); }, 8, 3000);
    EXPECT_EQ(pool.AllocationCount(), 0);
}
