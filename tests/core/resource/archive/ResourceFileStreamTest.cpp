// The archive file stream: zero-size reads, seeks at and past the end, reads past the end.
#include "ArchiveTestSupport.h"

#include "kestro/src/core/files/fFileRecordPool.h"
#include "kestro/src/core/resource/archive/ResourceFileStream.h"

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
    EXPECT_TRUE(s.Read(nullptr, 0, uint32_t(zero), tracker));
    EXPECT_EQ(tracker.GetSlotState(uint32_t(zero)), ResourceCompletionTracker::kCompleted);

    uint8_t buffer[64] = {};
    ASSERT_TRUE(s.Seek(40));
    const int32_t read = tracker.AllocateSlot(nullptr);
    ASSERT_TRUE(s.Read(buffer, 60, uint32_t(read), tracker));
    s.WaitIdle();
    EXPECT_EQ(tracker.GetSlotState(uint32_t(read)), ResourceCompletionTracker::kCompleted);
    EXPECT_EQ(buffer[59], 7);
    EXPECT_EQ(s.Tell(), 100u);

    EXPECT_TRUE(s.Seek(100));
    const int32_t past = tracker.AllocateSlot(nullptr);
    EXPECT_FALSE(s.Read(buffer, 1, uint32_t(past), tracker));
    EXPECT_EQ(tracker.GetSlotState(uint32_t(past)), ResourceCompletionTracker::kFailed);
    EXPECT_FALSE(s.IsGood());
    EXPECT_FALSE(s.Seek(0)) << "a bad stream stays bad";
}

TEST_F(FileStreamTest, SeekPastTheEndMakesTheStreamBad)
{
    ArchiveWriter::WriteFiles({{"", std::vector<uint8_t>(100, 7)}}, Native("g.bin"));
    ResourceFileStream s(fStringA("\\Scratch\\g.bin"), ResourceFileStream::kArchiveMode);
    s.WaitIdle();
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
    fFileRecordPool::SetRecordBudget(0);
    EXPECT_FALSE(s.Read(buffer, sizeof(buffer), uint32_t(slot), tracker));
    fFileRecordPool::SetRecordBudget(-1);
    EXPECT_EQ(tracker.GetSlotState(uint32_t(slot)), ResourceCompletionTracker::kFailed);
    EXPECT_FALSE(s.IsGood());
}
