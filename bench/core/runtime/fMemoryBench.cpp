// Engine allocators against glibc malloc on the same work (same request sizes, same pattern, every
// block written) in one run. Each benchmark reports "ratio" = peer time / engine time (above 1
// means the engine is faster). The two sides alternate which goes first, and each side's best
// pass counts, so that load from other processes distorts the ratio as little as possible.
#include "kestro/src/core/memory/fChunkPool.h"
#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fSmallBlock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 64;
constexpr int kPasses = 7;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Waits for a flag another thread sets; yields now and then so that a waiter on a busy machine
// does not keep its partner off the processor.
template <typename Ready>
void SpinUntil(Ready ready)
{
    for (uint32_t n = 0; !ready(); ++n)
        if ((n & 63) == 63)
            std::this_thread::yield();
}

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
            SpinUntil([&] { return go.load(std::memory_order_acquire); });
            work(t);
        });
    SpinUntil([&] { return ready.load() == n; });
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

// Runs both sides kPasses times, alternating which goes first; reports the best of each.
template <typename Engine, typename Peer>
void Compare(benchmark::State& state, double opsPerPass, Engine engine, Peer peer)
{
    double bestEngine = 1e30, bestPeer = 1e30;
    for (auto _ : state)
    {
        for (int pass = 0; pass < kPasses; ++pass)
        {
            if (pass % 2 == 0)
            {
                bestEngine = std::min(bestEngine, engine());
                bestPeer = std::min(bestPeer, peer());
            }
            else
            {
                bestPeer = std::min(bestPeer, peer());
                bestEngine = std::min(bestEngine, engine());
            }
        }
    }
    state.counters["engine_Mops"] = opsPerPass / bestEngine / 1e6;
    state.counters["malloc_Mops"] = opsPerPass / bestPeer / 1e6;
    state.counters["ratio"] = bestPeer / bestEngine;
}

// Blocks made on one thread and freed on another: a producer fills batches, a consumer frees them.
template <typename Alloc, typename Free>
double CrossThread(int batches, Alloc alloc, Free release)
{
    constexpr int kSlots = 32;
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
            SpinUntil([&] { return s.full.load(std::memory_order_acquire); });
            for (void* p : s.blocks)
                release(p);
            s.full.store(false, std::memory_order_release);
        }
    });
    for (int b = 0; b < batches; ++b)
    {
        Slot& s = slots[b % kSlots];
        SpinUntil([&] { return !s.full.load(std::memory_order_acquire); });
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

auto MallocFn(size_t size)
{
    return [size] { return malloc(size); };
}
void FreeFn(void* p) { free(p); }

void BM_SmallBlockVsMalloc(benchmark::State& state)
{
    SmallBlockInitDefault();
    const size_t size = static_cast<size_t>(state.range(0));
    constexpr int kRounds = 20000;
    Compare(
        state, double(kRounds) * kBatch,
        [&] {
            return RunThreads(1, [&](int) {
                BatchWork(kRounds, [&] { return SmallBlockAlloc(size); }, [&](void* p) { SmallBlockFree(p, size); });
            });
        },
        [&] { return RunThreads(1, [&](int) { BatchWork(kRounds, MallocFn(size), FreeFn); }); });
}
BENCHMARK(BM_SmallBlockVsMalloc)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SmallBlockCrossThreadFreeVsMalloc(benchmark::State& state)
{
    SmallBlockInitDefault();
    const size_t size = static_cast<size_t>(state.range(0));
    constexpr int kBatches = 20000;
    Compare(
        state, double(kBatches) * kBatch,
        [&] { return CrossThread(kBatches, [&] { return SmallBlockAlloc(size); }, [&](void* p) { SmallBlockFree(p, size); }); },
        [&] { return CrossThread(kBatches, MallocFn(size), FreeFn); });
}
BENCHMARK(BM_SmallBlockCrossThreadFreeVsMalloc)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HeapSmallAllocVsMalloc(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    constexpr int kRounds = 20000;
    Compare(
        state, double(kRounds) * kBatch,
        [&] { return RunThreads(1, [&](int) { BatchWork(kRounds, [&] { return MemAllocAligned(16, size); }, MemFree); }); },
        [&] { return RunThreads(1, [&](int) { BatchWork(kRounds, MallocFn(size), FreeFn); }); });
}
BENCHMARK(BM_HeapSmallAllocVsMalloc)->Arg(24)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LockFreePoolVsMalloc(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    constexpr size_t kSize = 48;
    constexpr int kRounds = 20000;
    fLockFreePool pool(nullptr, kSize, 64 * kSize + 16);
    Compare(
        state, double(threads) * kRounds * kBatch,
        [&] {
            return RunThreads(threads, [&](int) { BatchWork(kRounds, [&] { return pool.Pop(); }, [&](void* p) { pool.Push(p); }); });
        },
        [&] { return RunThreads(threads, [&](int) { BatchWork(kRounds, MallocFn(kSize), FreeFn); }); });
}
BENCHMARK(BM_LockFreePoolVsMalloc)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PagedPoolVsMalloc(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const bool unsynchronised = state.range(1) != 0;
    constexpr size_t kSize = 48;
    constexpr int kRounds = 20000;
    fChunkPool pool(nullptr, kSize, fChunkPool::ComputeChunkBytes(kSize, 64));
    Compare(
        state, double(threads) * kRounds * kBatch,
        [&] {
            if (unsynchronised)
                return RunThreads(threads, [&](int) {
                    BatchWork(kRounds, [&] { return pool.AllocUnsynchronised(); }, [&](void* p) { pool.FreeUnsynchronised(p); });
                });
            return RunThreads(threads, [&](int) { BatchWork(kRounds, [&] { return pool.Alloc(); }, [&](void* p) { pool.Free(p); }); });
        },
        [&] { return RunThreads(threads, [&](int) { BatchWork(kRounds, MallocFn(kSize), FreeFn); }); });
}
BENCHMARK(BM_PagedPoolVsMalloc)->Args({1, 0})->Args({2, 0})->Args({8, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(1);
}
