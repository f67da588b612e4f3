// 3D gradient noise: the eight lattice corners around a point contribute the dot product of their
// gradient with the offset to the point, blended with 6t^5 - 15t^4 + 10t^3 along each axis.
#include "render/noise/fGradientNoise3D.h"

#include "render/noise/fGradientNoise2D.h"

#include <cmath>

namespace
{
float Noise3DFade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

// A lane of a gradient candidate: -1 to 1.
float Noise3DLane(uint32_t& state)
{
    return float(double(fGradientNoise2D::NextXorShift32(state)) * (2.0 / 4294967296.0) - 1.0);
}
} // namespace

fGradientNoise3D::fGradientNoise3D(uint32_t seed, float firstScale, float persistence)
{
    // xorshift32 never leaves 0.
    uint32_t state = seed ? seed : 0x9E3779B9u;
    float frequency = (std::isfinite(firstScale) && firstScale != 0.0f) ? 1.0f / firstScale : 0.0f;
    float amplitude = 1.0f;
    for (uint32_t o = 0; o < kOctaves; ++o)
    {
        for (auto& g : m_gradients[o])
        {
            // Candidates inside the unit ball only, so that the directions are uniform.
            float x, y, z, lengthSq;
            do
            {
                x = Noise3DLane(state);
                y = Noise3DLane(state);
                z = Noise3DLane(state);
                lengthSq = x * x + y * y + z * z;
            } while (lengthSq > 1.0f || lengthSq < 1e-6f);
            const float inverse = 1.0f / std::sqrt(lengthSq);
            g[0] = x * inverse;
            g[1] = y * inverse;
            g[2] = z * inverse;
        }
        m_frequency[o] = frequency;
        m_amplitude[o] = amplitude;
        m_amplitudeSum += amplitude;
        frequency *= 2.0f;
        amplitude *= persistence;
    }
}

float fGradientNoise3D::OctaveNoise(uint32_t octave, float x, float y, float z) const
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return 0.0f;
    const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    // Only the low three bits pick the gradient, so wrapping through 64 bits keeps the lattice periodic.
    const int64_t ix = int64_t(fx), iy = int64_t(fy), iz = int64_t(fz);
    const float dx = x - fx, dy = y - fy, dz = z - fz;
    const auto& gradients = m_gradients[octave];
    auto corner = [&](int64_t cx, int64_t cy, int64_t cz, float ox, float oy, float oz) {
        const uint32_t m = kLattice - 1;
        const float* g = gradients[uint32_t(cx & m) + kLattice * (uint32_t(cy & m) + kLattice * uint32_t(cz & m))];
        return g[0] * ox + g[1] * oy + g[2] * oz;
    };
    const float sx = Noise3DFade(dx), sy = Noise3DFade(dy), sz = Noise3DFade(dz);
    float layer[2];
    for (int k = 0; k < 2; ++k)
    {
        const float oz = dz - float(k);
        const float n00 = corner(ix, iy, iz + k, dx, dy, oz);
        const float n10 = corner(ix + 1, iy, iz + k, dx - 1.0f, dy, oz);
        const float n01 = corner(ix, iy + 1, iz + k, dx, dy - 1.0f, oz);
        const float n11 = corner(ix + 1, iy + 1, iz + k, dx - 1.0f, dy - 1.0f, oz);
        const float a = n00 + (n10 - n00) * sx;
        const float b = n01 + (n11 - n01) * sx;
        layer[k] = a + (b - a) * sy;
    }
    return layer[0] + (layer[1] - layer[0]) * sz;
}

float fGradientNoise3D::Sample(float x, float y, float z) const
{
    float sum = 0.0f;
    for (uint32_t o = 0; o < kOctaves; ++o)
        sum += OctaveNoise(o, x * m_frequency[o], y * m_frequency[o], z * m_frequency[o]) * m_amplitude[o];
    return sum;
}
