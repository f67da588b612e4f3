// The ocean's noise texture "OceanPerlinNoise", made by the water node on its device: tileable
// gradient noise of kWaterNoiseCells lattice cells a side over kWaterNoiseSide texels a side, each
// texel (dh/du, dh/dv, h, 0) with the slopes per lattice cell, so the texture wraps without a seam
// in every channel. The lattice's gradients come from the simulator's own 15-bit generator seeded
// 0: the texture is the same in every run.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kWaterNoiseSide = 64;
constexpr uint32_t kWaterNoiseCells = 8;

// kWaterNoiseSide squared RGBA texels, row by row.
void WaterNoiseTexels(std::vector<float>* out);
