/*
 * Tests fFile's buffering against real files and against devices that misbehave on purpose.
 * Requests that fit the 65536-byte buffer go through it and larger ones go straight to the device,
 * so the tests pick sizes and positions on both sides of that limit. Two device subclasses report
 * a false size or deliver faulty reads, and a write budget in PlatformFile imitates a full disk.
 * The failure cases look at the returned count, the position, the ok flag and the bytes already
 * stored.
 */
#include "FilesTestFixture.h"

#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fWin32FileDevice.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The bytes run 3, 10, 17 and so on, modulo 256: index 36 gives 255 and index 37 gives 6. As 7 is
// odd, the sequence repeats after 256 bytes, so data shifted by less than that doesn't compare
// equal.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// Empty data still creates the file, which the copy test uses for its empty source.
bool WriteAll(const char* path, const std::vector<uint8_t>& data)
{
    fFile f(path, FileOpenWrite | FileOpenCreate, 65536);
    return f.IsOpen() && f.Write(data.data(), data.size()) == static_cast<int64_t>(data.size()) && f.Close();
}
}  // namespace

TEST_F(FilesTest, BufferedReadsCrossBlocksAndStopAtTheEnd)
{
    std::vector<uint8_t> data = Pattern(70000);
    ASSERT_TRUE(WriteAll("\\Scratch\\b.bin", data));
    fFile f("\\Scratch\\b.bin", FileOpenRead, 65536);
    ASSERT_TRUE(f.IsOpen());
    // Six bytes before the end of the first 65536-byte block, so the 100-byte read takes 6 bytes
    // from that block and 94 from the next.
    ASSERT_EQ(f.SetPosition(65530), 65530);
    uint8_t buf[100];
    ASSERT_EQ(f.Read(buf, 100), 100);
    EXPECT_EQ(memcmp(buf, data.data() + 65530, 100), 0);
    // Ten bytes remain of the 70000. The read returns those 10, and the next one returns 0, since
    // the end of the file is not an error; -1 is kept for failures such as writing to a file
    // opened for reading.
    ASSERT_EQ(f.SetPosition(69990), 69990);
    EXPECT_EQ(f.Read(buf, 100), 10);
    EXPECT_EQ(f.Read(buf, 100), 0);
    EXPECT_EQ(f.Write(buf, 1), -1);
    std::vector<uint8_t> big(data.size());
    ASSERT_EQ(f.SetPosition(0), 0);
    EXPECT_EQ(f.Read(big.data(), big.size()), 70000);  // larger than a block: direct
    EXPECT_EQ(big, data);

    fFile unbuffered("\\Scratch\\b.bin", FileOpenRead | FileOpenUnbuffered, 65536);
    ASSERT_TRUE(unbuffered.IsOpen());
    std::vector<uint8_t> again(data.size());
    EXPECT_EQ(unbuffered.Read(again.data(), again.size()), 70000);
    EXPECT_EQ(again, data);

    fFile writeOnly("\\Scratch\\b.bin", FileOpenWrite, 65536);
    EXPECT_EQ(writeOnly.Read(buf, 1), -1);
}

TEST_F(FilesTest, ReadOnlyFilesKeepTheirSizeAndWritersSeeGrowth)
{
    ASSERT_TRUE(WriteAll("\\Scratch\\g.bin", Pattern(10)));
    fFile reader("\\Scratch\\g.bin", FileOpenRead, 65536);
    fFile writer("\\Scratch\\g.bin", FileOpenRead | FileOpenWrite, 65536);
    ASSERT_EQ(writer.SetPosition(10), 10);
    ASSERT_EQ(writer.Write("abcdef", 6), 6);
    ASSERT_TRUE(writer.FlushWriteBuffer());
    EXPECT_EQ(writer.GetSize(), 16);
    // The reader keeps the 10 bytes it saw at open, while the writer reports 10 + 6 once its
    // buffer is flushed.
    EXPECT_EQ(reader.GetSize(), 10);
    // Reading after buffered writing sees the written bytes (the switch flushes first).
    ASSERT_EQ(writer.SetPosition(0), 0);
    ASSERT_EQ(writer.Write("XY", 2), 2);
    ASSERT_EQ(writer.SetPosition(0), 0);
    char two[2];
    ASSERT_EQ(writer.Read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "XY");
}

TEST_F(FilesTest, LargeReadAfterBufferedWriteSeesThePendingBytes)
{
    std::vector<uint8_t> data = Pattern(100000);
    ASSERT_TRUE(WriteAll("\\Scratch\\p.bin", data));
    fFile f("\\Scratch\\p.bin", FileOpenRead | FileOpenWrite, 65536);
    ASSERT_EQ(f.SetPosition(0), 0);
    ASSERT_EQ(f.Write("ZZZZ", 4), 4);  // pending in the buffer
    ASSERT_EQ(f.Seek(0), 0);
    std::vector<uint8_t> all(data.size());
    // At 100000 bytes the read exceeds the buffer and goes to the device, which doesn't have the
    // four Z bytes yet. They must be flushed first, or the old start of the file would come back.
    ASSERT_EQ(f.Read(all.data(), all.size()), 100000);
    EXPECT_EQ(memcmp(all.data(), "ZZZZ", 4), 0);
}

TEST_F(FilesTest, AFullVolumeFailsTheFlushAndTheCloseAndKeepsEarlierData)
{
    std::vector<uint8_t> first = Pattern(1000);
    ASSERT_TRUE(WriteAll("\\Scratch\\full.bin", first));
    {
        fFile f("\\Scratch\\full.bin", FileOpenWrite, 65536);
        ASSERT_TRUE(f.IsOpen());
        ASSERT_EQ(f.SetPosition(1000), 1000);
        PlatformFile::SetWriteBudget(10);  // room for 10 more bytes only
        EXPECT_EQ(f.Write("0123456789abcdefghij", 20), 20);  // buffered: accepted for now
        // Close has to flush 20 bytes into room for 10, so the failure that Write couldn't report
        // yet appears here and in the ok flag.
        EXPECT_FALSE(f.Close());
        EXPECT_FALSE(f.IsOk());
        // -1 lifts the limit. The budget belongs to no single file, so leaving it set would make
        // later writes fail as well.
        PlatformFile::SetWriteBudget(-1);
    }
    fFile r("\\Scratch\\full.bin", FileOpenRead, 65536);
    // Part of the failed flush may have reached the disk, so the size is only bounded from below;
    // the first 1000 bytes must be intact.
    ASSERT_GE(r.GetSize(), 1000);
    std::vector<uint8_t> back(1000);
    ASSERT_EQ(r.Read(back.data(), 1000), 1000);
    EXPECT_EQ(back, first);

    // A direct write that fails leaves the position where it was.
    fFile d("\\Scratch\\full.bin", FileOpenWrite, 0);
    // A buffer size of 0 makes each write direct, so the failure is returned by Write itself
    // instead of waiting for a flush.
    ASSERT_EQ(d.Seek(1000), 1000);
    PlatformFile::SetWriteBudget(0);
    EXPECT_EQ(d.Write("x", 1), -1);
    PlatformFile::SetWriteBudget(-1);
    EXPECT_EQ(d.GetPosition(), 1000u);
    EXPECT_FALSE(d.IsOk());
}

TEST_F(FilesTest, AnUnwritableLocationRefusesTheFile)
{
    ASSERT_TRUE(WriteAll("\\Scratch\\plainfile", Pattern(4)));
    // A path below a regular file cannot be created, whoever runs the test.
    fFile f("\\Scratch\\plainfile\\child.bin", FileOpenWrite | FileOpenCreate, 65536);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.IsOk());
    EXPECT_FALSE(f.Close());
    // The superuser may write in spite of the permission bits, so the read-only directory proves
    // something only for other users.
    if (geteuid() != 0)
    {
        ASSERT_TRUE(fFileIO::CreateDirectory(P("\\Scratch\\ro")));
        ASSERT_EQ(chmod(Native("ro").c_str(), 0555), 0);
        fFile g("\\Scratch\\ro\\x.bin", FileOpenWrite | FileOpenCreate, 65536);
        EXPECT_FALSE(g.IsOpen());
    }
}

namespace
{
// A source whose size at open promises more bytes than it holds, as a file shrinking under a copy.
class ShrinkingDevice : public fWin32FileDevice
{
public:
    using fWin32FileDevice::fWin32FileDevice;
    // Errors pass through unchanged, since adding to a negative result would turn a failure into a
    // believable size. A real 200000 becomes 500000.
    int64_t GetSize(void* handle, const fStringA& path) override
    {
        int64_t real = fWin32FileDevice::GetSize(handle, path);
        return real < 0 ? real : real + 300000;
    }
};
}  // namespace

TEST_F(FilesTest, StreamCopyOfAShrinkingSourceEndsAsAFailure)
{
    ASSERT_TRUE(WriteAll("\\Scratch\\s.bin", Pattern(200000)));
    auto* shrinking = new ShrinkingDevice(P("\\Shrink"), fStringA(m_native.c_str()), 0);
    ASSERT_TRUE(fFileSystem::Get()->Mount(shrinking));
    fStringA to;
    fFileDevice* dest = fFileSystem::Get()->FindDevice(P("\\Scratch\\copy.bin"), &to);
    // The qualified call skips any override in the derived device and runs the base class's stream
    // copy. Its own calls stay virtual, so it can meet the false size: 500000 bytes promised,
    // 200000 there to read.
    EXPECT_FALSE(shrinking->fFileDevice::CopyToDevice(P("\\Shrink\\s.bin"), dest, to));

    // The same base copy of an honest source (and of an empty one) succeeds.
    fStringA from;
    fFileDevice* src = fFileSystem::Get()->FindDevice(P("\\Scratch\\s.bin"), &from);
    fFileDevice* dst = fFileSystem::Get()->FindDevice(P("\\Scratch\\copy2.bin"), &to);
    EXPECT_TRUE(src->fFileDevice::CopyToDevice(from, dst, to));
    fFile c("\\Scratch\\copy2.bin", FileOpenRead, 65536);
    EXPECT_EQ(c.GetSize(), 200000);
    ASSERT_TRUE(WriteAll("\\Scratch\\empty.bin", {}));
    // Both strings are reused: ResolvePath overwrites its first argument with the path in the form
    // the device expects.
    src->ResolvePath(from, P("\\Scratch\\empty.bin"));
    dst->ResolvePath(to, P("\\Scratch\\empty2.bin"));
    EXPECT_TRUE(src->fFileDevice::CopyToDevice(from, dst, to));
    EXPECT_TRUE(fFileIO::FileExists(P("\\Scratch\\empty2.bin")));
}

namespace
{
// Device reads that fail outright or deliver fewer bytes than asked, as a failing disk would.
class FaultyReadDevice : public fWin32FileDevice
{
public:
    using fWin32FileDevice::fWin32FileDevice;
    // Counts each call, failed ones included, so a test can tell that the device was really asked.
    // A shortTo of 0 means no limit; with 3000, a request for 65536 bytes is cut to 3000 and one
    // for 100 is left alone.
    int64_t Read(void* handle, uint32_t flags, uint64_t position, uint32_t length, void* buffer) override
    {
        ++reads;
        if (fail)
            return -1;
        const uint32_t n = shortTo && shortTo < length ? shortTo : length;
        return fWin32FileDevice::Read(handle, flags, position, n, buffer);
    }
    bool fail = false;
    uint32_t shortTo = 0;
    int reads = 0;
};
}  // namespace

TEST_F(FilesTest, FailedAndShortDeviceReadsDeliverOnlyWhatTheDeviceGave)
{
    const std::vector<uint8_t> data = Pattern(200000);
    ASSERT_TRUE(WriteAll("\\Scratch\\r.bin", data));
    // The pointer is kept after mounting so the test can switch faults on and off while files are
    // open; it is not used after the Unmount at the end.
    auto* device = new FaultyReadDevice(P("\\Faulty"), fStringA(m_native.c_str()), 0);
    ASSERT_TRUE(fFileSystem::Get()->Mount(device));

    // A direct read (larger than the buffer) that fails keeps the position and clears ok.
    {
        fFile f("\\Faulty\\r.bin", FileOpenRead, 65536);
        ASSERT_TRUE(f.IsOpen());
        ASSERT_EQ(f.SetPosition(1000), 1000);
        // Set only after the open and the positioning have succeeded, so the fault hits the read
        // alone.
        device->fail = true;
        std::vector<uint8_t> big(100000, 0xEE);
        EXPECT_EQ(f.Read(big.data(), big.size()), -1);
        EXPECT_GT(device->reads, 0);
        EXPECT_EQ(f.GetPosition(), 1000u);
        EXPECT_FALSE(f.IsOk());
        device->fail = false;
    }
    // A buffered read the device serves short: only the delivered bytes count, and the
    // position moves by them alone.
    {
        fFile f("\\Faulty\\r.bin", FileOpenRead, 65536);
        ASSERT_TRUE(f.IsOpen());
        device->shortTo = 3000;
        // The filler shows how far the read wrote. The pattern's byte at index 3000 is 11, not
        // 0xEE, so a copy running past the delivered bytes would change out[3000].
        std::vector<uint8_t> out(5000, 0xEE);
        EXPECT_EQ(f.Read(out.data(), out.size()), 3000);
        EXPECT_EQ(0, memcmp(out.data(), data.data(), 3000));
        EXPECT_EQ(out[3000], 0xEE);
        EXPECT_EQ(f.GetPosition(), 3000u);
        device->shortTo = 0;
    }
    // The files above live in inner blocks and are closed by now, so no open handle outlasts its
    // device.
    EXPECT_TRUE(fFileSystem::Get()->Unmount(P("\\Faulty")));
}
