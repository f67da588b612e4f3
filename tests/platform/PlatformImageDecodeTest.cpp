// The image decoder reads picture files into ARGB words and refuses what is not a picture.
#include "kestro/src/platform/PlatformImageDecode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
// The process id in the name keeps test processes running side by side from overwriting each
// other's files.
std::string DecodeTestPath(const char* name)
{
    return ::testing::TempDir() + "decode_" + std::to_string(getpid()) + "_" + name;
}

// A failed ASSERT here returns from this helper only; the calling test carries on and then fails
// at its own load.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
} // namespace

TEST(PlatformImageDecode, AColourPictureBecomesArgbWordsRowByRow)
{
    const std::string path = DecodeTestPath("two.ppm");
    // 2 x 1: (10, 20, 30) then (200, 100, 50).
    WriteBytes(path, std::string("P6\n2 1\n255\n") + std::string("\x0a\x14\x1e\xc8\x64\x32", 6));
    PlatformBitmap bitmap;
    ASSERT_TRUE(PlatformLoadBitmap(path.c_str(), bitmap));
    EXPECT_EQ(bitmap.width, 2u);
    EXPECT_EQ(bitmap.height, 1u);
    // Alpha is filled in as 0xFF on top, then red, green and blue downwards: 10, 20, 30 is 0A, 14,
    // 1E.
    EXPECT_EQ(bitmap.argb[0], 0xFF0A141Eu);
    EXPECT_EQ(bitmap.argb[1], 0xFFC86432u);
    // Each successful load is paired with this call, which also leaves the pointer null.
    PlatformFreeBitmap(bitmap);
    EXPECT_EQ(bitmap.argb, nullptr);
    std::remove(path.c_str());
}

TEST(PlatformImageDecode, AGreyPictureRepeatsItsValueInEveryColourChannel)
{
    const std::string path = DecodeTestPath("grey.pgm");
    // The length 2 is needed: the first pixel is a zero byte, which would otherwise end the string
    // before any pixel.
    WriteBytes(path, std::string("P5\n1 2\n255\n") + std::string("\x00\x80", 2));
    PlatformBitmap bitmap;
    ASSERT_TRUE(PlatformLoadBitmap(path.c_str(), bitmap));
    ASSERT_EQ(bitmap.width * bitmap.height, 2u);
    EXPECT_EQ(bitmap.argb[0], 0xFF000000u);
    EXPECT_EQ(bitmap.argb[1], 0xFF808080u);
    PlatformFreeBitmap(bitmap);
    std::remove(path.c_str());
}

TEST(PlatformImageDecode, MissingOrDamagedFilesGiveNoBitmap)
{
    const std::string path = DecodeTestPath("junk.png");
    // The PNG signature is followed by plain text, so recognising the signature is not enough to
    // accept the file.
    WriteBytes(path, "\x89PNG\r\n\x1a\nnot really");
    PlatformBitmap bitmap;
    EXPECT_FALSE(PlatformLoadBitmap(path.c_str(), bitmap));
    EXPECT_EQ(bitmap.argb, nullptr);
    EXPECT_FALSE(PlatformLoadBitmap((path + ".missing").c_str(), bitmap));
    EXPECT_FALSE(PlatformLoadBitmap(nullptr, bitmap));
    std::remove(path.c_str());
}

// 16-bit pictures are read at their own depth, big-endian: stb's 16-bit to four-channel converter
// read past its buffer on a grey 16-bit PGM.
TEST(PlatformImageDecode, SixteenBitPicturesScaleToEightBits)
{
    const std::string path = DecodeTestPath("deep.pgm");
    std::string pixels;
    const int w = 300, h = 200;
    for (int i = 0; i < w * h; ++i)
    {
        // Runs through the 16-bit range and wraps after i = 1771, so both bytes vary. The high
        // byte is pushed first, as the format wants.
        const int v = (i * 37) & 0xFFFF;
        pixels.push_back(char(v >> 8));
        pixels.push_back(char(v & 0xFF));
    }
    WriteBytes(path, "P5\n300 200\n65535\n" + pixels);
    PlatformBitmap bitmap;
    ASSERT_TRUE(PlatformLoadBitmap(path.c_str(), bitmap));
    ASSERT_EQ(bitmap.width, 300u);
    ASSERT_EQ(bitmap.height, 200u);
    for (int i : {0, 1, 777, w * h - 1})
    {
        // Adding 32767, half the divisor, rounds to nearest. For i = 777 the sample is 28749,
        // which scales to 111.86 and so becomes 112, where plain division would give 111.
        const uint32_t hi = (uint32_t((i * 37) & 0xFFFF) * 255 + 32767) / 65535;
        EXPECT_EQ(bitmap.argb[i], 0xFF000000u | hi << 16 | hi << 8 | hi) << i;
    }
    PlatformFreeBitmap(bitmap);

    // The same bytes from memory.
    const std::string file = "P5\n2 1\n65535\n" + std::string("\x12\x34\xAB\xCD", 4);
    // The bitmap was freed above, so the same object can take the next picture without leaking the
    // last one.
    ASSERT_TRUE(PlatformDecodeBitmap(reinterpret_cast<const uint8_t*>(file.data()), file.size(), bitmap));
    EXPECT_EQ(bitmap.argb[0], 0xFF121212u);  // 0x1234 x 255 / 65535 = 18.1
    EXPECT_EQ(bitmap.argb[1], 0xFFABABABu);  // 0xABCD: 171.3
    PlatformFreeBitmap(bitmap);

    // A maximum below 255 scales up: 15 of 15 is white.
    const std::string four = "P5\n2 1\n15\n" + std::string("\x0f\x05", 2);
    ASSERT_TRUE(PlatformDecodeBitmap(reinterpret_cast<const uint8_t*>(four.data()), four.size(), bitmap));
    EXPECT_EQ(bitmap.argb[0], 0xFFFFFFFFu);
    // 5 x 255 / 15 = 85, which is 0x55.
    EXPECT_EQ(bitmap.argb[1], 0xFF555555u);
    PlatformFreeBitmap(bitmap);
    std::remove(path.c_str());
}

TEST(PlatformImageDecode, RefusedFilesSayWhy)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* why;
    };
    // The first picture is long and thin with 16385 pixels, the second has shorter sides but
    // 81,000,000. Both carry only 64 bytes of data, yet the reason expected is the size, not the
    // damage. The 64 x 64 picture at two bytes a pixel needs 8192 bytes and has 100.
    const Case cases[] = {
        {"huge.pgm", "P5\n16385 1\n255\n" + std::string(64, '\0'), "the picture is larger than the decoder takes"},
        {"wide.pgm", "P5\n9000 9000\n255\n" + std::string(64, '\0'), "the picture is larger than the decoder takes"},
        {"short.pgm", "P5\n64 64\n65535\n" + std::string(100, '\x7f'), "the picture's data is damaged"},
        {"junk.bin", "hello, not a picture", "not a picture the decoder reads"},
    };
    for (const Case& c : cases)
    {
        const std::string path = DecodeTestPath(c.name);
        WriteBytes(path, c.bytes);
        PlatformBitmap bitmap;
        // Cleared for each case, so a reason left from the case before cannot satisfy the check.
        const char* why = nullptr;
        EXPECT_FALSE(PlatformLoadBitmap(path.c_str(), bitmap, &why)) << c.name;
        EXPECT_EQ(bitmap.argb, nullptr);
        ASSERT_NE(why, nullptr) << c.name;
        EXPECT_STREQ(why, c.why) << c.name;
        std::remove(path.c_str());
    }
    PlatformBitmap bitmap;
    const char* why = nullptr;
    // Nothing creates this file; a missing file has its own reason, apart from one that exists but
    // cannot be read as a picture.
    EXPECT_FALSE(PlatformLoadBitmap(DecodeTestPath("absent.png").c_str(), bitmap, &why));
    EXPECT_STREQ(why, "the file is missing");
}
