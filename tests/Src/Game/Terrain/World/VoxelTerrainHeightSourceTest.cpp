// Height sources: the noise source's flat centre and full ramps, the skirt source's flat square,
// its far field and clamped edges.
#include "Src/Game/Terrain/World/VoxelTerrainHeightSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Game::Terrain;

namespace
{
const float kNoiseParameters[10] = {0, 1024, 1000, 0.75f, 1536, 64, 4000, 0.75f, 2048, 256};
}

TEST(VoxelTerrainNoiseHeightSource, TheCentreIsFlatAndTheRampsAreFullBeyondTheOuterRadius)
{
    const VoxelTerrainNoiseHeightSource source(kNoiseParameters);
    for (const float p : {0.0f, 500.0f, 1024.0f})
    {
        float h = -1.0f;
        uint8_t w[4] = {9, 9, 9, 9};
        source.Sample(p * 0.6f, p * 0.8f, &h, w);
        EXPECT_EQ(h, 0.0f);
        EXPECT_EQ(w[0] | w[1] | w[2] | w[3], 0);
    }
    bool varies = false;
    float first = 0.0f;
    for (int i = 0; i < 20; ++i)
    {
        float h;
        uint8_t w[4];
        const float angle = float(i) * 0.3f;
        source.Sample(2100.0f * std::cos(angle), 2100.0f * std::sin(angle), &h, w);
        EXPECT_EQ(w[0], 255);
        EXPECT_EQ(w[3], 255);
        // (broad + 1) x 256 + detail x 64, each octave sum within 1.75 x 0.71.
        EXPECT_GT(h, -64.0f * 1.3f - 256.0f * 0.3f);
        EXPECT_LT(h, 256.0f * 2.3f + 64.0f * 1.3f);
        varies |= i > 0 && h != first;
        if (i == 0)
            first = h;
    }
    EXPECT_TRUE(varies);
}

TEST(VoxelTerrainSkirtHeightSource, TheSquareIsFlatAndWhiteAndTheFarFieldTakesTheResourceHeights)
{
    // 8 x 8 cells of 100 m, heights rising with x; colours (10, 20, 30, 40).
    std::vector<float> heights(64);
    std::vector<uint8_t> colours(64 * 4);
    for (int z = 0; z < 8; ++z)
        for (int x = 0; x < 8; ++x)
        {
            heights[z * 8 + x] = 40.0f + 10.0f * float(x);
            const uint8_t c[4] = {10, 20, 30, 40};
            for (int k = 0; k < 4; ++k)
                colours[(z * 8 + x) * 4 + k] = c[k];
        }
    const VoxelSkirtHeightField field{8, 8, 100.0f, heights.data(), colours.data()};
    const VoxelTerrainSkirtHeightSource source(field, 100.0f, 50.0f, 102.0f);

    float h = -1.0f;
    uint8_t w[4] = {};
    source.Sample(-100.0f, 100.0f, &h, w);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(w[0], 255);
    EXPECT_EQ(w[1], 255);
    EXPECT_EQ(w[2], 255);
    EXPECT_EQ(w[3], 0);

    // Cell centres far out: Catmull-Rom through a linear row gives the row's own values; the blend
    // is full, the colour bytes come out as blue, green, red, then the ramped alpha.
    source.Sample(50.0f, 1000.0f, &h, w);  // column 4.5 -> between x = 4 and 5 at half
    EXPECT_NEAR(h, 85.0f, 1e-3f);
    EXPECT_EQ(w[0], 30);
    EXPECT_EQ(w[1], 20);
    EXPECT_EQ(w[2], 10);
    EXPECT_EQ(w[3], 255);

    // Outside the field the clamped edge cells hold: the last column's height.
    source.Sample(5000.0f, 0.0f, &h, nullptr);
    EXPECT_NEAR(h, 110.0f, 1e-3f);
    source.Sample(-5000.0f, 0.0f, &h, nullptr);
    EXPECT_NEAR(h, 40.0f, 1e-3f);
}

// The skirt samples the terrain's source with its weights: the four bytes become the tile attribute.
TEST(VoxelTerrainSkirtSampling, TheSourcesWeightsBecomeTheTileAttribute)
{
    struct Source final : Game::Terrain::VoxelTerrainHeightSource
    {
        void Sample(float x, float, float* height, uint8_t weights[4]) const override
        {
            if (height)
                *height = x * 2.0f;
            if (weights)
            {
                weights[0] = 0x11;
                weights[1] = 0x22;
                weights[2] = 0x33;
                weights[3] = 0xF4;
            }
        }
    } source;
    Game::Terrain::VoxelTerrainSkirtSampling sampling(source);
    float height = 0.0f;
    int32_t attribute = 0;
    sampling.Sample(3.0f, 1.0f, height, attribute);
    EXPECT_EQ(height, 6.0f);
    EXPECT_EQ(uint32_t(attribute), 0xF4332211u);
}
