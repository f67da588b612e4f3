// The engine image: creation limits and the red/blue swapping copy.
#include "interface/image/fImageRGBA.h"

#include <gtest/gtest.h>

TEST(fImageRGBA, CopySwapRBExchangesTheFirstAndThirdBytes)
{
    fImageRGBA image;
    ASSERT_TRUE(image.Create(2, 1));
    const uint32_t argb[2] = {0x11223344u, 0xFF0000FFu};
    image.CopySwapRB(argb, 2);
    // On a little-endian machine 0x11223344 lies in memory as 44 33 22 11; exchanging bytes 0 and
    // 2 gives 22 33 44 11, read back as 0x11443322, and Red finds 0x22 in byte 0.
    EXPECT_EQ(image.pixels[0], 0x11443322u);
    EXPECT_EQ(image.pixels[1], 0xFFFF0000u);
    EXPECT_EQ(image.Red(0, 0), 0x22);
    EXPECT_EQ(image.Red(1, 0), 0x00);
}

TEST(fImageRGBA, ClearedImagesHoldZeroAndEmptySizesMakeNoImage)
{
    fImageRGBA image;
    ASSERT_TRUE(image.CreateCleared(3, 2));
    EXPECT_EQ(image.pixelCount, 6u);
    for (uint64_t i = 0; i < image.pixelCount; ++i)
        EXPECT_EQ(image.pixels[i], 0u);
    // A failed Create also drops the 3x2 image held before.
    EXPECT_FALSE(image.Create(0, 5));
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 0u);
    EXPECT_FALSE(image.Create(65536, 65536));
}
