// Tagged save values written and read through Serialisation::BinaryWriter/BinaryReader over a
// memory stream, against a plain memcpy stream of the same values at their native widths. The
// "ratio" counter is peer time / engine time (above 1 = faster); the tagged form is expected to be
// slower and smaller, and the sizes are reported alongside.
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace
{
template <typename F>
double BestSeconds(F&& f, int reps)
{
    double best = 1e30;
    for (int r = 0; r < reps; ++r)
    {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

constexpr size_t kValues = 1 << 20;

// A save client's mix: mostly small counts and ids, some large values and floats.
struct Values
{
    std::vector<int32_t> ints;
    std::vector<float> floats;
    Values()
    {
        std::mt19937 rng(7);
        for (size_t i = 0; i < kValues; ++i)
        {
            uint32_t r = rng();
            ints.push_back(r % 4 == 0 ? int32_t(r) : int32_t(r % 3000) - 100);
            floats.push_back(r % 3 == 0 ? float(r % 100) : float(r % 100000) * 0.01f);
        }
    }
};

struct PlainStream
{
    std::vector<uint8_t> bytes;
    size_t at = 0;
    void Write(const void* p, size_t n)
    {
        if (at + n > bytes.size())
            bytes.resize(std::max(at + n, bytes.size() + bytes.size() / 2));
        std::memcpy(bytes.data() + at, p, n);
        at += n;
    }
    void Read(void* p, size_t n)
    {
        std::memcpy(p, bytes.data() + at, n);
        at += n;
    }
};

void BM_TaggedValues_vs_memcpy(benchmark::State& state)
{
    static Values values;
    double write = 0, read = 0, peerWrite = 0, peerRead = 0;
    uint64_t taggedBytes = 0, plainBytes = 0;
    for (auto _ : state)
    {
        fMemoryStream stream;
        write += BestSeconds(
            [&] {
                stream.Clear();
                Serialisation::BinaryWriter w(&stream);
                for (size_t i = 0; i < kValues; ++i)
                {
                    w.WriteInt(values.ints[i]);
                    w.WriteFloat(values.floats[i]);
                }
            },
            3);
        taggedBytes = stream.GetSize();
        PlainStream plain;
        peerWrite += BestSeconds(
            [&] {
                plain.at = 0;
                for (size_t i = 0; i < kValues; ++i)
                {
                    plain.Write(&values.ints[i], 4);
                    plain.Write(&values.floats[i], 4);
                }
            },
            3);
        plainBytes = plain.at;
        int64_t sum = 0;
        read += BestSeconds(
            [&] {
                Serialisation::BinaryReader r(stream.GetData(), stream.GetSize());
                for (size_t i = 0; i < kValues; ++i)
                {
                    sum += r.ReadInt();
                    sum += int64_t(r.ReadFloat());
                }
            },
            3);
        peerRead += BestSeconds(
            [&] {
                plain.at = 0;
                for (size_t i = 0; i < kValues; ++i)
                {
                    int32_t v;
                    float f;
                    plain.Read(&v, 4);
                    plain.Read(&f, 4);
                    sum += v + int64_t(f);
                }
            },
            3);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["tagged_MB"] = double(taggedBytes) / (1 << 20);
    state.counters["plain_MB"] = double(plainBytes) / (1 << 20);
    state.counters["write_ms"] = write * 1000 / state.iterations();
    state.counters["memcpy_write_ms"] = peerWrite * 1000 / state.iterations();
    state.counters["read_ms"] = read * 1000 / state.iterations();
    state.counters["memcpy_read_ms"] = peerRead * 1000 / state.iterations();
    state.counters["write_ratio"] = peerWrite / write;
    state.counters["read_ratio"] = peerRead / read;
}
BENCHMARK(BM_TaggedValues_vs_memcpy)->Iterations(2)->Unit(benchmark::kMillisecond);
} // namespace
