// Per-thread magazines in front of the pools: an ending thread flushes them, cached blocks count
// as out until then, quiet-moment operations forget or return them, threads beyond the cache
// slots fall back to the shared lists, and under stress no block is handed out twice or lost.
#include "kestro/src/core/memory/fChunkPool.h"
#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fPoolThreadCache.h"
#include "kestro/src/core/memory/fSmallBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Holds every arriving thread until the last of `count` has arrived.
class Rendezvous
{
public:
    explicit Rendezvous(int count) : m_count(count) {}
    void ArriveAndWait()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        ++m_arrived;
        m_cv.notify_all();
        m_cv.wait(hold, [&] { return m_arrived == m_count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_arrived = 0;
    const int m_count;
};

// A parent that counts the allocations it has out (chunks and magazine arrays).
struct ThreadCacheCountingParent : fParentAllocator
{
    std::atomic<int64_t> out{0};
    void* AllocAligned(size_t a, size_t size) override
    {
        ++out;
        return MemAllocAligned(a, size);
    }
    void Free(void* block) override
    {
        --out;
        MemFree(block);
    }
};

// A parent that can be told to refuse.
struct RefusingParent : fParentAllocator
{
    std::atomic<bool> refuse{false};
    void* Alloc(size_t size) override { return refuse ? nullptr : MemAllocAligned(16, size); }
    void* AllocAligned(size_t a, size_t size) override { return refuse ? nullptr : MemAllocAligned(a, size); }
};

// With growth refused, exactly the blocks of the 64-block chunks made so far can be had, each once.
void ExpectEveryBlockOnce(fLockFreePool& pool, RefusingParent& parent)
{
    parent.refuse = true;
    const size_t chunks = pool.ChunkCount();
    std::set<void*> seen;
    while (void* b = pool.Pop())
        EXPECT_TRUE(seen.insert(b).second);
    EXPECT_EQ(seen.size(), chunks * 64);
    parent.refuse = false;
}

// Numbered steps two threads take in turn.
class Steps
{
public:
    void WaitFor(int s)
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_changed.wait(hold, [&] { return m_step >= s; });
    }
    void Advance()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        ++m_step;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_step = 0;
};

// Hand-over queue between producer and consumer threads.
class BlockQueue
{
public:
    void Put(void* b)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_blocks.push_back(b);
        m_ready.notify_one();
    }
    // Null once the producers are done and the queue is empty.
    void* Take()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_ready.wait(hold, [&] { return !m_blocks.empty() || m_done; });
        if (m_blocks.empty())
            return nullptr;
        void* b = m_blocks.back();
        m_blocks.pop_back();
        return b;
    }
    void Done()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_done = true;
        m_ready.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<void*> m_blocks;
    bool m_done = false;
};

// Producers allocate and stamp blocks; consumers check the stamp and free them. A block handed
// out twice while held would carry a second holder's stamp.
template <typename AllocFn, typename FreeFn>
void RunCrossThreadStress(AllocFn alloc, FreeFn release, int producers, int consumers, int perProducer)
{
    BlockQueue queue;
    std::atomic<bool> failed{false};
    auto stamp = [](void* b) { return reinterpret_cast<std::atomic<uintptr_t>*>(static_cast<char*>(b) + 8); };
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            std::vector<void*> mine;
            for (int i = 0; i < perProducer; ++i)
            {
                void* b = alloc();
                if (!b)
                {
                    failed = true;
                    continue;
                }
                stamp(b)->store(uintptr_t(p + 1));
                // Some blocks go back on the thread that made them, the rest to the consumers.
                if (i % 4 == 0)
                    mine.push_back(b);
                else
                {
                    if (stamp(b)->exchange(0) != uintptr_t(p + 1))
                        failed = true;
                    queue.Put(b);
                }
            }
            for (void* b : mine)
            {
                if (stamp(b)->exchange(0) != uintptr_t(p + 1))
                    failed = true;
                release(b);
            }
        });
    std::vector<std::thread> sinks;
    for (int c = 0; c < consumers; ++c)
        sinks.emplace_back([&, c] {
            const uintptr_t id = uintptr_t(1000 + c);
            while (void* b = queue.Take())
            {
                stamp(b)->store(id);
                std::this_thread::yield();
                if (stamp(b)->exchange(0) != id)
                    failed = true;
                release(b);
            }
        });
    for (auto& t : threads)
        t.join();
    queue.Done();
    for (auto& t : sinks)
        t.join();
    EXPECT_FALSE(failed.load());
}
}

TEST(PoolThreadCache, EndingThreadReturnsItsCachedBlocksToTheirChunks)
{
    fChunkPool pool(nullptr, 48, fChunkPool::ComputeChunkBytes(48, 64));
    ASSERT_TRUE(pool.HasThreadCaches());
    std::vector<void*> blocks;
    std::set<fChunkPool::ChunkHeader*> chunks;
    auto everyChunkWhollyFree = [&] {
        for (fChunkPool::ChunkHeader* c : chunks)
            EXPECT_EQ(c->FreeCount(), static_cast<int64_t>(c->blockCount));
    };
    std::thread([&] {
        for (int i = 0; i < 100; ++i)
            blocks.push_back(pool.Alloc());
        for (void* b : blocks)
            chunks.insert(fChunkPool::ChunkOf(b, pool.ChunkAlignment()));
        for (void* b : blocks)
            pool.Free(b);
        // Some still wait in this thread's magazine, yet count as free, in their chunks too.
        EXPECT_EQ(pool.AllocationCount(), 0);
        everyChunkWhollyFree();
    }).join();
    everyChunkWhollyFree();
    EXPECT_EQ(pool.AllocationCount(), 0);
}

TEST(PoolThreadCache, EndingThreadReturnsItsCachedBlocksToTheFreeList)
{
    fLockFreePool pool(nullptr, 32, 64 * 32 + 16);
    std::thread([&] {
        std::vector<void*> held;
        for (int i = 0; i < 40; ++i)
            held.push_back(pool.Pop());
        for (void* b : held)
            pool.Push(b);
    }).join();
    // Every block of the one chunk is on the shared free list again: no growth needed.
    EXPECT_TRUE(pool.Reserve(64));
    EXPECT_EQ(pool.ChunkCount(), 1u);
}

// Full magazine runs go back whole (parked as runs where blocks can carry a run's head, else on
// the free list): every way of taking blocks finds them before the pool would grow.
TEST(PoolThreadCache, LockFreePoolTakesRunsGivenBackWholeBeforeGrowing)
{
    enum class Taker { ThisThread, AnotherThread, OwnerAlloc, OwnerReserveThenAlloc };
    constexpr int kBlocks = 64 * 3;
    for (size_t blockSize : {size_t(16), size_t(24), size_t(48)})
        for (Taker taker : {Taker::ThisThread, Taker::AnotherThread, Taker::OwnerAlloc, Taker::OwnerReserveThenAlloc})
        {
            SCOPED_TRACE(testing::Message() << "block " << blockSize << ", taker " << int(taker));
            RefusingParent parent;
            fLockFreePool pool(&parent, blockSize, 64 * blockSize + 16);
            std::vector<void*> blocks;
            for (int i = 0; i < kBlocks; ++i)
                blocks.push_back(pool.Pop());
            ASSERT_EQ(pool.ChunkCount(), 3u);
            for (void* b : blocks)
                pool.Push(b);  // most of them leave the magazine as full runs
            if (taker != Taker::ThisThread)
                pool.FlushThreadCache();
            parent.refuse = true;
            std::set<void*> seen;
            auto takeAll = [&](auto take) {
                while (void* b = take())
                    EXPECT_TRUE(seen.insert(b).second);
            };
            switch (taker)
            {
            case Taker::ThisThread: takeAll([&] { return pool.Pop(); }); break;
            case Taker::AnotherThread: std::thread([&] { takeAll([&] { return pool.Pop(); }); }).join(); break;
            case Taker::OwnerAlloc: takeAll([&] { return pool.Alloc(); }); break;
            case Taker::OwnerReserveThenAlloc:
                EXPECT_TRUE(pool.Reserve(kBlocks));
                takeAll([&] { return pool.Alloc(); });
                break;
            }
            EXPECT_EQ(seen.size(), size_t(kBlocks));
            EXPECT_EQ(pool.ChunkCount(), 3u);
            parent.refuse = false;
        }
}

// A batch pop hands out what single pops would: each block once, with a clear link, across
// magazine refills and growth, and only as many as the chunks hold once growth is refused.
TEST(PoolThreadCache, LockFreePoolBatchPopsGiveEachBlockOnceUntilGrowthIsRefused)
{
    for (size_t batch : {size_t(1), size_t(7), size_t(33), size_t(100)})
        for (bool grows : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "batch " << batch << (grows ? ", growing" : ", fixed"));
            RefusingParent parent;
            fLockFreePool pool(&parent, 24, grows ? 64 * 24 + 16 : 0);
            for (int c = 0; !grows && c < 10; ++c)  // room for the five rounds below
                ASSERT_TRUE(pool.Grow(64 * 24 + 16));
            std::set<void*> seen;
            std::vector<void*> out(batch);
            for (int round = 0; round < 5; ++round)
            {
                ASSERT_EQ(pool.PopMany(out.data(), batch), batch);
                for (void* b : out)
                {
                    EXPECT_TRUE(seen.insert(b).second);
                    EXPECT_EQ(*static_cast<void**>(b), nullptr);
                }
            }
            parent.refuse = true;
            for (size_t got; (got = pool.PopMany(out.data(), batch)) != 0;)
            {
                for (size_t i = 0; i < got; ++i)
                    EXPECT_TRUE(seen.insert(out[i]).second);
                if (got < batch)
                    break;
            }
            EXPECT_EQ(pool.PopMany(out.data(), batch), 0u);
            EXPECT_EQ(seen.size(), pool.ChunkCount() * 64);
            for (void* b : seen)
                pool.Push(b);
        }
}

TEST(PoolThreadCache, PoolsWithFixedCapacityKeepNoMagazines)
{
    EXPECT_FALSE(fChunkPool(nullptr, 32, fChunkPool::ComputeChunkBytes(32, 64), 4).HasThreadCaches());
    EXPECT_FALSE(fChunkPool(nullptr, 32, 0).HasThreadCaches());
    // A lock-free pool that may not grow: a block freed on one thread is at once free for all.
    fLockFreePool fixed(nullptr, 32, 0);
    ASSERT_TRUE(fixed.Grow(16 + 32));
    void* only = fixed.Pop();
    ASSERT_NE(only, nullptr);
    fixed.Push(only);
    void* other = nullptr;
    std::thread([&] { other = fixed.Pop(); }).join();
    EXPECT_EQ(other, only);
    fixed.Push(other);
}

TEST(PoolThreadCache, FreeAllAndClearForgetCachedBlocks)
{
    fLockFreePool pool(nullptr, 32, 64 * 32 + 16);
    void* first = pool.Pop();  // the magazine holds the rest of its run
    ASSERT_NE(first, nullptr);
    pool.FreeAll();
    std::set<void*> seen;
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(seen.insert(pool.Pop()).second) << i;
    EXPECT_EQ(pool.ChunkCount(), 1u);

    fChunkPool paged(nullptr, 48, fChunkPool::ComputeChunkBytes(48, 64));
    void* a = paged.Alloc();
    paged.Free(a);
    paged.Clear();
    EXPECT_EQ(paged.AllocationCount(), 0);
    EXPECT_EQ(paged.NormalChunkCount(), 0);
    void* again = paged.Alloc();  // a cleared pool grows and caches again
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(paged.AllocationCount(), 1);
    paged.Free(again);
}

TEST(PoolThreadCache, TrimReleasesChunksWhoseFreeBlocksWaitInAnotherThreadsMagazine)
{
    ThreadCacheCountingParent parent;
    {
        fChunkPool pool(&parent, 48, fChunkPool::ComputeChunkBytes(48, 64));
        std::vector<void*> blocks;
        for (int i = 0; i < 128; ++i)
            blocks.push_back(pool.Alloc());
        ASSERT_EQ(pool.NormalChunkCount(), 2);
        // Another thread frees them and keeps some in its magazine across the trim.
        Steps steps;
        std::thread holder([&] {
            for (void* b : blocks)
                pool.Free(b);
            steps.Advance();
            steps.WaitFor(2);
            // The magazine's blocks of trimmed chunks are passed over: these come from a new chunk.
            std::vector<void*> fresh;
            for (int i = 0; i < 40; ++i)
            {
                void* b = pool.Alloc();
                ASSERT_NE(b, nullptr);
                EXPECT_TRUE(pool.Contains(b));
                memset(b, 0x5a, 48);
                fresh.push_back(b);
            }
            for (void* b : fresh)
                pool.Free(b);
        });
        steps.WaitFor(1);
        EXPECT_EQ(pool.TrimEmptyChunks(), 2u);
        EXPECT_EQ(pool.NormalChunkCount(), 0);
        EXPECT_EQ(pool.TotalBlocks(), 0);
        EXPECT_EQ(pool.AllocationCount(), 0);
        steps.Advance();
        holder.join();
        EXPECT_EQ(pool.AllocationCount(), 0);
        // The holder's exit let go of the last blocks of the trimmed chunks.
        EXPECT_EQ(pool.TrimEmptyChunks(), 1u);
        EXPECT_EQ(parent.out.load(), 1);  // only the magazines remain
    }
    EXPECT_EQ(parent.out.load(), 0);
}

TEST(PoolThreadCacheStress, TrimRunsBesideFreesOnOtherThreads)
{
    constexpr int kThreads = 4, kChunks = 8;
    ThreadCacheCountingParent parent;
    fChunkPool pool(&parent, 48, fChunkPool::ComputeChunkBytes(48, 64));
    std::vector<void*> blocks;
    for (int i = 0; i < 64 * kChunks; ++i)
        blocks.push_back(pool.Alloc());
    ASSERT_EQ(pool.NormalChunkCount(), kChunks);
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = t; i < blocks.size(); i += kThreads)
            {
                pool.Free(blocks[i]);
                if (i % 16 == 0)
                    std::this_thread::yield();
            }
            --running;
        });
    uint32_t released = 0;
    while (running.load() > 0)
        released += pool.TrimEmptyChunks();
    for (auto& t : threads)
        t.join();
    released += pool.TrimEmptyChunks();
    EXPECT_EQ(released, static_cast<uint32_t>(kChunks));
    EXPECT_EQ(pool.NormalChunkCount(), 0);
    EXPECT_EQ(pool.AllocationCount(), 0);
    pool.Clear();
    EXPECT_EQ(parent.out.load(), 0);
}

TEST(PoolThreadCache, SmallBlockClassPoolGoesWhileAnotherThreadCachesItsBlocks)
{
    // Blocks of the class that other code holds (strings, say) stay out throughout.
    const uint64_t base = SmallBlockClassBlocksOut(50);
    Steps steps;
    std::thread holder([&] {
        void* b = SmallBlockAlloc(50);  // the 56-byte class
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(SmallBlockFree(b, 50));  // stays in this thread's magazine
        steps.Advance();
        steps.WaitFor(2);
        // The pool of that magazine may be gone: the next block must come from the running pool.
        void* again = SmallBlockAlloc(50);
        ASSERT_NE(again, nullptr);
        memset(again, 0x5a, 50);
        EXPECT_TRUE(SmallBlockFree(again, 50));
        steps.Advance();
    });
    steps.WaitFor(1);
    // The holder's magazine does not count: the last block is back and the pool is gone.
    EXPECT_EQ(SmallBlockClassBlocksOut(50), base);
    if (base == 0)
    {
        EXPECT_FALSE(SmallBlockClassHasPool(50));
    }
    // A new pool serves this thread meanwhile.
    void* mine = SmallBlockAlloc(50);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(SmallBlockClassHasPool(50));
    EXPECT_EQ(SmallBlockClassBlocksOut(50), base + 1);
    steps.Advance();
    steps.WaitFor(3);
    EXPECT_EQ(SmallBlockClassBlocksOut(50), base + 1);
    memset(mine, 0xa5, 50);
    EXPECT_TRUE(SmallBlockFree(mine, 50));
    holder.join();
    EXPECT_EQ(SmallBlockClassBlocksOut(50), base);
}

TEST(PoolThreadCache, ThreadsBeyondTheCacheSlotsUseTheSharedLists)
{
    constexpr int kThreads = static_cast<int>(kPoolCacheSlots) + 8;
    fChunkPool pool(nullptr, 48, fChunkPool::ComputeChunkBytes(48, 64));
    Rendezvous allThere(kThreads);
    std::atomic<int> withoutSlot{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            void* b = pool.Alloc();
            EXPECT_NE(b, nullptr);
            if (fPoolCacheSlot() < 0)
                ++withoutSlot;
            // All stay alive (holding their slots) until every thread has allocated.
            allThere.ArriveAndWait();
            pool.Free(b);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_GE(withoutSlot.load(), 8);
    EXPECT_EQ(pool.AllocationCount(), 0);
    const int64_t chunks = pool.NormalChunkCount();
    EXPECT_EQ(pool.TrimEmptyChunks(), static_cast<uint32_t>(chunks));
}

TEST(PoolThreadCacheStress, ChunkPoolCrossThreadFreesNeverShareOrLoseABlock)
{
    fChunkPool pool(nullptr, 48, fChunkPool::ComputeChunkBytes(48, 64));
    RunCrossThreadStress([&] { return pool.Alloc(); }, [&](void* b) { pool.Free(b); }, 4, 4, 3000);
    EXPECT_EQ(pool.AllocationCount(), 0);
    // Every block made its way back: each chunk is wholly free and goes.
    const int64_t chunks = pool.NormalChunkCount();
    EXPECT_EQ(pool.TrimEmptyChunks(), static_cast<uint32_t>(chunks));
}

TEST(PoolThreadCacheStress, LockFreePoolCrossThreadFreesNeverShareOrLoseABlock)
{
    RefusingParent parent;
    fLockFreePool pool(&parent, 48, 64 * 48 + 16);
    RunCrossThreadStress([&] { return pool.Pop(); }, [&](void* b) { pool.Push(b); }, 4, 4, 3000);
    ExpectEveryBlockOnce(pool, parent);
}

// Threads with magazines park full runs while threads beyond the cache slots take from the free
// list, moving parked runs onto it when it runs dry: no block is held twice or lost.
TEST(PoolThreadCacheStress, LockFreePoolRunsMoveBetweenThreadsWithAndWithoutSlots)
{
    constexpr int kThreads = static_cast<int>(kPoolCacheSlots) + 8;
    RefusingParent parent;
    fLockFreePool pool(&parent, 32, 64 * 32 + 16);
    Rendezvous allThere(kThreads);
    std::atomic<int> withoutSlot{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            if (fPoolCacheSlot() < 0)
                ++withoutSlot;
            // Every thread holds its slot (or lacks one) before any starts taking blocks.
            allThere.ArriveAndWait();
            const uintptr_t id = uintptr_t(t + 1);
            std::vector<void*> held;
            for (int round = 0; round < 20; ++round)
            {
                for (int i = 0; i < 40; ++i)
                    if (void* b = pool.Pop())
                    {
                        reinterpret_cast<std::atomic<uintptr_t>*>(static_cast<char*>(b) + 24)->store(id);
                        held.push_back(b);
                    }
                for (void* b : held)
                    if (reinterpret_cast<std::atomic<uintptr_t>*>(static_cast<char*>(b) + 24)->exchange(0) != id)
                        failed = true;
                for (void* b : held)
                    pool.Push(b);
                held.clear();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(failed.load());
    EXPECT_GE(withoutSlot.load(), 8);
    // Every ending thread gave its magazine back.
    ExpectEveryBlockOnce(pool, parent);
}

TEST(PoolThreadCacheStress, SmallBlockCrossThreadFreesNeverShareOrLoseABlock)
{
    const uint64_t base = SmallBlockClassBlocksOut(44);
    RunCrossThreadStress([] { return SmallBlockAlloc(44); }, [](void* b) { EXPECT_TRUE(SmallBlockFree(b, 44)); }, 4, 4,
                         3000);
    EXPECT_EQ(SmallBlockClassBlocksOut(44), base);
    if (base == 0)
    {
        EXPECT_FALSE(SmallBlockClassHasPool(44));
    }
}
