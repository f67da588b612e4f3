// Raw-deflate streams over memory streams, and the zlib block processor's steps.
#include "kestro/src/core/files/fFileZlibProcessor.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/files/fZlibStream.h"
#include "kestro/src/core/strings/fStringA.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
// A memory stream; a write budget makes it refuse output like a full volume.
struct MemoryStream : fBinaryStream
{
    std::vector<uint8_t> bytes;
    size_t readAt = 0;
    // Counts down by what each Write accepts, so at 0 every later Write returns 0.
    size_t budget = SIZE_MAX;
    int finished = 0;
    bool CanWrite() const override { return true; }
    uint64_t Write(const void* d, uint64_t n) override
    {
        // Takes what still fits and returns that count instead of failing. With 5000 left, a write
        // of 8192 stores 5000 and returns 5000, and the next one returns 0.
        const uint64_t take = n < budget ? n : budget;
        budget -= take;
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + take);
        return take;
    }
    bool CanRead() const override { return true; }
    uint64_t Read(void* out, uint64_t n) override
    {
        const uint64_t take = std::min<uint64_t>(n, bytes.size() - readAt);
        // An empty vector may hand out a null data pointer, which memcpy must not get even for
        // zero bytes.
        if (take)
            memcpy(out, bytes.data() + readAt, take);
        readAt += take;
        return take;
    }
    bool AtEnd() override { return readAt >= bytes.size(); }
    // Counted so that tests can tell whether finishing the stream above was passed down to this
    // one, and how often.
    void Flush() override { ++finished; }
};

// The seed's lowest bit picks the kind of data. An odd seed gives random bytes that hardly
// compress; an even one gives repeated text with 0, 1 or 2 added to each character, which
// compresses well. The same size and seed give the same bytes.
std::vector<uint8_t> StreamPayload(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    std::mt19937 g(seed);
    for (size_t i = 0; i < n; ++i)
        v[i] = (seed & 1) ? static_cast<uint8_t>(g()) : static_cast<uint8_t>("kestro park "[i % 12] + (g() % 3));
    return v;
}
}  // namespace

TEST(fZlibStream, RoundTripsDataOfManySizes)
{
    for (size_t n : {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(4097), size_t(65536), size_t(1000003)})
        for (uint32_t seed : {1u, 2u})
        {
            const auto data = StreamPayload(n, seed);
            MemoryStream mem;
            {
                // In these tests a last argument of 6 or 9 goes with a stream that compresses, and
                // 0 with one that inflates. The inner scope destroys the writer before the reader
                // opens the same memory.
                fZlibStream w(&mem, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 6);
                size_t at = 0;
                std::mt19937 g(seed);
                // The second condition matters only for n = 0: it lets one empty write through,
                // and the break below then ends the loop, since at would stay 0 forever.
                while (at < n || at == 0)
                {
                    // Small values like a saver's, mixed with writes of many kilobytes.
                    const size_t piece = std::min<size_t>(n - at, g() % 3 == 0 ? g() % 20000 : g() % 16);
                    ASSERT_EQ(w.Write(data.data() + at, piece), piece);
                    at += piece;
                    if (n == 0)
                        break;
                }
                w.Finish();
                // Compared after Finish(), because deflate may hold back output until then. The
                // input total counts plain bytes, the output total the compressed bytes that
                // arrived below.
                EXPECT_EQ(w.GetTotalIn(), n);
                EXPECT_EQ(w.GetTotalOut(), mem.bytes.size());
            }
            EXPECT_EQ(mem.finished, 1);
            // Ten spare bytes leave room for a reader that returns too much, so that got would
            // exceed n and fail the check.
            std::vector<uint8_t> back(n + 10);
            fZlibStream r(&mem, mem.bytes.size(), n, 0);
            size_t got = 0;
            while (!r.AtEnd() && got < back.size())
            {
                const uint64_t k = r.Read(back.data() + got, std::min<size_t>(back.size() - got, 3000));
                if (k == 0)
                    break;
                got += k;
            }
            ASSERT_EQ(got, n) << n;
            EXPECT_TRUE(n == 0 || memcmp(back.data(), data.data(), n) == 0);
            EXPECT_TRUE(r.AtEnd());
        }
}

TEST(fZlibStream, ReadStopsAtTheDecompressedLimit)
{
    const auto data = StreamPayload(500, 4);
    MemoryStream mem;
    fZlibStream w(&mem, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 9);
    w.Write(data.data(), data.size());
    w.Finish();
    fZlibStream r(&mem, mem.bytes.size(), 10, 0);
    uint8_t out[100];
    EXPECT_EQ(r.Read(out, 100), 10u);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(0, memcmp(out, data.data(), 10));
    EXPECT_TRUE(mem.AtEnd());  // the rest of the compressed bytes were dropped
}

TEST(fZlibStream, ReadsOfExactlyTheDataLengthSeeTheEndWithoutFailing)
{
    // A long run compresses to a few bytes that are all taken by the first inflate call, with
    // matches still to copy: a later read must finish them from inflate's state, and a reader
    // that asked for exactly the data's length must end at the stream's end, not failed.
    std::vector<uint8_t> run(300000, 'q');
    const auto text = StreamPayload(70000, 2);
    struct Case
    {
        const std::vector<uint8_t>* data;
        std::vector<size_t> pieces;  // read sizes, summing to the data's length
        bool limited;                // decompressed limit given
    };
    const Case cases[] = {
        {&run, {150000, 150000}, false},
        {&run, {1, 299998, 1}, false},
        {&run, {300000}, false},
        {&run, {100000, 200000}, true},
        {&text, {70000}, false},
        {&text, {4096, 65904}, false},
        {&text, {70000}, true},
    };
    for (const Case& c : cases)
    {
        MemoryStream mem;
        fZlibStream w(&mem, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 9);
        w.Write(c.data->data(), c.data->size());
        w.Finish();
        // The compressed limit is open in every case. Where the decompressed limit is open too,
        // the reader can learn of the end only from the final block in the data itself.
        fZlibStream r(&mem, fZlibStream::kUnlimited, c.limited ? c.data->size() : fZlibStream::kUnlimited, 0);
        std::vector<uint8_t> back(c.data->size());
        size_t at = 0;
        for (size_t piece : c.pieces)
        {
            ASSERT_EQ(r.Read(back.data() + at, piece), piece) << "piece at " << at;
            at += piece;
        }
        EXPECT_EQ(back, *c.data);
        EXPECT_FALSE(r.Failed()) << c.pieces.size() << " pieces, first " << c.pieces[0];
        EXPECT_TRUE(r.AtEnd()) << c.pieces.size() << " pieces, first " << c.pieces[0];
        EXPECT_TRUE(mem.AtEnd());
    }
}

TEST(fZlibStream, TruncatedOrCorruptInputEndsShortInsteadOfHanging)
{
    const auto data = StreamPayload(200000, 3);
    MemoryStream good;
    fZlibStream w(&good, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 6);
    w.Write(data.data(), data.size());
    w.Finish();
    for (int variant = 0; variant < 3; ++variant)
    {
        // Each variant starts from a fresh copy of the good stream: cut in half, bits flipped in
        // every 97th byte from offset 10, or replaced by 0xFF bytes, whose first bits name a block
        // type that deflate reserves. Raw deflate has no checksum, so damage is noticed only where
        // it breaks the block structure.
        MemoryStream mem;
        mem.bytes = good.bytes;
        if (variant == 0)
            mem.bytes.resize(mem.bytes.size() / 2);
        else if (variant == 1)
            for (size_t i = 10; i < mem.bytes.size(); i += 97)
                mem.bytes[i] ^= 0x5A;
        else
            mem.bytes.assign(1000, 0xFF);
        fZlibStream r(&mem, fZlibStream::kUnlimited, data.size(), 0);
        std::vector<uint8_t> out(data.size());
        uint64_t got = 0;
        // The cap on rounds turns a reader that never reports its end into a failed check below
        // instead of an endless loop.
        for (int i = 0; i < 1000 && !r.AtEnd(); ++i)
            got += r.Read(out.data() + got, out.size() - got);
        EXPECT_TRUE(r.AtEnd()) << variant;
        EXPECT_LT(got, data.size()) << variant;
        EXPECT_EQ(r.Read(out.data(), 10), 0u);
    }
}

TEST(fZlibStream, WriteReportsTheStreamBelowRefusingOutput)
{
    const auto data = StreamPayload(300000, 1);  // random: barely compressible
    MemoryStream mem;
    mem.budget = 5000;
    fZlibStream w(&mem, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 6);
    EXPECT_LT(w.Write(data.data(), data.size()), data.size());
    EXPECT_TRUE(w.Failed());
    EXPECT_EQ(w.Write(data.data(), 10), 0u);
    w.Finish();
    EXPECT_EQ(mem.finished, 0);  // a broken stream is not finished below

    // Written a few bytes at a time, the refusal shows as a short write too.
    MemoryStream small;
    small.budget = 5000;
    fZlibStream v(&small, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 6);
    size_t at = 0;
    // The loop ends at the first short write. Had every write succeeded, at would stop at 299999,
    // and the check after the loop would fail because 300006 is not below 300000.
    while (at + 7 <= data.size() && v.Write(data.data() + at, 7) == 7)
        at += 7;
    EXPECT_LT(at + 7, data.size());
    EXPECT_TRUE(v.Failed());
    v.Finish();
    EXPECT_EQ(small.finished, 0);
}

TEST(fZlibStream, EmptyWriteThenFinishEmitsTheEndBlock)
{
    MemoryStream mem;
    fZlibStream w(&mem, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 6);
    EXPECT_EQ(w.Write("", 0), 0u);
    // Nothing goes below yet; Finish() writes the closing block, so even an empty stream has some
    // compressed bytes.
    EXPECT_TRUE(mem.bytes.empty());
    w.Finish();
    EXPECT_FALSE(mem.bytes.empty());
}

TEST(fFileZlibProcessor, SkipAndDecodeStepsReportTheirStatus)
{
    const auto data = StreamPayload(50000, 2);
    // compressBound gives the worst-case size; compress2 then sets n to the size really used, and
    // the resize drops the rest. The result has a zlib header and checksum, unlike the raw deflate
    // that fZlibStream writes.
    uLongf n = compressBound(data.size());
    std::vector<uint8_t> z(n);
    ASSERT_EQ(compress2(z.data(), &n, data.data(), data.size(), 6), Z_OK);
    z.resize(n);
    fFileZlibProcessor p;
    ASSERT_EQ(p.GetStatus(), DataProcessorReady);
    ASSERT_TRUE(p.Start(nullptr));
    // Skip with count 0 keeps the previous skip remaining.
    ASSERT_TRUE(p.Skip(z.data(), 10, 1000));
    const uint64_t left = p.GetState().skipRemaining;
    // lastInput is the number of bytes the latest step consumed, so summing it gives the offset in
    // z where the next step goes on.
    uint32_t fed = static_cast<uint32_t>(p.GetState().lastInput);
    ASSERT_TRUE(p.Skip(z.data() + fed, static_cast<uint32_t>(z.size() - fed), 0));
    EXPECT_LE(p.GetState().skipRemaining, left);
    EXPECT_EQ(p.GetStatus(), DataProcessorSkipDone);
    EXPECT_EQ(p.GetState().totalOutput, 1000u);
    fed += static_cast<uint32_t>(p.GetState().lastInput);
    std::vector<uint8_t> out(data.size() - 1000);
    // m = 0 produces nothing.
    ASSERT_TRUE(p.Decode(z.data() + fed, static_cast<uint32_t>(z.size() - fed), out.data(), 0));
    EXPECT_EQ(p.GetStatus(), DataProcessorOutputFull);
    EXPECT_EQ(p.GetState().lastOutput, 0u);
    // The input handed over with the previous call is still pending although that call had no room
    // for output, so passing none now still yields the remaining 49000 bytes.
    ASSERT_TRUE(p.Decode(nullptr, 0, out.data(), out.size()));
    EXPECT_EQ(p.GetStatus(), DataProcessorStreamEnd);
    EXPECT_EQ(0, memcmp(out.data(), data.data() + 1000, out.size()));

    // A skip past the end ends with StreamEnd.
    ASSERT_TRUE(p.Start(nullptr));
    // 50100 bytes are asked for but only 50000 exist, so the status is StreamEnd and not SkipDone;
    // the call still returns true.
    ASSERT_TRUE(p.Skip(z.data(), static_cast<uint32_t>(z.size()), data.size() + 100));
    EXPECT_EQ(p.GetStatus(), DataProcessorStreamEnd);
}

TEST(fFileZlibProcessor, RawDeflateNeedsResetToNegativeWindowBits)
{
    const auto data = StreamPayload(5000, 2);
    MemoryStream mem;
    fZlibStream w(&mem, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 6);
    w.Write(data.data(), data.size());
    w.Finish();
    std::vector<uint8_t> out(data.size());
    fFileZlibProcessor p;
    p.Start(nullptr);
    // Start(nullptr) leaves the processor expecting a zlib header, which raw deflate lacks, so
    // decoding fails.
    EXPECT_FALSE(p.Decode(mem.bytes.data(), static_cast<uint32_t>(mem.bytes.size()), out.data(), out.size()));
    EXPECT_EQ(p.GetStatus(), DataProcessorError);
    EXPECT_FALSE(p.Skip(mem.bytes.data(), 4, 4));  // refused while in error
    // Negative window bits are zlib's sign for raw deflate, here with a window of 2^15 bytes. The
    // reset also clears the error, and decoding starts over from the first input byte.
    ASSERT_TRUE(p.Reset(-15));
    ASSERT_TRUE(p.Decode(mem.bytes.data(), static_cast<uint32_t>(mem.bytes.size()), out.data(), out.size()));
    EXPECT_EQ(p.GetStatus(), DataProcessorStreamEnd);
    EXPECT_EQ(0, memcmp(out.data(), data.data(), data.size()));
}

TEST(fZlibStream, CarriesTypedValuesBetweenMemoryStreams)
{
    // The zlib stream is a binary stream: typed values and strings written through it come
    // back through an inflating stream over the same memory stream.
    fMemoryStream packed;
    {
        fZlibStream w(&packed, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 9);
        // The reader must make the same setting, or its numbers come back with their bytes in the
        // wrong order.
        w.SetSwap(true);
        // The product wraps at 32 bits; as the multiplier is odd, each i still gives a different
        // value, so a lost or repeated one would show.
        for (uint32_t i = 0; i < 5000; ++i)
            w.WriteU32(i * 2654435761u);
        w.WriteString(fStringA("the park opens at nine"));
        w.WriteU64(0x0123456789abcdefull);
        w.Finish();
        EXPECT_FALSE(w.Failed());
    }
    ASSERT_GT(packed.GetSize(), 0u);
    // Writing left the position at the end, so the reader has to start from 0 again.
    packed.SetPosition(0);
    fZlibStream r(&packed, packed.GetSize(), fZlibStream::kUnlimited, 0);
    r.SetSwap(true);
    for (uint32_t i = 0; i < 5000; ++i)
        ASSERT_EQ(r.ReadU32(), i * 2654435761u) << i;
    fStringA text;
    ASSERT_TRUE(r.TryReadString(text));
    EXPECT_STREQ(text.CStr(), "the park opens at nine");
    EXPECT_EQ(r.ReadU64(), 0x0123456789abcdefull);
}
