// The debug font on the recording device: fonts from the project's writer packed into the glyph
// atlas (the cells and coordinates of the packing example, rows, order), removal, glyphs that do
// not fit, and damaged font data refused.
#include "render/device/DebugFont.h"
#include "render/device/f3dTexture.h"
#include "tools/effect_writer/FontWriter.h"

#include "DeviceTestSupport.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>
#include <string>

namespace
{
FontWriter::Glyph Box(uint8_t w, uint8_t h, uint32_t firstRow = 0)
{
    FontWriter::Glyph g;
    g.width = w;
    g.height = h;
    g.rows.assign(h, std::string());
    for (uint32_t r = firstRow; r < h; ++r)
        g.rows[r] = std::string(w, '#');
    return g;
}

class DebugFontFixture : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        DebugFont::Init(device, nullptr);
    }
    void TearDown() override
    {
        for (DebugFont::FontRecord* r : records)
        {
            if (r->data)
                DebugFont::RemoveFont(r);
            delete r;
        }
        DebugFont::Shutdown();
        RecordingDeviceFixture::TearDown();
    }
    // A font record holding the written data as the loader would (a block of the part's length).
    DebugFont::FontRecord* Add(const std::vector<uint8_t>& bytes, bool* added = nullptr)
    {
        auto* r = new DebugFont::FontRecord{};
        r->scale = 2.0f;
        r->metric0 = 3.0f;
        r->data = static_cast<uint8_t*>(MemAllocAligned(16, bytes.size()));
        std::memcpy(r->data, bytes.data(), bytes.size());
        r->dataSize = bytes.size();
        records.push_back(r);
        const bool ok = DebugFont::OnFontLoaded(r);
        if (added)
            *added = ok;
        return r;
    }
    DebugFont::Glyph* GlyphOf(DebugFont::FontRecord* r, uint32_t i)
    {
        return reinterpret_cast<DebugFont::Glyph*>(r->data + DebugFont::kDataHeaderBytes) + i;
    }
    // The glyph channel of the atlas texel (x, y).
    uint8_t Texel(uint32_t x, uint32_t y)
    {
        f3dView* view = DebugFont::AtlasTexture()->GetRenderTargetView(0, 0);
        f3dLockedRect r = view->Lock(0);
        const uint8_t v = r.data ? static_cast<uint8_t*>(r.data)[y * r.rowPitch + x * 4 + DebugFont::kGlyphChannelByte] : 0xEE;
        view->Unlock();
        view->Release();
        return v;
    }
    std::vector<DebugFont::FontRecord*> records;
};
} // namespace

TEST_F(DebugFontFixture, TheFirstGlyphTakesTheCornerCellAndTheRestSplits)
{
    DebugFont::FontRecord* font = Add(FontWriter::WriteFontData({Box(10, 12)}));
    ASSERT_EQ(DebugFont::FontCount(), 1u);
    EXPECT_FLOAT_EQ(font->metric0, 6.0f);
    const DebugFont::Glyph* g = GlyphOf(font, 0);
    ASSERT_NE(g->cell, nullptr);
    EXPECT_EQ((std::vector<int>{g->cell->x, g->cell->y, g->cell->width, g->cell->height}), (std::vector<int>{0, 0, 12, 14}));
    EXPECT_FLOAT_EQ(g->left, 1.0f / 224);
    EXPECT_FLOAT_EQ(g->top, 1.0f / 224);
    EXPECT_FLOAT_EQ(g->right, 11.0f / 224);
    EXPECT_FLOAT_EQ(g->bottom, 13.0f / 224);
    const DebugFont::AtlasCell* root = DebugFont::AtlasRoot();
    ASSERT_TRUE(root->children[1] && root->children[2]);
    EXPECT_EQ((std::vector<int>{root->children[1]->x, root->children[1]->y, root->children[1]->width, root->children[1]->height}),
              (std::vector<int>{12, 0, 212, 14}));
    EXPECT_EQ((std::vector<int>{root->children[2]->x, root->children[2]->y, root->children[2]->width, root->children[2]->height}),
              (std::vector<int>{0, 14, 224, 210}));
    // The glyph's texels, inside a clear border.
    EXPECT_EQ(Texel(1, 1), 255);
    EXPECT_EQ(Texel(10, 12), 255);
    EXPECT_EQ(Texel(0, 0), 0);
    EXPECT_EQ(Texel(11, 1), 0);
    EXPECT_EQ(Texel(1, 13), 0);
}

TEST_F(DebugFontFixture, RowsOrderAndPacking)
{
    // Heights 4, 9, 9, 6: the two of height 9 first in list order, then 6, then 4; the glyph
    // whose first bitmap row is 3 writes its first run on atlas row y + 4.
    DebugFont::FontRecord* font =
        Add(FontWriter::WriteFontData({Box(3, 4), Box(5, 9, 3), Box(4, 9), Box(2, 6)}));
    const DebugFont::Glyph *a = GlyphOf(font, 0), *b = GlyphOf(font, 1), *c = GlyphOf(font, 2), *d = GlyphOf(font, 3);
    ASSERT_TRUE(a->cell && b->cell && c->cell && d->cell);
    EXPECT_EQ(b->firstRow, 3);
    EXPECT_EQ(b->cell->x, 0);
    EXPECT_EQ(c->cell->x, 7);
    EXPECT_EQ(d->cell->x, 13);
    EXPECT_EQ(a->cell->x, 17);
    EXPECT_EQ(Texel(1, 3), 0);
    EXPECT_EQ(Texel(1, 4), 255);

    // Every glyph cell lies inside the atlas and no two overlap.
    DebugFont::FontRecord* big = Add(FontWriter::WriteFontData(FontWriter::DebugFontGlyphs()));
    std::vector<const DebugFont::AtlasCell*> cells;
    for (DebugFont::FontRecord* r : {font, big})
        for (int32_t i = 0, n = *reinterpret_cast<int32_t*>(r->data); i < n; ++i)
            if (const DebugFont::AtlasCell* cell = GlyphOf(r, uint32_t(i))->cell)
                cells.push_back(cell);
    EXPECT_EQ(cells.size(), 40u);
    for (size_t i = 0; i < cells.size(); ++i)
    {
        EXPECT_LE(cells[i]->x + cells[i]->width, 224);
        for (size_t j = i + 1; j < cells.size(); ++j)
        {
            const bool apart = cells[i]->x + cells[i]->width <= cells[j]->x || cells[j]->x + cells[j]->width <= cells[i]->x ||
                               cells[i]->y + cells[i]->height <= cells[j]->y || cells[j]->y + cells[j]->height <= cells[i]->y;
            EXPECT_TRUE(apart) << i << " " << j;
        }
    }
}

TEST_F(DebugFontFixture, RebuildsClearInTheirOwnLockAndTheLastRemovalKeepsTheTexels)
{
    DebugFont::FontRecord* tall = Add(FontWriter::WriteFontData({Box(20, 20)}));
    EXPECT_EQ(Texel(3, 5), 255);
    DebugFont::FontRecord* small = Add(FontWriter::WriteFontData({Box(2, 30)}));
    // The rebuild put the taller glyph first: the old texels are gone, not left under the new cells.
    EXPECT_EQ(Texel(3, 5), 0);
    DebugFont::RemoveFont(small);
    DebugFont::RemoveFont(tall);
    EXPECT_EQ(DebugFont::FontCount(), 0u);
    EXPECT_EQ(Texel(3, 5), 255);  // the clear is skipped for an empty list
    EXPECT_EQ(DebugFont::AtlasRoot()->children[0], nullptr);
}

TEST_F(DebugFontFixture, GlyphsThatDoNotFitAreLeftOut)
{
    std::vector<FontWriter::Glyph> glyphs(6, Box(100, 100));
    DebugFont::FontRecord* font = Add(FontWriter::WriteFontData(glyphs));
    EXPECT_EQ(DebugFont::SkippedGlyphs(), 2u);
    EXPECT_NE(GlyphOf(font, 0)->cell, nullptr);
    EXPECT_EQ(GlyphOf(font, 5)->cell, nullptr);
}

TEST_F(DebugFontFixture, DamagedFontDataIsRefused)
{
    const std::vector<uint8_t> good = FontWriter::WriteFontData({Box(4, 4), Box(3, 5)}, 2);
    ASSERT_TRUE(DebugFont::FontDataIsSound(good.data(), good.size()));
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, bytes.data(), bytes.size());
        return b;
    };
    const size_t g0 = 1088, g1 = 1088 + 56;
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"glyph count past the data", with(0, {0, 1, 0, 0})},
        {"negative pair count", with(4, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"pairs past the data", with(4, {3, 0, 0, 0})},
        {"bitmap length past the data", with(g1 + 18, {0xFF, 0x7F})},
        {"rows below the box", with(g0 + 16, {1})},
        {"run past the box", with(g0 + 20, {3})},
        {"row counts past the bitmap", with(g1 + 17, {9})},
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 1000)},
    };
    for (const auto& [name, bytes] : cases)
    {
        EXPECT_FALSE(DebugFont::FontDataIsSound(bytes.data(), bytes.size())) << name;
        bool added = true;
        Add(bytes, &added);
        EXPECT_FALSE(added) << name;
    }
    EXPECT_EQ(DebugFont::FontCount(), 0u);
}

// The loader: a block of the part's own length, refused a second time; finishing adds the font,
// and discarding or releasing takes it out of the atlas before its data goes.
TEST_F(DebugFontFixture, TheLoaderAddsAndRemovesItsFont)
{
    const std::vector<uint8_t> bytes = FontWriter::WriteFontData({Box(6, 6)});
    for (bool release : {false, true})
    {
        DebugFont::FontRecord record = {};
        record.scale = 1.0f;
        DebugFont::FontLoader loader(&record);
        ASSERT_TRUE(loader.PrepareChunk(uint32_t(bytes.size()), 0));
        EXPECT_FALSE(loader.PrepareChunk(uint32_t(bytes.size()), 0));
        ASSERT_EQ(record.dataSize, bytes.size());
        std::memcpy(record.data, bytes.data(), bytes.size());
        loader.FinaliseChunk(0);
        EXPECT_EQ(DebugFont::FontCount(), 1u);
        // The resource system releases through a loader of its own for the record: the font must
        // still leave the atlas before its data goes (the atlas would keep cells on freed glyphs).
        DebugFont::FontLoader other(&record);
        if (release)
            other.ReleaseChunk(0);
        else
            other.ReleaseData();
        EXPECT_EQ(DebugFont::FontCount(), 0u);
        EXPECT_EQ(record.data, nullptr);
        const DebugFont::AtlasCell* root = DebugFont::AtlasRoot();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->children[0], nullptr) << "no cell keeps a glyph of the released font";
    }
}
