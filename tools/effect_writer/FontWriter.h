// The project's debug-font writer: glyphs given as texel rows become the font data block of a
// "Font" resource (1088-byte header, 56-byte glyph records, run-length bitmaps, kerning pairs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FontWriter
{
struct Glyph
{
    uint8_t width = 0, height = 0;
    // One string per texel row, top first: ' ' is empty, any other character is full (255).
    std::vector<std::string> rows;
    float metrics[4] = {0, 0, 0, 0};
};

// Rows above the first row with a set texel and below the last are left out of the bitmap; each
// kept row is a run count and {start, length, value} runs.
std::vector<uint8_t> WriteFontData(const std::vector<Glyph>& glyphs, uint32_t pairCount = 0);

// The engine's debug font: the printable ASCII letters 0-9 and A-Z, 5 x 7 texels each.
std::vector<Glyph> DebugFontGlyphs();
} // namespace FontWriter
