// Gradient noise: each lattice corner contributes the dot product of its gradient with the offset
// to the point; the four contributions blend with 6t^5 - 15t^4 + 10t^3 along each axis.
#include "render/noise/fGradientNoise2D.h"

#include <cmath>

namespace
{
float NoiseFade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

float NoiseInversePeriod(float period)
{
    return (std::isfinite(period) && period != 0.0f) ? 1.0f / period : 0.0f;
}
} // namespace

uint32_t fGradientNoise2D::NextXorShift32(uint32_t& state)
{
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

fGradientNoise2D::fGradientNoise2D(uint32_t& state, float periodX, float periodZ, float amplitude)
    : m_inversePeriod{NoiseInversePeriod(periodX), NoiseInversePeriod(periodZ)}, m_amplitude(amplitude)
{
    constexpr double kTwoPi = 6.283185307179586;
    for (auto& g : m_gradients)
    {
        const double angle = double(NextXorShift32(state)) * (kTwoPi / 4294967296.0);
        g[0] = float(std::cos(angle));
        g[1] = float(std::sin(angle));
    }
}

float fGradientNoise2D::Noise(float x, float z) const
{
    const float u = x * m_inversePeriod[0];
    const float v = z * m_inversePeriod[1];
    if (!std::isfinite(u) || !std::isfinite(v))
        return 0.0f;
    const float fu = std::floor(u), fv = std::floor(v);
    // Only the low five bits pick the gradient, so wrapping through 64 bits keeps the lattice periodic.
    const int64_t iu = int64_t(fu), iv = int64_t(fv);
    const float du = u - fu, dv = v - fv;
    auto corner = [&](int64_t cu, int64_t cv, float ox, float oz) {
        const float* g = m_gradients[uint32_t(cu & (kLattice - 1)) + kLattice * uint32_t(cv & (kLattice - 1))];
        return g[0] * ox + g[1] * oz;
    };
    const float n00 = corner(iu, iv, du, dv);
    const float n10 = corner(iu + 1, iv, du - 1.0f, dv);
    const float n01 = corner(iu, iv + 1, du, dv - 1.0f);
    const float n11 = corner(iu + 1, iv + 1, du - 1.0f, dv - 1.0f);
    const float su = NoiseFade(du), sv = NoiseFade(dv);
    const float a = n00 + (n10 - n00) * su;
    const float b = n01 + (n11 - n01) * su;
    return a + (b - a) * sv;
}

float fGradientNoise2D::SumOctaves(const fGradientNoise2D* octaves, uint32_t count, float x, float z)
{
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        sum += octaves[i].Sample(x, z);
    return sum;
}
