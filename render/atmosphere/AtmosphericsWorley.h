// The clouds' worley noise volume: 32 x 32 x 32 texels of two channels, each the mean of two
// tiling cellular noises (distance to the nearest feature point; 14 and 11 cells per side for the
// first channel, 6 and 5 for the second), normalised over the volume and inverted, so that 1 sits
// on a feature point and 0 furthest from one.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kAtmosphericsWorleySide = 32;

// The raw channels of every texel (x fastest, then y, then z), two floats each, before the
// normalisation.
void AtmosphericsWorleyRaw(std::vector<float>* out);
// The texels as the volume stores them: per channel 1 - clamp((v - min) / (max - min), 0, 1) over
// the volume's minimum and maximum, as two half floats (first channel in the low half). A channel
// without spread gives 0.
void AtmosphericsWorleyTexels(const std::vector<float>& raw, std::vector<uint32_t>* out);
