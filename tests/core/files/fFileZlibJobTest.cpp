// "fFileZlib" jobs: zlib block decoding through the data processor pool's queues, on the
// draining thread and on bound worker threads.
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fFileZlibJob.h"
#include "kestro/src/core/files/fFileZlibProcessor.h"
#include "kestro/src/platform/PlatformSync.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Each byte is the repeating 13-character text XORed with noise for about one byte in eight, so
// the data compresses but not to almost nothing. The generator is seeded with the caller's number,
// so the same seed gives the same bytes on every run.
std::vector<uint8_t> Sample(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    std::mt19937 g(seed);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>("kestro block "[i % 13] ^ ((g() % 8) == 0 ? g() : 0));
    return v;
}

std::vector<uint8_t> ZlibJobCompress(const std::vector<uint8_t>& in)
{
    // compressBound gives the worst-case size, so compress2 has enough room. n goes in as the
    // capacity and comes back as the real length, to which the buffer is then cut.
    uLongf n = compressBound(in.size());
    std::vector<uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, in.data(), in.size(), 6), Z_OK);
    out.resize(n);
    return out;
}

// Pushes one job and waits for it through the queue's ticket.
int32_t RunStep(fDataProcessorQueue* q, fFileZlibProcessor& p, const void* in, uint64_t inLength, void* out,
                uint64_t outLength)
{
    // A refused push put no job in the queue, so there is nothing to wait for and -1 tells the
    // caller so.
    if (!fFileZlibJob::Push(q, &p, in, inLength, out, outLength))
        return -1;
    // This holds while no other thread serves the queue: the job then runs inside DrainToTicket
    // below. The test with bound workers therefore pushes directly instead of calling this helper.
    EXPECT_EQ(p.GetStatus(), DataProcessorBusy);
    // The ticket must be taken after the push, so that draining to it covers the job just queued.
    const uint32_t t = q->NewTicket();
    q->DrainToTicket(fDataProcessorPool::CurrentContext(), t);
    return p.GetStatus();
}

// The pool and the file layer's queue "fFileAsyncZlibProcessor" (mask 254) for one test.
class FileZlibJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pool starts before the file layer, and TearDown goes the other way round: the file
        // layer's Shutdown removes its queue while the pool still exists, and then the pool stops.
        fDataProcessorPool::Start();
        fFileIO::Initialise(nullptr);
        queue = fDataProcessorPool::GetFileQueue();
        ASSERT_NE(queue, nullptr);
        // 254 is every bit of a byte but the lowest, so it includes the bits 2 and 4 that the
        // worker test binds.
        ASSERT_EQ(queue->GetMask(), 254u);
    }
    void TearDown() override
    {
        fFileIO::Shutdown();
        EXPECT_EQ(fDataProcessorPool::GetFileQueue(), nullptr);
        fDataProcessorPool::Stop();
        EXPECT_EQ(fDataProcessorPool::Get(), nullptr);
    }
    fDataProcessorQueue* queue = nullptr;
};
}  // namespace

TEST_F(FileZlibJobTest, JobsDecodeABlockInPiecesAfterSkipping)
{
    const auto data = Sample(200000, 1);
    const auto z = ZlibJobCompress(data);
    struct Case
    {
        uint64_t inPiece, outPiece, skip;
    };
    // The first case ends in one piece. The second needs rooms of 70000, 70000 and 60000. The
    // third and fourth start with skips, the fourth leaving 50000 bytes to deliver. The last gives
    // 7 bytes of room at a time, which takes at least 28572 steps.
    const Case cases[] = {
        {z.size(), data.size(), 0}, {1000, 70000, 0}, {333, 5000, 12345}, {z.size(), 100000, 150000}, {4096, 7, 0},
    };
    for (const Case& c : cases)
    {
        fFileZlibProcessor p;
        ASSERT_TRUE(p.Start(nullptr));
        // The first skip bytes of decoded data are thrown away, so the output buffer is sized for
        // the rest. Its 0xEE filling makes a byte that no step wrote likely to fail the final
        // compare.
        p.GetStateBlock()->skipRemaining = c.skip;
        std::vector<uint8_t> out(data.size() - c.skip, 0xEE);
        uint64_t fed = 0, produced = 0;
        const void* in = nullptr;
        uint64_t inLength = 0;
        auto nextInput = [&] {
            in = z.data() + fed;
            inLength = std::min<uint64_t>(c.inPiece, z.size() - fed);
            fed += inLength;
        };
        nextInput();
        int32_t status = DataProcessorReady;
        for (int steps = 0; status != DataProcessorStreamEnd; ++steps)
        {
            // The bound lies well above the 7-byte case and ends the loop if a step stops making
            // progress.
            ASSERT_LT(steps, 100000);
            const uint64_t room = c.outPiece < out.size() - produced ? c.outPiece : out.size() - produced;
            status = RunStep(queue, p, in, inLength, out.data() + produced, room);
            // totalOutput counts skipped bytes too. While the skip is still running it can be
            // below c.skip, and the unsigned subtraction would wrap. Afterwards, with a skip of
            // 150000 and a total of 200000, produced is 50000.
            if (p.GetState().skipRemaining == 0)
                produced = p.GetState().totalOutput - c.skip;
            in = nullptr;
            inLength = 0;
            ASSERT_NE(status, DataProcessorError);
            ASSERT_NE(status, -1);
            // Each input piece is handed over once. After any other status the next job passes
            // null and zero, and the processor goes on with the input it still has.
            if (status == DataProcessorNeedInput)
            {
                ASSERT_LT(fed, z.size()) << "input ran out before the stream ended";
                nextInput();
            }
        }
        EXPECT_EQ(produced, out.size());
        EXPECT_EQ(p.GetState().totalOutput, data.size());
        EXPECT_EQ(0, memcmp(out.data(), data.data() + c.skip, out.size())) << c.inPiece << " " << c.outPiece << " " << c.skip;
    }
}

TEST_F(FileZlibJobTest, SkipOnlyJobEndsWithSkipDoneAndBusyProcessorsRefuseSteps)
{
    const auto data = Sample(50000, 2);
    const auto z = ZlibJobCompress(data);
    fFileZlibProcessor p;
    ASSERT_TRUE(p.Start(nullptr));
    p.GetStateBlock()->skipRemaining = 1000;
    // With no output buffer the job can do nothing but skip. It stops after the 1000 bytes with a
    // status of its own, not with the one for a full output.
    ASSERT_TRUE(fFileZlibJob::Push(queue, &p, z.data(), z.size(), nullptr, 0));
    // Queued: the processor's own steps and a second job refuse to touch the stream.
    uint8_t b[16];
    // Nothing drains the queue before the ticket below, so the processor is still busy for both
    // refused calls.
    EXPECT_FALSE(p.Decode(z.data(), 10, b, sizeof(b)));
    EXPECT_FALSE(fFileZlibJob::Push(queue, &p, nullptr, 0, b, sizeof(b)));
    const uint32_t t = queue->NewTicket();
    queue->DrainToTicket(fDataProcessorPool::CurrentContext(), t);
    EXPECT_EQ(p.GetStatus(), DataProcessorSkipDone);
    EXPECT_EQ(p.GetState().totalOutput, 1000u);
    EXPECT_EQ(p.GetState().skipRemaining, 0u);
    // The next step continues from the input left over.
    std::vector<uint8_t> out(500);
    // Null input is enough here because the first job already passed the whole stream. The 500
    // bytes delivered are decoded bytes 1000 to 1499.
    EXPECT_EQ(RunStep(queue, p, nullptr, 0, out.data(), out.size()), DataProcessorOutputFull);
    EXPECT_EQ(0, memcmp(out.data(), data.data() + 1000, out.size()));
}

TEST_F(FileZlibJobTest, CorruptOrTruncatedInputEndsTheStepAndSetsTheWakeEvent)
{
    const auto data = Sample(60000, 3);
    auto z = ZlibJobCompress(data);
    struct Case
    {
        const char* what;
        size_t cut;      // bytes kept
        size_t flipAt;   // byte inverted (SIZE_MAX: none)
        int32_t status;
    };
    // Cut input is no error: the decoder used up what it got and asks for more. Inverting byte 0
    // turns 0x78 into 0x87, whose low four bits no longer name deflate. Starting at byte 40 leaves
    // the header valid, so the failure comes from the compressed data.
    const Case cases[] = {
        {"truncated", 0, SIZE_MAX, DataProcessorNeedInput},
        {"bad header", 0, 0, DataProcessorError},
        {"corrupt body", 0, 40, DataProcessorError},
    };
    for (const Case& c : cases)
    {
        auto bad = z;
        if (c.flipAt != SIZE_MAX)
            for (size_t i = c.flipAt; i < bad.size(); i += 7)
                bad[i] = static_cast<uint8_t>(~bad[i]);
        else
            bad.resize(bad.size() / 2);
        // The event is declared before the processor that holds its address, so it is destroyed
        // after it.
        PlatformEvent wake;
        fFileZlibProcessor p;
        ASSERT_TRUE(p.Start(&wake));
        std::vector<uint8_t> out(data.size());
        EXPECT_EQ(RunStep(queue, p, bad.data(), bad.size(), out.data(), out.size()), c.status) << c.what;
        EXPECT_TRUE(wake.IsSignalled()) << c.what;
        EXPECT_LT(p.GetState().totalOutput, data.size()) << c.what;
    }
}

TEST_F(FileZlibJobTest, BoundWorkersDecodeManyBlocksConcurrently)
{
    // Contexts 2 and 3 get threads of their own; jobs of the mask-254 queue run there while the
    // pushing thread waits for their ticket. Run under tsan.
    fDataProcessorPool* pool = fDataProcessorPool::Get();
    std::atomic<bool> stop{false};
    // The main thread waits until this reaches 2, so no block is pushed before both workers are
    // bound.
    std::atomic<int> bound{0};
    std::vector<std::thread> workers;
    for (uint32_t bit : {2u, 4u})
        workers.emplace_back([&, bit] {
            // Binding concerns the calling thread, so it happens inside the worker, and so does
            // the matching UnbindThread.
            fDataProcessorContext* c = pool->BindThread(bit);
            bound++;
            // stop is checked between jobs. It is set without waking anyone, so the joins at the
            // end rely on WaitForWork returning even when no job comes.
            while (!stop.load())
                if (!c->RunOne())
                    pool->WaitForWork(c);
            pool->UnbindThread();
        });
    while (bound.load() < 2)
        std::this_thread::yield();
    constexpr int kBlocks = 12;
    std::vector<std::vector<uint8_t>> data, z, out(kBlocks);
    for (int i = 0; i < kBlocks; ++i)
    {
        // Sizes run from 20000 to 53011 bytes, so the jobs take different times and overlap
        // differently on the two workers.
        data.push_back(Sample(20000 + 3001 * i, 10 + i));
        z.push_back(ZlibJobCompress(data.back()));
    }
    for (int round = 0; round < 10; ++round)
    {
        // The vector gets its full size at once, because queued jobs hold pointers to its elements
        // and a reallocation would move them.
        std::vector<fFileZlibProcessor> processors(kBlocks);
        for (int i = 0; i < kBlocks; ++i)
        {
            ASSERT_TRUE(processors[i].Start(nullptr));
            out[i].assign(data[i].size(), 0);
            ASSERT_TRUE(fFileZlibJob::Push(queue, &processors[i], z[i].data(), z[i].size(), out[i].data(), out[i].size()));
        }
        // One ticket after the last push covers all twelve jobs. Both the processors and the
        // output buffers must stay untouched until it is reached.
        const uint32_t t = queue->NewTicket();
        queue->DrainToTicket(fDataProcessorPool::CurrentContext(), t);
        for (int i = 0; i < kBlocks; ++i)
        {
            // Output room that fits exactly still ends with the stream end, not with a full
            // output.
            EXPECT_EQ(processors[i].GetStatus(), DataProcessorStreamEnd) << i;
            EXPECT_EQ(out[i], data[i]) << "block " << i;
        }
    }
    stop = true;
    for (auto& w : workers)
        w.join();
}
