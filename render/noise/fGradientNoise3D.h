// Three octaves of 3D gradient noise: each octave a lattice of 8 x 8 x 8 random unit gradients that
// wraps, blended with the quintic fade; the first octave's frequency is 1 / firstScale, each next
// one's doubles and its amplitude is the last one's times the persistence. The gradients of all
// octaves follow one xorshift32 stream started at the seed.
#pragma once

#include <cstdint>

class fGradientNoise3D
{
public:
    static constexpr uint32_t kOctaves = 3;
    static constexpr uint32_t kLattice = 8;

    fGradientNoise3D(uint32_t seed, float firstScale, float persistence);

    // Sum of the octaves' noise times their amplitudes.
    float Sample(float x, float y, float z) const;
    float AmplitudeSum() const { return m_amplitudeSum; }
    // One octave's noise at (x, y, z) in lattice units, not scaled: 0 on every lattice point.
    float OctaveNoise(uint32_t octave, float x, float y, float z) const;
    float Frequency(uint32_t octave) const { return m_frequency[octave]; }
    float Amplitude(uint32_t octave) const { return m_amplitude[octave]; }
    const float* Gradient(uint32_t octave, uint32_t index) const { return m_gradients[octave][index]; }

private:
    float m_gradients[kOctaves][kLattice * kLattice * kLattice][3];
    float m_frequency[kOctaves];
    float m_amplitude[kOctaves];
    float m_amplitudeSum = 0.0f;
};
