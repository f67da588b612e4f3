// The textures a skirt's materials are drawn with, made from the skirt's own heights and lists:
// "<skirt>_Normals" (the surface normal of each cell, x y z mapped from [-1, 1] to bytes, alpha
// 255) and "<skirt>_MaterialMask" (each cell's material weights: red grass, green rock on steep
// slopes, blue the shore and bed of the ponds, alpha 255; the three weights sum to 255 but for
// rounding). Both are R8G8B8A8, one texel per cell, rows by z, one mip.
#pragma once

#include "tools/kestro_archive/TextureContentWriter.h"
#include "tools/kestro_archive/VoxelSkirtWriter.h"

#include <string>
#include <vector>

namespace VoxelSkirtTextures
{
// Slopes (height change per metre) at or below this are all grass; the rock weight rises to 1
// over the next kRockRamp.
constexpr float kRockSlope = 0.15f;
constexpr float kRockRamp = 0.2f;

// The normal of cell (i, j) from central differences of the heights (one-sided at the edges).
void CellNormal(const VoxelSkirtDescription& skirt, uint64_t i, uint64_t j, float out[3]);
// The cell's weights {grass, rock, shore}: shore is 1 inside a radius list's circle and falls to 0
// one cell outside it; rock takes what the shore leaves by slope; grass the rest.
void CellWeights(const VoxelSkirtDescription& skirt, uint64_t i, uint64_t j, float out[3]);

// The two textures, the mask first; none for a skirt wider or deeper than a texture can be.
std::vector<TextureContentWriter::Texture> Make(const VoxelSkirtDescription& skirt, const std::string& skirtName);
} // namespace VoxelSkirtTextures
