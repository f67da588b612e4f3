// Deterministic, tileable noise: 2D gradient noise summed over fGradientNoise2D octaves, 3D
// gradient noise in three octaves over an 8-cell lattice, and 3D cellular noise (distance to the
// nearest of four random feature points per cell, capped at 1). Every random number comes from
// the xorshift32 generator, so equal seeds give bit-identical noise on every run.
#pragma once

#include "render/noise/fGradientNoise2D.h"

#include <cstdint>
#include <vector>

namespace fRenderNoise
{
struct Vector3
{
    float x, y, z;
};

// u in [0, 1): (x - 1) * 2^-32 of the next draw, never above 0.99999994.
float NextUniform(uint32_t& state);
// A direction uniformly distributed on the unit sphere; advances the state by two draws.
Vector3 RandomUnitVector(uint32_t& state);
// Arc cosine through the single-precision arcsine polynomial.
float ArcCosine(float z);
} // namespace fRenderNoise

// The owner's octaves of 2D gradient noise, summed.
class fRenderNoise2D
{
public:
    // Takes ownership of count octaves (heap objects).
    fRenderNoise2D(fGradientNoise2D** octaves, uint32_t count);
    ~fRenderNoise2D();
    fRenderNoise2D(const fRenderNoise2D&) = delete;
    fRenderNoise2D& operator=(const fRenderNoise2D&) = delete;

    float Evaluate(float x, float y) const;
    uint32_t GetOctaveCount() const { return m_count; }

private:
    fGradientNoise2D** m_octaves;
    uint32_t m_count;
};

class fRenderNoiseOctave3D
{
public:
    static constexpr uint32_t kPeriod = 8;

    // Draws the 512 gradients from state, advancing it by 1024 draws.
    fRenderNoiseOctave3D(uint32_t& state, float scale, float amplitude);

    // The octave's value times its amplitude: 0 on every lattice point.
    float Evaluate(float x, float y, float z) const;
    float GetAmplitude() const { return m_amplitude; }

private:
    float m_inverseScale[3];
    float m_amplitude;
    float m_gradients[kPeriod * kPeriod * kPeriod][3];
};

class fRenderNoise3D
{
public:
    static constexpr uint32_t kOctaves = 3;

    // Octave k has scale s / 2^k and amplitude persistence^k; seed 0 behaves as seed 1.
    fRenderNoise3D(uint32_t seed, float scale, float persistence);
    ~fRenderNoise3D();
    fRenderNoise3D(const fRenderNoise3D&) = delete;
    fRenderNoise3D& operator=(const fRenderNoise3D&) = delete;

    const fRenderNoiseOctave3D& GetOctave(uint32_t index) const { return *m_octaves[index]; }
    uint32_t GetOctaveCount() const { return kOctaves; }
    float GetTotalAmplitude() const { return m_totalAmplitude; }
    // The sum of all three octaves.
    float Evaluate(float x, float y, float z) const;

private:
    fRenderNoiseOctave3D* m_octaves[kOctaves];
    float m_totalAmplitude = 0.0f;
};

class fRenderCellularNoise
{
public:
    fRenderCellularNoise(uint32_t seedOffset, uint32_t width, uint32_t height, uint32_t depth, uint32_t period,
                         float cellX, float cellY, float cellZ);
    virtual ~fRenderCellularNoise() = default;

    // The distance to the nearest feature point of the 27 cells around p, at most 1.
    virtual float Evaluate(float x, float y, float z) const;
    // Evaluate(xs[i], y, z) for each of the count points of one row, bit for bit: the row's y and
    // z cells are fixed, so the 27 cells' points are gathered once per run of points in one x cell
    // instead of being looked up for every point.
    void EvaluateRow(const float* xs, uint32_t count, float y, float z, float* out) const;
    // The distance from l (within the cell at `offset` from the searched one) to the nearest of
    // the four feature points of cell (x, y, z).
    float CellDistance(uint32_t x, uint32_t y, uint32_t z, const fRenderNoise::Vector3& l,
                       const fRenderNoise::Vector3& offset) const;
    // The feature points of cell (x, y, z) relative to its corner.
    void FeaturePoints(uint32_t x, uint32_t y, uint32_t z, fRenderNoise::Vector3 out[4]) const;

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetDepth() const { return m_depth; }
    uint32_t GetPeriod() const { return m_period; }

private:
    // Cells of the period whose points sit in the table have them drawn once, at construction:
    // an evaluation reads 27 cells' points, which would otherwise take 324 draws each time.
    static constexpr uint32_t kTabledPeriodLimit = 16;
    void GeneratePoints(uint32_t x, uint32_t y, uint32_t z, fRenderNoise::Vector3 out[4]) const;
    // The four points of cell (x, y, z) from the table, or null when the cell has none there.
    const fRenderNoise::Vector3* TabledPoints(uint32_t x, uint32_t y, uint32_t z) const
    {
        if (m_points.empty() || x >= m_period || y >= m_period || z >= m_period)
            return nullptr;
        return &m_points[((size_t(z) * m_period + y) * m_period + x) * 4];
    }
    // The four points of cell (x, y, z): the table's in place, else drawn into `drawn`.
    const fRenderNoise::Vector3* CellPoints(uint32_t x, uint32_t y, uint32_t z, fRenderNoise::Vector3 drawn[4]) const
    {
        if (const fRenderNoise::Vector3* tabled = TabledPoints(x, y, z))
            return tabled;
        GeneratePoints(x, y, z, drawn);
        return drawn;
    }

    uint32_t m_seedOffset;
    uint32_t m_width, m_height, m_depth;
    uint32_t m_period;
    float m_cellSize[3];
    std::vector<fRenderNoise::Vector3> m_points;  // period^3 cells x 4, x fastest; empty past the limit
};
