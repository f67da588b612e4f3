// Buffered sequential reading and writing through fFile against plain read/write loops with the
// same 64 KB buffer on the same file. One paired-ratio line per direction (peer time / our time;
// above 1 = ours faster).
#include "common/PairedRatio.h"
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
// The sizes divide evenly: 16 chunks fill a block and 1024 blocks fill the file. PlainWrite
// depends on this, because it writes only full blocks and has no step for a remainder.
constexpr size_t kFileSize = 64 << 20;
constexpr size_t kBlock = 64 * 1024;
constexpr size_t kChunk = 4096;  // what a sequential reader asks for at a time

std::string g_native = "/tmp/kestro_bench_file.bin";
const char* kEngine = "\\tmp\\kestro_bench_file.bin";

double PlainWrite()
{
    std::vector<char> chunk(kChunk, 'x');
    std::vector<char> buffer(kBlock);
    const auto t0 = std::chrono::steady_clock::now();
    int fd = open(g_native.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t pending = 0;
    for (size_t done = 0; done < kFileSize; done += kChunk)
    {
        // Gathers 16 chunks of 4096 bytes before each write call, so the loop makes one system
        // call per 64 KB.
        memcpy(buffer.data() + pending, chunk.data(), kChunk);
        pending += kChunk;
        if (pending == kBlock)
        {
            // A short write aborts the program, since a run that wrote less than the full size
            // would give a meaningless time.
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
    const auto t0 = std::chrono::steady_clock::now();
    fFile f(kEngine, FileOpenWrite | FileOpenCreate, kBlock);
    for (size_t done = 0; done < kFileSize; done += kChunk)
        f.Write(chunk.data(), kChunk);
    // Close comes before the second clock reading, so the work it still has to do is counted, just
    // as close is in PlainWrite. Its result is checked because a failure there means the file was
    // not completed.
    if (!f.Close())
        abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double PlainRead()
{
    std::vector<char> buffer(kBlock);
    std::vector<char> chunk(kChunk);
    const auto t0 = std::chrono::steady_clock::now();
    int fd = open(g_native.c_str(), O_RDONLY);
    size_t total = 0;
    for (;;)
    {
        // Zero at the end of the file and a negative error both leave the loop. The comparison of
        // total with kFileSize below tells them apart and aborts on a short read.
        ssize_t n = read(fd, buffer.data(), kBlock);
        if (n <= 0)
            break;
        // Hands the block out in 4096-byte copies, as a caller of fFile would receive it. Even
        // after a short read the last copy stays inside buffer, since off is a multiple of 4096
        // below 65536.
        for (ssize_t off = 0; off < n; off += kChunk)
            memcpy(chunk.data(), buffer.data() + off, kChunk);
        total += static_cast<size_t>(n);
    }
    close(fd);
    // Keeps the compiler from dropping the copies into chunk, whose contents nothing else uses.
    benchmark::DoNotOptimize(chunk.data());
    if (total != kFileSize)
        abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double EngineRead()
{
    std::vector<char> chunk(kChunk);
    const auto t0 = std::chrono::steady_clock::now();
    fFile f(kEngine, FileOpenRead, kBlock);
    size_t total = 0;
    for (;;)
    {
        // Only the number of bytes counts here. End of file and errors both stop the loop, and the
        // total then decides whether the run is valid.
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

// The write pair has to come first: it leaves the 64 MB file that the read pair expects, and both
// readers abort if they do not get exactly that many bytes.
KESTRO_BENCH_GROUP(BufferedFiles)
{
    fFileIO::Initialise(nullptr);
    // A write right after a truncation pays for it on either side; the pairs alternate.
    Bench::Pair("fFile sequential write (64 MB in 4 KB writes) vs write loop with a 64 KB buffer", 1.0, EngineWrite,
                PlainWrite);
    Bench::Pair("fFile sequential read (64 MB in 4 KB reads) vs read loop with a 64 KB buffer", 1.0, EngineRead,
                PlainRead);
    unlink(g_native.c_str());
    fFileIO::Shutdown();
}
}  // namespace
