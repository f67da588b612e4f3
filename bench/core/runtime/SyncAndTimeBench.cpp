// Locks, the clock and the random generator against their standard-library peers on the same
// work; prints engine/peer time ratios after the usual table (below 1 = engine faster).
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/threads/fReadWriteLock.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/time/fTime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>

namespace
{
void BM_Engine_RecursiveLockNested(benchmark::State& state)
{
    static fCriticalSection cs;
    for (auto _ : state)
    {
        cs.Lock();
        cs.Lock();
        cs.Unlock();
        cs.Unlock();
    }
}
void BM_Peer_RecursiveLockNested(benchmark::State& state)
{
    static std::recursive_mutex m;
    for (auto _ : state)
    {
        m.lock();
        m.lock();
        m.unlock();
        m.unlock();
    }
}
BENCHMARK(BM_Engine_RecursiveLockNested)->Threads(1)->Threads(4);
BENCHMARK(BM_Peer_RecursiveLockNested)->Threads(1)->Threads(4);

void BM_Engine_SharedLock(benchmark::State& state)
{
    static fReadWriteLock lock;
    for (auto _ : state)
    {
        lock.AcquireShared();
        lock.ReleaseShared();
    }
}
void BM_Peer_SharedLock(benchmark::State& state)
{
    static std::shared_mutex lock;
    for (auto _ : state)
    {
        lock.lock_shared();
        lock.unlock_shared();
    }
}
BENCHMARK(BM_Engine_SharedLock)->Threads(1)->Threads(4);
BENCHMARK(BM_Peer_SharedLock)->Threads(1)->Threads(4);

void BM_Engine_Random32(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fRandom32());
}
void BM_Peer_Random32(benchmark::State& state)
{
    std::mt19937 gen(12346);
    for (auto _ : state)
        benchmark::DoNotOptimize(gen());
}
BENCHMARK(BM_Engine_Random32);
BENCHMARK(BM_Peer_Random32);

void BM_Engine_MonotonicTime(benchmark::State& state)
{
    fStartClock();
    for (auto _ : state)
        benchmark::DoNotOptimize(fGetMonotonicTime());
}
void BM_Peer_MonotonicTime(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(BM_Engine_MonotonicTime);
BENCHMARK(BM_Peer_MonotonicTime);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, engineTime] : m_times)
        {
            const size_t at = name.find("Engine_");
            if (at == std::string::npos)
                continue;
            std::string peer = name;
            peer.replace(at, 7, "Peer_");
            const auto it = m_times.find(peer);
            if (it != m_times.end() && it->second > 0)
                printf("ratio %-45s engine/peer = %.2f\n", name.c_str() + at + 7, engineTime / it->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
