// The interface kit allocator's 32, 48 and 64-byte churn against the same requests served by its
// own heap alone (the plain baseline its pools improve on), with glibc malloc and mimalloc beside
// it; threads started before the timing, every block written; peer time / our time.
#include "common/PairedRatio.h"
#include "interface/movies/InterfaceKitAllocator.h"
#include "kestro/src/core/memory/fHeap.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace
{
constexpr int kKitBatch = 64;
constexpr int kKitRounds = 2000;

template <typename Alloc, typename Free>
void KitBatchWork(Alloc alloc, Free release)
{
    void* blocks[kKitBatch];
    for (int r = 0; r < kKitRounds; ++r)
    {
        for (int i = 0; i < kKitBatch; ++i)
        {
            blocks[i] = alloc();
            *static_cast<volatile char*>(blocks[i]) = 1;
        }
        for (int i = kKitBatch - 1; i >= 0; --i)
            release(blocks[i]);
    }
}

// mimalloc loaded privately, so glibc stays the plain malloc of the process.
struct KitBenchMimalloc
{
    void* (*alloc)(size_t) = nullptr;
    void (*release)(void*) = nullptr;
    KitBenchMimalloc()
    {
        if (void* lib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL))
        {
            alloc = reinterpret_cast<void* (*)(size_t)>(dlsym(lib, "mi_malloc"));
            release = reinterpret_cast<void (*)(void*)>(dlsym(lib, "mi_free"));
        }
    }
};

std::string KitThreads(int n) { return " (" + std::to_string(n) + (n == 1 ? " thread)" : " threads)"); }

KESTRO_BENCH_GROUP(KitAllocator)
{
    static KitBenchMimalloc mi;
    InterfaceKitAllocator kit;
    InterfaceKitAllocatorSettings settings;
    settings.ownHeap = true;
    settings.ownHeapBytes = 16u << 20;
    settings.heapFlagsWanted = true;
    Bench::Check(kit.Init(settings), "the kit allocator did not start");
    fHeap* heap = kit.Heap();
    // Cross-check: the pools serve the small requests, the baseline the heap.
    void* probe = kit.Alloc(48, 16);
    void* plain = heap->LockedAlloc(16, 48);
    Bench::Check(kit.ClassOfBlock(probe) == 1 && kit.ClassOfBlock(plain) == InterfaceKitAllocator::kHeapClass,
                 "the kit's classes are not as expected");
    kit.Free(probe, 48, 16);
    heap->LockedFree(plain);
    for (int threads : {1, 4, 8})
    {
        Bench::ThreadGang gang(threads);
        for (size_t size : {size_t(32), size_t(48), size_t(64)})
        {
            const std::string what = "InterfaceKitAllocator " + std::to_string(size) + " B";
            auto ours = [&] {
                return gang.Run([&](int) {
                    KitBatchWork([&] { return kit.Alloc(size, 16); }, [&](void* p) { kit.Free(p, size, 16); });
                });
            };
            Bench::Pair(what + " vs its heap alone" + KitThreads(threads), 1.0, ours, [&] {
                return gang.Run([&](int) {
                    KitBatchWork([&] { return heap->LockedAlloc(16, size); }, [&](void* p) { heap->LockedFree(p); });
                });
            });
            Bench::Pair(what + " vs glibc malloc" + KitThreads(threads), 0, ours, [&] {
                return gang.Run([&](int) { KitBatchWork([&] { return std::malloc(size); }, std::free); });
            });
            if (mi.alloc)
                Bench::Pair(what + " vs mimalloc" + KitThreads(threads), 0, ours, [&] {
                    return gang.Run([&](int) { KitBatchWork([&] { return mi.alloc(size); }, mi.release); });
                });
        }
    }
    Bench::Check(kit.PoolBlocksInUse(0) == 0 && kit.PoolBlocksInUse(1) == 0 && kit.PoolBlocksInUse(2) == 0,
                 "blocks left in the kit's pools");
}
}  // namespace
