// One octave of 2D gradient noise: 1024 random unit gradients on a 32 x 32 lattice that wraps,
// one lattice cell per `period` world units on each axis, blended with the quintic fade. Octave
// sets share one xorshift32 state so that their gradients follow one stream in order.
#pragma once

#include <cstdint>

class fGradientNoise2D
{
public:
    static constexpr uint32_t kLattice = 32;

    // Draws the 1024 gradients from state, advancing it. A period of 0 (or not finite) samples the
    // lattice origin everywhere.
    fGradientNoise2D(uint32_t& state, float periodX, float periodZ, float amplitude);

    // The octave's noise at (x, z), not scaled by the amplitude: 0 on every lattice point.
    float Noise(float x, float z) const;
    float Sample(float x, float z) const { return Noise(x, z) * m_amplitude; }
    float Amplitude() const { return m_amplitude; }

    // Sum over the octaves of each one's noise times its amplitude.
    static float SumOctaves(const fGradientNoise2D* octaves, uint32_t count, float x, float z);

    // The generator both noises draw from: x ^= x << 13, x ^= x >> 17, x ^= x << 5.
    static uint32_t NextXorShift32(uint32_t& state);

private:
    float m_gradients[kLattice * kLattice][2];
    float m_inversePeriod[2];
    float m_amplitude;
};
