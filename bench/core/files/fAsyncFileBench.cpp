// Asynchronous whole-file reads through the device I/O thread against a pread loop into the same
// kind of malloc'd buffer, and raw inflate through fZlibStream against zlib's raw inflate of the
// same data. One paired-ratio line per pair (peer time / our time; above 1 = ours faster).
#include "common/PairedRatio.h"
#include "kestro/src/core/files/fAsyncFile.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/files/fZlibStream.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// 67108864 bytes, exactly 64 requests of kRequest, so the 1 MiB runs cover the whole file.
constexpr size_t kFileSize = 64 << 20;
constexpr size_t kRequest = 1 << 20;
// The two constants must spell one file: the POSIX calls use the first form and the engine the
// second, and the bytes read through both are compared afterwards.
const std::string g_native = "/tmp/kestro_bench_async.bin";
const char* kEngine = "\\tmp\\kestro_bench_async.bin";

// Fills one block from a fixed seed and writes it over and over until the file is full, so the
// contents are the same in every run. A failed or short write ends the loop early.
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

double PreadLoop(char* out, size_t request)
{
    return Bench::WallTime([&] {
        int fd = open(g_native.c_str(), O_RDONLY);
        // Only whole requests are read. With 1,000,000 bytes that is 67 requests, and the last
        // 108,864 bytes of the file stay unread, as they do in AsyncRead.
        for (size_t at = 0; at + request <= kFileSize; at += request)
            if (pread(fd, out + at, request, static_cast<off_t>(at)) != static_cast<ssize_t>(request))
                break;
        close(fd);
    });
}

// Requests on one file complete in submission order. A bulk reader waits for the last one;
// an in-order waiter sleeps and wakes once per request, which adds a wake-up to each.
double AsyncRead(char* out, uint32_t flags, bool waitInOrder, size_t request)
{
    // Sized once before any read is queued, because ReadAsync is given the address of an element
    // and the vector must not reallocate while requests are pending. The integer division drops a
    // partial last request.
    std::vector<fFileRequestHandle> handles(kFileSize / request);
    return Bench::WallTime([&] {
        fAsyncFile file;
        // Opening is inside the timing, as open is in PreadLoop, and the open is waited for before
        // the first read is queued.
        file.Open(fStringA(kEngine), flags, 65536);
        file.WaitOpen();
        for (size_t i = 0; i < handles.size(); ++i)
            file.ReadAsync(out + i * request, request, nullptr, 0, 0, 0, &handles[i]);
        if (!waitInOrder)
            handles.back().Wait();
        // Runs in both modes, so no handle is left without a Wait before the file object and the
        // handles are destroyed.
        for (auto& h : handles)
            h.Wait();
    });
}

struct Compressed
{
    std::vector<uint8_t> original, raw;
};

Compressed MakeCompressed()
{
    {
        Compressed d;
        d.original.resize(16 << 20);
        std::mt19937 g(3);
        // A repeating 24-character text in which about one byte in sixteen is XORed with random
        // bits, so the data compresses but not down to almost nothing. The fixed seed keeps the
        // stream identical between runs.
        for (size_t i = 0; i < d.original.size(); ++i)
            d.original[i] = static_cast<uint8_t>("the park opens at nine; "[i % 24] ^ ((g() % 16) == 0 ? g() : 0));
        z_stream s = {};
        // Negative window bits ask zlib for a raw deflate stream with no header or checksum and a
        // 32 KB window. RawInflate must pass the same -15.
        deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // deflateBound needs the initialised stream, and a buffer of that size lets a single
        // deflate call with Z_FINISH complete. The buffer is then cut to the bytes really
        // produced.
        d.raw.resize(deflateBound(&s, d.original.size()));
        s.next_in = d.original.data();
        s.avail_in = static_cast<uInt>(d.original.size());
        s.next_out = d.raw.data();
        s.avail_out = static_cast<uInt>(d.raw.size());
        deflate(&s, Z_FINISH);
        d.raw.resize(s.total_out);
        deflateEnd(&s);
        return d;
    }
}

// Both sides inflate the whole raw stream into a malloc'd buffer of the original size.
double StreamInflate(const Compressed& c, uint8_t* out)
{
    return Bench::Time([&] {
        fMemoryStream src(const_cast<uint8_t*>(c.raw.data()), c.raw.size());
        fZlibStream z(&src, c.raw.size(), c.original.size(), 0);
        size_t got = 0;
        // Asks for at most 1 MiB at a time, so 16 MiB takes at least 16 calls. The AtEnd test
        // stops the loop if the stream ends before the expected size.
        while (got < c.original.size() && !z.AtEnd())
            got += z.Read(out + got, std::min<size_t>(c.original.size() - got, 1 << 20));
    });
}

// Inflates in one call, since the output buffer has exactly the original size. The zlib result
// goes out through status so that the caller can check it outside the timing.
double RawInflate(const Compressed& c, uint8_t* out, int* status)
{
    return Bench::Time([&] {
        z_stream s = {};
        inflateInit2(&s, -15);
        s.next_in = const_cast<uint8_t*>(c.raw.data());
        s.avail_in = static_cast<uInt>(c.raw.size());
        s.next_out = out;
        s.avail_out = static_cast<uInt>(c.original.size());
        *status = inflate(&s, Z_FINISH);
        inflateEnd(&s);
    });
}

// Owns memory from malloc, which is not zeroed first as a vector's would be. It must not be
// copied, because both copies would free the same pointer.
struct MallocBuffer
{
    explicit MallocBuffer(size_t n) : p(static_cast<char*>(std::malloc(n))) {}
    ~MallocBuffer() { std::free(p); }
    char* p;
};

// The engine's file layer is initialised before the first fAsyncFile is opened and shut down only
// after the last read. The inflate pair comes later and works purely from memory.
KESTRO_BENCH_GROUP(AsyncFiles)
{
    fFileIO::Initialise(nullptr);
    MakeFile();
    {
        MallocBuffer ours(kFileSize), peer(kFileSize);
        const struct
        {
            const char* name;
            uint32_t flags;
            bool waitInOrder;
            size_t request;
            double target;
        } reads[] = {
            {"fAsyncFile read in 1 MiB requests vs pread loop", fAsyncFile::kDefaultFlags, false, kRequest, 1.0},
            {"fAsyncFile read in 1,000,000-byte requests (off the 64 KB boundaries) vs pread loop",
             fAsyncFile::kDefaultFlags, false, kOddRequest, 0.9},
            {"fAsyncFile buffered-mode read in 1 MiB requests vs pread loop", FileOpenRead | FileOpenDeferOpen, false,
             kRequest, 0},
            {"fAsyncFile read in 1 MiB requests, waited one by one, vs pread loop", fAsyncFile::kDefaultFlags, true,
             kRequest, 0},
        };
        for (const auto& r : reads)
        {
            if (!Bench::Pair(
                    r.name, r.target, [&] { return AsyncRead(ours.p, r.flags, r.waitInOrder, r.request); },
                    [&] { return PreadLoop(peer.p, r.request); }))
                continue;
            // Compares only what the requests covered: for 1,000,000-byte requests that is
            // 67,000,000 bytes. Beyond that neither malloc'd buffer was written, so the contents
            // there are indeterminate.
            const size_t covered = kFileSize / r.request * r.request;
            Bench::Check(std::memcmp(ours.p, peer.p, covered) == 0, std::string(r.name) + ": bytes differ");
        }
    }
    unlink(g_native.c_str());
    fFileIO::Shutdown();

    const Compressed c = MakeCompressed();
    std::vector<uint8_t> check(c.original.size());
    MallocBuffer ours(c.original.size()), peer(c.original.size());
    int status = Z_OK;
    if (!Bench::Pair(
        "fZlibStream raw inflate (16 MB) vs zlib raw inflate", 0,
        [&] { return StreamInflate(c, reinterpret_cast<uint8_t*>(ours.p)); },
        [&] { return RawInflate(c, reinterpret_cast<uint8_t*>(peer.p), &status); }))
        return;
    Bench::Check(status == Z_STREAM_END, "zlib raw inflate did not reach the stream end");
    // Each output is compared with the original, not with the other output, so an error common to
    // both sides would still show.
    Bench::Check(std::memcmp(ours.p, c.original.data(), c.original.size()) == 0 &&
                     std::memcmp(peer.p, c.original.data(), c.original.size()) == 0,
                 "inflated bytes differ from the original");
}
}  // namespace
