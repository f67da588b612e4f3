// Faces from font library movies through FreeType, string advances and the glyph cache.
#include "interface/kit/KitFontCache.h"

#include "interface/kit/KitLog.h"
#include "interface/kit/KitMovieDef.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cstring>
#include <new>

namespace uikit
{
namespace
{
// The next code point of UTF-8 text (U+FFFD for a malformed sequence), advancing p.
uint32_t NextFontCodepoint(const unsigned char*& p)
{
    const uint32_t c = *p++;
    if (c < 0x80)
        return c;
    // The lead byte gives the number of continuation bytes, and 0x3F >> extra masks off its length
    // bits. For E2 82 AC, extra is 2 and the mask 0x0F: v goes 0x2, 0x82, 0x20AC.
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0)
        return 0xFFFD;
    uint32_t v = c & (0x3F >> extra);
    for (int i = 0; i < extra; ++i)
    {
        // The byte that breaks a sequence is not consumed, so decoding resumes at it. A
        // terminating zero fails this test too, which keeps a cut-off sequence from running past
        // the end of the string.
        if ((*p & 0xC0) != 0x80)
            return 0xFFFD;
        v = v << 6 | (*p++ & 0x3F);
    }
    return v;
}
}  // namespace

FontCache::FontCache()
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0)
        m_library = library;
}

// Order matters: each face is closed before its movie reference is released, because FreeType
// reads the font data in place from the movie, and the FreeType library goes last.
FontCache::~FontCache()
{
    for (auto* n = m_glyphs.Begin(); n; n = m_glyphs.Next(n))
        delete n->value;
    m_glyphs.Clear();
    for (Face& f : m_faces)
    {
        FT_Done_Face(static_cast<FT_Face>(f.ftFace));
        f.library->Release();
    }
    m_faces.Clear();
    if (m_library)
        FT_Done_FreeType(static_cast<FT_Library>(m_library));
}

uint32_t FontCache::AddFontLibrary(MovieDef* library, bool quiet)
{
    if (!m_library || !library || !library->IsLoaded())
        return 0;
    uint32_t added = 0;
    for (uint32_t i = 0; i < library->FontCount(); ++i)
    {
        size_t size = 0;
        const uint8_t* data = library->FontData(i, &size);
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(static_cast<FT_Library>(m_library), data, FT_Long(size), 0, &face) != 0)
        {
            if (!quiet)
                fLogInterfaceError("font %s of %s: FreeType cannot read it", library->FontName(i).CStr(),
                                   library->Url().CStr());
            continue;
        }
        // Room is made before the movie reference is taken, so a failure has only the new face to
        // undo. Faces added earlier stay and are counted in the result.
        if (!m_faces.Reserve(m_faces.Count() + 1))
        {
            FT_Done_Face(face);
            break;
        }
        // One reference per face, not per movie: three faces take three, and the destructor
        // releases one for each.
        library->AddRef();
        m_faces.PushBack(Face{library->FontName(i), face, library});
        ++added;
    }
    return added;
}

// The search runs in the order of adding, so the first of two faces with the same name wins. A
// null name finds nothing.
int32_t FontCache::FindFace(const char* name) const
{
    for (uint64_t i = 0; name && i < m_faces.Count(); ++i)
        if (std::strcmp(m_faces[i].name.CStr(), name) == 0)
            return int32_t(i);
    return -1;
}

float FontCache::TextWidth(int32_t face, const char* utf8, float pixelSize)
{
    if (face < 0 || uint64_t(face) >= m_faces.Count() || !utf8)
        return 0.0f;
    FT_Face f = static_cast<FT_Face>(m_faces[uint64_t(face)].ftFace);
    // Unscaled advances in font units, scaled once per glyph: exact, whatever the size.
    const double scale = double(pixelSize) / double(f->units_per_EM);
    double width = 0.0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(utf8); *p;)
    {
        // A character the face lacks maps to glyph 0, whose advance is counted. With 2048 units
        // per em at 16 pixels, an advance of 1024 units adds 8 pixels.
        const FT_UInt glyph = FT_Get_Char_Index(f, NextFontCodepoint(p));
        FT_Fixed advance = 0;
        if (FT_Get_Advance(f, glyph, FT_LOAD_NO_SCALE, &advance) == 0)
            width += double(advance) * scale;
    }
    return float(width);
}

const GlyphBitmap* FontCache::Glyph(int32_t face, uint32_t codepoint, uint32_t pixelSize)
{
    if (face < 0 || uint64_t(face) >= m_faces.Count() || pixelSize == 0 || pixelSize > 0xFFFF)
        return nullptr;
    // The 0xFFFF limit above keeps the size within its 16 bits, clear of the face's. Face 1, size
    // 16, code point 0x41 gives 0x0001001000000041.
    const uint64_t key = uint64_t(face) << 48 | uint64_t(pixelSize) << 32 | codepoint;
    if (GlyphBitmap** cached = m_glyphs.Find(key))
        return *cached;
    FT_Face f = static_cast<FT_Face>(m_faces[uint64_t(face)].ftFace);
    // The pixel size is state of the face, left by whichever glyph was rendered last, so it is set
    // on every miss. Failures aren't cached and are tried again at the next call.
    if (FT_Set_Pixel_Sizes(f, 0, pixelSize) != 0 ||
        FT_Load_Char(f, codepoint, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
        return nullptr;
    const FT_Bitmap& b = f->glyph->bitmap;
    auto* glyph = new (std::nothrow) GlyphBitmap();
    if (!glyph || !glyph->coverage.Reserve(uint64_t(b.width) * b.rows))
    {
        delete glyph;
        return nullptr;
    }
    glyph->width = b.width;
    glyph->rows = b.rows;
    glyph->left = f->glyph->bitmap_left;
    glyph->top = f->glyph->bitmap_top;
    // The linear advance is 16.16 fixed point: 655360 becomes 10 pixels.
    glyph->advance = float(f->glyph->linearHoriAdvance) / 65536.0f;
    // Rows are copied without their padding, since pitch may exceed width. The copy is needed
    // because the face's glyph slot is overwritten by the next load.
    for (uint32_t y = 0; y < b.rows; ++y)
        for (uint32_t x = 0; x < b.width; ++x)
            glyph->coverage.PushBack(b.buffer[int64_t(y) * b.pitch + x]);
    // The map owns the glyph until the cache is destroyed. One that can't be inserted is deleted,
    // as nothing would free it later.
    if (!m_glyphs.Insert(key, glyph).node)
    {
        delete glyph;
        return nullptr;
    }
    return glyph;
}
}  // namespace uikit
