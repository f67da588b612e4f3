// Engine allocators against glibc malloc and mimalloc on the same work (same request sizes, same
// pattern, every block written), threads started before the timing; one paired-ratio line per
// pair (peer time / our time; above 1 = ours faster).
#include "common/PairedRatio.h"
#include "kestro/src/core/memory/fChunkPool.h"
#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fSmallBlock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kBatch = 64;
constexpr int kRounds = 4000;

// Each thread: rounds of taking a batch of blocks, touching them and giving them back.
template <typename Alloc, typename Free>
void BatchWork(int rounds, Alloc alloc, Free release)
{
    void* blocks[kBatch];
    for (int r = 0; r < rounds; ++r)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            blocks[i] = alloc();
            *static_cast<volatile char*>(blocks[i]) = 1;
        }
        for (int i = kBatch - 1; i >= 0; --i)
            release(blocks[i]);
    }
}

// mimalloc loaded privately: linked normally it would replace malloc for the whole process and
// so for the glibc peer too.
struct Mimalloc
{
    void* (*alloc)(size_t) = nullptr;
    void (*release)(void*) = nullptr;
    Mimalloc()
    {
        void* lib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        alloc = reinterpret_cast<void* (*)(size_t)>(dlsym(lib, "mi_malloc"));
        release = reinterpret_cast<void (*)(void*)>(dlsym(lib, "mi_free"));
    }
};

std::string Threads(int n) { return " (" + std::to_string(n) + (n == 1 ? " thread)" : " threads)"); }

KESTRO_BENCH_GROUP(EngineHeap)
{
    static Mimalloc mi;
    if (!mi.alloc)
        std::fprintf(stderr, "libmimalloc.so.2 not found: run scripts/setup.sh; mimalloc pairs skipped\n");
    for (int threads : {1, 4, 8})
    {
        Bench::ThreadGang gang(threads);
        for (size_t size : {size_t(24), size_t(100), size_t(1000)})
        {
            const std::string what = "MemAlloc/MemFree " + std::to_string(size) + " B";
            auto ours = [&] {
                return gang.Run([&](int) { BatchWork(kRounds, [&] { return MemAllocAligned(16, size); }, MemFree); });
            };
            Bench::Pair(what + " vs glibc malloc" + Threads(threads), 1.0, ours, [&] {
                return gang.Run([&](int) { BatchWork(kRounds, [&] { return std::malloc(size); }, std::free); });
            });
            if (mi.alloc)
                Bench::Pair(what + " vs mimalloc" + Threads(threads), 0, ours, [&] {
                    return gang.Run([&](int) { BatchWork(kRounds, [&] { return mi.alloc(size); }, mi.release); });
                });
        }
    }
}

KESTRO_BENCH_GROUP(Pools)
{
    SmallBlockInitDefault();
    Bench::ThreadGang one(1);
    for (size_t size : {size_t(24), size_t(48)})
    {
        // A class pool lives while blocks of its class are out, and in a running engine some
        // always are (strings, small objects): each side holds one block of the size through
        // the pair, so that a round giving back its whole batch measures allocation and not the
        // pool's end and rebuild, which a running engine does not do per round.
        void* held = SmallBlockAlloc(size);
        void* heldPeer = std::malloc(size);
        Bench::Check(held && heldPeer, "no block to hold through the small-block pair");
        Bench::Pair(
            "SmallBlockAlloc/Free " + std::to_string(size) + " B vs glibc malloc (1 thread)", 1.0,
            [&] {
                return one.Run([&](int) {
                    BatchWork(kRounds, [&] { return SmallBlockAlloc(size); }, [&](void* p) { SmallBlockFree(p, size); });
                });
            },
            [&] { return one.Run([&](int) { BatchWork(kRounds, [&] { return std::malloc(size); }, std::free); }); });
        if (held && !SmallBlockFree(held, size))
            MemFree(held);
        std::free(heldPeer);
    }

    constexpr size_t kSize = 48;
    for (int threads : {1, 2, 8})
    {
        Bench::ThreadGang gang(threads);
        fLockFreePool pool(nullptr, kSize, 64 * kSize + 16);
        Bench::Pair(
            "fLockFreePool 48 B vs glibc malloc" + Threads(threads), 1.0,
            [&] { return gang.Run([&](int) { BatchWork(kRounds, [&] { return pool.Pop(); }, [&](void* p) { pool.Push(p); }); }); },
            [&] { return gang.Run([&](int) { BatchWork(kRounds, [&] { return std::malloc(kSize); }, std::free); }); });
        fChunkPool paged(nullptr, kSize, fChunkPool::ComputeChunkBytes(kSize, 64));
        Bench::Pair(
            "fChunkPool 48 B vs glibc malloc" + Threads(threads), 1.0,
            [&] { return gang.Run([&](int) { BatchWork(kRounds, [&] { return paged.Alloc(); }, [&](void* p) { paged.Free(p); }); }); },
            [&] { return gang.Run([&](int) { BatchWork(kRounds, [&] { return std::malloc(kSize); }, std::free); }); });
        if (threads == 1)
            Bench::Pair(
                "fChunkPool unsynchronised 48 B vs glibc malloc (1 thread)", 1.0,
                [&] {
                    return gang.Run([&](int) {
                        BatchWork(kRounds, [&] { return paged.AllocUnsynchronised(); }, [&](void* p) { paged.FreeUnsynchronised(p); });
                    });
                },
                [&] { return gang.Run([&](int) { BatchWork(kRounds, [&] { return std::malloc(kSize); }, std::free); }); });
    }
}

// Blocks made on one thread and freed on another: the producer fills batches, the consumer frees.
template <typename Alloc, typename Free>
double CrossThread(Bench::ThreadGang& pair, int batches, Alloc alloc, Free release)
{
    constexpr int kSlots = 32;
    struct Slot
    {
        std::atomic<bool> full{false};
        void* blocks[kBatch];
    };
    std::vector<Slot> slots(kSlots);
    auto wait = [](auto ready) {
        for (uint32_t n = 0; !ready(); ++n)
            if ((n & 63) == 63)
                std::this_thread::yield();
    };
    return pair.Run([&](int role) {
        for (int b = 0; b < batches; ++b)
        {
            Slot& s = slots[b % kSlots];
            if (role == 0)
            {
                wait([&] { return !s.full.load(std::memory_order_acquire); });
                for (void*& p : s.blocks)
                {
                    p = alloc();
                    *static_cast<volatile char*>(p) = 1;
                }
                s.full.store(true, std::memory_order_release);
            }
            else
            {
                wait([&] { return s.full.load(std::memory_order_acquire); });
                for (void* p : s.blocks)
                    release(p);
                s.full.store(false, std::memory_order_release);
            }
        }
    });
}

KESTRO_BENCH_GROUP(CrossThreadFree)
{
    SmallBlockInitDefault();
    Bench::ThreadGang pair(2);
    for (size_t size : {size_t(24), size_t(48)})
        Bench::Pair(
            "SmallBlock cross-thread free " + std::to_string(size) + " B vs glibc malloc", 1.0,
            [&] {
                return CrossThread(pair, kRounds, [&] { return SmallBlockAlloc(size); }, [&](void* p) { SmallBlockFree(p, size); });
            },
            [&] { return CrossThread(pair, kRounds, [&] { return std::malloc(size); }, std::free); });
}
} // namespace
