// Height sources of a new terrain: for a horizontal position, the ground height and four material
// weight bytes. The noise source rises outside a flat centre; the skirt source keeps the centre
// flat and blends out to a "voxelskirt" height field and its colours. Both are read-only once made
// and live only while a terrain is built.
#pragma once

#include "Src/Game/Terrain/VoxelTerrainSkirt.h"
#include "render/noise/fGradientNoise2D.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelTerrainHeightSource
{
public:
    virtual ~VoxelTerrainHeightSource() = default;
    // Position in world units (x, z); either output may be null and is then not written.
    virtual void Sample(float x, float z, float* height, uint8_t weights[4]) const = 0;
};

// Ten parameters: base height, inner radius, detail scale, detail persistence, detail ramp outer
// radius, detail amplitude, broad scale, broad persistence, broad ramp outer radius, broad amplitude.
class VoxelTerrainNoiseHeightSource final : public VoxelTerrainHeightSource
{
public:
    static constexpr uint32_t kDetailSeed = 76357;
    static constexpr uint32_t kBroadSeed = 541355;
    explicit VoxelTerrainNoiseHeightSource(const float parameters[10]);
    void Sample(float x, float z, float* height, uint8_t weights[4]) const override;

private:
    struct Octaves
    {
        Octaves(uint32_t seed, float scale, float persistence);
        float Sum(float x, float z) const { return fGradientNoise2D::SumOctaves(&octave[0], 3, x, z); }
        uint32_t state;
        fGradientNoise2D octave[3];
    };
    float m_p[10];
    Octaves m_detail;
    Octaves m_broad;
};

// A square height field: width x depth cells of `cellSize` metres, centred on the origin; heights
// and RGBA colours row-major by z. Not owned.
struct VoxelSkirtHeightField
{
    uint64_t width;
    uint64_t depth;
    float cellSize;
    const float* heights;
    const uint8_t* colours;
};

class VoxelTerrainSkirtHeightSource final : public VoxelTerrainHeightSource
{
public:
    static constexpr float kColourRampLength = 700.0f;
    static constexpr float kSteepness = 0.06f;
    // rampStart/rampLength: A and B of the height blend; colourStart: where the weight alpha starts.
    VoxelTerrainSkirtHeightSource(const VoxelSkirtHeightField& field, float rampStart, float rampLength,
                                  float colourStart);
    void Sample(float x, float z, float* height, uint8_t weights[4]) const override;

private:
    float HeightAt(int64_t i, int64_t j) const;
    const uint8_t* ColourAt(int64_t i, int64_t j) const;

    VoxelSkirtHeightField m_field;
    float m_base = 0.0f;
    float m_rampStart;
    float m_rampLength;
    float m_colourStart;
    float m_inverseCell;
    float m_halfSize[2];
};
// A terrain's height source as its skirt samples it: the height, and the four material weight
// bytes as the tile attribute (byte i in bits 8i to 8i + 7).
class VoxelTerrainSkirtSampling final : public TerrainHeightSource
{
public:
    explicit VoxelTerrainSkirtSampling(const VoxelTerrainHeightSource& source) : m_source(source) {}
    void Sample(float x, float z, float& height, int32_t& attribute) override;

private:
    const VoxelTerrainHeightSource& m_source;
};
} // namespace Game::Terrain
