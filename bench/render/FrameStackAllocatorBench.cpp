// A frame's 20,000 depth-sorted draw records from the frame stack allocator (one mark pushed and
// popped per frame) against malloc and free per record, and against mimalloc per record. Both
// sides link every record into the same list, so only the allocation differs.
#include "common/PairedRatio.h"
#include "render/core/scene/fFrameStackAllocator.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int kFrameRecords = 20000;
// Twenty frames of 20,000 records make 400,000 allocations per timed run.
constexpr int kFramesPerSide = 20;

struct BenchDrawRecord
{
    BenchDrawRecord* next;
    float depth;
    uint32_t key;
    uint64_t payload[5];
};
// Every allocator is asked for this size: 8 bytes of link, 4 + 4 of depth and key, and 40 of
// payload.
static_assert(sizeof(BenchDrawRecord) == 56);

// Takes the allocator as a callable so that both sides share this loop. Each record goes in at the
// head, so the list runs from the newest to the oldest. The returned sum of keys, 0 to 19,999, is
// 199,990,000.
template <typename Alloc>
uint64_t FillFrame(Alloc&& alloc, BenchDrawRecord** head)
{
    uint64_t sum = 0;
    *head = nullptr;
    for (int i = 0; i < kFrameRecords; ++i)
    {
        auto* r = static_cast<BenchDrawRecord*>(alloc());
        r->next = *head;
        r->depth = float(i & 1023);
        r->key = uint32_t(i);
        r->payload[0] = uint64_t(i);
        *head = r;
        sum += r->key;
    }
    return sum;
}

// Finds mimalloc at run time, with RTLD_LOCAL keeping its symbols out of later lookups. If the
// library is absent both pointers stay null, and the caller tests alloc before using them.
struct BenchMimalloc
{
    void* (*alloc)(size_t) = nullptr;
    void (*release)(void*) = nullptr;
    BenchMimalloc()
    {
        void* lib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        alloc = reinterpret_cast<void* (*)(size_t)>(dlsym(lib, "mi_malloc"));
        release = reinterpret_cast<void (*)(void*)>(dlsym(lib, "mi_free"));
    }
};

// Takes each frame's sum so that the filling has a visible result. Only the total matters, hence
// the relaxed order.
std::atomic<uint64_t> g_frameBenchSink{0};
}  // namespace

KESTRO_BENCH_GROUP(FrameStackAllocator)
{
    fFrameStackAllocator frameAllocator(32768);
    auto ours = [&] {
        return Bench::Time([&] {
            for (int f = 0; f < kFramesPerSide; ++f)
            {
                frameAllocator.PushMark();
                BenchDrawRecord* head;
                g_frameBenchSink.fetch_add(FillFrame([&] { return frameAllocator.Allocate(sizeof(BenchDrawRecord)); }, &head), std::memory_order_relaxed);
                // Gives back all records of the frame at once, so head must not be followed after
                // this.
                frameAllocator.PopMark();
            }
        });
    };
    auto perRecord = [](void* (*alloc)(size_t), void (*release)(void*)) {
        return [alloc, release] {
            return Bench::Time([&] {
                for (int f = 0; f < kFramesPerSide; ++f)
                {
                    BenchDrawRecord* head;
                    g_frameBenchSink.fetch_add(FillFrame([&] { return alloc(sizeof(BenchDrawRecord)); }, &head), std::memory_order_relaxed);
                    while (head)
                    {
                        // The link lives in the record itself and has to be read before the record
                        // is freed.
                        BenchDrawRecord* next = head->next;
                        release(head);
                        head = next;
                    }
                }
            });
        };
    };
    Bench::Pair("frame stack allocator vs malloc/free, 20000 records a frame", 3.0, ours, perRecord(std::malloc, std::free));
    // Static, so the library is looked up once, when control first gets here.
    static BenchMimalloc mi;
    if (!mi.alloc)
        std::fprintf(stderr, "libmimalloc.so.2 not found: run scripts/setup.sh; mimalloc pair skipped\n");
    else
        Bench::Pair("frame stack allocator vs mimalloc, 20000 records a frame", 0, ours, perRecord(mi.alloc, mi.release));
}
