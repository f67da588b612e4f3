// The clouds' worley volume: its raw channels equal a brute-force search of every feature point
// of the tiling grids (nearest, wrapping across the volume's faces, at most 1), and its texels
// are those channels normalised over the volume and inverted, as half floats.
#include "kestro/src/core/kestromath/fHalfFloat.h"
#include "render/atmosphere/AtmosphericsWorley.h"
#include "render/noise/fRenderNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// The distance from p to the nearest feature point of a grid of `cells` cells per unit side,
// searched over every cell and the periodic images of its points.
float WorleyBruteForce(uint32_t cells, const float p[3])
{
    const float size = 1.0f / float(cells);
    const fRenderCellularNoise noise(0, cells, cells, cells, cells, size, size, size);
    float best = 1.0f;
    for (uint32_t z = 0; z < cells; ++z)
        for (uint32_t y = 0; y < cells; ++y)
            for (uint32_t x = 0; x < cells; ++x)
            {
                fRenderNoise::Vector3 points[4];
                noise.FeaturePoints(x, y, z, points);
                for (const fRenderNoise::Vector3& f : points)
                {
                    const float a[3] = {float(x) * size + f.x, float(y) * size + f.y, float(z) * size + f.z};
                    float d2 = 0.0f;
                    for (int k = 0; k < 3; ++k)
                    {
                        const float d = std::fabs(p[k] - a[k]);
                        const float wrapped = std::min(d, 1.0f - d);
                        d2 += wrapped * wrapped;
                    }
                    best = std::min(best, std::sqrt(d2));
                }
            }
    return best;
}
}  // namespace

TEST(AtmosphericsWorley, TheVolumeIsTheNormalisedNearestFeatureDistance)
{
    constexpr uint32_t S = kAtmosphericsWorleySide;
    std::vector<float> raw;
    AtmosphericsWorleyRaw(&raw);
    ASSERT_EQ(raw.size(), size_t(S) * S * S * 2);
    // A spread of texels, the volume's corners among them.
    for (uint32_t i = 0; i < 48; ++i)
    {
        const uint32_t x = (i * 7) % S, y = (i * 13 + 3) % S, z = i == 47 ? S - 1 : (i * 5) % S;
        const float p[3] = {(float(x) + 0.5f) / S, (float(y) + 0.5f) / S, (float(z) + 0.5f) / S};
        const float* v = &raw[((size_t(z) * S + y) * S + x) * 2];
        EXPECT_NEAR(v[0], 0.5f * WorleyBruteForce(14, p) + 0.5f * WorleyBruteForce(11, p), 1e-5f) << x << "," << y << "," << z;
        EXPECT_NEAR(v[1], 0.5f * WorleyBruteForce(6, p) + 0.5f * WorleyBruteForce(5, p), 1e-5f) << x << "," << y << "," << z;
    }

    std::vector<uint32_t> texels;
    AtmosphericsWorleyTexels(raw, &texels);
    ASSERT_EQ(texels.size(), size_t(S) * S * S);
    for (uint32_t c = 0; c < 2; ++c)
    {
        float lo = FLT_MAX, hi = 0.0f, outLo = FLT_MAX, outHi = -FLT_MAX;
        for (size_t i = 0; i < texels.size(); ++i)
        {
            lo = std::min(lo, raw[2 * i + c]);
            hi = std::max(hi, raw[2 * i + c]);
        }
        ASSERT_GT(hi, lo);
        for (size_t i = 0; i < texels.size(); ++i)
        {
            const float got = fHalfToFloat(uint16_t(texels[i] >> (16 * c)));
            outLo = std::min(outLo, got);
            outHi = std::max(outHi, got);
            if (i % 97 == 0)
            {
                EXPECT_EQ(texels[i] >> (16 * c) & 0xFFFFu, fFloatToHalf(1.0f - (raw[2 * i + c] - lo) / (hi - lo))) << i;
            }
        }
        EXPECT_EQ(outLo, 0.0f) << "the furthest texel";
        EXPECT_EQ(outHi, 1.0f) << "the nearest texel";
    }
    // A channel without spread stays 0.
    std::vector<float> flat(8, 0.25f);
    AtmosphericsWorleyTexels(flat, &texels);
    for (uint32_t t : texels)
        EXPECT_EQ(t, 0u);
}
