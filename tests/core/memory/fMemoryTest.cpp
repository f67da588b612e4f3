// The allocation functions and the memory system: heap choice by thread, frees by address from
// any thread, unowned addresses, heaps that ignore MemFree, operator new on the engine heaps, and
// use-after-free detection and lock records of freed blocks in the sanitizer builds.
#include "ScopedHeap.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/core/threads/fThreadTable.h"

#include <gtest/gtest.h>
#if defined(KESTRO_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <new>
#include <pthread.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t kMemoryVirtual = fRegionAllocator::kFlagVirtual;
constexpr uint32_t kMemorySmall = fRegionAllocator::kFlagSmallBlockPages;
constexpr size_t RoundUpTo8(size_t n) { return (n + 7) & ~size_t(7); }

}

TEST(Memory, NullAndUnownedAddressesAreIgnored)
{
    MemFree(nullptr);
    EXPECT_EQ(MemGetSize(nullptr), 0u);
    int onStack[8] = {};
    MemFree(onStack);
    EXPECT_EQ(MemGetSize(onStack), 0u);
    EXPECT_EQ(MemRealloc(onStack, 64), nullptr);
    EXPECT_EQ(MemReallocAligned(onStack, 16, 64), nullptr);
    EXPECT_EQ(MemReallocAligned(nullptr, 16, 64), nullptr);
    EXPECT_EQ(onStack[0], 0);
}

TEST(Memory, ThreadAllocatesFromTheTopOfItsHeapStackElseTheDefaultHeap)
{
    fHeap heap(1 << 20, nullptr, kMemoryVirtual | kMemorySmall);
    fMemorySystem& system = fMemorySystem::Instance();
    void* fromDefault = MemAllocAligned(16, 300);
    EXPECT_EQ(system.FindHeap(fromDefault), system.DefaultHeap());
    void* fromPushed;
    {
        ScopedHeap use(heap);
        fromPushed = MemAllocAligned(16, 300);
    }
    EXPECT_EQ(system.FindHeap(fromPushed), &heap);
    EXPECT_TRUE(heap.ContainsLocked(fromPushed));
    // Any thread frees by address.
    std::thread([&] {
        MemFree(fromPushed);
        MemFree(fromDefault);
    }).join();
    EXPECT_EQ(heap.Core().CurrentBytes(), 0u);
    const char* reason = nullptr;
    EXPECT_TRUE(heap.Core().CheckConsistency(&reason)) << reason;
}

// Once a graphics driver has been entered, threads the engine did not start (a driver's queue
// thread) allocate from the foreign-thread heap, so what they keep until exit outlives the engine
// heaps; engine threads and threads that chose a heap are unchanged.
TEST(Memory, ThreadsTheEngineDidNotStartAllocateFromTheForeignThreadHeap)
{
    fHeap foreign(1 << 20, nullptr, kMemoryVirtual | kMemorySmall);
    fHeap chosen(1 << 20, nullptr, kMemoryVirtual | kMemorySmall);
    fMemorySystem& system = fMemorySystem::Instance();
    system.SetForeignThreadHeap(&foreign);
    void* fromForeign = nullptr;
    void* fromEngine = nullptr;
    void* fromChosen = nullptr;
    std::thread([&] { fromForeign = MemAllocAligned(16, 300); }).join();
    std::thread([&] {
        int64_t id = 0;
        int32_t entry = -1;
        const bool registered = fRegisterThread(&id, &entry, 0);
        fromEngine = MemAllocAligned(16, 300);
        if (registered)
            fUnregisterThread();
    }).join();
    std::thread([&] {
        ScopedHeap use(chosen);
        fromChosen = MemAllocAligned(16, 300);
    }).join();
    system.SetForeignThreadHeap(nullptr);
    void* afterReset = nullptr;
    std::thread([&] { afterReset = MemAllocAligned(16, 300); }).join();

    EXPECT_EQ(system.FindHeap(fromForeign), &foreign);
    EXPECT_EQ(system.FindHeap(fromEngine), system.DefaultHeap());
    EXPECT_EQ(system.FindHeap(fromChosen), &chosen);
    EXPECT_EQ(system.FindHeap(afterReset), system.DefaultHeap());
    for (void* p : {fromForeign, fromEngine, fromChosen, afterReset})
        MemFree(p);
    EXPECT_EQ(foreign.Core().CurrentBytes(), 0u);
}

TEST(Memory, HeapMarkedToIgnoreMemFreeIsFreedOnlyThroughItsOwner)
{
    fHeap heap(1 << 20, nullptr, kMemoryVirtual | fRegionAllocator::kFlagIgnoreMemFree);
    void* p = heap.LockedAlloc(16, 64);
    ASSERT_NE(p, nullptr);
    const uint64_t used = heap.Core().CurrentBytes();
    MemFree(p);
    EXPECT_EQ(heap.Core().CurrentBytes(), used);
    heap.LockedFree(p);
    EXPECT_EQ(heap.Core().CurrentBytes(), 0u);
}

TEST(Memory, LockedReallocVariantsKeepContents)
{
    fHeap heap(1 << 20, nullptr, kMemoryVirtual);
    auto* p = static_cast<char*>(heap.LockedAlloc(16, 100));
    memcpy(p, "kestro", 7);
    void* blocker = heap.LockedAlloc(16, 100);
    EXPECT_EQ(heap.LockedReallocInPlace(p, 4000), nullptr);
    auto* q = static_cast<char*>(heap.LockedRealloc(p, 4000));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "kestro");
    EXPECT_EQ(heap.LockedReallocInPlace(nullptr, 10), nullptr);
    heap.LockedFree(q);
    heap.LockedFree(blocker);
    EXPECT_GT(heap.AllocationCount(), 0u);
}

TEST(Memory, DestroyingAHeapRemovesItsRangesAndRegistration)
{
    fMemorySystem& system = fMemorySystem::Instance();
    const uint64_t ranges = system.RangeCount(), allocators = system.AllocatorCount();
    void* p;
    {
        fHeap heap(1 << 20, nullptr, kMemoryVirtual);
        p = heap.LockedAlloc(16, 64);
        EXPECT_EQ(system.FindHeap(p), &heap);
        EXPECT_EQ(system.AllocatorCount(), allocators + 1);
    }
    EXPECT_EQ(system.FindHeap(p), nullptr);
    EXPECT_EQ(system.RangeCount(), ranges);
    EXPECT_EQ(system.AllocatorCount(), allocators);
}

// A thread remembers the range of its last owner lookup; a span that changes hands (here: from a
// heap to a bare core, which resolves to no heap) must resolve to its new owner, on the thread
// that remembered it and on others.
TEST(Memory, OwnerLookupFollowsARangeThatChangesHands)
{
    fMemorySystem& system = fMemorySystem::Instance();
    fHeap heap(1 << 20, nullptr, kMemoryVirtual);
    fHeapCore bare(0, nullptr, fRegionAllocator::kFlagNotRegistered);
    alignas(64) static char span[4096];
    const uintptr_t start = reinterpret_cast<uintptr_t>(span), end = start + sizeof(span);

    ASSERT_TRUE(system.AddRange(&heap, start, end));
    for (const size_t at : {size_t(0), size_t(100), sizeof(span) - 1})
        EXPECT_EQ(system.FindHeap(span + at), &heap) << at;
    EXPECT_EQ(system.FindHeap(span + sizeof(span)), nullptr);
    // Another thread remembers the span too, then looks again after it changed hands.
    std::promise<fHeap*> before, after;
    std::promise<void> changed;
    std::thread other([&] {
        before.set_value(system.FindHeap(span + 100));
        changed.get_future().wait();
        after.set_value(system.FindHeap(span + 100));
    });
    EXPECT_EQ(before.get_future().get(), &heap);
    EXPECT_EQ(system.FindHeap(span + 100), &heap);

    system.RemoveRange(&heap, start, end);
    ASSERT_TRUE(system.AddRange(&bare, start, end));
    changed.set_value();
    EXPECT_EQ(after.get_future().get(), nullptr);
    other.join();
    EXPECT_EQ(system.FindHeap(span + 100), nullptr);
    system.RemoveRange(&bare, start, end);
    ASSERT_TRUE(system.AddRange(&heap, start, end));
    EXPECT_EQ(system.FindHeap(span + 100), &heap);
    system.RemoveRange(&heap, start, end);
    EXPECT_EQ(system.FindHeap(span + 100), nullptr);
}

TEST(Memory, OperatorNewUsesTheEngineHeapsAndAligns)
{
    auto* v = new std::vector<int>(100, 7);
    EXPECT_NE(MemGetSize(v), 0u);
    EXPECT_NE(MemGetSize(v->data()), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v->data()) % 16, 0u);
    delete v;
    struct alignas(256) Wide
    {
        char bytes[256];
    };
    auto* w = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 256, 0u);
    delete w;
    // Failure is a null result, not an exception.
    void* huge = operator new(size_t(1) << 62, std::nothrow);
    EXPECT_EQ(huge, nullptr);
}

// The throwing forms have no exception to throw and callers that never check: a refused request
// ends the program with a line naming it, where a null result would fault at the caller's next
// write. The nothrow forms keep returning null (above).
TEST(MemoryDeathTest, ThrowingOperatorNewThatFindsNoMemoryEndsTheProgramNamingTheRequest)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const size_t huge = size_t(1) << 62;
    // Kept in a volatile so that the compiler cannot drop an allocation whose result goes unused.
    static void* volatile s_sink;
    EXPECT_DEATH(s_sink = ::operator new(huge), "out of memory in operator new \\(4611686018427387904 bytes, alignment 16\\)");
    EXPECT_DEATH(s_sink = ::operator new[](huge), "\\(4611686018427387904 bytes, alignment 16\\)");
    EXPECT_DEATH(s_sink = ::operator new(huge, std::align_val_t(256)), "\\(4611686018427387904 bytes, alignment 256\\)");
    EXPECT_DEATH(s_sink = ::operator new[](huge, std::align_val_t(4096)), "\\(4611686018427387904 bytes, alignment 4096\\)");
    // A container's growth takes the same road rather than writing through null.
    EXPECT_DEATH(std::vector<char> grown(huge + 1); s_sink = grown.data(), "\\(4611686018427387905 bytes, alignment 16\\)");
    s_sink = ::operator new[](huge, std::align_val_t(256), std::nothrow);
    EXPECT_EQ(s_sink, nullptr);
}

#if defined(KESTRO_ASAN)
// A block taken from a decommitted stretch leaves the rest of the stretch poisoned, and the block
// itself readable; freeing it poisons it again.
TEST(MemoryPoison, ABlockTakenFromAGapLeavesTheRestOfTheGapPoisoned)
{
    fHeap heap(4 << 20, nullptr, kMemoryVirtual | fRegionAllocator::kFlagDecommitOnFree);
    auto* big = static_cast<char*>(heap.LockedAlloc(16, 1 << 20));
    ASSERT_NE(big, nullptr);
    heap.LockedFree(big);
    for (size_t at : {size_t(64) << 10, size_t(512) << 10, (size_t(1) << 20) - 64})
        EXPECT_TRUE(__asan_address_is_poisoned(big + at)) << at;
    for (size_t size : {size_t(8) << 10, size_t(40) << 10})
    {
        auto* p = static_cast<char*>(heap.LockedAlloc(16, size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(__asan_region_is_poisoned(p, size), nullptr) << size;
        for (size_t at : {size_t(256) << 10, size_t(768) << 10, (size_t(1) << 20) - 64})
        {
            if (big + at < p || big + at >= p + size)
            {
                EXPECT_TRUE(__asan_address_is_poisoned(big + at)) << size << " " << at;
            }
        }
        heap.LockedFree(p);
        EXPECT_TRUE(__asan_address_is_poisoned(p + size / 2)) << size;
    }
}

// A large region is poisoned step by step ahead of what is handed out of it: whatever the road a
// block takes out of it (a fit, a gap, growth in place, a small-block page), the block is usable,
// the megabyte behind the highest block is not, freed blocks are poisoned again, and the heap's
// consistency walk holds every free byte below the poisoned edge poisoned.
TEST(MemoryPoison, ALargeRegionIsPoisonedAheadOfEveryBlockTakenFromIt)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        size_t initial;
    };
    const Case cases[] = {
        {"virtual, gaps", kMemoryVirtual | fRegionAllocator::kFlagDecommitOnFree, size_t(96) << 20},
        {"virtual, small-block pages", kMemoryVirtual | kMemorySmall, size_t(96) << 20},
        {"malloc region", 0, size_t(80) << 20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<fRegionAllocator::Region> regions;
        {
        fHeap heap(c.initial, nullptr, c.flags);
        const auto expectConsistent = [&] {
            const char* reason = nullptr;
            EXPECT_TRUE(heap.Core().CheckConsistency(&reason)) << reason;
        };
        std::mt19937 rng(7);
        std::vector<std::pair<char*, size_t>> live;
        char* highest = nullptr;
        size_t highestSize = 0;
        // First blocks that fit the free piece a virtual region keeps at its top end below the
        // region table (its neighbour below taken first), then sizes from a small block to
        // several poisoning steps, so that blocks land on, across and far past the poisoned edge.
        for (int step = 0; step < 64; ++step)
        {
            const size_t size = step < 4 ? 3000
                                : step % 3 == 0 ? 24 + rng() % 100
                                                : (size_t(1) << (12 + rng() % 11)) + rng() % 4096;
            auto* p = static_cast<char*>(heap.LockedAlloc(16, size));
            ASSERT_NE(p, nullptr) << step;
            EXPECT_EQ(__asan_region_is_poisoned(p, size), nullptr) << step << " " << size;
            memset(p, 0x5a, size);
            live.push_back({p, size});
            // A small block is usable up to its class size, so the edge is watched behind the
            // highest ordinary block.
            if (size > 128 && p > highest)
            {
                highest = p;
                highestSize = size;
            }
            for (size_t behind : {size_t(0), size_t(64) << 10, (size_t(1) << 20) - 8})
            {
                if (!highest)
                    break;
                // Behind the block's usable size, which may pass the size asked for.
                char* at = highest + std::max(RoundUpTo8(highestSize), heap.Core().GetBlockSize(highest)) + behind;
                if (heap.Core().ContainsAddress(reinterpret_cast<uintptr_t>(at)))
                    EXPECT_TRUE(__asan_address_is_poisoned(at)) << step << " " << behind;
            }
            if (step % 4 == 3)
            {
                // Free one and grow another in place into what lies behind it.
                const size_t i = rng() % live.size();
                heap.LockedFree(live[i].first);
                EXPECT_TRUE(__asan_address_is_poisoned(live[i].first + live[i].second / 2)) << step;
                live[i] = live.back();
                live.pop_back();
                auto& grown = live[rng() % live.size()];
                const size_t wider = grown.second + (size_t(3) << 20);
                if (char* q = static_cast<char*>(heap.LockedReallocInPlace(grown.first, wider)))
                {
                    EXPECT_EQ(__asan_region_is_poisoned(q, wider), nullptr) << step;
                    memset(q, 0x5a, wider);
                    grown.second = wider;
                    if (q == highest || q > highest)
                        highest = q;
                    if (q == highest)
                        highestSize = wider;
                }
            }
            expectConsistent();
        }
        for (const auto& [p, size] : live)
            heap.LockedFree(p);
        expectConsistent();
        for (uint32_t i = 0; i < heap.Core().RegionCount(); ++i)
            regions.push_back(heap.Core().RegionAt(i));
        }
        // The heap gone, none of its mapped addresses keeps a mark that would fault their next
        // user (a malloc region's marks are the sanitizer's own after its free).
        for (const fRegionAllocator::Region& r : regions)
            if (c.flags & kMemoryVirtual)
                EXPECT_EQ(__asan_region_is_poisoned(reinterpret_cast<void*>(r.start), r.end - r.start), nullptr);
    }
}

TEST(MemoryDeathTest, UseAfterFreeInEngineHeapIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            fHeap heap(1 << 20, nullptr, kMemoryVirtual | kMemorySmall);
            auto* big = static_cast<volatile char*>(heap.LockedAlloc(16, 4096));
            heap.LockedFree(const_cast<char*>(big));
            big[100] = 1;
        },
        "use-after-poison|use-after-free");
    EXPECT_DEATH(
        {
            fHeap heap(1 << 20, nullptr, kMemoryVirtual | kMemorySmall);
            auto* small = static_cast<volatile char*>(heap.LockedAlloc(16, 40));
            heap.LockedFree(const_cast<char*>(small));
            small[20] = 1;
        },
        "use-after-poison|use-after-free");
    // In a large region, whose far end is poisoned only as blocks come near it: a block freed
    // after others were taken beyond it, and an overflow off the highest block.
    EXPECT_DEATH(
        {
            fHeap heap(size_t(96) << 20, nullptr, kMemoryVirtual | kMemorySmall);
            auto* first = static_cast<volatile char*>(heap.LockedAlloc(16, size_t(6) << 20));
            static_cast<void>(heap.LockedAlloc(16, size_t(9) << 20));
            heap.LockedFree(const_cast<char*>(first));
            first[(size_t(5) << 20) + 3] = 1;
        },
        "use-after-poison|use-after-free");
    EXPECT_DEATH(
        {
            fHeap heap(size_t(96) << 20, nullptr, kMemoryVirtual | kMemorySmall);
            static_cast<void>(heap.LockedAlloc(16, size_t(6) << 20));
            auto* top = static_cast<char*>(heap.LockedAlloc(16, (size_t(7) << 20) + 40));
            static char s_source[4096];
            memcpy(top + (size_t(7) << 20), s_source, sizeof(s_source));
        },
        "use-after-poison|heap-buffer-overflow");
}
#endif

#if defined(KESTRO_TSAN)
// A lock still held when its engine-heap block is freed is reported at that free. Left to the
// block's next use, the record of its old owner would blame the next lock placed at that address
// with a double lock (the heap hands memory back without the sanitizer's free, which would end
// the record).
namespace
{
// One thread leaves a lock held in a block; the block is freed and its memory, taken again, gets
// a new lock at the same place, which this thread takes and lets go.
void FreeABlockWithAHeldLockAndLockItsMemoryAgain()
{
    constexpr size_t kBytes = 256;
    constexpr size_t kAt = 64;
    void* block = MemAllocAligned(16, kBytes);
    std::thread([block] {
        auto* held = new (static_cast<char*>(block) + kAt) pthread_mutex_t;
        pthread_mutex_init(held, nullptr);
        pthread_mutex_lock(held);
    }).join();
    MemFree(block);
    void* next = MemAllocAligned(16, kBytes);
    auto* fresh = new (static_cast<char*>(next) + kAt) pthread_mutex_t;
    pthread_mutex_init(fresh, nullptr);
    pthread_mutex_lock(fresh);
    pthread_mutex_unlock(fresh);
    pthread_mutex_destroy(fresh);
    MemFree(next);
}
}

TEST(MemoryDeathTest, LockHeldInAFreedBlockIsReportedAtTheFreeNotAtTheNextLockThere)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* previous = getenv("TSAN_OPTIONS");
    const std::string saved = previous ? previous : "";
    setenv("TSAN_OPTIONS", (saved + ":halt_on_error=1").c_str(), 1);
    EXPECT_DEATH(FreeABlockWithAHeldLockAndLockItsMemoryAgain(), "destroy of a locked mutex.*MemFree");
    if (previous)
        setenv("TSAN_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("TSAN_OPTIONS");
}
#endif

// Several threads allocate, resize and free over several heaps, and free each other's blocks;
// every heap passes the consistency walk afterwards and no block's contents were disturbed.
TEST(MemoryStress, ThreadsAllocateResizeAndFreeAcrossHeaps)
{
    constexpr int kThreads = 6;
    constexpr int kSteps = 20000;
    fHeap heaps[] = {fHeap(1 << 20, nullptr, kMemoryVirtual | kMemorySmall), fHeap(1 << 20, nullptr, kMemoryVirtual | fRegionAllocator::kFlagDecommitOnFree),
                     fHeap(1 << 20, nullptr, 0), fHeap(1 << 20, nullptr, kMemoryVirtual | kMemorySmall)};
    // The last one serves small requests from per-thread caches.
    ASSERT_TRUE(heaps[3].ThreadCache().Enable(heaps[3]));
    struct Handoff
    {
        std::atomic<unsigned char*> slot[64];
    };
    Handoff handoff{};
    std::atomic<bool> failed{false};
    auto worker = [&](int id) {
        std::mt19937 rng(id * 7919);
        struct Live
        {
            unsigned char* p;
            size_t size;
        };
        std::vector<Live> live;
        auto check = [&](unsigned char* p, size_t size) {
            const unsigned char tag = static_cast<unsigned char>(reinterpret_cast<uintptr_t>(p) >> 4);
            for (size_t k = 0; k < size; k += 1 + size / 4)
                if (p[k] != tag)
                    failed = true;
        };
        auto fill = [](unsigned char* p, size_t size) {
            memset(p, static_cast<unsigned char>(reinterpret_cast<uintptr_t>(p) >> 4), size);
        };
        for (int step = 0; step < kSteps; ++step)
        {
            const unsigned op = rng() % 8;
            if (op < 3 || live.empty())
            {
                fHeap& heap = heaps[rng() % 4];
                const size_t size = rng() % 8 == 0 ? rng() % 20000 : rng() % 200;
                fPushHeap(&heap);
                auto* p = static_cast<unsigned char*>(MemAllocAligned(16, size));
                fPopHeap();
                if (!p)
                {
                    failed = true;
                    continue;
                }
                fill(p, size);
                live.push_back({p, size});
            }
            else
            {
                const size_t i = rng() % live.size();
                Live l = live[i];
                check(l.p, l.size);
                if (op == 3)
                {
                    const size_t size = rng() % 3000;
                    auto* q = static_cast<unsigned char*>(MemReallocAligned(l.p, 16, size));
                    if (q)
                    {
                        fill(q, size);
                        live[i] = {q, size};
                    }
                    continue;
                }
                live[i] = live.back();
                live.pop_back();
                if (op == 4 && l.size >= 8)
                {
                    // Hand the block to another thread, taking whatever it left there.
                    memcpy(l.p, &l.size, sizeof(size_t));
                    unsigned char* other = handoff.slot[rng() % 64].exchange(l.p);
                    if (other)
                    {
                        size_t size;
                        memcpy(&size, other, sizeof(size_t));
                        MemFree(other);
                    }
                }
                else
                {
                    MemFree(l.p);
                }
            }
        }
        for (const Live& l : live)
            MemFree(l.p);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t + 1);
    for (auto& t : threads)
        t.join();
    for (auto& s : handoff.slot)
        MemFree(s.load());
    heaps[3].ThreadCache().FlushMine();
    EXPECT_FALSE(failed.load());
    for (fHeap& heap : heaps)
    {
        const char* reason = nullptr;
        EXPECT_TRUE(heap.Core().CheckConsistency(&reason)) << reason;
        EXPECT_EQ(heap.Core().CurrentBytes(), 0u);
    }
}
