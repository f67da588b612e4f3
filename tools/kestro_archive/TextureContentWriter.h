// Writer of streamed texture resources: a "Texture" record (VELK, version 6, "tex") with its level
// table in the main part, the base part's empty chunk beside it, and each level part's data as a
// chunk of a streamed part of its own ("Textures_L0" the most detailed); optionally a
// "TextureStream" record (VELK, version 6, "TextureStream") pointing at the texture's record.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TextureContentWriter
{
struct Level
{
    uint16_t width = 1, height = 1;
    uint8_t mips = 1;
};

struct Texture
{
    std::string name;
    uint8_t format = 35;     // engine format index
    uint8_t dimension = 1;   // 3 cube map, 1 2D
    uint32_t arraySize = 1;  // 6 for cube maps
    std::vector<Level> levels;              // most detailed first
    std::vector<std::vector<uint8_t>> data; // per level: its part's bytes (empty: made by Pattern)
    std::string streamName;                 // a TextureStream of this name when not empty
};

// Bytes a level part holds: mip by mip, slice by slice, whole blocks of the format.
uint64_t LevelBytes(uint8_t format, uint32_t width, uint32_t height, uint32_t mips, uint32_t slices);
// A level's data whose every byte names its level, mip and slice: (level << 6 | mip << 2 | slice & 3).
std::vector<uint8_t> Pattern(const Texture& texture, uint32_t level);
// The 24-byte record followed by its level table (the level pointer at offset 8 is fixed up).
std::vector<uint8_t> RecordBytes(const Texture& texture);
// The name of level part i.
std::string LevelPartName(uint32_t level);

// Adds the textures to an archive description: their types (once), entries, records in the
// description's main part and their level parts (made when missing). Parts stream from ".ovs".
void AddTextures(ArchiveWriter::ArchiveDesc& desc, const std::vector<Texture>& textures);
ArchiveWriter::ArchiveDesc TextureArchive(const std::vector<Texture>& textures);
// Adds textures that load with the part holding them and never stream: each one's record, its
// base part's chunk and then its most detailed level's data (levels[0], from data[0]) in one
// group of that part, so the level is shown once the part has loaded. False (nothing added) when a
// texture has no level or its data is not exactly that level's bytes.
bool AddResidentTextures(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part,
                         const std::vector<Texture>& textures);

// A tiling surface texture of one colour with its full mip chain (R8G8B8A8, edge a power of two):
// each texel of the most detailed mip is the colour with its red, green and blue scaled by
// 1 + variation / 255 x n, n in [-1, 1] a deterministic mix of smooth value noise (a lattice of
// eight cells a side, wrapping) and per-texel grain; every further mip averages 2 x 2 texels.
Texture PatternedTexture(const std::string& name, uint32_t argb, uint32_t edge, uint32_t variation);
// A glow: the colour scaled by (1 - r)^2, r the distance from the centre over half the edge (0
// from the rim out), alpha kept; every further mip averages 2 x 2 texels.
Texture GlowTexture(const std::string& name, uint32_t argb, uint32_t edge);
// The clouds' tiling noise: its first channel the patterns' noise, its second the same noise
// moved so that the first at (x, y) is the second at (x + 37, y + 17), wrapping; blue 0, alpha 255.
Texture CloudNoiseTexture(const std::string& name, uint32_t edge);
// Description form: NAME=AARRGGBB:EDGE:VARIATION (EDGE 8 to 1024, a power of two; VARIATION up to
// 255), NAME=AARRGGBB:EDGE:glow for a glow or NAME=AARRGGBB:EDGE:cloudnoise for the clouds' noise
// (its colour unused).
bool ParsePatternedTexture(const std::string& text, Texture& out);

// A sheet of cells x cells soft round sprites (R8G8B8A8, full mip chain): white texels whose alpha
// falls from 1 at a cell's centre to 0 at its edge as (1 - r^2)^p, p stepping with the cell.
Texture SpriteSheetTexture(const std::string& name, uint32_t edge, uint32_t cells);
// Description form: NAME=EDGE:CELLS (EDGE 8 to 1024, a power of two, a multiple of CELLS; cells
// at least 4 texels wide).
bool ParseSpriteSheet(const std::string& text, Texture& out);

// Command-line form: NAME=FORMAT:WxH:MIPS[,WxH:MIPS...][@STREAM], e.g. "Grid=35:64x64:7,32x32:6@GridStream";
// FORMAT may carry "cube" ("35cube"). False when malformed.
bool ParseTexture(const std::string& text, Texture& out);
} // namespace TextureContentWriter
