// The interface kit allocator: size classes by request and by address, moves between classes,
// page give-back, and a many-thread churn that must leave pools and heap as they started.
#include "interface/movies/InterfaceKitAllocator.h"

#include "kestro/src/core/memory/fHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
InterfaceKitAllocatorSettings OwnHeapSettings(uint64_t bytes)
{
    InterfaceKitAllocatorSettings s;
    s.ownHeap = true;
    s.ownHeapBytes = bytes;
    s.heapFlagsWanted = true;
    return s;
}

void Fill(void* p, size_t n, unsigned char seed)
{
    auto* b = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(seed + i);
}

bool Holds(const void* p, size_t n, unsigned char seed)
{
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != static_cast<unsigned char>(seed + i))
            return false;
    return true;
}
}  // namespace

TEST(InterfaceKitAllocator, RequestsAndBlocksFallInTheirClasses)
{
    InterfaceKitAllocator a;
    ASSERT_TRUE(a.Init(OwnHeapSettings(16u << 20)));
    EXPECT_EQ(a.Granularity(), 0x4000u);
    EXPECT_EQ(a.MinimumAlignment(), 16u);
    EXPECT_EQ(a.Threshold(), 0x40000u);
    EXPECT_EQ(a.HeapBytes(), 16u << 20);
    struct Case
    {
        size_t size, alignment;
        uint32_t cls;
    } cases[] = {{1, 16, 0}, {32, 16, 0}, {33, 16, 1}, {40, 16, 1}, {40, 8, 3}, {48, 16, 1},
                 {64, 16, 2}, {65, 16, 3}, {16, 32, 3}, {4096, 16, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << "/" << c.alignment);
        EXPECT_EQ(InterfaceKitAllocator::ClassOfRequest(c.size, c.alignment), c.cls);
        void* p = a.Alloc(c.size, c.alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
        EXPECT_EQ(a.ClassOfBlock(p), c.cls);
        if (c.cls == 3)
        {
            EXPECT_TRUE(a.Heap()->ContainsLocked(p));
        }
        a.Free(p, c.size, c.alignment);
    }
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(a.PoolBlocksInUse(c), 0);
}

TEST(InterfaceKitAllocator, ReallocMovesBetweenClassesAndCopiesWhatFits)
{
    InterfaceKitAllocator a;
    ASSERT_TRUE(a.Init(OwnHeapSettings(16u << 20)));
    const uint64_t heapAtStart = a.HeapBytesInUse();

    // Pool32 to pool64 moves and copies the 32 bytes a pool32 block holds.
    void* p = a.Alloc(30, 16);
    Fill(p, 32, 7);
    void* q = a.Realloc(p, 30, 60, 16);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(a.ClassOfBlock(q), 2u);
    EXPECT_TRUE(Holds(q, 32, 7));
    EXPECT_EQ(a.PoolBlocksInUse(0), 0);
    // Within the same class the block stays.
    void* r = a.Alloc(30, 16);
    EXPECT_EQ(a.Realloc(r, 30, 20, 16), r);
    a.Free(r, 20, 16);

    // A 100-byte heap block shrunk to 50 goes to pool64 with its first 64 bytes.
    void* h = a.Alloc(100, 16);
    Fill(h, 100, 3);
    void* s = a.Realloc(h, 100, 50, 16);
    EXPECT_EQ(a.ClassOfBlock(s), 2u);
    EXPECT_TRUE(Holds(s, 64, 3));

    // A pool block to a small 8-aligned heap request copies only what the new block holds.
    void* t = a.Realloc(q, 60, 20, 8);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(a.ClassOfBlock(t), 3u);
    EXPECT_TRUE(Holds(t, 20, 7));
    // ...and a small heap block into a pool reads no more than that block had.
    void* u = a.Realloc(t, 20, 40, 16);
    EXPECT_EQ(a.ClassOfBlock(u), 1u);
    EXPECT_TRUE(Holds(u, 20, 7));

    // A move that cannot be had answers null and leaves the old block as it was.
    EXPECT_EQ(a.Realloc(u, 40, size_t(1) << 50, 16), nullptr);
    EXPECT_EQ(a.ClassOfBlock(u), 1u);
    EXPECT_TRUE(Holds(u, 20, 7));
    void* big = a.Alloc(1000, 16);
    Fill(big, 1000, 9);
    EXPECT_EQ(a.Realloc(big, 1000, size_t(1) << 50, 16), nullptr);
    EXPECT_TRUE(Holds(big, 1000, 9));

    a.Free(big, 1000, 16);
    a.Free(u, 40, 16);
    a.Free(s, 50, 16);
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(a.PoolBlocksInUse(c), 0);
    EXPECT_EQ(a.HeapBytesInUse(), heapAtStart);
}

TEST(InterfaceKitAllocator, ForeignBlocksGoToTheHeapAndEmptyPagesGoBack)
{
    InterfaceKitAllocator a;
    ASSERT_TRUE(a.Init(OwnHeapSettings(16u << 20)));
    const uint64_t heapAtStart = a.HeapBytesInUse();
    void* foreign = a.Heap()->LockedAlloc(16, 40);
    EXPECT_EQ(a.ClassOfBlock(foreign), 3u);
    a.Free(foreign, 40, 16);
    EXPECT_EQ(a.HeapBytesInUse(), heapAtStart);

    // Three pages' worth of 32-byte blocks, then all freed: only the first page stays.
    EXPECT_EQ(a.PoolPages(0), 1);
    std::vector<void*> blocks(3 * 8192);
    for (void*& b : blocks)
        ASSERT_NE(b = a.Alloc(32, 16), nullptr);
    EXPECT_GE(a.PoolPages(0), 3);
    for (void* b : blocks)
        a.Free(b, 32, 16);
    EXPECT_EQ(a.PoolPages(0), 1);
    EXPECT_EQ(a.PoolBlocksInUse(0), 0);
    EXPECT_EQ(a.HeapBytesInUse(), heapAtStart);
}

TEST(InterfaceKitAllocator, GivenHeapServesWithoutBeingOwned)
{
    fHeap heap(1u << 20, nullptr, 0);
    {
        InterfaceKitAllocatorSettings s;
        s.heap = &heap;
        InterfaceKitAllocator a;
        ASSERT_TRUE(a.Init(s));
        EXPECT_EQ(a.Heap(), &heap);
        EXPECT_GE(a.HeapBytes(), 1u << 20);
        void* p = a.Alloc(500, 16);
        EXPECT_TRUE(heap.ContainsLocked(p));
        a.Free(p, 500, 16);
    }
    EXPECT_EQ(heap.CurrentBytes(), 0u);
}

// Eight threads churn blocks of every class (allocate, grow, shrink, free) on one allocator; at
// the end every pool holds no block and the heap hands out what it did before.
TEST(InterfaceKitAllocatorStress, ChurnOnEightThreadsLeavesPoolsAndHeapAsAtStart)
{
    InterfaceKitAllocator a;
    ASSERT_TRUE(a.Init(OwnHeapSettings(16u << 20)));
    const uint64_t heapAtStart = a.HeapBytesInUse();
    const int64_t pagesAtStart = a.PoolPages(0) + a.PoolPages(1) + a.PoolPages(2);
    std::vector<std::thread> threads;
    std::atomic<int> corrupt{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(1234 + t);
            struct Held
            {
                void* p;
                size_t n;
                unsigned char seed;
            };
            std::vector<Held> held;
            for (int i = 0; i < 4000; ++i)
            {
                const uint32_t op = rng() % 4;
                if (op < 2 || held.empty())
                {
                    const size_t n = 1 + rng() % 160;
                    const size_t align = rng() % 5 == 0 ? 8 : 16;
                    void* p = a.Alloc(n, align);
                    if (!p)
                        continue;
                    const auto seed = static_cast<unsigned char>(rng());
                    Fill(p, n, seed);
                    held.push_back({p, n, seed});
                }
                else
                {
                    const size_t k = rng() % held.size();
                    Held h = held[k];
                    if (!Holds(h.p, h.n, h.seed))
                        corrupt.fetch_add(1);
                    if (op == 2)
                    {
                        const size_t n = 1 + rng() % 160;
                        void* p = a.Realloc(h.p, h.n, n, 16);
                        if (p)
                        {
                            if (!Holds(p, std::min(n, h.n), h.seed))
                                corrupt.fetch_add(1);
                            Fill(p, n, h.seed);
                            held[k] = {p, n, h.seed};
                        }
                        continue;
                    }
                    a.Free(h.p, h.n, 16);
                    held[k] = held.back();
                    held.pop_back();
                }
            }
            for (const Held& h : held)
                a.Free(h.p, h.n, 16);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(corrupt.load(), 0);
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(a.PoolBlocksInUse(c), 0) << c;
    EXPECT_LE(a.PoolPages(0) + a.PoolPages(1) + a.PoolPages(2), pagesAtStart + 3);
    EXPECT_EQ(a.HeapBytesInUse(), heapAtStart);
}
