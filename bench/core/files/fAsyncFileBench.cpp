// Asynchronous whole-file reads through the device I/O thread against a pread loop, and inflate
// through fZlibStream against zlib's uncompress of the same data. Prints the ratios
// (peer time / engine time: above 1 means the engine is faster).
#include "kestro/src/core/files/fAsyncFile.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/files/fZlibStream.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr size_t kFileSize = 64 << 20;
constexpr size_t kRequest = 1 << 20;
const std::string g_native = "/tmp/kestro_bench_async.bin";
const char* kEngine = "\\tmp\\kestro_bench_async.bin";

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void MakeFile()
{
    std::vector<char> block(kRequest);
    std::mt19937 g(1);
    for (auto& c : block)
        c = static_cast<char>(g());
    int fd = open(g_native.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t done = 0; done < kFileSize; done += kRequest)
        if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            break;
    close(fd);
}

// Requests of kOddRequest bytes start and end off the 64 KB buffer boundaries, so the engine
// serves their edges through its buffers.
constexpr size_t kOddRequest = 1000 * 1000;

double PreadLoop(std::vector<char>& out, size_t request = kRequest)
{
    auto t0 = std::chrono::steady_clock::now();
    int fd = open(g_native.c_str(), O_RDONLY);
    for (size_t at = 0; at + request <= kFileSize; at += request)
        if (pread(fd, out.data() + at, request, static_cast<off_t>(at)) != static_cast<ssize_t>(request))
            break;
    close(fd);
    return Seconds(t0);
}

// Requests on one file complete in submission order. A bulk reader waits for the last one;
// an in-order waiter sleeps and wakes once per request, which adds a wake-up to each.
double AsyncRead(std::vector<char>& out, uint32_t flags, bool waitInOrder = true, size_t request = kRequest)
{
    auto t0 = std::chrono::steady_clock::now();
    fAsyncFile file;
    file.Open(fStringA(kEngine), flags, 65536);
    file.WaitOpen();
    std::vector<fFileRequestHandle> handles(kFileSize / request);
    for (size_t i = 0; i < handles.size(); ++i)
        file.ReadAsync(out.data() + i * request, request, nullptr, 0, 0, 0, &handles[i]);
    if (!waitInOrder)
        handles.back().Wait();
    for (auto& h : handles)
        h.Wait();
    return Seconds(t0);
}

struct Compressed
{
    std::vector<uint8_t> original, raw, wrapped;
};

Compressed& Data()
{
    static Compressed c = [] {
        Compressed d;
        d.original.resize(16 << 20);
        std::mt19937 g(3);
        for (size_t i = 0; i < d.original.size(); ++i)
            d.original[i] = static_cast<uint8_t>("the park opens at nine; "[i % 24] ^ ((g() % 16) == 0 ? g() : 0));
        uLongf n = compressBound(d.original.size());
        d.wrapped.resize(n);
        compress2(d.wrapped.data(), &n, d.original.data(), d.original.size(), 6);
        d.wrapped.resize(n);
        z_stream s = {};
        deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        d.raw.resize(deflateBound(&s, d.original.size()));
        s.next_in = d.original.data();
        s.avail_in = static_cast<uInt>(d.original.size());
        s.next_out = d.raw.data();
        s.avail_out = static_cast<uInt>(d.raw.size());
        deflate(&s, Z_FINISH);
        d.raw.resize(s.total_out);
        deflateEnd(&s);
        return d;
    }();
    return c;
}


double StreamInflate(std::vector<uint8_t>& out)
{
    auto t0 = std::chrono::steady_clock::now();
    fMemoryStream src(Data().raw.data(), Data().raw.size());
    fZlibStream z(&src, Data().raw.size(), out.size(), 0);
    size_t got = 0;
    while (got < out.size() && !z.AtEnd())
        got += z.Read(out.data() + got, std::min<size_t>(out.size() - got, 1 << 20));
    return Seconds(t0);
}

double Uncompress(std::vector<uint8_t>& out)
{
    auto t0 = std::chrono::steady_clock::now();
    uLongf n = out.size();
    uncompress(out.data(), &n, Data().wrapped.data(), Data().wrapped.size());
    return Seconds(t0);
}

void BM_PreadLoop(benchmark::State& state)
{
    std::vector<char> out(kFileSize);
    for (auto _ : state)
        PreadLoop(out);
}
void BM_AsyncFileRead(benchmark::State& state)
{
    std::vector<char> out(kFileSize);
    for (auto _ : state)
        AsyncRead(out, fAsyncFile::kDefaultFlags);
}
void BM_ZlibUncompress(benchmark::State& state)
{
    std::vector<uint8_t> out(Data().original.size());
    for (auto _ : state)
        Uncompress(out);
}
void BM_ZlibStreamInflate(benchmark::State& state)
{
    std::vector<uint8_t> out(Data().original.size());
    for (auto _ : state)
        StreamInflate(out);
}
BENCHMARK(BM_PreadLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsyncFileRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibStreamInflate)->Unit(benchmark::kMillisecond);

struct Setup
{
    Setup()
    {
        fFileIO::Initialise(nullptr);
        MakeFile();
    }
    ~Setup()
    {
        std::vector<char> a(kFileSize), b(kFileSize);
        std::vector<uint8_t> c(Data().original.size()), d(Data().original.size());
        // The machine is shared: every variant runs once per round, in an order that rotates
        // from round to round so that none always follows the same neighbour, and each keeps
        // its best time. A warm-up round fills the page cache and starts the threads.
        using Run = double (*)(std::vector<char>&);
        constexpr int kVariants = 6;
        const Run reads[kVariants] = {
            [](std::vector<char>& o) { return PreadLoop(o); },
            [](std::vector<char>& o) { return AsyncRead(o, fAsyncFile::kDefaultFlags, false); },
            [](std::vector<char>& o) { return AsyncRead(o, FileOpenRead | FileOpenDeferOpen, false); },
            [](std::vector<char>& o) { return AsyncRead(o, fAsyncFile::kDefaultFlags, true); },
            [](std::vector<char>& o) { return PreadLoop(o, kOddRequest); },
            [](std::vector<char>& o) { return AsyncRead(o, fAsyncFile::kDefaultFlags, false, kOddRequest); },
        };
        double best[kVariants] = {1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
        for (int round = -1; round < 15; ++round)
            for (int k = 0; k < kVariants; ++k)
            {
                const int v = (k + (round < 0 ? 0 : round)) % kVariants;
                const double t = reads[v](v == 0 || v == 4 ? a : b);
                if (round >= 0)
                    best[v] = std::min(best[v], t);
            }
        const double p = best[0], e = best[1], eb = best[2], eo = best[3], po = best[4], ee = best[5];
        double u = 1e9, s = 1e9;
        for (int i = 0; i < 6; ++i)
        {
            u = std::min(u, Uncompress(c));
            s = std::min(s, StreamInflate(d));
        }
        const bool same = memcmp(a.data(), b.data(), kFileSize) == 0 && c == d;
        fprintf(stdout, "fAsyncFile (64 KB buffers, unbuffered mode)/pread loop read ratio: %.2fx\n", p / e);
        fprintf(stdout, "fAsyncFile (64 KB buffers, buffered mode)/pread loop read ratio: %.2fx\n", p / eb);
        fprintf(stdout, "fAsyncFile (64 KB buffers, unbuffered mode, waiting request by request)/pread loop read ratio: %.2fx\n", p / eo);
        fprintf(stdout, "fAsyncFile (64 KB buffers, unbuffered mode, 1,000,000-byte requests)/pread loop read ratio: %.2fx\n", po / ee);
        fprintf(stdout, "fZlibStream/uncompress inflate ratio: %.2fx%s\n", u / s, same ? "" : " (MISMATCH)");
        unlink(g_native.c_str());
        fFileIO::Shutdown();
    }
} g_setup;
}  // namespace
