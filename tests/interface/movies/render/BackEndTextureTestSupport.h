// What the back-end texture tests share: a kit image that writes a pattern, the read-back of a
// plane's level 0, and the update scenario checked on the recording and the Vulkan back ends.
#pragma once

#include "interface/movies/render/BackEndTextureManager.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <iterator>
#include <utility>
#include <vector>

namespace movies
{
// Writes each plane's bytes as its plane number plus one, plus 16 a level, and counts the writes;
// the sizes are level 0's of each plane, every level's in `levelSizes`.
struct PatternImage final : BackEndImageWriter
{
    bool WritePlanes(const BackEndMappedPlane* planes, uint32_t count, uint32_t levels, const BackEndFormatRecord& format) override
    {
        ++writes;
        for (uint32_t p = 0; p < count; ++p)
            for (uint32_t l = 0; l < levels; ++l)
            {
                const BackEndMappedPlane& m = planes[p * levels + l];
                (l == 0 ? sizes : levelSizes).push_back({m.width, m.height});
                for (uint32_t y = 0; y < m.height; ++y)
                    for (uint32_t x = 0; x < m.width * format.bytesPerPixel; ++x)
                        m.data[y * m.pitch + x] = uint8_t(p + 1 + 16 * l);
            }
        return true;
    }
    std::vector<std::pair<uint32_t, uint32_t>> levelSizes;
    std::atomic<int> writes{0};
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
};

// Reads a level of a plane back into rows of width x bytes.
inline std::vector<uint8_t> ReadBack(f3dTexture* plane, uint32_t bytesPerPixel, uint8_t level = 0)
{
    std::vector<uint8_t> bytes;
    f3dView* view = plane->GetRenderTargetView(0, level);
    const f3dLockedRect rect = view->Lock(0);
    if (rect.data)
    {
        for (uint32_t y = 0; y < view->Height(); ++y)
        {
            const uint8_t* row = static_cast<const uint8_t*>(rect.data) + size_t(y) * rect.rowPitch;
            bytes.insert(bytes.end(), row, row + size_t(view->Width()) * bytesPerPixel);
        }
        view->Unlock();
    }
    view->Release();
    return bytes;
}

// Updates write their rectangles as a CPU model of the texture says, palette expansion included,
// and a CPU copy that was mapped before takes them too, so its next upload keeps them.
// Updates write their rectangles as a CPU model of the texture says, palette expansion included,
// and a CPU copy that was mapped before takes them too, so its next upload keeps them.
inline void CheckUpdatesReadBack(f3dDevice* device)
{
    BackEndTextureManager manager(device, nullptr);
    PatternImage image;
    BackEndTexture* rgba = manager.CreateTexture(1, 1, 8, 4, 0, &image);
    BackEndTexture* paletted = manager.CreateTexture(100, 1, 4, 2, 0, &image);
    ASSERT_TRUE(rgba && paletted);
    std::vector<uint8_t> model(8 * 4 * 4, 1);
    ASSERT_EQ(ReadBack(rgba->Plane(0), 4), model) << "the image's upload";

    // A 3 x 2 rectangle at (2, 1) of bytes counting up; the rest of the level stays.
    std::vector<uint8_t> source(3 * 4 * 2);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(100 + i);
    const BackEndTextureUpdate update{0, 2, 1, 5, 3, source.data(), 12, nullptr};
    const auto write = [&] {
        for (uint32_t y = 1; y < 3; ++y)
            for (uint32_t x = 2 * 4; x < 5 * 4; ++x)
                model[y * 32 + x] = source[(y - 1) * 12 + (x - 8)];
    };
    ASSERT_TRUE(rgba->Update(&update, 1));
    write();
    EXPECT_EQ(ReadBack(rgba->Plane(0), 4), model);

    // A mapped CPU copy is uploaded by Unmap; an update after it writes into it as well.
    uint32_t pitch = 0;
    uint8_t* cpu = rgba->Map(pitch);
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(pitch, 32u);
    std::fill(cpu, cpu + 32 * 4, uint8_t(7));
    ASSERT_TRUE(rgba->Unmap());
    std::fill(model.begin(), model.end(), uint8_t(7));
    EXPECT_EQ(ReadBack(rgba->Plane(0), 4), model);
    ASSERT_TRUE(rgba->Update(&update, 1));
    write();
    EXPECT_EQ(ReadBack(rgba->Plane(0), 4), model) << "no stale copy over the written rectangle";

    // Palette expansion: bytes 0-2 from bits 0-7, 8-15 and 24-31; byte 3 kept.
    const uint32_t palette[2 + 3] = {0xFFFFFFFF, 0xFFFFFFFF, 0x11223344, 0xAABBCCDD, 0x01020304};
    const uint8_t indices[2] = {2, 0};
    const BackEndTextureUpdate pal{0, 1, 1, 3, 2, indices, 2, palette};
    ASSERT_TRUE(paletted->Update(&pal, 1));
    std::vector<uint8_t> expected(4 * 2 * 4, 1);
    const uint8_t first[4] = {0x04, 0x03, 0x01, 1}, second[4] = {0x44, 0x33, 0x11, 1};
    std::copy(first, first + 4, expected.begin() + (1 * 16 + 1 * 4));
    std::copy(second, second + 4, expected.begin() + (1 * 16 + 2 * 4));
    EXPECT_EQ(ReadBack(paletted->Plane(0), 4), expected);
    rgba->Release();
    paletted->Release();
}

// Text runs on a glyph page (one level of coverage bytes, written only by updates): each run
// writes its rectangle, every texel outside it keeps what earlier runs and the upload left, and
// the page reads back as its CPU model after every run. Runs touch the page's edges, overlap an
// earlier run, come from a source wider than the run, and share one call with a record that
// leaves the page (skipped).
inline void CheckTextRunsKeepEarlierRuns(f3dDevice* device)
{
    constexpr uint32_t kWidth = 64, kHeight = 48;
    BackEndTextureManager manager(device, nullptr);
    PatternImage image;
    BackEndTexture* page =
        manager.CreateTexture(9, 1, kWidth, kHeight, BackEndTexture::kUsageSingleLevel | BackEndTexture::kUsageNoImage, &image);
    ASSERT_TRUE(page);
    std::vector<uint8_t> model(kWidth * kHeight, 1);
    ASSERT_EQ(ReadBack(page->Plane(0), 1), model) << "the page's upload";

    struct Run
    {
        uint32_t x, y, width, height, pitch;
    };
    const Run runs[] = {
        {0, 0, 7, 5, 7},                         // the top-left corner
        {kWidth - 9, kHeight - 4, 9, 4, 9},      // the bottom-right corner
        {5, 3, 20, 6, 20},                       // over the first run's right and bottom
        {30, 10, 1, 30, 3},                      // one column, from a wider source
        {11, 20, kWidth - 11, 1, kWidth},        // one row to the right edge
        {2, kHeight - 10, 13, 10, 16},           // the bottom edge, source rows 16 apart
    };
    std::deque<std::vector<uint8_t>> sources;  // stays where it is as runs are added
    const auto source = [&](const Run& run, uint32_t seed) {
        std::vector<uint8_t> bytes(size_t(run.pitch) * run.height);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(2 + (seed * 37 + i * 11) % 250);
        sources.push_back(bytes);
        return BackEndTextureUpdate{0, run.x, run.y, run.x + run.width, run.y + run.height, sources.back().data(), run.pitch, nullptr};
    };
    const auto apply = [&](const BackEndTextureUpdate& u) {
        for (uint32_t y = u.top; y < u.bottom; ++y)
            for (uint32_t x = u.left; x < u.right; ++x)
                model[y * kWidth + x] = u.data[(y - u.top) * u.pitch + (x - u.left)];
    };
    for (uint32_t i = 0; i < std::size(runs); ++i)
    {
        const BackEndTextureUpdate update = source(runs[i], i);
        ASSERT_TRUE(page->Update(&update, 1)) << "run " << i;
        apply(update);
        ASSERT_EQ(ReadBack(page->Plane(0), 1), model) << "after run " << i;
    }

    // Two runs in one call around a record past the page's right edge, which writes nothing.
    const BackEndTextureUpdate batch[3] = {source({40, 30, 6, 6, 6}, 20), source({kWidth - 4, 0, 5, 2, 5}, 21),
                                           source({8, 1, 4, 4, 4}, 22)};
    ASSERT_TRUE(page->Update(batch, 3));
    apply(batch[0]);
    apply(batch[2]);
    EXPECT_EQ(ReadBack(page->Plane(0), 1), model) << "after the batch";
    page->Release();
}
}  // namespace movies
