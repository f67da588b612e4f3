// Asynchronous reads through the device I/O thread: random reads against synchronous reads,
// block maps over zlib blocks, cancellation, waits, ordering and stop.
#include "FilesTestFixture.h"

#include "kestro/src/core/files/fAsyncFile.h"
#include "kestro/src/core/files/fFileZlibProcessor.h"
#include "kestro/src/core/files/fWin32FileDevice.h"
#include "kestro/src/core/files/fWin32FileIoThread.h"
#include "kestro/src/platform/PlatformAsyncIo.h"

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
struct Recorder : fFileRequestCallback
{
    std::mutex lock;
    std::vector<std::pair<uint64_t, bool>> calls;  // user value, success
    void OnRequestComplete(fFileRequest* r, bool success) override
    {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back({r->userValue, success});
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(lock);
        return calls.size();
    }
};

// The low bytes of std::mt19937's outputs for the seed. The generator runs here with its state in
// a local array and the bytes are stored eight at a time: through the library engine, the fixtures'
// files of many MiB cost a call and several instrumented accesses per byte under the sanitizers.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    constexpr uint32_t kStateWords = 624, kShift = 397;
    uint32_t mt[kStateWords];
    mt[0] = seed;
    for (uint32_t i = 1; i < kStateWords; ++i)
        mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
    std::vector<uint8_t> v(n);
    uint8_t* out = v.data();
    uint64_t packed = 0;
    uint32_t packedBytes = 0;
    for (size_t done = 0; done < n;)
    {
        // The twist in place, in the engine's order (the last words use the first ones' new values).
        for (uint32_t i = 0; i < kStateWords; ++i)
        {
            const uint32_t y = (mt[i] & 0x80000000u) | (mt[i + 1 < kStateWords ? i + 1 : 0] & 0x7fffffffu);
            const uint32_t far = mt[i + kShift < kStateWords ? i + kShift : i + kShift - kStateWords];
            mt[i] = far ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
        }
        for (uint32_t i = 0; i < kStateWords && done < n; ++i, ++done)
        {
            uint32_t y = mt[i];
            y ^= y >> 11;
            y ^= (y << 7) & 0x9d2c5680u;
            y ^= (y << 15) & 0xefc60000u;
            y ^= y >> 18;
            packed |= uint64_t(y & 0xFFu) << (8 * packedBytes);
            if (++packedBytes == 8)
            {
                std::memcpy(out + done - 7, &packed, 8);
                packed = 0;
                packedBytes = 0;
            }
        }
    }
    if (packedBytes)
        std::memcpy(out + n - packedBytes, &packed, packedBytes);
    return v;
}

void WriteNative(const std::string& path, const std::vector<uint8_t>& data)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!data.empty())
    {
        ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
    }
    fclose(f);
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& in)
{
    uLongf n = compressBound(in.size());
    std::vector<uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, in.data(), in.size(), 6), Z_OK);
    out.resize(n);
    return out;
}

// Puts the platform layer in a completion mode for one test and back in pool mode after.
struct IoMode
{
    explicit IoMode(PlatformAsyncIo::Mode m) { PlatformAsyncIo::SetMode(m); }
    ~IoMode()
    {
        PlatformAsyncIo::ReleaseHeld();
        PlatformAsyncIo::SetMode(PlatformAsyncIo::Mode::Pool);
    }
};

// Releases the held operations until the request completes; answers their lengths in start order
// and the most that were held at once.
std::vector<uint32_t> ReleaseHeldUntilDone(fFileRequestHandle& h, uint32_t& mostAtOnce)
{
    std::vector<uint32_t> lengths;
    mostAtOnce = 0;
    while (!h.Get()->event.IsSet())
    {
        uint32_t held[4];
        const uint32_t n = PlatformAsyncIo::HeldLengths(held, 4);
        if (n == 0)
        {
            std::this_thread::yield();
            continue;
        }
        lengths.insert(lengths.end(), held, held + n);
        mostAtOnce = std::max(mostAtOnce, n);
        PlatformAsyncIo::ReleaseHeld();
    }
    return lengths;
}
}  // namespace

class AsyncFileTest : public FilesTest
{
};

TEST_F(AsyncFileTest, RandomReadsAtRandomPrioritiesMatchSynchronousReads)
{
    const auto data = RandomBytes(3 * 1024 * 1024 + 123, 7);
    WriteNative(Native("big.bin"), data);
    for (PlatformAsyncIo::Mode mode : {PlatformAsyncIo::Mode::Pool, PlatformAsyncIo::Mode::Immediate})
    {
        IoMode m(mode);
        for (uint32_t flags : {fAsyncFile::kDefaultFlags, uint32_t(FileOpenRead | FileOpenDeferOpen)})
        {
            fAsyncFile file;
            file.Open(P("\\Scratch\\big.bin"), flags, 65536);
            ASSERT_TRUE(file.WaitOpen());
            ASSERT_EQ(file.GetSize(), data.size());
            std::mt19937 g(11);
            constexpr int kReads = 1500;
            std::vector<std::vector<uint8_t>> out(kReads);
            std::vector<uint64_t> offsets(kReads);
            std::vector<fFileRequestHandle> handles(kReads);
            Recorder rec;
            for (int i = 0; i < kReads; ++i)
            {
                const uint64_t len = (i % 50 == 0) ? (g() % (1 << 20)) + 1 : (g() % 9000) + 1;
                offsets[i] = g() % data.size();
                out[i].assign(len, 0xCD);
                file.SetPosition(offsets[i]);
                ASSERT_TRUE(file.ReadAsync(out[i].data(), len, &rec, i, static_cast<int32_t>(g() % 200) - 100,
                                           g() % 40, &handles[i]));
            }
            for (int i = 0; i < kReads; ++i)
            {
                ASSERT_TRUE(handles[i].Wait()) << i;
                const uint64_t n = std::min<uint64_t>(out[i].size(), data.size() - offsets[i]);
                ASSERT_EQ(handles[i].Get()->bytesDone, n);
                ASSERT_EQ(0, memcmp(out[i].data(), data.data() + offsets[i], n)) << "read " << i;
            }
            EXPECT_EQ(rec.Count(), size_t(kReads));
            EXPECT_TRUE(file.AllSucceeded());
        }
    }
}

TEST_F(AsyncFileTest, SequentialReadsAcrossBufferBoundariesDeliverTheWholeFile)
{
    // Requests that start inside a buffer and run over several more: their heads come from the
    // buffers, whole buffers are read straight into the destination, tails go through buffer A
    // with a read-ahead into B that the next request starts from.
    const auto data = RandomBytes(5 * 1024 * 1024 + 4321, 5);
    WriteNative(Native("seq.bin"), data);
    for (PlatformAsyncIo::Mode mode : {PlatformAsyncIo::Mode::Pool, PlatformAsyncIo::Mode::Immediate})
        for (uint64_t request : {uint64_t(1000000), uint64_t(65537), uint64_t(200000), uint64_t(3 * 65536)})
            for (uint32_t flags : {fAsyncFile::kDefaultFlags, uint32_t(FileOpenRead | FileOpenDeferOpen)})
            {
                IoMode m(mode);
                fAsyncFile file;
                file.Open(P("\\Scratch\\seq.bin"), flags, 65536);
                ASSERT_TRUE(file.WaitOpen());
                std::vector<uint8_t> out(data.size(), 0xCD);
                std::vector<fFileRequestHandle> handles((data.size() + request - 1) / request);
                for (size_t i = 0; i < handles.size(); ++i)
                {
                    const uint64_t at = i * request;
                    const uint64_t len = std::min<uint64_t>(request, data.size() - at);
                    ASSERT_TRUE(file.ReadAsync(out.data() + at, len, nullptr, i, 0, 0, &handles[i]));
                }
                for (size_t i = 0; i < handles.size(); ++i)
                    ASSERT_TRUE(handles[i].Wait()) << "request " << i << " of " << request;
                EXPECT_EQ(0, memcmp(out.data(), data.data(), data.size())) << "requests of " << request;
                EXPECT_TRUE(file.AllSucceeded());
            }
}

TEST_F(AsyncFileTest, ManyFilesReadConcurrentlyFromSeveralThreads)
{
    constexpr int kFiles = 4;
    std::vector<std::vector<uint8_t>> data;
    for (int f = 0; f < kFiles; ++f)
    {
        data.push_back(RandomBytes(300000 + f * 777, 100 + f));
        WriteNative(Native("f" + std::to_string(f)), data.back());
    }
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < kFiles; ++t)
        threads.emplace_back([&, t] {
            fAsyncFile file(fStringA(("\\Scratch\\f" + std::to_string(t)).c_str()), 4096);
            if (!file.WaitOpen())
            {
                bad++;
                return;
            }
            std::mt19937 g(t);
            for (int i = 0; i < 300; ++i)
            {
                const uint64_t off = g() % data[t].size();
                std::vector<uint8_t> buf(g() % 20000 + 1);
                fFileRequestHandle h;
                file.SetPosition(off);
                file.ReadAsync(buf.data(), buf.size(), nullptr, 0, 0, 0, &h);
                const uint64_t n = std::min<uint64_t>(buf.size(), data[t].size() - off);
                if (!h.Wait() || memcmp(buf.data(), data[t].data() + off, n) != 0)
                    bad++;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(AsyncFileTest, ReadAtEndCompletesAtOnceWithSuccessAndLengthZero)
{
    WriteNative(Native("small"), RandomBytes(100, 1));
    fAsyncFile file(P("\\Scratch\\small"), 4096);
    ASSERT_TRUE(file.WaitOpen());
    file.SetPosition(100);
    Recorder rec;
    uint8_t buf[10];
    EXPECT_TRUE(file.ReadAsync(buf, 10, &rec, 42, 0, 0, nullptr));
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.calls[0], (std::pair<uint64_t, bool>{42, true}));
}

TEST_F(AsyncFileTest, MissingFileFailsAndLaterReadsFailAtOnce)
{
    fAsyncFile file(P("\\Scratch\\missing"), 4096);
    EXPECT_FALSE(file.WaitOpen());
    Recorder rec;
    uint8_t buf[4];
    EXPECT_FALSE(file.ReadAsync(buf, 4, &rec, 1, 0, 0, nullptr));
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_FALSE(rec.calls[0].second);
}

TEST_F(AsyncFileTest, CancelOfWaitingReadFailsItsCallbackButKeepsTheFileUsable)
{
    const auto data = RandomBytes(200000, 3);
    WriteNative(Native("c.bin"), data);
    IoMode mode(PlatformAsyncIo::Mode::Held);
    fAsyncFile file(P("\\Scratch\\c.bin"), 4096);
    fFileRequestHandle open;
    ASSERT_TRUE(file.StartOpen(&open));
    ASSERT_TRUE(open.Wait());  // opening needs no held operation
    Recorder rec;
    std::vector<uint8_t> a(5000), b(5000), c(5000);
    fFileRequestHandle ha, hb, hc;
    file.SetPosition(0);
    ASSERT_TRUE(file.ReadAsync(a.data(), a.size(), &rec, 1, 0, 0, &ha));
    ASSERT_TRUE(file.ReadAsync(b.data(), b.size(), &rec, 2, 0, 0, &hb));
    // The first read is running (its operation is held); the second waits behind it.
    while (PlatformAsyncIo::HeldCount() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(hb.Cancel());
    EXPECT_TRUE(ha.Cancel());  // already started: not touched
    hb.Get()->event.Wait();
    EXPECT_EQ(hb.Get()->GetState(), FileRequestCancelled);
    while (!ha.Get()->event.IsSet())
        PlatformAsyncIo::ReleaseHeld();
    EXPECT_EQ(ha.Get()->GetState(), FileRequestDone);
    EXPECT_EQ(0, memcmp(a.data(), data.data(), a.size()));
    {
        std::lock_guard<std::mutex> g(rec.lock);
        ASSERT_EQ(rec.calls.size(), 2u);
        EXPECT_EQ(rec.calls[0], (std::pair<uint64_t, bool>{2, false}));
        EXPECT_EQ(rec.calls[1], (std::pair<uint64_t, bool>{1, true}));
    }
    EXPECT_TRUE(file.AllSucceeded());
    ASSERT_TRUE(file.ReadAsync(c.data(), c.size(), &rec, 3, 0, 0, &hc));
    while (!hc.Get()->event.IsSet())
        PlatformAsyncIo::ReleaseHeld();
    EXPECT_EQ(hc.Get()->GetState(), FileRequestDone);
    EXPECT_EQ(0, memcmp(c.data(), data.data() + 10000, c.size()));
}

TEST_F(AsyncFileTest, SyncCompletesAfterEarlierReadsAndCloseWithoutOpenOnlyWaits)
{
    const auto data = RandomBytes(100000, 5);
    WriteNative(Native("s.bin"), data);
    fAsyncFile file(P("\\Scratch\\s.bin"), 4096);
    ASSERT_TRUE(file.WaitOpen());
    std::vector<uint8_t> buf(90000);
    fFileRequestHandle h;
    ASSERT_TRUE(file.ReadAsync(buf.data(), buf.size(), nullptr, 0, -100, 0, &h));
    ASSERT_TRUE(file.Sync());
    EXPECT_TRUE(h.Get()->IsFinished());
    EXPECT_EQ(0, memcmp(buf.data(), data.data(), buf.size()));

    // The second Close finds no open request: it only waits for the first.
    Recorder rec;
    EXPECT_TRUE(file.Close(&rec, 8));
    EXPECT_TRUE(file.Close(&rec, 9));
    while (rec.Count() < 2)
        std::this_thread::yield();
    EXPECT_EQ(rec.calls[0], (std::pair<uint64_t, bool>{8, true}));
    EXPECT_EQ(rec.calls[1], (std::pair<uint64_t, bool>{9, true}));

    fAsyncFile never(P("\\Scratch\\s.bin"), 4096);  // no device was ever resolved
    Recorder rec2;
    EXPECT_FALSE(never.Close(&rec2, 7));
    ASSERT_EQ(rec2.Count(), 1u);
    EXPECT_FALSE(rec2.calls[0].second);
}

TEST_F(AsyncFileTest, StopFinishesRequestsInFlightAndRefusesLaterOnes)
{
    const auto data = RandomBytes(500000, 9);
    WriteNative(Native("stop.bin"), data);
    fWin32FileDevice* device = static_cast<fWin32FileDevice*>(fFileSystem::Get()->FindDevice(P("\\Scratch\\x"), nullptr));
    ASSERT_NE(device, nullptr);
    fAsyncFile file(P("\\Scratch\\stop.bin"), 4096);
    ASSERT_TRUE(file.WaitOpen());
    std::vector<std::vector<uint8_t>> bufs(50, std::vector<uint8_t>(7000));
    std::vector<fFileRequestHandle> hs(50);
    for (int i = 0; i < 50; ++i)
    {
        file.SetPosition(i * 9000);
        ASSERT_TRUE(file.ReadAsync(bufs[i].data(), 7000, nullptr, 0, 0, 0, &hs[i]));
    }
    device->GetIoThread()->Stop();
    for (int i = 0; i < 50; ++i)
    {
        ASSERT_TRUE(hs[i].Get()->event.IsSet()) << i;
        EXPECT_EQ(0, memcmp(bufs[i].data(), data.data() + i * 9000, 7000));
    }
    uint8_t b[4];
    file.SetPosition(0);
    EXPECT_FALSE(file.ReadAsync(b, 4, nullptr, 0, 0, 0, nullptr));
}

TEST(FileRequestOrder, DueTimesWithinTheWindowCompareByPriority)
{
    struct Case
    {
        int64_t dueA, dueB;
        int32_t prioA, prioB;
        bool aFirst;
    };
    const Case cases[] = {
        {0, 24, 5, 10, false}, {0, 24, 10, 5, true}, {0, 26, 5, 10, true}, {26, 0, 10, 5, false}, {0, 0, 3, 3, true},
    };
    fFileRequest* a = fFileRequest::New();
    fFileRequest* b = fFileRequest::New();
    for (const Case& c : cases)
    {
        a->dueTime = c.dueA;
        b->dueTime = c.dueB;
        a->priority = c.prioA;
        b->priority = c.prioB;
        EXPECT_EQ(fWin32FileIoThread::ComesFirst(a, b, 25), c.aFirst);
    }
    a->Release();
    b->Release();
}

TEST_F(AsyncFileTest, BlockMapReadsDeliverDecodedBytes)
{
    // Layout: [plain 1000][zlib block of 40000][plain 3000][zlib block of 70000][plain 500]
    const auto plain0 = RandomBytes(1000, 1), plain1 = RandomBytes(3000, 2), plain2 = RandomBytes(500, 3);
    std::vector<uint8_t> logical0(40000), logical1(70000);
    for (size_t i = 0; i < logical0.size(); ++i)
        logical0[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    for (size_t i = 0; i < logical1.size(); ++i)
        logical1[i] = static_cast<uint8_t>(i % 251);
    const auto z0 = Compress(logical0), z1 = Compress(logical1);
    std::vector<uint8_t> file, logical;
    auto add = [](std::vector<uint8_t>& v, const std::vector<uint8_t>& p) { v.insert(v.end(), p.begin(), p.end()); };
    add(file, plain0);
    add(file, z0);
    add(file, plain1);
    add(file, z1);
    add(file, plain2);
    add(logical, plain0);
    add(logical, logical0);
    add(logical, plain1);
    add(logical, logical1);
    add(logical, plain2);
    WriteNative(Native("packed"), file);
    const fFileBlock blocks[2] = {
        {1000, z0.size(), 1000, logical0.size(), fFileZlibProcessor::kKind},
        {1000 + z0.size() + 3000, z1.size(), 1000 + logical0.size() + 3000, logical1.size(), fFileZlibProcessor::kKind},
    };
    for (uint64_t blockSize : {uint64_t(4096), uint64_t(65536)})
    {
        fAsyncFile f(P("\\Scratch\\packed"), blockSize);
        ASSERT_TRUE(f.WaitOpen());
        fAsyncFileState* s = f.GetState();
        ASSERT_TRUE(s->blocks.Set(2, blocks));
        s->sizeGrowth = s->blocks.totalGrowth;
        ASSERT_TRUE(s->RegisterProcessor(new fFileZlibProcessor));
        EXPECT_FALSE(s->RegisterProcessor(new fFileZlibProcessor));  // second object for the kind is deleted
        ASSERT_TRUE(f.ResetProcessors());
        ASSERT_EQ(f.GetSize(), logical.size());
        std::mt19937 g(static_cast<uint32_t>(blockSize));
        for (int i = 0; i < 300; ++i)
        {
            uint64_t off = g() % logical.size();
            uint64_t len = g() % 12000 + 1;
            if (i < 4)
            {
                const uint64_t fixed[4][2] = {{0, logical.size()}, {1000 + 35000, 100}, {900, 200}, {41000 + 2900, 200}};
                off = fixed[i][0];
                len = fixed[i][1];
            }
            len = std::min<uint64_t>(len, logical.size() - off);
            std::vector<uint8_t> out(len, 0xEE);
            fFileRequestHandle h;
            f.SetPosition(off);
            ASSERT_TRUE(f.ReadAsync(out.data(), len, nullptr, 0, 0, 0, &h));
            ASSERT_TRUE(h.Wait()) << "read at " << off << " of " << len;
            ASSERT_EQ(0, memcmp(out.data(), logical.data() + off, len)) << "read at " << off << " of " << len;
        }
    }
}

TEST_F(AsyncFileTest, CorruptBlockFailsTheReadInsteadOfHanging)
{
    std::vector<uint8_t> logical(20000, 'a');
    auto z = Compress(logical);
    z.resize(z.size() / 2);  // truncated block
    WriteNative(Native("bad"), z);
    const fFileBlock block = {0, z.size(), 0, logical.size(), fFileZlibProcessor::kKind};
    fAsyncFile f(P("\\Scratch\\bad"), 4096);
    ASSERT_TRUE(f.WaitOpen());
    f.GetState()->blocks.Set(1, &block);
    f.GetState()->sizeGrowth = f.GetState()->blocks.totalGrowth;
    f.GetState()->RegisterProcessor(new fFileZlibProcessor);
    std::vector<uint8_t> out(logical.size());
    fFileRequestHandle h;
    ASSERT_TRUE(f.ReadAsync(out.data(), out.size(), nullptr, 0, 0, 0, &h));
    EXPECT_FALSE(h.Wait());
    EXPECT_EQ(h.Get()->GetState(), FileRequestFailed);
    EXPECT_FALSE(f.AllSucceeded());
}

TEST_F(AsyncFileTest, MakeBlockCursorMapsLogicalToPhysicalOffsets)
{
    // One block {0,100 -> 0,400} and plain bytes after it: logical 450 is physical 150.
    std::vector<uint8_t> logical(400);
    for (size_t i = 0; i < logical.size(); ++i)
        logical[i] = static_cast<uint8_t>(i * 3);
    auto z = Compress(logical);
    const auto tail = RandomBytes(300, 4);
    std::vector<uint8_t> file = z;
    file.insert(file.end(), tail.begin(), tail.end());
    WriteNative(Native("edge"), file);
    const fFileBlock block = {0, z.size(), 0, 400, fFileZlibProcessor::kKind};
    fAsyncFile f(P("\\Scratch\\edge"), 4096);
    ASSERT_TRUE(f.WaitOpen());
    f.GetState()->blocks.Set(1, &block);
    f.GetState()->sizeGrowth = f.GetState()->blocks.totalGrowth;
    f.GetState()->RegisterProcessor(new fFileZlibProcessor);
    std::vector<uint8_t> out(100);
    fFileRequestHandle h;
    f.SetPosition(350);
    ASSERT_TRUE(f.ReadAsync(out.data(), 100, nullptr, 0, 0, 0, &h));
    ASSERT_TRUE(h.Wait());
    EXPECT_TRUE(h.Get()->cursor->encoded);
    EXPECT_EQ(0, memcmp(out.data(), logical.data() + 350, 50));
    EXPECT_EQ(0, memcmp(out.data() + 50, tail.data(), 50));
    fFileRequestHandle h2;
    f.SetPosition(450);
    ASSERT_TRUE(f.ReadAsync(out.data(), 10, nullptr, 0, 0, 0, &h2));
    ASSERT_TRUE(h2.Wait());
    EXPECT_FALSE(h2.Get()->cursor->encoded);
    EXPECT_EQ(0, memcmp(out.data(), tail.data() + 50, 10));
}

namespace
{
// Holds the I/O thread inside the first completion it reports until Open() is called, so that
// everything submitted meanwhile reaches the thread in one intake.
struct Gate : fFileRequestCallback
{
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
    bool entered = false;
    void OnRequestComplete(fFileRequest*, bool) override
    {
        std::unique_lock<std::mutex> g(lock);
        entered = true;
        cv.notify_all();
        cv.wait(g, [this] { return open; });
    }
    void WaitEntered()
    {
        std::unique_lock<std::mutex> g(lock);
        cv.wait(g, [this] { return entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> g(lock);
        open = true;
        cv.notify_all();
    }
};
}  // namespace

TEST_F(AsyncFileTest, ActiveRequestsCompleteByDueTimeWindowThenPriority)
{
    // Requests of two files taken in one pass complete in the order of the sorted active list:
    // due times within 25 ms count as equal and the higher priority goes first; further apart,
    // the earlier one goes first whatever the priorities.
    WriteNative(Native("a.bin"), RandomBytes(10000, 1));
    WriteNative(Native("b.bin"), RandomBytes(10000, 2));
    WriteNative(Native("g.bin"), RandomBytes(10000, 3));
    struct Case
    {
        int64_t dueA, dueB;
        int32_t prioA, prioB;
        bool aFirst;
    };
    const Case cases[] = {
        {0, 10, 5, 10, false}, {10, 0, 10, 5, true}, {0, 200, 5, 10, true}, {200, 0, 10, 5, false},
    };
    IoMode mode(PlatformAsyncIo::Mode::Immediate);
    for (const Case& c : cases)
    {
        fAsyncFile a(P("\\Scratch\\a.bin"), 4096), b(P("\\Scratch\\b.bin"), 4096), g(P("\\Scratch\\g.bin"), 4096);
        ASSERT_TRUE(a.WaitOpen() && b.WaitOpen() && g.WaitOpen());
        Gate gate;
        uint8_t gb[10], ab[100], bb[100];
        ASSERT_TRUE(g.ReadAsync(gb, sizeof(gb), &gate, 0, 0, 0, nullptr));
        gate.WaitEntered();
        Recorder rec;
        fFileRequestHandle ha, hb;
        ASSERT_TRUE(a.ReadAsync(ab, sizeof(ab), &rec, 1, c.prioA, c.dueA, &ha));
        ASSERT_TRUE(b.ReadAsync(bb, sizeof(bb), &rec, 2, c.prioB, c.dueB, &hb));
        gate.Open();
        ASSERT_TRUE(ha.Wait());
        ASSERT_TRUE(hb.Wait());
        std::lock_guard<std::mutex> l(rec.lock);
        ASSERT_EQ(rec.calls.size(), 2u);
        EXPECT_EQ(rec.calls[0].first, c.aFirst ? 1u : 2u) << c.dueA << " " << c.dueB << " " << c.prioA << " " << c.prioB;
    }
}

TEST_F(AsyncFileTest, SmallReadRefillsTheAlignedBufferAndReadsAheadBehindIt)
{
    // 100 bytes at 70,000 of a 1 MiB file with 64 KB blocks: A is refilled from 65,536 with a
    // whole block and the read-ahead of B starts at 131,072.
    const auto data = RandomBytes(1 << 20, 8);
    WriteNative(Native("ra.bin"), data);
    fAsyncFile file(P("\\Scratch\\ra.bin"), 65536);
    ASSERT_TRUE(file.WaitOpen());
    uint8_t out[100];
    fFileRequestHandle h;
    file.SetPosition(70000);
    ASSERT_TRUE(file.ReadAsync(out, sizeof(out), nullptr, 0, 0, 0, &h));
    ASSERT_TRUE(h.Wait());
    EXPECT_EQ(0, memcmp(out, data.data() + 70000, sizeof(out)));
    fAsyncFileState* s = file.GetState();
    EXPECT_EQ(s->offsetA, 65536u);
    EXPECT_EQ(s->validA, 65536u);
    EXPECT_TRUE((s->readAhead && s->readAhead->position == 131072u) || s->bytesInB == 65536u);
}

TEST_F(AsyncFileTest, ReadAheadGoesWhereTheNextWaitingReadOfTheFileStarts)
{
    // The first read consumes whole buffers straight into its destination; the read-ahead that
    // follows is placed at the next waiting read (aligned down to the block), not after A.
    const auto data = RandomBytes(1 << 20, 9);
    WriteNative(Native("next.bin"), data);
    fAsyncFile file(P("\\Scratch\\next.bin"), 65536);
    ASSERT_TRUE(file.WaitOpen());
    Gate gate;
    uint8_t first[10];
    ASSERT_TRUE(file.ReadAsync(first, sizeof(first), &gate, 0, 0, 0, nullptr));
    gate.WaitEntered();
    std::vector<uint8_t> whole(65536), later(100);
    fFileRequestHandle h1, h2;
    file.SetPosition(65536);
    ASSERT_TRUE(file.ReadAsync(whole.data(), whole.size(), nullptr, 0, 0, 0, &h1));
    file.SetPosition(500000);
    ASSERT_TRUE(file.ReadAsync(later.data(), later.size(), nullptr, 0, 0, 0, &h2));
    gate.Open();
    ASSERT_TRUE(h1.Wait());
    ASSERT_TRUE(h2.Wait());
    EXPECT_EQ(0, memcmp(whole.data(), data.data() + 65536, whole.size()));
    EXPECT_EQ(0, memcmp(later.data(), data.data() + 500000, later.size()));
    EXPECT_EQ(file.GetState()->offsetA, 458752u);  // 500,000 aligned down to 64 KB
}

TEST_F(AsyncFileTest, IoThreadRaisesItsPriorityAsFarAsThePlatformAllows)
{
    // How far a thread of this process may lower its nice value, up to the ten steps that the
    // highest thread priority asks for.
    int allowed = 0;
    std::thread([&] {
        const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
        const int base = getpriority(PRIO_PROCESS, tid);
        for (int nice = base - 10; nice < base; ++nice)
            if (setpriority(PRIO_PROCESS, tid, nice) == 0)
            {
                allowed = nice - base;
                break;
            }
    }).join();
    WriteNative(Native("p.bin"), RandomBytes(1000, 1));
    fAsyncFile file(P("\\Scratch\\p.bin"), 4096);
    ASSERT_TRUE(file.WaitOpen());
    fWin32FileDevice* device = static_cast<fWin32FileDevice*>(file.GetState()->device);
    ASSERT_TRUE(device->GetIoThread()->IsRunning());
    EXPECT_EQ(device->GetIoThread()->GetNiceDelta(), allowed);
}

TEST_F(AsyncFileTest, KindTwoDeviceRunsOneOverlappedOperationAtATime)
{
    // Two files of a device of kind 2, each with a read that needs an operation (files smaller
    // than one block, so no read-ahead joins in): the second operation starts only after the
    // first has completed. A device of another kind starts both at once.
    const auto x = RandomBytes(3000, 1), y = RandomBytes(3000, 2);
    WriteNative(Native("x.bin"), x);
    WriteNative(Native("y.bin"), y);
    for (uint32_t kind : {2u, 0u})
    {
        const fStringA root = kind == 2 ? P("\\Kind2") : P("\\Kind0");
        ASSERT_TRUE(fFileSystem::Get()->Mount(new fWin32FileDevice(root, fStringA(m_native.c_str()), kind)));
        {
            IoMode mode(PlatformAsyncIo::Mode::Held);
            fAsyncFile a(fStringA((std::string(root.CStr()) + "\\x.bin").c_str()), 4096);
            fAsyncFile b(fStringA((std::string(root.CStr()) + "\\y.bin").c_str()), 4096);
            ASSERT_TRUE(a.WaitOpen() && b.WaitOpen());
            uint8_t ab[100], bb[100];
            fFileRequestHandle ha, hb;
            ASSERT_TRUE(a.ReadAsync(ab, sizeof(ab), nullptr, 0, 0, 0, &ha));
            ASSERT_TRUE(b.ReadAsync(bb, sizeof(bb), nullptr, 0, 0, 0, &hb));
            while (PlatformAsyncIo::HeldCount() == 0)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (kind == 2)
                EXPECT_EQ(PlatformAsyncIo::HeldCount(), 1u);
            else
            {
                while (PlatformAsyncIo::HeldCount() < 2)
                    std::this_thread::yield();
            }
            while (!ha.Get()->event.IsSet() || !hb.Get()->event.IsSet())
            {
                EXPECT_LE(PlatformAsyncIo::HeldCount(), kind == 2 ? 1u : 2u);
                PlatformAsyncIo::ReleaseHeld();
                std::this_thread::yield();
            }
            EXPECT_EQ(ha.Get()->GetState(), FileRequestDone);
            EXPECT_EQ(hb.Get()->GetState(), FileRequestDone);
            EXPECT_EQ(0, memcmp(ab, x.data(), sizeof(ab)));
            EXPECT_EQ(0, memcmp(bb, y.data(), sizeof(bb)));
        }
        EXPECT_TRUE(fFileSystem::Get()->Unmount(root));
    }
}

TEST_F(AsyncFileTest, WakeEventIsUsableFromTheMountOnAndOutlivesTheThread)
{
    // Processors may be started with the wake event before the device's thread exists (the
    // synchronous reading of compressed blocks does so): it must be there and stay the same.
    WriteNative(Native("w.bin"), RandomBytes(5000, 4));
    auto* device = new fWin32FileDevice(P("\\Fresh"), fStringA(m_native.c_str()), 0);
    ASSERT_TRUE(fFileSystem::Get()->Mount(device));
    ASSERT_FALSE(device->GetIoThread()->IsRunning());
    PlatformEvent* wake = device->GetWakeEvent();
    ASSERT_NE(wake, nullptr);
    std::vector<uint8_t> logical(1000, 'z');
    const auto z = Compress(logical);
    fFileZlibProcessor p;
    ASSERT_TRUE(p.Start(wake));
    std::vector<uint8_t> out(logical.size());
    ASSERT_TRUE(p.Decode(z.data(), static_cast<uint32_t>(z.size()), out.data(), out.size()));
    EXPECT_TRUE(wake->IsSignalled());
    {
        fAsyncFile f(P("\\Fresh\\w.bin"), 4096);
        ASSERT_TRUE(f.WaitOpen());
        uint8_t buf[64];
        fFileRequestHandle h;
        ASSERT_TRUE(f.ReadAsync(buf, sizeof(buf), nullptr, 0, 0, 0, &h));
        ASSERT_TRUE(h.Wait());
    }
    EXPECT_TRUE(device->GetIoThread()->IsRunning());
    EXPECT_EQ(device->GetWakeEvent(), wake);
    device->GetIoThread()->Stop();
    EXPECT_EQ(device->GetWakeEvent(), wake);
    EXPECT_TRUE(fFileSystem::Get()->Unmount(P("\\Fresh")));
}

TEST_F(AsyncFileTest, SwappingTheBlockMapMidReadDecodesTheNewBlocks)
{
    // Two zlib streams of equal decoded length in one file. The block map first names the
    // first; a read stops half-way through its block, leaving the processor mid-stream. The
    // map then names the second stream at the same logical place: after ResetProcessors the
    // rest of the block decodes from the new stream, not from where the old one stopped.
    std::vector<uint8_t> first(60000), second(60000);
    for (size_t i = 0; i < first.size(); ++i)
    {
        first[i] = static_cast<uint8_t>(i % 253);
        second[i] = static_cast<uint8_t>((i * 13) ^ 0x5A);
    }
    const auto z0 = Compress(first), z1 = Compress(second);
    std::vector<uint8_t> file(z0);
    file.insert(file.end(), z1.begin(), z1.end());
    WriteNative(Native("swap"), file);
    const fFileBlock before = {0, z0.size(), 0, first.size(), fFileZlibProcessor::kKind};
    const fFileBlock after = {z0.size(), z1.size(), 0, second.size(), fFileZlibProcessor::kKind};
    fAsyncFile f(P("\\Scratch\\swap"), 4096);
    ASSERT_TRUE(f.WaitOpen());
    fAsyncFileState* s = f.GetState();
    ASSERT_TRUE(s->blocks.Set(1, &before));
    s->sizeGrowth = s->blocks.totalGrowth;
    ASSERT_TRUE(s->RegisterProcessor(new fFileZlibProcessor));
    ASSERT_TRUE(f.ResetProcessors());
    std::vector<uint8_t> head(30000);
    fFileRequestHandle h1;
    f.SetPosition(0);
    ASSERT_TRUE(f.ReadAsync(head.data(), head.size(), nullptr, 0, 0, 0, &h1));
    ASSERT_TRUE(h1.Wait());
    ASSERT_EQ(0, memcmp(head.data(), first.data(), head.size()));

    ASSERT_TRUE(s->blocks.Set(1, &after));
    s->sizeGrowth = s->blocks.totalGrowth;
    ASSERT_TRUE(f.ResetProcessors());
    std::vector<uint8_t> tail(30000);
    fFileRequestHandle h2;
    f.SetPosition(30000);
    ASSERT_TRUE(f.ReadAsync(tail.data(), tail.size(), nullptr, 0, 0, 0, &h2));
    ASSERT_TRUE(h2.Wait());
    EXPECT_EQ(0, memcmp(tail.data(), second.data() + 30000, tail.size()));
}

TEST_F(AsyncFileTest, LargeReadOfABufferedFileRunsAsDirectReadsOfAtMostEightMiB)
{
    const auto data = RandomBytes(20u << 20, 12);
    WriteNative(Native("twenty.bin"), data);
    IoMode mode(PlatformAsyncIo::Mode::Held);
    fAsyncFile f;
    f.Open(P("\\Scratch\\twenty.bin"), FileOpenRead | FileOpenDeferOpen, 65536);
    ASSERT_TRUE(f.WaitOpen());
    std::vector<uint8_t> out(data.size());
    fFileRequestHandle h;
    ASSERT_TRUE(f.ReadAsync(out.data(), out.size(), nullptr, 0, 0, 0, &h));
    uint32_t mostAtOnce = 0;
    const std::vector<uint32_t> lengths = ReleaseHeldUntilDone(h, mostAtOnce);
    EXPECT_EQ(mostAtOnce, 1u) << "one operation at a time";
    EXPECT_EQ(lengths, (std::vector<uint32_t>{8u << 20, 8u << 20, 4u << 20}));
    EXPECT_EQ(h.Get()->GetState(), FileRequestDone);
    EXPECT_EQ(out, data);
}

TEST_F(AsyncFileTest, UnalignedReadTakesItsWholeBuffersDirectlyAndOnlyItsTailThroughTheBuffers)
{
    // A read of the default (unbuffered) mode that is not a whole number of buffers: the whole
    // buffers from its aligned start go straight into the destination, the partial last buffer
    // is read into the buffers once (with a read-ahead of the buffer behind it).
    const auto data = RandomBytes(2u << 20, 13);
    WriteNative(Native("odd.bin"), data);
    IoMode mode(PlatformAsyncIo::Mode::Held);
    fAsyncFile f;
    f.Open(P("\\Scratch\\odd.bin"), fAsyncFile::kDefaultFlags, 65536);
    ASSERT_TRUE(f.WaitOpen());
    std::vector<uint8_t> out(1000000);
    fFileRequestHandle h;
    ASSERT_TRUE(f.ReadAsync(out.data(), out.size(), nullptr, 0, 0, 0, &h));
    uint32_t mostAtOnce = 0;
    const std::vector<uint32_t> lengths = ReleaseHeldUntilDone(h, mostAtOnce);
    // The tail's refill and the read-ahead behind it start together, so a pass may see both or
    // only the first before they are released: what counts is one direct operation for the 15
    // whole buffers and single buffers after it.
    ASSERT_GE(lengths.size(), 2u);
    EXPECT_EQ(lengths[0], 15u * 65536);
    EXPECT_LE(lengths.size(), 3u);
    for (size_t i = 1; i < lengths.size(); ++i)
        EXPECT_EQ(lengths[i], 65536u);
    EXPECT_EQ(h.Get()->GetState(), FileRequestDone);
    EXPECT_EQ(0, memcmp(out.data(), data.data(), out.size()));
}

TEST_F(AsyncFileTest, BackToBackUnalignedReadsShareTheirEdgeBufferAndReadTheRestDirectly)
{
    // Two reads of 1,000,000 bytes one after the other: the block holding the first one's tail
    // and the second one's head is read once into the buffers, and the second read takes the
    // whole buffers after it straight into its destination, without a read-ahead of the first
    // of them going through the buffers (each byte read once).
    const auto data = RandomBytes(3u << 20, 14);
    WriteNative(Native("odd2.bin"), data);
    IoMode mode(PlatformAsyncIo::Mode::Held);
    fAsyncFile f;
    f.Open(P("\\Scratch\\odd2.bin"), fAsyncFile::kDefaultFlags, 65536);
    ASSERT_TRUE(f.WaitOpen());
    std::vector<uint8_t> out(2000000);
    fFileRequestHandle h1, h2;
    ASSERT_TRUE(f.ReadAsync(out.data(), 1000000, nullptr, 0, 0, 0, &h1));
    ASSERT_TRUE(f.ReadAsync(out.data() + 1000000, 1000000, nullptr, 0, 0, 0, &h2));
    uint32_t mostAtOnce = 0;
    const std::vector<uint32_t> lengths = ReleaseHeldUntilDone(h2, mostAtOnce);
    // The edge block and the second read's direct part may be in flight together, and a block
    // may be released before this loop sees it, so after the first read's whole buffers the
    // operations are counted, not ordered: 1,048,576 to 1,966,080 straight in, and single
    // blocks for the shared edge, the second read's tail and at most the read-ahead behind it.
    // A read-ahead of 1,048,576 through the buffers would leave a direct part of 13.
    std::string seen;
    for (uint32_t l : lengths)
        seen += std::to_string(l) + " ";
    ASSERT_GE(lengths.size(), 3u) << seen;
    EXPECT_EQ(lengths[0], 15u * 65536) << seen;
    size_t direct = 0, single = 0;
    for (size_t i = 1; i < lengths.size(); ++i)
        lengths[i] == 14u * 65536 ? ++direct : lengths[i] == 65536u ? ++single : 0;
    EXPECT_EQ(direct, 1u) << seen;
    EXPECT_GE(single, 1u) << seen;
    EXPECT_LE(single, 3u) << seen;
    EXPECT_EQ(1 + direct + single, lengths.size()) << "no operation of another length: " << seen;
    EXPECT_TRUE(h1.Wait());
    EXPECT_EQ(h2.Get()->GetState(), FileRequestDone);
    EXPECT_EQ(0, memcmp(out.data(), data.data(), out.size()));
}

TEST(fFileBlockCursor, LocateFindsTheBlockOrThePlainBytesAroundIt)
{
    // Blocks at logical 100..150 (stored 60 bytes at 100), an empty block at 150, 300..400
    // (stored 10 bytes). Plain bytes keep their distance from the end of the block before.
    fArray<fFileBlock> blocks;
    blocks.PushBack({100, 60, 100, 50, 1});
    blocks.PushBack({160, 0, 150, 0, 1});
    blocks.PushBack({300, 10, 300, 100, 0});
    struct Case
    {
        uint64_t logical;
        int64_t block;  // -1 none
        uint64_t index, physical, nextLogical;
    };
    const Case cases[] = {
        {0, -1, 0, 1000, 100},      {99, -1, 0, 1099, 100},   {100, 0, 0, 100, 150},
        {149, 0, 0, 100, 150},      {150, -1, 2, 160, 300},   {299, -1, 2, 309, 300},
        {300, 2, 2, 300, ~0ull},    {399, 2, 2, 300, ~0ull},  {400, -1, 3, 310, ~0ull},
        {5000, -1, 3, 4910, ~0ull},
    };
    for (const Case& c : cases)
    {
        const fFileBlockPlace p = fFileBlockCursor::Locate(blocks, c.logical, 1000);
        EXPECT_EQ(p.block, c.block < 0 ? nullptr : &blocks[static_cast<uint64_t>(c.block)]) << c.logical;
        EXPECT_EQ(p.index, c.index) << c.logical;
        EXPECT_EQ(p.physical, c.physical) << c.logical;
        EXPECT_EQ(p.nextLogical, c.nextLogical) << c.logical;
    }
    fArray<fFileBlock> none;
    const fFileBlockPlace empty = fFileBlockCursor::Locate(none, 42, 8);
    EXPECT_EQ(empty.block, nullptr);
    EXPECT_EQ(empty.physical, 50u);
    EXPECT_EQ(empty.nextLogical, ~0ull);
}

namespace
{
// Inline service on for a scope: the device's loop runs inside each submission.
struct InlineServiceOn
{
    InlineServiceOn() { fWin32FileIoThread::SetInlineService(true); }
    ~InlineServiceOn()
    {
        fWin32FileIoThread::SetInlineService(false);
        PlatformAsyncIo::SetMode(PlatformAsyncIo::Mode::Pool);
    }
};
}  // namespace

TEST_F(AsyncFileTest, InlineServiceRunsEveryRequestOnTheSubmittingThreadWithTheSameResults)
{
    // The device's loop runs inside each submission: a read is complete (callback heard, on this
    // thread) when ReadAsync returns, a read submitted from a completion runs before the outer
    // submission returns, and the device's own thread never starts.
    const auto data = RandomBytes(700000, 9);
    WriteNative(Native("inline.bin"), data);
    auto* device = new fWin32FileDevice(P("\\Inline"), fStringA(m_native.c_str()), 0);
    ASSERT_TRUE(fFileSystem::Get()->Mount(device));
    InlineServiceOn inlineOn;
    struct Chained : fFileRequestCallback
    {
        fAsyncFile* file = nullptr;
        std::vector<uint8_t>* second = nullptr;
        fFileRequestHandle secondHandle;
        std::vector<std::pair<uint64_t, std::thread::id>> heard;
        void OnRequestComplete(fFileRequest* r, bool success) override
        {
            heard.push_back({r->userValue, std::this_thread::get_id()});
            if (success && r->userValue == 1)
            {
                file->SetPosition(100000);
                file->ReadAsync(second->data(), second->size(), this, 2, 0, 0, &secondHandle);
            }
        }
    };
    for (uint32_t flags : {fAsyncFile::kDefaultFlags, uint32_t(FileOpenRead | FileOpenDeferOpen)})
    {
        fAsyncFile file;
        file.Open(P("\\Inline\\inline.bin"), flags, 65536);
        ASSERT_TRUE(file.WaitOpen());
        std::vector<uint8_t> first(300000, 0xCD), second(250000, 0xCD);
        Chained chained;
        chained.file = &file;
        chained.second = &second;
        file.SetPosition(12345);
        fFileRequestHandle h;
        ASSERT_TRUE(file.ReadAsync(first.data(), first.size(), &chained, 1, 0, 0, &h));
        ASSERT_EQ(chained.heard.size(), 2u) << "both reads are complete when the first submission returns";
        EXPECT_EQ(chained.heard[0].first, 1u);
        EXPECT_EQ(chained.heard[1].first, 2u);
        for (const auto& call : chained.heard)
            EXPECT_EQ(call.second, std::this_thread::get_id());
        EXPECT_TRUE(h.Get()->event.IsSet());
        EXPECT_TRUE(chained.secondHandle.Get()->event.IsSet());
        EXPECT_EQ(0, memcmp(first.data(), data.data() + 12345, first.size()));
        EXPECT_EQ(0, memcmp(second.data(), data.data() + 100000, second.size()));
        EXPECT_TRUE(file.AllSucceeded());
    }
    EXPECT_FALSE(device->GetIoThread()->IsRunning());
    EXPECT_TRUE(fFileSystem::Get()->Unmount(P("\\Inline")));
}

TEST_F(AsyncFileTest, StopUnderInlineServiceWaitsForTheSubmissionBeingServed)
{
    // With no device thread, a submission that passed the stop check serves its request on the
    // submitting thread: Stop returns only once that is over (the device may be destroyed then),
    // and later submissions are refused. The third completion, heard inside its submission, asks
    // for the stop and gives Stop time to return early.
    const auto data = RandomBytes(1 << 20, 11);
    WriteNative(Native("inline-stop.bin"), data);
    auto* device = new fWin32FileDevice(P("\\InlineStop"), fStringA(m_native.c_str()), 0);
    ASSERT_TRUE(fFileSystem::Get()->Mount(device));
    InlineServiceOn inlineOn;
    struct StopFromService : fFileRequestCallback
    {
        std::atomic<uint32_t> served{0};
        std::atomic<bool> stopWanted{false};
        std::atomic<bool> stopReturned{false};
        std::atomic<bool> stopReturnedDuringService{false};
        void OnRequestComplete(fFileRequest*, bool success) override
        {
            // A refused submission is heard too, as a failure.
            if (!success || served.fetch_add(1) + 1 != 3)
                return;
            stopWanted.store(true);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (!stopReturned.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            stopReturnedDuringService.store(stopReturned.load());
        }
    } callback;
    {
        fAsyncFile file(P("\\InlineStop\\inline-stop.bin"), 65536);
        ASSERT_TRUE(file.WaitOpen());
        uint32_t accepted = 0;
        std::thread submitter([&] {
            std::vector<uint8_t> buffer(100000);
            for (uint64_t position = 0;; position = (position + 70001) % (data.size() - buffer.size()))
            {
                file.SetPosition(position);
                if (!file.ReadAsync(buffer.data(), buffer.size(), &callback, 0, 0, 0, nullptr))
                    return;
                ++accepted;
            }
        });
        while (!callback.stopWanted.load())
            std::this_thread::yield();
        device->GetIoThread()->Stop();
        callback.stopReturned.store(true);
        submitter.join();
        EXPECT_FALSE(callback.stopReturnedDuringService.load());
        EXPECT_EQ(callback.served.load(), accepted);
        EXPECT_FALSE(device->GetIoThread()->IsRunning());
    }
    EXPECT_TRUE(fFileSystem::Get()->Unmount(P("\\InlineStop")));
}
