// 2D, 3D and cellular noise: periodicity, zeros on the lattice, seeds, and cellular noise against
// a brute-force nearest-feature search.
#include "render/noise/fRenderNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

TEST(RenderNoise, UniformNeverReachesOne)
{
    // xorshift32 is a bijection on non-zero states: step back from the largest draw by inverting
    // each shift, then draw it forward.
    auto unshiftLeft = [](uint32_t y, int s) {
        uint32_t x = y;
        for (int i = 0; i < 32 / s + 1; ++i)
            x = y ^ (x << s);
        return x;
    };
    auto unshiftRight = [](uint32_t y, int s) {
        uint32_t x = y;
        for (int i = 0; i < 32 / s + 1; ++i)
            x = y ^ (x >> s);
        return x;
    };
    uint32_t state = unshiftLeft(unshiftRight(unshiftLeft(4294967295u, 5), 17), 13);
    uint32_t probe = state;
    ASSERT_EQ(fGradientNoise2D::NextXorShift32(probe), 4294967295u);
    EXPECT_EQ(fRenderNoise::NextUniform(state), 0.99999994f);
    for (int i = 0; i < 100000; ++i)
    {
        const float u = fRenderNoise::NextUniform(state);
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 0.99999994f);
    }
}

TEST(RenderNoise, UnitVectorsLieOnTheSphere)
{
    uint32_t state = 7;
    for (int i = 0; i < 1000; ++i)
    {
        const uint32_t before = state;
        const fRenderNoise::Vector3 v = fRenderNoise::RandomUnitVector(state);
        EXPECT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 1.0f, 1e-4f);
        uint32_t twice = before;
        fGradientNoise2D::NextXorShift32(twice);
        fGradientNoise2D::NextXorShift32(twice);
        EXPECT_EQ(state, twice);
    }
    for (float z : {-1.0f, -0.7f, -0.5f, -0.2f, 0.0f, 0.3f, 0.5f, 0.9f, 1.0f})
        EXPECT_NEAR(fRenderNoise::ArcCosine(z), std::acos(z), 2e-6f) << z;
}

TEST(RenderNoise, TwoDimensionalNoiseRepeatsAndVanishesOnTheLattice)
{
    uint32_t state = 99;
    const float scales[2] = {4.0f, 1.5f};
    fGradientNoise2D* octaves[2] = {new fGradientNoise2D(state, scales[0], scales[0], 1.0f),
                                    new fGradientNoise2D(state, scales[1], scales[1], 0.5f)};
    fRenderNoise2D noise(octaves, 2);
    const float period = 384.0f;  // a common multiple of both octaves' periods, 128 and 48
    for (float x : {0.3f, 5.7f, 17.25f})
        for (float y : {0.1f, 9.9f})
        {
            EXPECT_NEAR(noise.Evaluate(x, y), noise.Evaluate(x + period, y), 1e-4f);
            EXPECT_NEAR(noise.Evaluate(x, y), noise.Evaluate(x, y + period), 1e-4f);
        }
    // Lattice points common to both octaves.
    for (float x : {0.0f, 12.0f, -24.0f})
        EXPECT_EQ(noise.Evaluate(x, 36.0f), 0.0f);
}

TEST(RenderNoise, ThreeDimensionalNoiseRepeatsVanishesAndFollowsItsSeed)
{
    fRenderNoise3D a(0, 8.0f, 0.5f), b(1, 8.0f, 0.5f), c(2, 8.0f, 0.5f);
    EXPECT_EQ(a.GetTotalAmplitude(), 1.75f);
    const float p[3] = {3.3f, -7.1f, 12.6f};
    EXPECT_EQ(a.Evaluate(p[0], p[1], p[2]), b.Evaluate(p[0], p[1], p[2]));
    EXPECT_NE(a.Evaluate(p[0], p[1], p[2]), c.Evaluate(p[0], p[1], p[2]));
    for (uint32_t o = 0; o < a.GetOctaveCount(); ++o)
    {
        const fRenderNoiseOctave3D& octave = a.GetOctave(o);
        const float scale = 8.0f / float(1u << o);
        const float period = 8.0f * scale;
        EXPECT_EQ(octave.GetAmplitude(), std::pow(0.5f, float(o)));
        const float v = octave.Evaluate(p[0], p[1], p[2]);
        EXPECT_NE(v, 0.0f);
        EXPECT_NEAR(v, octave.Evaluate(p[0] + period, p[1], p[2]), 1e-5f);
        EXPECT_NEAR(v, octave.Evaluate(p[0], p[1] - period, p[2]), 1e-5f);
        EXPECT_NEAR(v, octave.Evaluate(p[0], p[1], p[2] + period), 1e-5f);
        EXPECT_EQ(octave.Evaluate(scale * 3, -scale * 5, scale * 11), 0.0f);
    }
}

namespace
{
// Every feature point of every cell within two cells of p, cells wrapped by the period.
float BruteForceCellular(const fRenderCellularNoise& noise, const float cell[3], float x, float y, float z)
{
    const float p[3] = {x, y, z};
    int base[3];
    for (int a = 0; a < 3; ++a)
        base[a] = int(std::floor(p[a] / cell[a]));
    const int period = int(noise.GetPeriod());
    float best = 1.0f;
    for (int dz = -2; dz <= 2; ++dz)
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
            {
                const int k[3] = {base[0] + dx, base[1] + dy, base[2] + dz};
                fRenderNoise::Vector3 points[4];
                noise.FeaturePoints(uint32_t(((k[0] % period) + period) % period),
                                    uint32_t(((k[1] % period) + period) % period),
                                    uint32_t(((k[2] % period) + period) % period), points);
                for (const auto& q : points)
                {
                    const double ex = double(q.x) + k[0] * double(cell[0]) - x;
                    const double ey = double(q.y) + k[1] * double(cell[1]) - y;
                    const double ez = double(q.z) + k[2] * double(cell[2]) - z;
                    best = std::fmin(best, float(std::sqrt(ex * ex + ey * ey + ez * ez)));
                }
            }
    return best;
}
} // namespace

TEST(RenderNoise, CellularNoiseIsTheNearestFeatureCappedAtOne)
{
    // Cells of at least 1 on every axis: a feature two cells away is never nearer than the cap.
    const float cell[3] = {1.0f, 1.5f, 1.25f};
    fRenderCellularNoise noise(17, 32, 32, 32, 6, cell[0], cell[1], cell[2]);
    uint32_t state = 4242;
    for (int i = 0; i < 300; ++i)
    {
        const float x = fRenderNoise::NextUniform(state) * 6.0f;
        const float y = fRenderNoise::NextUniform(state) * 9.0f;
        const float z = fRenderNoise::NextUniform(state) * 7.5f;
        const float v = noise.Evaluate(x, y, z);
        ASSERT_LE(v, 1.0f);
        ASSERT_NEAR(v, BruteForceCellular(noise, cell, x, y, z), 1e-5f) << x << " " << y << " " << z;
        // Periodic with period x cell size on each axis.
        ASSERT_NEAR(v, noise.Evaluate(x + 6.0f, y, z), 1e-4f);
        ASSERT_NEAR(v, noise.Evaluate(x, y + 9.0f, z + 7.5f), 1e-4f);
    }
    fRenderNoise::Vector3 points[4];
    noise.FeaturePoints(2, 3, 1, points);
    EXPECT_NEAR(noise.Evaluate(2.0f + points[1].x, 4.5f + points[1].y, 1.25f + points[1].z), 0.0f, 1e-5f);
}

namespace
{
// Every point of the 27 cells around p, in float arithmetic term for term as the noise computes a
// point's distance, cells wrapped as the noise wraps them.
float EveryNeighbourCellular(const fRenderCellularNoise& noise, const float cell[3], float x, float y, float z)
{
    const float p[3] = {x, y, z};
    int64_t c[3];
    float l[3];
    for (int a = 0; a < 3; ++a)
    {
        c[a] = int64_t(p[a] / cell[a]);
        l[a] = std::fmod(p[a], cell[a]);
    }
    const int64_t period = noise.GetPeriod();
    auto wrap = [period](int64_t k) { return k < 0 ? uint32_t(period + k) : uint32_t(k % period); };
    float best = INFINITY;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                fRenderNoise::Vector3 points[4];
                noise.FeaturePoints(wrap(c[0] + dx), wrap(c[1] + dy), wrap(c[2] + dz), points);
                const float o[3] = {float(dx) * cell[0], float(dy) * cell[1], float(dz) * cell[2]};
                for (const auto& q : points)
                {
                    const float ex = l[0] - (q.x + o[0]), ey = l[1] - (q.y + o[1]), ez = l[2] - (q.z + o[2]);
                    const float d = ex * ex + ey * ey + ez * ez;
                    best = d < best ? d : best;
                }
            }
    const float nearest = std::sqrt(best);
    return nearest < 1.0f ? nearest : 1.0f;
}

// A cellular noise of the given seed and period over cells of the given sides.
struct CellularNoiseCase
{
    uint32_t seed, period;
    float cell[3];
};
} // namespace

// The search passes over neighbour cells that lie beyond the nearest point found so far: the value
// stays the one every neighbour's points give, bit for bit, wherever p sits in its cell (on a face,
// an edge or a corner, where the bounds of the cells passed over are tightest), for tabled and
// drawn points, cells of unequal sides and points left of the origin.
TEST(RenderNoise, CellularNoiseEqualsTheSearchOfEveryNeighbourCell)
{
    const CellularNoiseCase cases[] = {{0, 14, {1.0f / 14, 1.0f / 14, 1.0f / 14}},
                          {0, 5, {0.2f, 0.2f, 0.2f}},
                          {17, 6, {1.0f, 1.5f, 1.25f}},
                          {3, 40, {0.25f, 0.5f, 2.0f}},
                          {9, 1, {0.75f, 0.75f, 0.75f}}};
    for (const CellularNoiseCase& c : cases)
    {
        const fRenderCellularNoise noise(c.seed, 64, 64, 64, c.period, c.cell[0], c.cell[1], c.cell[2]);
        uint32_t state = 977;
        for (int i = 0; i < 4000; ++i)
        {
            float p[3];
            for (int a = 0; a < 3; ++a)
            {
                const float extent = c.cell[a] * float(c.period);
                // A third of the points on a cell boundary of one axis or more.
                const float u = fRenderNoise::NextUniform(state);
                const float k = std::floor(fRenderNoise::NextUniform(state) * float(c.period));
                p[a] = fRenderNoise::NextUniform(state) < 0.33f ? k * c.cell[a] : (u * 2.0f - 0.5f) * extent;
            }
            const float v = noise.Evaluate(p[0], p[1], p[2]);
            const float full = EveryNeighbourCellular(noise, c.cell, p[0], p[1], p[2]);
            ASSERT_EQ(std::memcmp(&v, &full, sizeof v), 0)
                << v << " " << full << " at " << p[0] << " " << p[1] << " " << p[2] << ", period " << c.period;
        }
    }
}

// A row keeps the points it gathered while its x stays in one cell: the values are Evaluate's bit
// for bit for rows that run through the cells forwards, backwards, back into a cell they left, and
// along cell boundaries; for tabled and drawn points; and where a coordinate is not finite.
TEST(RenderNoise, CellularNoiseRowsEqualThePointByPointValues)
{
    const CellularNoiseCase cases[] = {{0, 14, {1.0f / 14, 1.0f / 14, 1.0f / 14}},
                          {0, 2, {0.5f, 0.5f, 0.5f}},
                          {17, 6, {1.0f, 1.5f, 1.25f}},
                          {3, 40, {0.25f, 0.5f, 2.0f}}};
    for (const CellularNoiseCase& c : cases)
    {
        const fRenderCellularNoise noise(c.seed, 64, 64, 64, c.period, c.cell[0], c.cell[1], c.cell[2]);
        const float extent = c.cell[0] * float(c.period);
        uint32_t state = 31;
        std::vector<std::vector<float>> rows;
        std::vector<float> forwards, backwards, boundaries, scattered;
        for (int i = 0; i < 96; ++i)
        {
            forwards.push_back((float(i) + 0.5f) / 96.0f * extent);
            backwards.push_back(extent - forwards.back() - 0.25f * extent);
            boundaries.push_back(float(i % 7) * c.cell[0]);
            scattered.push_back((fRenderNoise::NextUniform(state) * 2.0f - 0.5f) * extent);
        }
        scattered[5] = INFINITY;
        scattered[6] = scattered[4];
        scattered[40] = NAN;
        rows = {forwards, backwards, boundaries, scattered};
        const float others[][2] = {{0.3f * c.cell[1], 0.7f * c.cell[2]},
                                   {c.cell[1] * 3.0f, -c.cell[2]},
                                   {-0.1f, 2.5f * c.cell[2]},
                                   {NAN, 0.5f}};
        for (size_t r = 0; r < rows.size(); ++r)
            for (const auto& yz : others)
            {
                const std::vector<float>& xs = rows[r];
                std::vector<float> got(xs.size(), -1.0f);
                noise.EvaluateRow(xs.data(), uint32_t(xs.size()), yz[0], yz[1], got.data());
                for (size_t i = 0; i < xs.size(); ++i)
                {
                    const float want = noise.Evaluate(xs[i], yz[0], yz[1]);
                    ASSERT_EQ(std::memcmp(&got[i], &want, sizeof want), 0)
                        << got[i] << " " << want << " at " << xs[i] << " " << yz[0] << " " << yz[1] << ", row " << r
                        << ", period " << c.period;
                }
            }
    }
}

TEST(RenderNoise, CellularFeaturePointsAreTheCellsOwnDraws)
{
    // A cell's four points are twelve draws seeded by its packed coordinates and the seed offset,
    // scaled by the cell size: the same whether the noise keeps them in its table (small periods)
    // or draws them when asked (large periods, and cells outside the period).
    struct Case
    {
        uint32_t seed, period, x, y, z;
    };
    const Case cases[] = {{0, 1, 0, 0, 0}, {0, 9, 8, 0, 5}, {17, 6, 2, 3, 1}, {5, 16, 15, 15, 15},
                          {0, 6, 7, 2, 1}, {3, 40, 39, 20, 0}, {4294967295u, 4, 0, 0, 0}};
    const float cell[3] = {0.25f, 0.5f, 2.0f};
    for (const Case& c : cases)
    {
        const fRenderCellularNoise noise(c.seed, 64, 64, 64, c.period, cell[0], cell[1], cell[2]);
        uint32_t state = ((c.x | (c.y << 8) | (c.z << 16)) + c.seed) % 4294967295u;
        if (state == 0)
            state = 1;
        fRenderNoise::Vector3 points[4];
        noise.FeaturePoints(c.x, c.y, c.z, points);
        for (const fRenderNoise::Vector3& p : points)
        {
            const float u[3] = {fRenderNoise::NextUniform(state), fRenderNoise::NextUniform(state),
                                fRenderNoise::NextUniform(state)};
            EXPECT_EQ(p.x, u[0] * cell[0]) << c.period << " " << c.x << " " << c.y << " " << c.z;
            EXPECT_EQ(p.y, u[1] * cell[1]) << c.period << " " << c.x << " " << c.y << " " << c.z;
            EXPECT_EQ(p.z, u[2] * cell[2]) << c.period << " " << c.x << " " << c.y << " " << c.z;
        }
    }
}
