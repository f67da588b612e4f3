// Buffered sequential reading and writing through fFile against plain read/write loops with the
// same 64 KB buffer on the same file. Prints the throughput ratio (fFile / plain) at the end.
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileIO.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr size_t kFileSize = 64 << 20;
constexpr size_t kBlock = 64 * 1024;
constexpr size_t kChunk = 4096;  // what a sequential reader asks for at a time

std::string g_native = "/tmp/kestro_bench_file.bin";
const char* kEngine = "\\tmp\\kestro_bench_file.bin";

double PlainWrite()
{
    std::vector<char> chunk(kChunk, 'x');
    std::vector<char> buffer(kBlock);
    auto t0 = std::chrono::steady_clock::now();
    int fd = open(g_native.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t pending = 0;
    for (size_t done = 0; done < kFileSize; done += kChunk)
    {
        memcpy(buffer.data() + pending, chunk.data(), kChunk);
        pending += kChunk;
        if (pending == kBlock)
        {
            if (write(fd, buffer.data(), pending) != static_cast<ssize_t>(pending))
                abort();
            pending = 0;
        }
    }
    close(fd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double EngineWrite()
{
    std::vector<char> chunk(kChunk, 'x');
    auto t0 = std::chrono::steady_clock::now();
    fFile f(kEngine, FileOpenWrite | FileOpenCreate, kBlock);
    for (size_t done = 0; done < kFileSize; done += kChunk)
        f.Write(chunk.data(), kChunk);
    if (!f.Close())
        abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double PlainRead()
{
    std::vector<char> buffer(kBlock);
    std::vector<char> chunk(kChunk);
    auto t0 = std::chrono::steady_clock::now();
    int fd = open(g_native.c_str(), O_RDONLY);
    size_t total = 0;
    for (;;)
    {
        ssize_t n = read(fd, buffer.data(), kBlock);
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n; off += kChunk)
            memcpy(chunk.data(), buffer.data() + off, kChunk);
        total += static_cast<size_t>(n);
    }
    close(fd);
    benchmark::DoNotOptimize(chunk.data());
    if (total != kFileSize)
        abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double EngineRead()
{
    std::vector<char> chunk(kChunk);
    auto t0 = std::chrono::steady_clock::now();
    fFile f(kEngine, FileOpenRead, kBlock);
    size_t total = 0;
    for (;;)
    {
        int64_t n = f.Read(chunk.data(), kChunk);
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(chunk.data());
    if (total != kFileSize)
        abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PlainSequentialWrite(benchmark::State& s)
{
    for (auto _ : s)
        PlainWrite();
}
void BM_fFileSequentialWrite(benchmark::State& s)
{
    for (auto _ : s)
        EngineWrite();
}
void BM_PlainSequentialRead(benchmark::State& s)
{
    for (auto _ : s)
        PlainRead();
}
void BM_fFileSequentialRead(benchmark::State& s)
{
    for (auto _ : s)
        EngineRead();
}
BENCHMARK(BM_PlainSequentialWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fFileSequentialWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSequentialRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fFileSequentialRead)->Unit(benchmark::kMillisecond);

struct Setup
{
    Setup() { fFileIO::Initialise(nullptr); }
    ~Setup()
    {
        // Interleaved best-of runs so that both sides see the same page cache state.
        double pw = 1e9, ew = 1e9, pr = 1e9, er = 1e9;
        for (int i = 0; i < 8; ++i)
        {
            // Alternate which side goes first: a write right after a truncation pays for it.
            if (i % 2)
            {
                pw = std::min(pw, PlainWrite());
                ew = std::min(ew, EngineWrite());
            }
            else
            {
                ew = std::min(ew, EngineWrite());
                pw = std::min(pw, PlainWrite());
            }
            pr = std::min(pr, PlainRead());
            er = std::min(er, EngineRead());
        }
        fprintf(stdout, "fFile/plain sequential write throughput ratio: %.2fx\n", pw / ew);
        fprintf(stdout, "fFile/plain sequential read throughput ratio: %.2fx\n", pr / er);
        unlink(g_native.c_str());
        fFileIO::Shutdown();
    }
} g_setup;
}  // namespace
