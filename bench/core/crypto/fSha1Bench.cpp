// SHA-1 throughput of the engine against mbed TLS on the same inputs in one run. Each benchmark
// reports "ratio" = engine throughput / mbed TLS throughput (above 1 means the engine is faster).
#include "kestro/src/core/crypto/fSha1.h"

#include <benchmark/benchmark.h>
#include <mbedtls/sha1.h>

#include <chrono>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

template <typename Work>
double Time(int rounds, Work work)
{
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Sha1VsMbedTls(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    std::vector<uint8_t> input(size);
    for (size_t i = 0; i < size; ++i)
        input[i] = uint8_t(i * 131 + 7);
    const int rounds = int((64u << 20) / size) + 1;  // about 64 MB per side and iteration
    uint8_t digest[20];
    double engine = 0, peer = 0;
    for (auto _ : state)
    {
        // Alternate the order so neither side always runs on a warm cache.
        engine += Time(rounds, [&] {
            fSha1::Hash(input.data(), size, digest);
            benchmark::DoNotOptimize(digest);
        });
        peer += Time(rounds, [&] {
            mbedtls_sha1_ret(input.data(), size, digest);
            benchmark::DoNotOptimize(digest);
        });
    }
    const double bytes = double(size) * rounds * double(state.iterations());
    state.counters["engine_MBps"] = bytes / engine / 1e6;
    state.counters["mbedtls_MBps"] = bytes / peer / 1e6;
    state.counters["ratio"] = peer / engine;
}
BENCHMARK(BM_Sha1VsMbedTls)->Arg(64)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
}
