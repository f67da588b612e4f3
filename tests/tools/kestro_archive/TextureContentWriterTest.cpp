// The texture items of the archive tool: their command-line form, and the records and parts they
// become in a build description.
#include "tools/kestro_archive/ArchiveDescriptionFile.h"
#include "tools/kestro_archive/TextureContentWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

TEST(TextureContentWriter, TextureItemsParseOrNameTheirFault)
{
    TextureContentWriter::Texture t;
    ASSERT_TRUE(TextureContentWriter::ParseTexture("Grid=35:64x64:7,32x32:6@GridStream", t));
    EXPECT_EQ(t.name, "Grid");
    EXPECT_EQ(t.format, 35);
    EXPECT_EQ(t.dimension, 1);
    ASSERT_EQ(t.levels.size(), 2u);
    EXPECT_EQ(t.levels[1].width, 32);
    EXPECT_EQ(t.levels[1].mips, 6);
    EXPECT_EQ(t.streamName, "GridStream");
    ASSERT_TRUE(TextureContentWriter::ParseTexture("Sky=35cube:8x8:4", t));
    EXPECT_EQ(t.dimension, 3);
    EXPECT_EQ(t.arraySize, 6u);
    for (const char* bad : {"Grid", "=35:4x4:1", "Grid=0:4x4:1", "Grid=131:4x4:1", "Grid=35", "Grid=35:4x4",
                            "Grid=35:0x4:1", "Grid=35:4x4:16", "Grid=35:4x4:1@", "Grid=35:4x4:1;"})
        EXPECT_FALSE(TextureContentWriter::ParseTexture(bad, t)) << bad;
}

TEST(TextureContentWriter, ADescriptionsTexturesBecomeRecordsAndLevelParts)
{
    const std::string json = R"({"types": [], "entries": [], "parts": [{"name": "main", "blocks": []}],
                                 "textures": ["Grid=35:8x8:4,4x4:3@GridStream"]})";
    ArchiveWriter::ArchiveDesc desc;
    std::string error;
    ASSERT_TRUE(ArchiveWriter::ParseDescription(json, "", desc, &error)) << error;
    EXPECT_TRUE(desc.streamed);
    ASSERT_EQ(desc.entries.size(), 2u);
    ASSERT_EQ(desc.parts.size(), 3u);
    const ArchiveWriter::PartDesc& main = desc.parts[desc.mainPart];
    ASSERT_EQ(main.blocks.size(), 2u);
    const std::vector<uint8_t>& record = main.blocks[0].bytes;
    ASSERT_EQ(record.size(), 24u + 12u);
    EXPECT_EQ(record[16], 35);
    EXPECT_EQ(record[18], 2);
    EXPECT_EQ(record[19], 2);
    // The base part's chunk, then one chunk per level part holding exactly that level's bytes.
    ASSERT_EQ(main.groups.size(), 1u);
    EXPECT_EQ(main.groups[0].chunks[0].parameter, 2u);
    EXPECT_TRUE(main.groups[0].chunks[0].bytes.empty());
    EXPECT_EQ(desc.parts[1].name, "Textures_L0");
    EXPECT_EQ(desc.parts[1].groups[0].chunks[0].bytes.size(), (64u + 16u + 4u + 1u) * 4u);
    EXPECT_EQ(desc.parts[2].groups[0].chunks[0].parameter, 1u);

    const std::string bad = R"({"types": [], "entries": [], "parts": [{"name": "main", "blocks": []}],
                                "textures": ["Grid=35"]})";
    EXPECT_FALSE(ArchiveWriter::ParseDescription(bad, "", desc, &error));
    EXPECT_NE(error.find("textures[0]"), std::string::npos) << error;
}

// A patterned texture: one level with every mip, texels about its colour within the variation,
// each mip the rounded mean of the one above; the description form refuses what it cannot make.
TEST(TextureContentWriter, PatternedTexturesVaryAboutTheirColourAndAverageDownTheirMips)
{
    TextureContentWriter::Texture t;
    ASSERT_TRUE(TextureContentWriter::ParsePatternedTexture("Moss=FF406080:16:40", t));
    EXPECT_EQ(t.name, "Moss");
    EXPECT_EQ(t.format, 35);
    ASSERT_EQ(t.levels.size(), 1u);
    EXPECT_EQ(t.levels[0].mips, 5);
    ASSERT_EQ(t.data.size(), 1u);
    ASSERT_EQ(t.data[0].size(), TextureContentWriter::LevelBytes(35, 16, 16, 5, 1));
    const uint8_t colour[4] = {0x40, 0x60, 0x80, 0xFF};
    bool varies = false;
    for (size_t i = 0; i < 16 * 16; ++i)
        for (int c = 0; c < 4; ++c)
        {
            const int v = t.data[0][i * 4 + c];
            EXPECT_LE(std::abs(v - colour[c]), colour[c] * 40 / 255 + 1) << i << " " << c;
            varies = varies || v != t.data[0][c];
        }
    EXPECT_TRUE(varies);
    const uint8_t* top = t.data[0].data();
    const uint8_t* next = top + 16 * 16 * 4;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
        {
            const auto at = [&](uint32_t xx, uint32_t yy) { return uint32_t(top[(yy * 16 + xx) * 4]); };
            const uint32_t sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
            EXPECT_EQ(next[(y * 8 + x) * 4], (sum + 2) / 4);
        }
    TextureContentWriter::Texture again;
    ASSERT_TRUE(TextureContentWriter::ParsePatternedTexture("Moss=FF406080:16:40", again));
    EXPECT_EQ(again.data, t.data) << "the same text makes the same texels";
    for (const char* bad : {"Moss", "=FF406080:16:40", "Moss=406080:16:40", "Moss=FF406080:12:40", "Moss=FF406080:4:40",
                            "Moss=FF406080:2048:40", "Moss=FF406080:16:256", "Moss=FF406080:16:", "Moss=FF406080:16"})
        EXPECT_FALSE(TextureContentWriter::ParsePatternedTexture(bad, t)) << bad;
}

// A glow: full colour at the centre, falling off as (1 - r)^2 to black at the rim and beyond,
// alpha kept, with the usual mips.
TEST(TextureContentWriter, GlowTexturesFadeFromTheirCentreToTheRim)
{
    TextureContentWriter::Texture t;
    ASSERT_TRUE(TextureContentWriter::ParsePatternedTexture("Flare=80FF8040:16:glow", t));
    EXPECT_EQ(t.name, "Flare");
    ASSERT_EQ(t.data.size(), 1u);
    ASSERT_EQ(t.data[0].size(), TextureContentWriter::LevelBytes(35, 16, 16, 5, 1));
    const uint8_t* texels = t.data[0].data();
    auto at = [&](uint32_t x, uint32_t y) { return &texels[(size_t(y) * 16 + x) * 4]; };
    // Texel (7, 7) sits 0.5 texels from the centre on each axis: r = sqrt(0.5) / 8.
    const float f = 1.0f - std::sqrt(0.5f) / 8.0f;
    EXPECT_EQ(at(7, 7)[0], uint8_t(std::lround(255.0f * f * f)));
    EXPECT_EQ(at(7, 7)[2], uint8_t(std::lround(64.0f * f * f)));
    EXPECT_EQ(at(0, 0)[0], 0u) << "a corner is past the rim";
    EXPECT_EQ(at(0, 0)[3], 0x80u);
    EXPECT_GT(at(7, 4)[0], at(7, 1)[0]) << "brighter towards the centre";
    EXPECT_FALSE(TextureContentWriter::ParsePatternedTexture("Flare=80FF8040:16:glowing", t));
}

// The clouds' noise tiles with its first channel at (x, y) the second at (x + 37, y + 17).
TEST(TextureContentWriter, TheCloudNoisesChannelsAreOneNoiseMoved)
{
    TextureContentWriter::Texture t;
    ASSERT_TRUE(TextureContentWriter::ParsePatternedTexture("Clouds=FF000000:64:cloudnoise", t));
    ASSERT_EQ(t.data.size(), 1u);
    const uint8_t* texels = t.data[0].data();
    auto at = [&](uint32_t x, uint32_t y) { return &texels[(size_t(y % 64) * 64 + x % 64) * 4]; };
    bool varies = false;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
        {
            ASSERT_EQ(at(x, y)[0], at(x + 37, y + 17)[1]) << x << "," << y;
            EXPECT_EQ(at(x, y)[3], 255u);
            varies = varies || at(x, y)[0] != at(0, 0)[0];
        }
    EXPECT_TRUE(varies);
}
