/*
 * Sends typed values through a stream target into a scratch file, reopens the file and reads them
 * back. One target type serves both directions, and the mode of the file beneath decides which
 * calls it honours. A refused call shows as zero bytes or an unmoved position, together with the
 * failed state.
 */
#include "render/core/fFileStreamTarget.h"

#include "kestro/src/core/files/fFile.h"
#include "tests/core/files/FilesTestFixture.h"

#include <vector>

namespace
{
using FileStreamTargetTest = FilesTest;
}

TEST_F(FileStreamTargetTest, TypedValuesRoundTripThroughAFile)
{
    {
        // The inner scope ends the writing stream and file before the same path is opened for
        // reading.
        fFile f("\\Scratch\\t.bin", FileOpenWrite | FileOpenCreate, 4096);
        ASSERT_TRUE(f.Open());
        fFileStreamTarget s(&f);
        s.WriteU32(0x11223344u);
        s.WriteU64(0x0102030405060708ull);
        s.WriteString("effect", 6);
        // The string costs 2 bytes of length plus its 6 characters, with no terminator: 4 + 8 + 2
        // + 6 = 20.
        EXPECT_EQ(s.GetPosition(), 4u + 8u + 2u + 6u);
        // Still in the file's buffer, yet part of the size the stream reports.
        EXPECT_EQ(s.GetSize(), 20u);
        EXPECT_TRUE(s.AtEnd());
        s.Flush();
        EXPECT_FALSE(s.Failed());
        ASSERT_TRUE(f.Close());
    }
    fFile f("\\Scratch\\t.bin", FileOpenRead, 4096);
    ASSERT_TRUE(f.Open());
    fFileStreamTarget s(&f);
    EXPECT_EQ(s.GetSize(), 20u);
    EXPECT_FALSE(s.AtEnd());
    EXPECT_EQ(s.ReadU32(), 0x11223344u);
    EXPECT_EQ(s.ReadU64(), 0x0102030405060708ull);
    fStringA name;
    EXPECT_TRUE(s.TryReadString(name));
    EXPECT_STREQ(name.CStr(), "effect");
    EXPECT_TRUE(s.AtEnd());
    uint8_t extra[4];
    // Reading at the end yields 0 bytes without counting as a failure.
    EXPECT_EQ(s.Read(extra, 4), 0u);
    EXPECT_FALSE(s.Failed());

    // Offset 4 skips the 32-bit value; the 64-bit read then ends at 12.
    s.SetPosition(4);
    EXPECT_EQ(s.GetPosition(), 4u);
    EXPECT_EQ(s.ReadU64(), 0x0102030405060708ull);
    // Past the end of a file opened for reading: refused, the position kept.
    s.SetPosition(100);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.GetPosition(), 12u);
}

TEST_F(FileStreamTargetTest, ReadsAndWritesTheFileRefusesFailTheTarget)
{
    {
        fFile f("\\Scratch\\r.bin", FileOpenWrite | FileOpenCreate, 4096);
        ASSERT_TRUE(f.Open());
        f.Write("abcd", 4);
        ASSERT_TRUE(f.Close());
    }
    fFile f("\\Scratch\\r.bin", FileOpenRead, 4096);
    ASSERT_TRUE(f.Open());
    fFileStreamTarget s(&f);
    // A file opened only for reading refuses writes (-1 from the file): no bytes taken.
    EXPECT_EQ(s.Write("xy", 2), 0u);
    EXPECT_TRUE(s.Failed());

    fFile closed("\\Scratch\\r.bin", FileOpenRead, 4096);
    ASSERT_TRUE(closed.Close());
    fFileStreamTarget c(&closed);
    char b[2];
    EXPECT_EQ(c.Read(b, 2), 0u);
    EXPECT_TRUE(c.Failed());
}
