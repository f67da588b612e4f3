// The archive file stream: zero-size reads, seeks at and past the end, reads past the end.
#include "ArchiveTestSupport.h"

#include "kestro/src/core/files/fFileRecordPool.h"
#include "kestro/src/core/resource/archive/ResourceFileStream.h"

#include <zlib.h>

#include <cstring>

namespace
{
using FileStreamTest = FilesTest;
} // namespace

TEST_F(FileStreamTest, SeeksUpToTheSizeAndReadsInsideTheFile)
{
    ArchiveWriter::WriteFiles({{"", std::vector<uint8_t>(100, 7)}}, Native("f.bin"));
    ResourceCompletionTracker tracker;
    ResourceFileStream s(fStringA("\\Scratch\\f.bin"), ResourceFileStream::kArchiveMode);
    const int32_t open = tracker.AllocateSlot(nullptr);
    ASSERT_TRUE(s.OpenAsync(uint32_t(open), tracker));
    ASSERT_TRUE(s.WaitIdle());
    EXPECT_TRUE(s.IsGood());
    EXPECT_EQ(s.Size(), 100u);

    const int32_t zero = tracker.AllocateSlot(nullptr);
    // Nothing has to be read, so the slot completes without a WaitIdle, and a null buffer is
    // accepted.
    EXPECT_TRUE(s.Read(nullptr, 0, uint32_t(zero), tracker));
    EXPECT_EQ(tracker.GetSlotState(uint32_t(zero)), ResourceCompletionTracker::kCompleted);

    uint8_t buffer[64] = {};
    ASSERT_TRUE(s.Seek(40));
    const int32_t read = tracker.AllocateSlot(nullptr);
    // 40 + 60 = 100 ends exactly at the file's end, which is still allowed. The buffer starts as
    // zeros, so the 7 in its last filled place proves that the read got there.
    ASSERT_TRUE(s.Read(buffer, 60, uint32_t(read), tracker));
    s.WaitIdle();
    EXPECT_EQ(tracker.GetSlotState(uint32_t(read)), ResourceCompletionTracker::kCompleted);
    EXPECT_EQ(buffer[59], 7);
    EXPECT_EQ(s.Tell(), 100u);

    // The size itself is a valid position; reading a single byte from it is not. The refusal must
    // fail the slot too, or its owner would wait forever.
    EXPECT_TRUE(s.Seek(100));
    const int32_t past = tracker.AllocateSlot(nullptr);
    EXPECT_FALSE(s.Read(buffer, 1, uint32_t(past), tracker));
    EXPECT_EQ(tracker.GetSlotState(uint32_t(past)), ResourceCompletionTracker::kFailed);
    EXPECT_FALSE(s.IsGood());
    EXPECT_FALSE(s.Seek(0)) << "a bad stream stays bad";
}

// The signal completes its slot only once every read issued before it has finished: at once on
// an idle file, otherwise never ahead of the reads (whichever thread completes it).
TEST_F(FileStreamTest, SignalWhenDoneNeverCompletesBeforeTheReadsIssuedBeforeIt)
{
    // 4 MiB, large enough that the read may still be under way when the signal is issued.
    const std::vector<uint8_t> bytes = std::vector<uint8_t>(4u << 20, 3);
    ArchiveWriter::WriteFiles({{"", bytes}}, Native("s.bin"));
    ResourceCompletionTracker tracker;
    ResourceFileStream s(fStringA("\\Scratch\\s.bin"), ResourceFileStream::kArchiveMode);
    s.WaitIdle();
    ASSERT_TRUE(s.IsGood());
    const int32_t idle = tracker.AllocateSlot(nullptr);
    ASSERT_TRUE(s.SignalWhenDone(uint32_t(idle), tracker));
    EXPECT_EQ(tracker.GetSlotState(uint32_t(idle)), ResourceCompletionTracker::kCompleted)
        << "nothing was outstanding";

    for (int round = 0; round < 4; ++round)
    {
        // A new zeroed buffer each round: bytes left from the round before can't pass for freshly
        // read ones.
        std::vector<uint8_t> into(bytes.size(), 0);
        ASSERT_TRUE(s.Seek(0));
        const int32_t read = tracker.AllocateSlot(nullptr);
        ASSERT_TRUE(s.Read(into.data(), into.size(), uint32_t(read), tracker));
        const int32_t signal = tracker.AllocateSlot(nullptr);
        ASSERT_TRUE(s.SignalWhenDone(uint32_t(signal), tracker));
        // The signal is sampled before the read. If it is complete, the read must be as well;
        // asked the other way round, a read finishing in between would look like an error. If it
        // is still pending, nothing can be concluded yet.
        if (tracker.GetSlotState(uint32_t(signal)) == ResourceCompletionTracker::kCompleted)
        {
            EXPECT_EQ(tracker.GetSlotState(uint32_t(read)), ResourceCompletionTracker::kCompleted);
            EXPECT_EQ(into, bytes);
        }
        // Also keeps the buffer alive until the read is over, since it is destroyed at the end of
        // the round.
        s.WaitIdle();
        EXPECT_EQ(tracker.GetSlotState(uint32_t(read)), ResourceCompletionTracker::kCompleted);
        EXPECT_EQ(tracker.GetSlotState(uint32_t(signal)), ResourceCompletionTracker::kCompleted);
        EXPECT_EQ(into, bytes);
    }
}

TEST_F(FileStreamTest, SeekPastTheEndMakesTheStreamBad)
{
    ArchiveWriter::WriteFiles({{"", std::vector<uint8_t>(100, 7)}}, Native("g.bin"));
    ResourceFileStream s(fStringA("\\Scratch\\g.bin"), ResourceFileStream::kArchiveMode);
    s.WaitIdle();
    // Lands on 100, the size, which is allowed; one byte more would be 101.
    EXPECT_TRUE(s.Skip(100));
    EXPECT_FALSE(s.Skip(1));
    EXPECT_FALSE(s.IsGood());
    ResourceFileStream missing(fStringA("\\Scratch\\none.bin"), ResourceFileStream::kArchiveMode);
    missing.WaitIdle();
    EXPECT_FALSE(missing.IsGood());
}

TEST_F(FileStreamTest, AReadTheFileLayerRefusesFailsItsSlot)
{
    // Without a request record the file layer never reports to the tracker: the stream must.
    ArchiveWriter::WriteFiles({{"", std::vector<uint8_t>(100, 7)}}, Native("h.bin"));
    ResourceCompletionTracker tracker;
    ResourceFileStream s(fStringA("\\Scratch\\h.bin"), ResourceFileStream::kArchiveMode);
    s.WaitIdle();
    ASSERT_TRUE(s.IsGood());
    uint8_t buffer[10];
    const int32_t slot = tracker.AllocateSlot(nullptr);
    // The budget is global, so it must be restored before the test ends. The read is checked with
    // EXPECT, because a failing ASSERT would leave the function before the restore.
    fFileRecordPool::SetRecordBudget(0);
    EXPECT_FALSE(s.Read(buffer, sizeof(buffer), uint32_t(slot), tracker));
    fFileRecordPool::SetRecordBudget(-1);
    EXPECT_EQ(tracker.GetSlotState(uint32_t(slot)), ResourceCompletionTracker::kFailed);
    EXPECT_FALSE(s.IsGood());
}

namespace
{
std::vector<uint8_t> Noise(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (auto& b : v)
    {
        // Unsigned overflow wraps, which makes this a linear congruential generator modulo 2^32.
        // Its low bits repeat quickly, hence the top byte. Seed 5 gives x = 1022226848 and the
        // first byte 60; the same seed gives the same bytes on each run.
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return v;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in)
{
    // n goes in as the room available, a worst case from compressBound, and comes back as the
    // bytes written; without the resize the vector would carry unused bytes at its end.
    uLongf n = compressBound(uLong(in.size()));
    std::vector<uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, in.data(), uLong(in.size()), 6), Z_OK);
    out.resize(n);
    return out;
}

// Steps a range to the end: fetches a piece whenever it needs one and waits for it.
ResourceFileStream::InflateResult InflateWhole(ResourceFileStream& s, ResourceCompletionTracker& tracker,
                                               uint64_t at, int* slices = nullptr)
{
    for (;;)
    {
        const ResourceFileStream::InflateResult r = s.InflateRange(at, 0.0);
        EXPECT_LE(s.CompressedBytesHeld(), uint64_t(ResourceFileStream::kPieceBytes));
        if (r == ResourceFileStream::kInflateDone || r == ResourceFileStream::kInflateFailed)
            return r;
        if (r == ResourceFileStream::kInflateMore)
        {
            // Counts the steps that ended with work left; the final step that reports done is not
            // included.
            if (slices)
                ++*slices;
            continue;
        }
        // Neither finished nor able to go on: the range needs compressed bytes, and the next step
        // can use them only after the wait.
        const int32_t slot = tracker.AllocateSlot(nullptr);
        if (!s.FetchRange(at, uint32_t(slot), tracker))
            return ResourceFileStream::kInflateFailed;
        s.WaitIdle();
        EXPECT_EQ(tracker.GetSlotState(uint32_t(slot)), ResourceCompletionTracker::kCompleted);
    }
}
} // namespace

TEST_F(FileStreamTest, CompressedRangesInflateInSlicesHoldingOnePieceAtATime)
{
    // 3 MiB of noise barely compresses: several pieces to fetch, many slices to inflate.
    const std::vector<uint8_t> data = Noise(3u << 20, 5);
    const std::vector<uint8_t> z = Deflate(data);
    // The file is 16 plain bytes, the compressed data, then 4 plain bytes. Once the range is
    // added, positions in the stream count inflated bytes: the size becomes 16 + 3145728 + 4 =
    // 3145748, and the tail starts at 3145744.
    std::vector<uint8_t> file(16, 0xAB);
    file.insert(file.end(), z.begin(), z.end());
    file.insert(file.end(), {1, 2, 3, 4});
    ArchiveWriter::WriteFiles({{"", file}}, Native("z.bin"));
    ResourceCompletionTracker tracker;
    ResourceFileStream s(fStringA("\\Scratch\\z.bin"), ResourceFileStream::kArchiveMode);
    s.WaitIdle();
    uint64_t at = 0;
    ASSERT_TRUE(s.AddProcessedRange(16, uint32_t(z.size()), uint32_t(data.size()), ResourceFileStream::kZlibTag, at));
    EXPECT_EQ(at, 16u);
    EXPECT_FALSE(s.IsRangeResident(at));
    int slices = 0;
    ASSERT_EQ(InflateWhole(s, tracker, at, &slices), ResourceFileStream::kInflateDone);
    EXPECT_GE(slices, 8) << "a zero budget inflates one slice per step";
    EXPECT_TRUE(s.IsRangeResident(at));
    EXPECT_EQ(s.CompressedBytesHeld(), 0u);
    EXPECT_EQ(s.Size(), 16 + data.size() + 4);
    std::vector<uint8_t> out(5000);
    // The bytes are already inflated in memory, so this read completes without a WaitIdle.
    ASSERT_TRUE(s.Seek(at + 1000000));
    const int32_t slot = tracker.AllocateSlot(nullptr);
    ASSERT_TRUE(s.Read(out.data(), out.size(), uint32_t(slot), tracker));
    EXPECT_EQ(tracker.GetSlotState(uint32_t(slot)), ResourceCompletionTracker::kCompleted);
    EXPECT_EQ(0, memcmp(out.data(), data.data() + 1000000, out.size()));
    uint8_t tail[4];
    const int32_t tailSlot = tracker.AllocateSlot(nullptr);
    ASSERT_TRUE(s.Read(tail, 4, uint32_t(tailSlot), tracker));
    s.WaitIdle();
    EXPECT_EQ(tracker.GetSlotState(uint32_t(tailSlot)), ResourceCompletionTracker::kCompleted);
    s.Seek(16 + data.size());
    const int32_t plainSlot = tracker.AllocateSlot(nullptr);
    ASSERT_TRUE(s.Read(tail, 4, uint32_t(plainSlot), tracker));
    s.WaitIdle();
    EXPECT_EQ(tail[0], 1);
    EXPECT_EQ(tail[3], 4);
}

TEST_F(FileStreamTest, DeclaredInflatedSizesAreCheckedAgainstWhatTheBytesCanGive)
{
    const std::vector<uint8_t> small = Noise(1000, 9);
    const std::vector<uint8_t> zs = Deflate(small);
    const std::vector<uint8_t> zeros(2u << 20, 0);
    const std::vector<uint8_t> zz = Deflate(zeros);
    std::vector<uint8_t> file(zs);
    file.insert(file.end(), zz.begin(), zz.end());
    file.resize(file.size() + (3u << 20), 0);  // room for a large compressed size
    ArchiveWriter::WriteFiles({{"", file}}, Native("d.bin"));
    struct Case
    {
        const char* what;
        uint64_t offset;
        uint32_t compressed, uncompressed;
        bool registers;
        bool inflates;
    };
    // The first flag tells whether the sizes alone pass, the second whether the bytes then inflate
    // to exactly the declared size. Deflate gives at most about 1032 to 1, so 1032 times plus 1 is
    // refused. In the limit case 3 MiB * 1032 = 3246391296 exceeds 1073741825, so the ratio is
    // fine and the size limit is what refuses it. For data of 1000 bytes, 1500 and 999 pass the
    // first check and fail during inflation.
    const Case cases[] = {
        {"exact", 0, uint32_t(zs.size()), 1000, true, true},
        {"beyond zlib's ratio", 0, uint32_t(zs.size()), uint32_t(zs.size() * 1032 + 1), false, false},
        {"beyond the limit", 0, 3u << 20, (1u << 30) + 1, false, false},
        {"0xF0000000 from a few bytes", 0, uint32_t(zs.size()), 0xF0000000u, false, false},
        {"more declared than inflated", 0, uint32_t(zs.size()), 1500, true, false},
        {"less declared than inflated", 0, uint32_t(zs.size()), 999, true, false},
        {"zeros at their true ratio", zs.size(), uint32_t(zz.size()), 2u << 20, true, true},
    };
    for (const Case& c : cases)
    {
        ResourceCompletionTracker tracker;
        // A refused or failed range makes the stream bad for good, so each case gets its own.
        ResourceFileStream s(fStringA("\\Scratch\\d.bin"), ResourceFileStream::kArchiveMode);
        s.WaitIdle();
        uint64_t at = 0;
        EXPECT_EQ(s.AddProcessedRange(c.offset, c.compressed, c.uncompressed, ResourceFileStream::kZlibTag, at),
                  c.registers)
            << c.what;
        if (!c.registers)
        {
            EXPECT_FALSE(s.IsGood()) << c.what;
            continue;
        }
        EXPECT_EQ(InflateWhole(s, tracker, at) == ResourceFileStream::kInflateDone, c.inflates) << c.what;
        EXPECT_EQ(s.IsGood(), c.inflates) << c.what;
        // Holds for failures as well: a failed range must drop the compressed bytes it had
        // fetched.
        EXPECT_EQ(s.CompressedBytesHeld(), 0u) << c.what;
    }
}
