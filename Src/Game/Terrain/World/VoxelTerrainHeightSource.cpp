// The two height sources' sampling: ramps of noise octaves, and a Catmull-Rom height field blended
// in from a flat square with bilinear colours.
#include "Src/Game/Terrain/World/VoxelTerrainHeightSource.h"

#include <algorithm>
#include <cmath>

namespace Game::Terrain
{
namespace
{
float HeightClamp01(float v)
{
    // The argument order matters: std::max(0.0f, v) returns 0 when v is NaN, so a 0 / 0 ramp reads
    // as 0.
    return std::min(1.0f, std::max(0.0f, v));
}

// NaN (from damaged heights) gives 0.
uint8_t HeightByte(float v)
{
    // Ties round to even in the default rounding mode: 0.5 gives 127.5, stored as 128.
    const float b = std::nearbyint(v * 255.0f);
    return b > 0.0f ? uint8_t(std::min(b, 255.0f)) : uint8_t(0);
}

// The cell of a field coordinate and the fraction inside it; NaN reads as 0 and the coordinate is
// held within a billion cells so the cell index always converts.
int64_t HeightCell(float c, float& fraction)
{
    c = c == c ? std::clamp(c, -1.0e9f, 1.0e9f) : 0.0f;
    // Floor, not truncation, keeps the fraction in 0..1 for negative coordinates: -0.25 is cell
    // -1, fraction 0.75.
    const float f = std::floor(c);
    fraction = c - f;
    return int64_t(f);
}

// Hermite blend of p1..p2 with Catmull-Rom tangents from p0 and p3.
float CatmullRom(const float p[4], float t)
{
    // t = 0 gives p[1] and t = 1 gives p[2], so neighbouring cells meet. Between them the curve
    // can overshoot: 0, 1, 1, 0 at t = 0.5 gives 1.125.
    const float t2 = t * t, t3 = t2 * t;
    const float m1 = (p[2] - p[0]) * 0.5f, m2 = (p[3] - p[1]) * 0.5f;
    return (2.0f * t3 - 3.0f * t2 + 1.0f) * p[1] + (t3 - 2.0f * t2 + t) * m1 + (3.0f * t2 - 2.0f * t3) * p[2] +
           (t3 - t2) * m2;
}
} // namespace

// The octave constructors read state, so it must be declared before octave: members initialise in
// declaration order.
VoxelTerrainNoiseHeightSource::Octaves::Octaves(uint32_t seed, float scale, float persistence)
    : state(seed), octave{fGradientNoise2D(state, scale, scale, 1.0f),
                          fGradientNoise2D(state, scale * 0.5f, scale * 0.5f, persistence),
                          fGradientNoise2D(state, scale * 0.25f, scale * 0.25f, persistence * persistence)}
{
}

VoxelTerrainNoiseHeightSource::VoxelTerrainNoiseHeightSource(const float parameters[10])
    : m_p{parameters[0], parameters[1], parameters[2], parameters[3], parameters[4],
          parameters[5], parameters[6], parameters[7], parameters[8], parameters[9]},
      m_detail(kDetailSeed, parameters[2], parameters[3]), m_broad(kBroadSeed, parameters[6], parameters[7])
{
}

void VoxelTerrainNoiseHeightSource::Sample(float x, float z, float* height, uint8_t weights[4]) const
{
    // Distance past the flat radius m_p[1], negative inside it. With m_p[1] = 100, m_p[4] = 300
    // and m_p[8] = 500, a point 200 out has a detail ramp of 0.5 and a broad ramp of 0.25.
    const float r = std::sqrt(x * x + z * z) - m_p[1];
    const float detailRamp = HeightClamp01(r / (m_p[4] - m_p[1]));
    const float broadRamp = HeightClamp01(r / (m_p[8] - m_p[1]));
    if (height)
    {
        // Inside the flat centre both ramps are 0: the noise is not evaluated.
        float h = m_p[0];
        // The + 1 means a broad sum of 0 still adds broadRamp * m_p[9], while the detail term
        // below is centred on the base height.
        if (broadRamp > 0.0f)
            h += (m_broad.Sum(x, z) + 1.0f) * broadRamp * m_p[9];
        if (detailRamp > 0.0f)
            h += m_detail.Sum(x, z) * detailRamp * m_p[5];
        *height = h;
    }
    if (weights)
    {
        const uint8_t w = HeightByte(detailRamp);
        weights[0] = weights[1] = weights[2] = weights[3] = w;
    }
}

VoxelTerrainSkirtHeightSource::VoxelTerrainSkirtHeightSource(const VoxelSkirtHeightField& field, float rampStart,
                                                             float rampLength, float colourStart)
    : m_field(field), m_rampStart(rampStart), m_rampLength(rampLength), m_colourStart(colourStart),
      m_inverseCell(1.0f / field.cellSize), m_halfSize{float(field.width / 2), float(field.depth / 2)}
{
}

// Needs a non-empty field, since the clamp's upper bound would be -1 otherwise; Sample returns
// early for that case.
float VoxelTerrainSkirtHeightSource::HeightAt(int64_t i, int64_t j) const
{
    i = std::clamp<int64_t>(i, 0, int64_t(m_field.width) - 1);
    j = std::clamp<int64_t>(j, 0, int64_t(m_field.depth) - 1);
    return m_field.heights[uint64_t(j) * m_field.width + uint64_t(i)];
}

const uint8_t* VoxelTerrainSkirtHeightSource::ColourAt(int64_t i, int64_t j) const
{
    i = std::clamp<int64_t>(i, 0, int64_t(m_field.width) - 1);
    j = std::clamp<int64_t>(j, 0, int64_t(m_field.depth) - 1);
    return m_field.colours + (uint64_t(j) * m_field.width + uint64_t(i)) * 4;
}

void VoxelTerrainSkirtHeightSource::Sample(float x, float z, float* height, uint8_t weights[4]) const
{
    // Neither output is written here, so the caller's initial values stand.
    if (m_field.width == 0 || m_field.depth == 0)
        return;
    // Positions far outside the field read its edge cells.
    float fx, fz;
    // The half size is in cells and is added after scaling: width 5, cell size 2 and x = 1 give
    // 2.5, cell 2 with fraction 0.5.
    const int64_t i = HeightCell(x * m_inverseCell + m_halfSize[0], fx);
    const int64_t j = HeightCell(z * m_inverseCell + m_halfSize[1], fz);

    // The 4 x 4 heights around the cell; inside the field they need no clamping.
    float p[4][4];
    // The stencil spans i - 1 to i + 2, so at width 5 only cells 1 and 2 qualify. Testing i >= 1
    // first keeps a negative index out of the unsigned comparison.
    if (i >= 1 && j >= 1 && uint64_t(i) + 2 < m_field.width && uint64_t(j) + 2 < m_field.depth)
    {
        const float* at = m_field.heights + uint64_t(j - 1) * m_field.width + uint64_t(i - 1);
        for (int r = 0; r < 4; ++r, at += m_field.width)
            for (int c = 0; c < 4; ++c)
                p[r][c] = at[c];
    }
    else
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                p[r][c] = HeightAt(i - 1 + c, j - 1 + r);
    float rows[4];
    // Each row is interpolated along x, then the four results along z.
    for (int r = 0; r < 4; ++r)
        rows[r] = CatmullRom(p[r], fx);
    const float h = CatmullRom(rows, fz);

    const float s = std::fabs(h - m_base) * kSteepness;
    // Distance outside a square of half side m_rampStart: start 100, length 50 and the point (130,
    // 140) give 30 and 40, so 50 / 50 = 1.
    const float ax = std::max(0.0f, std::fabs(x) - m_rampStart), az = std::max(0.0f, std::fabs(z) - m_rampStart);
    float t = HeightClamp01(std::sqrt(ax * ax + az * az) / m_rampLength);
    // Heights further from m_base finish the ramp sooner: t = 0.4 with s = 0.5 becomes 0.6.
    t = HeightClamp01(t + t * s);
    if (height)
        *height = m_base + t * (h - m_base);
    if (!weights)
        return;

    const uint8_t* c00 = ColourAt(i, j);
    const uint8_t* c10 = ColourAt(i + 1, j);
    const uint8_t* c01 = ColourAt(i, j + 1);
    const uint8_t* c11 = ColourAt(i + 1, j + 1);
    float k[4];
    for (int ch = 0; ch < 4; ++ch)
    {
        const float top = float(c00[ch]) + (float(c10[ch]) - float(c00[ch])) * fx;
        const float bottom = float(c01[ch]) + (float(c11[ch]) - float(c01[ch])) * fx;
        k[ch] = (top + (bottom - top) * fz) / 255.0f;
    }
    const float bx = std::max(0.0f, std::fabs(x) - m_colourStart), bz = std::max(0.0f, std::fabs(z) - m_colourStart);
    float a = HeightClamp01(std::sqrt(bx * bx + bz * bz) / kColourRampLength);
    // The field's own fourth channel is replaced by this ramp. A NaN s gives 1 here but made t 0
    // above, so the blend still yields the default colour.
    a = std::max(0.0f, std::min(1.0f, a + a * s));
    k[3] = a;
    static constexpr float kDefault[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    float blended[4];
    for (int ch = 0; ch < 4; ++ch)
        blended[ch] = kDefault[ch] + (k[ch] - kDefault[ch]) * t;
    // Channels 0 and 2 swap places on output. At t = 0 the bytes are 255, 255, 255, 0, which
    // VoxelTerrainSkirtSampling packs as 0x00FFFFFF.
    weights[0] = HeightByte(blended[2]);
    weights[1] = HeightByte(blended[1]);
    weights[2] = HeightByte(blended[0]);
    weights[3] = HeightByte(blended[3]);
}
void VoxelTerrainSkirtSampling::Sample(float x, float z, float& height, int32_t& attribute)
{
    // Preset because a source may return without writing, as the skirt source does for an empty
    // field; the result is then height 0 and attribute 0.
    height = 0.0f;
    uint8_t weights[4] = {0, 0, 0, 0};
    m_source.Sample(x, z, &height, weights);
    attribute = int32_t(uint32_t(weights[0]) | (uint32_t(weights[1]) << 8) | (uint32_t(weights[2]) << 16) |
                        (uint32_t(weights[3]) << 24));
}
} // namespace Game::Terrain
