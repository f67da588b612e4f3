// Engine allocators against glibc malloc on the same work in one run. Each benchmark reports
// "ratio" = peer time / engine time (above 1 means the engine is faster).
#include "kestro/src/core/memory/fChunkPool.h"
#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fSmallBlock.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 64;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Runs work(threadIndex) on n threads started together; wall time in seconds.
template <typename Work>
double RunThreads(int n, Work work)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (!go.load(std::memory_order_acquire))
            {
            }
            work(t);
        });
    while (ready.load() < n)
    {
    }
    const auto start = Clock::now();
    go.store(true, std::memory_order_release);
    for (auto& t : threads)
        t.join();
    return Seconds(start, Clock::now());
}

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

void Report(benchmark::State& state, double engine, double peer, double ops)
{
    state.counters["engine_Mops"] = ops / engine / 1e6;
    state.counters["malloc_Mops"] = ops / peer / 1e6;
    state.counters["ratio"] = peer / engine;
}

// Blocks made on one thread and freed on another: a producer fills batches, a consumer frees them.
template <typename Alloc, typename Free>
double CrossThread(int batches, Alloc alloc, Free release)
{
    constexpr int kSlots = 8;
    struct Slot
    {
        std::atomic<bool> full{false};
        void* blocks[kBatch];
    };
    std::vector<Slot> slots(kSlots);
    const auto start = Clock::now();
    std::thread consumer([&] {
        for (int b = 0; b < batches; ++b)
        {
            Slot& s = slots[b % kSlots];
            while (!s.full.load(std::memory_order_acquire))
            {
            }
            for (void* p : s.blocks)
                release(p);
            s.full.store(false, std::memory_order_release);
        }
    });
    for (int b = 0; b < batches; ++b)
    {
        Slot& s = slots[b % kSlots];
        while (s.full.load(std::memory_order_acquire))
        {
        }
        for (void*& p : s.blocks)
        {
            p = alloc();
            *static_cast<volatile char*>(p) = 1;
        }
        s.full.store(true, std::memory_order_release);
    }
    consumer.join();
    return Seconds(start, Clock::now());
}

void BM_SmallBlockVsMalloc(benchmark::State& state)
{
    SmallBlockInitDefault();
    const size_t size = static_cast<size_t>(state.range(0));
    constexpr int kRounds = 20000;
    double engine = 0, peer = 0;
    for (auto _ : state)
    {
        engine += RunThreads(1, [&](int) {
            BatchWork(kRounds, [&] { return SmallBlockAlloc(size); }, [&](void* p) { SmallBlockFree(p, size); });
        });
        peer += RunThreads(1, [&](int) { BatchWork(kRounds, [&] { return malloc(size); }, [](void* p) { free(p); }); });
    }
    Report(state, engine, peer, double(state.iterations()) * kRounds * kBatch);
}
BENCHMARK(BM_SmallBlockVsMalloc)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SmallBlockCrossThreadFreeVsMalloc(benchmark::State& state)
{
    SmallBlockInitDefault();
    const size_t size = static_cast<size_t>(state.range(0));
    constexpr int kBatches = 20000;
    double engine = 0, peer = 0;
    for (auto _ : state)
    {
        engine += CrossThread(kBatches, [&] { return SmallBlockAlloc(size); }, [&](void* p) { SmallBlockFree(p, size); });
        peer += CrossThread(kBatches, [&] { return malloc(size); }, [](void* p) { free(p); });
    }
    Report(state, engine, peer, double(state.iterations()) * kBatches * kBatch);
}
BENCHMARK(BM_SmallBlockCrossThreadFreeVsMalloc)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HeapSmallAllocVsMalloc(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    constexpr int kRounds = 20000;
    double engine = 0, peer = 0;
    for (auto _ : state)
    {
        engine += RunThreads(1, [&](int) { BatchWork(kRounds, [&] { return MemAllocAligned(16, size); }, MemFree); });
        peer += RunThreads(1, [&](int) { BatchWork(kRounds, [&] { return malloc(size); }, [](void* p) { free(p); }); });
    }
    Report(state, engine, peer, double(state.iterations()) * kRounds * kBatch);
}
BENCHMARK(BM_HeapSmallAllocVsMalloc)->Arg(24)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LockFreePoolVsMalloc(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    constexpr size_t kSize = 48;
    constexpr int kRounds = 20000;
    fLockFreePool pool(nullptr, kSize, 64 * kSize + 16);
    double engine = 0, peer = 0;
    for (auto _ : state)
    {
        engine += RunThreads(threads, [&](int) { BatchWork(kRounds, [&] { return pool.Pop(); }, [&](void* p) { pool.Push(p); }); });
        peer += RunThreads(threads, [&](int) { BatchWork(kRounds, [&] { return malloc(kSize); }, [](void* p) { free(p); }); });
    }
    Report(state, engine, peer, double(state.iterations()) * threads * kRounds * kBatch);
}
BENCHMARK(BM_LockFreePoolVsMalloc)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PagedPoolVsMalloc(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const bool unsynchronised = state.range(1) != 0;
    constexpr size_t kSize = 48;
    constexpr int kRounds = 20000;
    fChunkPool pool(nullptr, kSize, fChunkPool::ComputeChunkBytes(kSize, 64));
    double engine = 0, peer = 0;
    for (auto _ : state)
    {
        if (unsynchronised)
            engine += RunThreads(threads, [&](int) {
                BatchWork(kRounds, [&] { return pool.AllocUnsynchronised(); }, [&](void* p) { pool.FreeUnsynchronised(p); });
            });
        else
            engine += RunThreads(threads, [&](int) { BatchWork(kRounds, [&] { return pool.Alloc(); }, [&](void* p) { pool.Free(p); }); });
        peer += RunThreads(threads, [&](int) { BatchWork(kRounds, [&] { return malloc(kSize); }, [](void* p) { free(p); }); });
    }
    Report(state, engine, peer, double(state.iterations()) * threads * kRounds * kBatch);
}
BENCHMARK(BM_PagedPoolVsMalloc)->Args({1, 0})->Args({2, 0})->Args({8, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(5);
}
