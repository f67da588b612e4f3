// SHA-1 of the engine against mbed TLS on the same inputs in one run. One paired-ratio line per
// input size (peer time / our time; above 1 = ours faster).
#include "common/PairedRatio.h"
#include "kestro/src/core/crypto/fSha1.h"

#include <benchmark/benchmark.h>
#include <mbedtls/sha1.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
KESTRO_BENCH_GROUP(Sha1)
{
    for (size_t size : {size_t(64), size_t(1024), size_t(1) << 20})
    {
        std::vector<uint8_t> input(size);
        for (size_t i = 0; i < size; ++i)
            input[i] = uint8_t(i * 131 + 7);
        const int rounds = int((8u << 20) / size) + 1;  // about 8 MB per side and call
        uint8_t ours[20], peer[20];
        fSha1::Hash(input.data(), size, ours);
        mbedtls_sha1_ret(input.data(), size, peer);
        Bench::Check(std::memcmp(ours, peer, 20) == 0, "SHA-1 digests differ");
        Bench::Pair(
            "fSha1 (" + std::to_string(size) + "-byte inputs) vs mbed TLS", 1.0,
            [&] {
                return Bench::Time([&] {
                    for (int i = 0; i < rounds; ++i)
                    {
                        fSha1::Hash(input.data(), size, ours);
                        benchmark::DoNotOptimize(ours);
                    }
                });
            },
            [&] {
                return Bench::Time([&] {
                    for (int i = 0; i < rounds; ++i)
                    {
                        mbedtls_sha1_ret(input.data(), size, peer);
                        benchmark::DoNotOptimize(peer);
                    }
                });
            });
    }
}
} // namespace
