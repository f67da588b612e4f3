// IEEE half floats as the terrain's render data stores them: rounded to nearest even, with every
// magnitude below the smallest normal half (2^-14) flushed to a signed zero.
#pragma once

#include "kestro/src/core/kestromath/fHalfFloat.h"

#include <cstdint>

namespace Game::Terrain
{
inline uint16_t TerrainFloatToHalf(float value) { return fFloatToHalf(value); }
inline float TerrainHalfToFloat(uint16_t half) { return fHalfToFloat(half); }
} // namespace Game::Terrain
