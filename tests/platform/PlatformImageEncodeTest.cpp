// The picture writer: what it writes reads back as the pixels given, and it writes only into a
// regular file, leaving whatever else sits at the path as it was.
#include "kestro/src/platform/PlatformImageDecode.h"
#include "kestro/src/platform/PlatformImageEncode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string EncodeTestPath(const char* name)
{
    return ::testing::TempDir() + "encode_" + std::to_string(getpid()) + "_" + name;
}

// Gives an empty string when the file cannot be opened, so a caller comparing sizes or text sees a
// mismatch, not an error.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 3 x 2 RGBA pixels in rows of 16 bytes (4 of padding), every pixel distinct, alpha varied.
std::vector<uint8_t> PaddedPixels()
{
    // The fill value stays in the last 4 bytes of each row. A writer that took rows as tightly
    // packed would pick it up as a pixel, and the comparison would fail.
    std::vector<uint8_t> rows(16 * 2, 0xEE);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
        {
            // Pixel (2, 1) starts at byte 16 + 8 = 24 and holds 81, 102, 28 with alpha 120.
            uint8_t* p = &rows[y * 16 + x * 4];
            p[0] = uint8_t(40 * x + 1);
            p[1] = uint8_t(100 * y + 2);
            p[2] = uint8_t(7 * x + 11 * y + 3);
            p[3] = uint8_t(x * 60);
        }
    return rows;
}
} // namespace

TEST(PlatformImageEncode, APngReadsBackAsTheOpaquePixelsGivenAndReplacesAnOldFile)
{
    const std::string path = EncodeTestPath("round.png");
    { std::ofstream(path) << "an older, longer file that the picture replaces whole"; }
    const std::vector<uint8_t> rows = PaddedPixels();
    const char* why = nullptr;
    uint64_t bytes = 0;
    ASSERT_TRUE(PlatformWritePng(path.c_str(), rows.data(), 3, 2, 16, &why, &bytes)) << why;
    // The reported count must equal the whole file on disk, so nothing of the older text may
    // remain after the picture.
    EXPECT_EQ(bytes, FileText(path).size());
    PlatformBitmap bitmap;
    ASSERT_TRUE(PlatformLoadBitmap(path.c_str(), bitmap));
    ASSERT_EQ(bitmap.width, 3u);
    ASSERT_EQ(bitmap.height, 2u);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
        {
            const uint8_t* p = &rows[y * 16 + x * 4];
            // The given alpha is dropped: pixel (0, 0) goes in as 1, 2, 3 with alpha 0 and reads
            // back as 0xFF010203.
            EXPECT_EQ(bitmap.argb[y * 3 + x], 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) << x << "," << y;
        }
    PlatformFreeBitmap(bitmap);
    std::remove(path.c_str());
}

// A directory, a pipe and a missing folder are refused with a reason, before and at the write;
// a symbolic link to a regular file is written through, as open() follows it.
TEST(PlatformImageEncode, OnlyARegularFileIsWritten)
{
    const std::vector<uint8_t> rows = PaddedPixels();
    const std::string dir = EncodeTestPath("dir");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string fifo = EncodeTestPath("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string missing = EncodeTestPath("no_such_folder") + "/picture.png";
    struct Case
    {
        std::string path;
        const char* reason;
    };
    for (const Case& c : {Case{dir, "the path is a directory"}, Case{fifo, "the path is not a regular file"},
                          Case{missing, "the file cannot be opened for writing"}, Case{"", "no file name"}})
    {
        const char* why = nullptr;
        // An ordinary blocking open of a pipe for writing waits for a reader, and there is none
        // here, so the refusal must come without that wait or the test hangs.
        EXPECT_FALSE(PlatformWritePng(c.path.c_str(), rows.data(), 3, 2, 16, &why)) << c.path;
        EXPECT_STREQ(why, c.reason) << c.path;
        // The missing folder is tried against the write alone; the check made ahead of a write is
        // not asked about it here.
        if (c.path != missing)
        {
            // Drops the reason left by the write, so that the check has to give its own.
            why = nullptr;
            EXPECT_FALSE(PlatformPicturePathIsWritable(c.path.c_str(), &why)) << c.path;
            EXPECT_STREQ(why, c.reason) << c.path;
        }
    }
    struct stat st;
    // The refused writes must not have replaced the directory or the pipe with a file.
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    const std::string target = EncodeTestPath("target.png"), link = EncodeTestPath("link.png");
    { std::ofstream(target) << "old"; }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_TRUE(PlatformPicturePathIsWritable(link.c_str()));
    // A name that does not exist yet counts as writable, since the write creates the file.
    EXPECT_TRUE(PlatformPicturePathIsWritable(EncodeTestPath("not_yet.png").c_str()));
    ASSERT_TRUE(PlatformWritePng(link.c_str(), rows.data(), 3, 2, 16));
    // Byte 0 of a PNG is 0x89 and the letters follow it. Reading the target, not the link, shows
    // the link was followed; had it been replaced, the target would still say "old".
    EXPECT_EQ(FileText(target).substr(1, 3), "PNG");
    for (const std::string& p : {link, target, fifo})
        std::remove(p.c_str());
    // Works only on an empty directory, so it also relies on nothing having been written inside.
    rmdir(dir.c_str());
}

TEST(PlatformImageEncode, NoPixelsWriteNothing)
{
    const std::string path = EncodeTestPath("none.png");
    const std::vector<uint8_t> rows = PaddedPixels();
    const char* why = nullptr;
    EXPECT_FALSE(PlatformWritePng(path.c_str(), nullptr, 3, 2, 16, &why));
    EXPECT_STREQ(why, "no pixels to write");
    EXPECT_FALSE(PlatformWritePng(path.c_str(), rows.data(), 0, 2, 16));
    // Five pixels of 4 bytes need 20 bytes, more than the 16 from one row to the next.
    EXPECT_FALSE(PlatformWritePng(path.c_str(), rows.data(), 5, 2, 16)) << "rows shorter than the width";
    struct stat st;
    // One look covers the three refusals above, as they all name the same path.
    EXPECT_NE(stat(path.c_str(), &st), 0) << "a refused picture made a file";
}
