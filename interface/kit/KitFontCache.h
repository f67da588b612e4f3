// The interface kit's fonts: faces read by FreeType straight from a font library movie's packed
// data (the kit opens no font file), their advances for text layout, and a CPU cache of rendered
// glyphs (8-bit coverage) by face, glyph and pixel size. One cache belongs to one thread at a time
// (FreeType's library is not shared between threads); faces keep their movie definition alive.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

namespace uikit
{
class MovieDef;

struct GlyphBitmap
{
    uint32_t width = 0, rows = 0;
    int32_t left = 0, top = 0;  // pen to the bitmap's top-left, pixels (top counts upwards)
    float advance = 0.0f;       // pixels
    fArray<uint8_t> coverage;   // width x rows, row by row
};

class FontCache
{
public:
    FontCache();
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    bool Valid() const { return m_library != nullptr; }

    // Adds every face the movie carries under its name; the number added (a damaged face is
    // skipped, with a line on the interface channel unless quiet).
    uint32_t AddFontLibrary(MovieDef* library, bool quiet = false);
    // The face of that name, -1 when none.
    int32_t FindFace(const char* name) const;
    uint32_t FaceCount() const { return uint32_t(m_faces.Count()); }

    // The unhinted advance of a string (UTF-8) at a pixel size (the em mapped to that many
    // pixels), without kerning; 0 for an unknown face.
    float TextWidth(int32_t face, const char* utf8, float pixelSize);
    // The glyph of a code point at a whole pixel size, rendered once and cached; null when the
    // face or its glyph cannot be had.
    const GlyphBitmap* Glyph(int32_t face, uint32_t codepoint, uint32_t pixelSize);
    uint32_t CachedGlyphCount() const { return uint32_t(m_glyphs.Size()); }

private:
    struct Face
    {
        fStringA name;
        void* ftFace;  // FT_Face
        MovieDef* library;
    };
    void* m_library = nullptr;  // FT_Library
    fArray<Face> m_faces;
    // (face << 48 | size << 32 | code point) to the rendered glyph.
    fHashMap<uint64_t, GlyphBitmap*> m_glyphs;
};
}  // namespace uikit
