// Pixel images: empty sizes share one image per order, sizes that overflow or cannot be had give
// no image, copy-on-write handles, and the red-blue exchange against a byte-wise model for every
// count and source alignment.
#include "interface/image/PixelImageRef.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

TEST(PixelImage, EmptySizesShareAnImageAndImpossibleSizesGiveNone)
{
    EXPECT_EQ(PixelImage::Create(PixelOrder::RGBA, 0, 7, true), PixelImage::Empty(PixelOrder::RGBA));
    EXPECT_EQ(PixelImage::Create(PixelOrder::RGBA, 7, 0, false), PixelImage::Empty(PixelOrder::RGBA));
    EXPECT_NE(PixelImage::Empty(PixelOrder::RGBA), PixelImage::Empty(PixelOrder::BGRA));
    {
        PixelImageRGBARef a = PixelImageRGBARef::Create(0, 3);
        PixelImageRGBARef b = a;
    }
    EXPECT_EQ(PixelImage::Empty(PixelOrder::RGBA)->PixelCount(), 0u);  // never released to death
    // width x height wraps 64 bits, passes the limit, or both sides are huge.
    EXPECT_EQ(PixelImage::Create(PixelOrder::RGBA, uint64_t(1) << 33, uint64_t(1) << 31, false), nullptr);
    EXPECT_EQ(PixelImage::Create(PixelOrder::RGBA, 65536, 65536, false), nullptr);
    EXPECT_EQ(PixelImage::Create(PixelOrder::BGRA, ~uint64_t(0), ~uint64_t(0), true), nullptr);
    EXPECT_FALSE(PixelImageBGRARef::Create(~uint64_t(0), 2));

    PixelImageRGBARef image = PixelImageRGBARef::Create(3, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.Get()->PixelCount(), 6u);
    for (uint64_t i = 0; i < 6; ++i)
        EXPECT_EQ(image.Get()->Pixels()[i], 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.Get()->Pixels()) % 16, 0u);
}

TEST(PixelImage, MakeUniqueCopiesOnlyASharedImage)
{
    PixelImageRGBARef a = PixelImageRGBARef::Create(2, 2);
    a.Get()->Pixels()[3] = 0x12345678u;
    PixelImage* before = a.Get();
    EXPECT_TRUE(a.IsUnique());
    EXPECT_TRUE(a.MakeUnique());
    EXPECT_EQ(a.Get(), before);
    PixelImageRGBARef b = a;
    EXPECT_FALSE(a.IsUnique());
    ASSERT_TRUE(b.MakeUnique());
    EXPECT_NE(b.Get(), before);
    EXPECT_EQ(b.Get()->Pixels()[3], 0x12345678u);
    EXPECT_TRUE(a.IsUnique() && b.IsUnique());
}

TEST(PixelImage, TheChannelSwapEqualsAByteWiseModelForEveryCountAndAlignment)
{
    const uint8_t known[4] = {10, 20, 30, 40};
    uint32_t one = 0, swapped = 0;
    std::memcpy(&one, known, 4);
    PixelImage::ConvertBGRAtoRGBA(&swapped, &one, 1);
    uint8_t out[4];
    std::memcpy(out, &swapped, 4);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 10);
    EXPECT_EQ(out[3], 40);
    PixelImage::ConvertBGRAtoRGBA(nullptr, nullptr, 0);

    // Sources at every 4-byte offset from a 16-byte boundary, counts 0 to 37.
    alignas(16) uint32_t source[48];
    for (uint32_t i = 0; i < 48; ++i)
        source[i] = 0x01020304u * (i + 1) ^ (0xA5C3F00Fu + i * 0x9E3779B9u);
    for (uint32_t offset = 0; offset < 4; ++offset)
        for (uint32_t count = 0; count < 38; ++count)
        {
            uint32_t destination[48] = {};
            PixelImage::ConvertBGRAtoRGBA(destination + 1, source + offset, count);
            for (uint32_t i = 0; i < count; ++i)
            {
                uint8_t s[4], d[4];
                std::memcpy(s, &source[offset + i], 4);
                std::memcpy(d, &destination[1 + i], 4);
                ASSERT_TRUE(d[0] == s[2] && d[1] == s[1] && d[2] == s[0] && d[3] == s[3]) << offset << " " << count << " " << i;
            }
            EXPECT_EQ(destination[0], 0u);
            EXPECT_EQ(destination[1 + count], 0u);
        }
}

// Handles copied and dropped on several threads at once keep the count exact: the image lives
// until the last handle goes, and the original is unique again afterwards.
TEST(PixelImage, HandlesCopiedFromSeveralThreadsKeepTheCountExact)
{
    PixelImageRGBARef shared = PixelImageRGBARef::Create(4, 4);
    ASSERT_TRUE(shared);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 2000; ++i)
            {
                PixelImageRGBARef copy = shared;
                PixelImageRGBARef second(copy);
                EXPECT_FALSE(second.IsUnique());
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(shared.IsUnique());
    EXPECT_EQ(shared.Get()->Count(), 1);
}
