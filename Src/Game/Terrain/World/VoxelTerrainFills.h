// The initial contents of a new terrain: flat ground, flat ground with a noise band, a grey-scale
// height map from "./HeightMaps/", or heights sampled from a height source. Every write goes through
// the grid's fills and edit views, so the grid's listeners hear of each changed region.
#pragma once

#include "Src/Game/Terrain/VoxelOctree.h"
#include "interface/image/PixelImageRef.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelGrid;
class VoxelTerrainHeightSource;

// Material {0, 0xFFFFFFFF} of the bulk fills.
inline uint64_t TerrainFillAttributes() { return VoxelPackAttributes(0, -1); }
// A terrain's default material {0, 0xFF000000}, used by its edit views.
inline uint64_t TerrainDefaultAttributes() { return VoxelPackAttributes(0, int32_t(0xFF000000u)); }

// The sample of a point d voxels above the surface: nearest(d x 127), ties to even, clamped.
VoxelSample TerrainHeightSample(double d);

// Sample 0 from the grid's bottom up to (not including) y = 1.
void TerrainFillFlat(VoxelGrid& grid);
// Four octaves of gradient noise between y = -10 and 10, tiles of 64 x 64 columns.
void TerrainFillNoiseBand(VoxelGrid& grid, uint64_t defaultAttributes);
// Heights from the red channel (3 x 3 sum / 18), columns from the grid's min corner; columns past
// the image stay empty.
void TerrainImportHeightImage(VoxelGrid& grid, const PixelImage& image, uint64_t defaultAttributes);
// "./HeightMaps/" + name, decoded and imported. False (grid untouched) for an empty grid, a name
// that is absolute or has a ".." part (either separator), a missing or undecodable file; every
// refusal but the empty grid logs one error line naming the file and why, and counts as refused
// content (ContentFaults): height maps are the content's.
bool TerrainImportHeightMap(VoxelGrid& grid, const char* heightMapName, uint64_t defaultAttributes);
// A name that stays inside the height-map folder.
bool TerrainHeightMapNameIsSafe(const char* name);
// Decodes a picture file into R, G, B, A bytes; false (why: a short reason) when it cannot be read.
// A size too large to hold (checked before any pixel is allocated) is refused the same way.
bool TerrainDecodeImage(const char* path, PixelImageRGBARef& out, const char** why = nullptr);
// One sample of the source per column (z outer, x inner), the grid rebuilt from the heights.
void TerrainFillFromHeightSource(VoxelGrid& grid, const VoxelTerrainHeightSource& source, uint64_t defaultAttributes);
} // namespace Game::Terrain
