// Gradient noise: zero on the lattice, periodic over 32 cells, bounded, and drawn from one shared
// generator stream.
#include "render/noise/fGradientNoise2D.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(fGradientNoise2D, NoiseIsZeroOnLatticePointsAndRepeatsEvery32Cells)
{
    uint32_t state = 1;
    const fGradientNoise2D noise(state, 64.0f, 16.0f, 1.0f);
    for (int i = -3; i < 3; ++i)
        EXPECT_EQ(noise.Noise(float(i) * 64.0f, float(i * 5) * 16.0f), 0.0f);
    float largest = 0.0f;
    for (int i = 0; i < 500; ++i)
    {
        const float x = float(i) * 7.31f - 900.0f, z = float(i) * 3.17f - 200.0f;
        const float n = noise.Noise(x, z);
        // One period is 32 * 64 = 2048 in x and 32 * 16 = 512 in z, shifted here in opposite
        // directions.
        EXPECT_NEAR(n, noise.Noise(x + 32.0f * 64.0f, z - 32.0f * 16.0f), 1e-4f);
        // Just above the square root of one half, about 0.70711.
        EXPECT_LE(std::fabs(n), 0.7072f);
        largest = std::max(largest, std::fabs(n));
    }
    // Noise that was zero everywhere would pass all the checks above.
    EXPECT_GT(largest, 0.05f);
}

TEST(fGradientNoise2D, OctavesDrawFromOneStreamAndSumWithTheirAmplitudes)
{
    uint32_t shared = 1;
    // A braced list is evaluated left to right, so the first octave draws from the stream before
    // the second.
    const fGradientNoise2D octaves[2] = {fGradientNoise2D(shared, 64.0f, 64.0f, 1.0f),
                                         fGradientNoise2D(shared, 32.0f, 32.0f, 0.5f)};
    uint32_t fresh = 1;
    const fGradientNoise2D second(fresh, 32.0f, 32.0f, 0.5f);
    bool differs = false;
    for (int i = 0; i < 50; ++i)
    {
        const float x = float(i) * 5.7f, z = float(i) * 2.3f;
        differs |= octaves[1].Noise(x, z) != second.Noise(x, z);
        EXPECT_FLOAT_EQ(fGradientNoise2D::SumOctaves(octaves, 2, x, z),
                        octaves[0].Noise(x, z) + 0.5f * octaves[1].Noise(x, z));
    }
    EXPECT_TRUE(differs);
    uint32_t s = 1;
    // From 1 the shifts give 8193, 8193 again, then 8193 ^ 262176 = 270369.
    EXPECT_EQ(fGradientNoise2D::NextXorShift32(s), 270369u);
}
