// Text from the font library movie: the DejaVu faces packed by the content tool are read by the
// kit through FreeType, and string widths match stb_truetype's reading of the same faces.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include "interface/kit/KitFontCache.h"
#include "interface/kit/KitMovieDef.h"
#include "tools/kestro_archive/MovieContentWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Packs a two-font movie source with the content writer and parses the bytes back, so the test
// reads fonts that went through both steps. The caller owns the returned reference and must
// release it. The checks here don't stop the test, so the result can be null and has to be tested.
uikit::MovieDef* PackedFontLibrary()
{
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(ArchiveWriter::PackMovieSource("uimovie 1\n"
                                               "font \"DejaVu Sans\" file @dejavu/DejaVuSans.ttf\n"
                                               "font \"DejaVu Sans Bold\" file @dejavu/DejaVuSans-Bold.ttf\n",
                                               "", file, error))
        << error;
    const char* reason = nullptr;
    uikit::MovieDef* def = uikit::MovieDef::Parse("Fonts_en", file.data(), file.size(), nullptr, &reason);
    EXPECT_NE(def, nullptr) << (reason ? reason : "");
    return def;
}

// The same width by stb_truetype: unscaled advances summed, scaled by the em-to-pixel factor.
double StbWidth(const stbtt_fontinfo& info, const char32_t* text, float pixels)
{
    // Scaled by the em, not by ascent to descent as stbtt_ScaleForPixelHeight does. With a
    // 2048-unit em at 16 pixels the factor is 1/128, so 1280 units measure 10 pixels.
    const double scale = stbtt_ScaleForMappingEmToPixels(&info, pixels);
    int64_t units = 0;
    for (const char32_t* p = text; *p; ++p)
    {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info, int(*p), &advance, &bearing);
        // Plain advances with no kerning between pairs, so the two widths agree only while
        // TextWidth adds none either.
        units += advance;
    }
    return double(units) * scale;
}
}  // namespace

TEST(KitFontCache, WidthsOfThePackedDejaVuFacesMatchStbTruetype)
{
    uikit::MovieDef* library = PackedFontLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->FontCount(), 2u);
    uikit::FontCache cache;
    ASSERT_TRUE(cache.Valid());
    EXPECT_EQ(cache.AddFontLibrary(library), 2u);
    struct Case
    {
        // Both members must spell the same text: the three bytes E2 80 94 are the one codepoint
        // U+2014. The literal is split before "5.10" because a hex escape would take the 5 as
        // another digit.
        const char* utf8;
        const char32_t* codepoints;
    } texts[] = {{"Park open", U"Park open"}, {"Guests: 126 \xE2\x80\x94 \xC2\xA3" "5.10", U"Guests: 126 \u2014 \u00A35.10"},
                 {"WAVY Tt", U"WAVY Tt"}, {"", U""}};
    for (const char* faceName : {"DejaVu Sans", "DejaVu Sans Bold"})
    {
        const int32_t face = cache.FindFace(faceName);
        ASSERT_GE(face, 0) << faceName;
        size_t size = 0;
        // The cache's face index serves as the library's font index only because this is the one
        // library added.
        const uint8_t* data = library->FontData(uint32_t(face), &size);
        stbtt_fontinfo info;
        ASSERT_TRUE(stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0)));
        for (const Case& t : texts)
            for (float pixels : {9.0f, 12.0f, 16.5f, 48.0f})
                EXPECT_NEAR(cache.TextWidth(face, t.utf8, pixels), StbWidth(info, t.codepoints, pixels), 1.0 / 64.0)
                    << faceName << " " << t.utf8 << " at " << pixels;
    }
    EXPECT_EQ(cache.FindFace("Missing"), -1);
    EXPECT_EQ(cache.TextWidth(-1, "x", 12), 0.0f);

    // Glyphs render once and come from the cache after.
    const int32_t sans = cache.FindFace("DejaVu Sans");
    const uikit::GlyphBitmap* a = cache.Glyph(sans, 'A', 16);
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->width, 0u);
    EXPECT_EQ(a->coverage.Count(), uint64_t(a->width) * a->rows);
    // The same pointer shows that the second request rendered nothing new.
    EXPECT_EQ(cache.Glyph(sans, 'A', 16), a);
    EXPECT_NE(cache.Glyph(sans, 'A', 17), a);
    // Three requests at two sizes leave two entries, and the width measurements above added none.
    EXPECT_EQ(cache.CachedGlyphCount(), 2u);
    library->Release();
}
