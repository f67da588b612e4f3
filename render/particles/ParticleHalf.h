// The half floats of particle records (frame timing, seed, lifetime): IEEE binary16, rounded to
// nearest even, magnitudes below 2^-14 flushed to zero.
#pragma once

#include <cstdint>

namespace ParticleHalf
{
uint16_t FromFloat(float value);
float ToFloat(uint16_t half);
} // namespace ParticleHalf
