// The image decoder reads picture files into ARGB words and refuses what is not a picture.
#include "kestro/src/platform/PlatformImageDecode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
std::string DecodeTestPath(const char* name)
{
    return ::testing::TempDir() + "decode_" + std::to_string(getpid()) + "_" + name;
}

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
    EXPECT_EQ(bitmap.argb[0], 0xFF0A141Eu);
    EXPECT_EQ(bitmap.argb[1], 0xFFC86432u);
    PlatformFreeBitmap(bitmap);
    EXPECT_EQ(bitmap.argb, nullptr);
    std::remove(path.c_str());
}

TEST(PlatformImageDecode, AGreyPictureRepeatsItsValueInEveryColourChannel)
{
    const std::string path = DecodeTestPath("grey.pgm");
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
    WriteBytes(path, "\x89PNG\r\n\x1a\nnot really");
    PlatformBitmap bitmap;
    EXPECT_FALSE(PlatformLoadBitmap(path.c_str(), bitmap));
    EXPECT_EQ(bitmap.argb, nullptr);
    EXPECT_FALSE(PlatformLoadBitmap((path + ".missing").c_str(), bitmap));
    EXPECT_FALSE(PlatformLoadBitmap(nullptr, bitmap));
    std::remove(path.c_str());
}
