// The debug font module: the "Font" type and loader, the check and fix-up of font data, and the
// glyph atlas packed by a split tree. A rebuild clears and writes the atlas inside one lock (a
// write lock discards what a separate clear would have left).
#include "render/device/DebugFont.h"

#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectFormat.h"

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// Turns loaded font data into glyph images and texture coordinates in one shared atlas. A
// FontLoader allocates and reads a data block, then OnFontLoaded checks it, converts it in place,
// lists the font and has RebuildGlyphCache pack the listed fonts again; release runs through
// RemoveFont. The module's state sits in a single ModuleState. Glyphs and atlas cells point at
// each other, so the tree must be torn down or rebuilt while the font data it refers to is still
// allocated.
KESTRO_LOG_CHANNEL_EXTERN(g_logKestro3d);

namespace DebugFont
{
namespace
{
// Converts texels to texture coordinates across the atlas side, so texel 112 maps to 0.5.
constexpr float kTexelScale = 1.0f / 224.0f;

struct ModuleState
{
    f3dDevice* device = nullptr;
    f3dxEffectPool* owner = nullptr;
    f3dTexture* atlas = nullptr;
    AtlasCell* root = nullptr;
    fArray<FontRecord*> fonts;
    float texelScale = kTexelScale;
    uint32_t skipped = 0;
    // Made once by RegisterResourceType and kept through Shutdown; UnregisterResourceType deletes
    // it.
    FontResourceType* type = nullptr;
};
ModuleState& State()
{
    static ModuleState s;
    return s;
}


Glyph* GlyphsOf(uint8_t* data) { return reinterpret_cast<Glyph*>(data + kDataHeaderBytes); }
int32_t GlyphCount(const uint8_t* data) { return f3dxFormat::ReadField<int32_t>(data, 0); }

// Frees children first and clears the back pointer of each glyph it meets, so the glyph records
// must still be allocated. The pointer that held the cell is not cleared; the caller does that for
// the root.
void FreeAtlasNode(AtlasCell* cell)
{
    if (!cell)
        return;
    for (AtlasCell* child : cell->children)
        FreeAtlasNode(child);
    if (cell->glyph)
        cell->glyph->cell = nullptr;
    delete cell;
}

// The holder is written only on success, so a failed allocation leaves it null and the tree walks
// skip it.
AtlasCell* NewCell(AtlasCell** holder, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    auto* c = new (std::nothrow) AtlasCell{holder, {}, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h), 0, nullptr};
    if (c)
        *holder = c;
    return c;
}

// If the new root cannot be allocated it stays null, and RebuildGlyphCache then counts the glyphs
// as skipped.
void ResetAtlasTree()
{
    ModuleState& s = State();
    FreeAtlasNode(s.root);
    s.root = nullptr;
    NewCell(&s.root, 0, 0, kAtlasSize, kAtlasSize);
}

void WriteGlyph(const AtlasCell& cell, const Glyph& g, uint8_t* texels, uint32_t pitch)
{
    for (uint32_t row = 0; row < g.height; ++row)
        for (uint32_t col = 0; col < g.width; ++col)
            texels[size_t(cell.y + 1 + row) * pitch + (cell.x + 1 + col) * 4 + kGlyphChannelByte] = 0;
    // Each row is a run count followed by three bytes per run: start column, length and value. The
    // bytes 1, 2, 3, 255 set columns 2 to 4 to 255. Nothing is bounds-checked here;
    // FontDataIsSound has already proved that the runs stay inside the bitmap and the glyph's box.
    const uint8_t* at = g.bitmap;
    for (uint32_t row = 0; row < g.rowCount; ++row)
    {
        const uint32_t runs = *at++;
        uint8_t* line = texels + size_t(cell.y + 1 + g.firstRow + row) * pitch;
        for (uint32_t r = 0; r < runs; ++r, at += 3)
            for (uint32_t i = 0; i < at[1]; ++i)
                line[(cell.x + 1 + at[0] + i) * 4 + kGlyphChannelByte] = at[2];
    }
}

void AssignGlyphCell(AtlasCell* cell, Glyph* g, uint8_t* texels, uint32_t pitch)
{
    cell->glyph = g;
    g->cell = cell;
    // The coordinates leave out the one-texel border: a glyph 10 wide in a cell at x = 0 runs from
    // 1/224 to 11/224.
    g->left = float(cell->x + 1) * kTexelScale;
    g->top = float(cell->y + 1) * kTexelScale;
    g->right = float(cell->x + 1 + g->width) * kTexelScale;
    g->bottom = float(cell->y + 1 + g->height) * kTexelScale;
    WriteGlyph(*cell, *g, texels, pitch);
}

// The glyph's (width + 2) x (height + 2) texels into the first cell that takes them.
bool InsertGlyph(AtlasCell* cell, Glyph* g, uint8_t* texels, uint32_t pitch)
{
    const uint32_t w = g->width + 2u, h = g->height + 2u;
    // The size check also prunes the search, because children are never larger than the cell they
    // split.
    if (cell->glyph || cell->width < w || cell->height < h)
        return false;
    if (cell->children[0])
    {
        for (int i = 0; i < 3; ++i)
            if (cell->children[i] && InsertGlyph(cell->children[i], g, texels, pitch))
                return true;
        return false;
    }
    // A 10 x 14 glyph takes 12 x 16 texels. In the empty 224 x 224 root it gets the corner cell,
    // leaving a 212 x 16 strip to its right and a 224 x 208 area below. Tallest-first order lets
    // later glyphs fit the height of the strip.
    AtlasCell* first = NewCell(&cell->children[0], cell->x, cell->y, w, h);
    // With children[0] still null the cell remains a free leaf and can be tried again. If one of
    // the two remainder cells fails instead, its space is simply lost until the next rebuild.
    if (!first)
        return false;
    if (cell->width > w)
        NewCell(&cell->children[1], cell->x + w, cell->y, cell->width - w, h);
    if (cell->height > h)
        NewCell(&cell->children[2], cell->x, cell->y + h, cell->width, cell->height - h);
    AssignGlyphCell(first, g, texels, pitch);
    return true;
}

// Must run once per data block, after FontDataIsSound: the metrics are scaled in place, so a
// second pass would divide them by 224 again.
void FixUpFontData(FontRecord* record)
{
    uint8_t* data = record->data;
    const int32_t count = GlyphCount(data);
    Glyph* glyphs = GlyphsOf(data);
    const uint8_t* running = data + kDataHeaderBytes + size_t(count) * kGlyphBytes;
    for (int32_t i = 0; i < count; ++i)
    {
        Glyph& g = glyphs[i];
        // Bitmaps lie back to back behind the glyph table in glyph order, so each address is the
        // sum of the lengths before it.
        g.bitmap = running;
        g.cell = nullptr;
        running += g.bitmapLength;
        g.metricA *= kTexelScale;
        g.metricB *= kTexelScale;
        g.metricC *= kTexelScale;
        g.metricD *= kTexelScale;
        g.maxSide = std::max(g.width, g.height);
    }
    const uint8_t* pairs = running;
    const uint8_t* end = pairs + size_t(f3dxFormat::ReadField<int32_t>(data, 4)) * 8;
    const void* fields[4] = {record, glyphs, pairs, end};
    // Four pointers go into header bytes 32 to 63, clear of the two counts at 0 and 4. They hold
    // addresses of the record and the data block, so neither may move while the font is in use.
    std::memcpy(data + 32, fields, sizeof fields);
}

// Locks the atlas's mip 0 for writing; null when it cannot be.
uint8_t* BeginAtlasWrite(f3dView** view, uint32_t* pitch)
{
    ModuleState& s = State();
    *view = s.atlas ? s.atlas->GetRenderTargetView(0, 0) : nullptr;
    if (!*view)
        return nullptr;
    // When the lock fails the view is released here, so a null result leaves the caller nothing to
    // undo. On success the view stays locked and referenced until EndAtlasWrite.
    f3dLockedRect r = (*view)->Lock(1);
    if (!r.data)
    {
        (*view)->Release();
        *view = nullptr;
        return nullptr;
    }
    *pitch = r.rowPitch;
    return static_cast<uint8_t*>(r.data);
}

void EndAtlasWrite(f3dView* view)
{
    view->Unlock();
    view->Release();
}

void ClearTexels(uint8_t* texels, uint32_t pitch)
{
    // Cleared row by row because the pitch may exceed the 896 bytes of visible texels.
    for (uint32_t row = 0; row < kAtlasSize; ++row)
        std::memset(texels + size_t(row) * pitch, 0, kAtlasSize * 4);
}
} // namespace

bool FontDataIsSound(const uint8_t* data, uint64_t size)
{
    if (!data || size < kDataHeaderBytes)
        return false;
    const int32_t glyphs = f3dxFormat::ReadField<int32_t>(data, 0), pairs = f3dxFormat::ReadField<int32_t>(data, 4);
    // The glyph limit keeps the table inside the block, so running starts no greater than size.
    // With 1200 bytes, (1200 - 1088) / 56 allows two glyphs.
    if (glyphs < 0 || pairs < 0 || uint64_t(glyphs) > (size - kDataHeaderBytes) / kGlyphBytes)
        return false;
    uint64_t running = kDataHeaderBytes + uint64_t(glyphs) * kGlyphBytes;
    for (int32_t i = 0; i < glyphs; ++i)
    {
        const uint8_t* g = data + kDataHeaderBytes + uint64_t(i) * kGlyphBytes;
        // These offsets are those of firstRow, rowCount, bitmapLength, width and height in Glyph,
        // and must change with that struct.
        const uint32_t firstRow = g[16], rows = g[17], length = f3dxFormat::ReadField<uint16_t>(g, 18), width = g[20], height = g[21];
        // Since running never passes size, the unsigned subtraction cannot wrap; the same holds
        // for length - at in the row loop.
        if (length > size - running || firstRow + rows > height)
            return false;
        const uint8_t* bitmap = data + running;
        uint32_t at = 0;
        for (uint32_t row = 0; row < rows; ++row)
        {
            if (at >= length)
                return false;
            const uint32_t runs = bitmap[at++];
            if (runs * 3 > length - at)
                return false;
            // A run starting at column 5 with length 4 fits a width of 9 but not 8.
            for (uint32_t r = 0; r < runs; ++r, at += 3)
                if (uint32_t(bitmap[at]) + bitmap[at + 1] > width)
                    return false;
        }
        running += length;
    }
    // Pair entries take 8 bytes each; spare bytes after them are accepted.
    return uint64_t(pairs) * 8 <= size - running;
}

// Without a device or a texture the atlas stays null and the module carries on: fonts can still
// join the list, but no glyph receives a cell.
void Init(f3dDevice* device, f3dxEffectPool* owner)
{
    ModuleState& s = State();
    s.device = device;
    s.owner = owner;
    s.texelScale = kTexelScale;
    // Written through a staging copy: not every back end maps textures for writing, and every
    // write covers the whole atlas.
    s.atlas = device ? device->CreateTexture2D(uint8_t(kAtlasFormat), kAtlasSize, kAtlasSize, 1, 0, 0, 1, nullptr) : nullptr;
    f3dView* view = nullptr;
    uint32_t pitch = 0;
    if (uint8_t* texels = BeginAtlasWrite(&view, &pitch))
    {
        ClearTexels(texels, pitch);
        EndAtlasWrite(view);
    }
    s.fonts = fArray<FontRecord*>();  // gives the list's block back (the engine heap ends before statics)
    ResetAtlasTree();
}

ResourceTypeDesc* RegisterResourceType(f3dDevice* device, f3dxEffectPool* owner)
{
    ModuleState& s = State();
    if (!s.type)
        s.type = new (std::nothrow) FontResourceType();
    Init(device, owner);
    fLogInfo(g_logKestro3d, "Kestro3d", "debug font: \"Font\" type registered, %ux%u glyph atlas%s", kAtlasSize,
             kAtlasSize, s.atlas ? "" : " not made");
    return s.type;
}

void UnregisterResourceType()
{
    ModuleState& s = State();
    delete s.type;
    s.type = nullptr;
}

void Shutdown()
{
    ModuleState& s = State();
    // The tree goes first, while the fonts' data is still allocated, because freeing a cell writes
    // to its glyph. The data itself is not freed here; RemoveFont does that, and also works once
    // the list is empty.
    FreeAtlasNode(s.root);
    s.root = nullptr;
    if (s.atlas)
    {
        // A count of 1 means the Release below drops the last reference, so the current slots
        // forget the texture beforehand.
        if (s.atlas->RefCount() == 1)
            f3dForgetInCurrentSlots(f3dSlotKind::Texture, s.atlas);
        s.atlas->Release();
        s.atlas = nullptr;
    }
    s.fonts = fArray<FontRecord*>();  // gives the list's block back (the engine heap ends before statics)
    s.device = nullptr;
    s.owner = nullptr;
}

bool OnFontLoaded(FontRecord* record)
{
    if (!record || !FontDataIsSound(record->data, record->dataSize))
    {
        fLogError(g_logKestro3d, "Kestro3d", "debug font: a font's data leaves its block or its glyph boxes; not added");
        return false;
    }
    // A record already in the list returns before the metrics are scaled, so finishing it twice
    // does not apply the scale twice.
    for (FontRecord* f : State().fonts)
        if (f == record)
            return true;
    record->metric0 *= record->scale;
    record->metric1 *= record->scale;
    State().fonts.PushBack(record);
    // The fix-up must precede the rebuild, which reads each glyph's bitmap pointer and treats a
    // set cell pointer as already placed.
    FixUpFontData(record);
    RebuildGlyphCache();
    return true;
}

void RemoveFont(FontRecord* record)
{
    ModuleState& s = State();
    for (uint64_t i = 0; i < s.fonts.Count(); ++i)
        if (s.fonts[i] == record)
        {
            s.fonts.Erase(i);
            // Erasing first keeps the font out of the new atlas; rebuilding before MemFree lets
            // the old tree clear its links to this font's glyphs while they still exist. A font
            // that never joined the list goes straight to the free.
            RebuildGlyphCache();
            break;
        }
    MemFree(record->data);
    record->data = nullptr;
    record->dataSize = 0;
}

void RebuildGlyphCache()
{
    ModuleState& s = State();
    // With no fonts only the tree is reset. Old texels may stay in the texture, since no listed
    // glyph refers to them.
    if (s.fonts.Count() == 0)
    {
        ResetAtlasTree();
        return;
    }
    f3dView* view = nullptr;
    uint32_t pitch = 0;
    uint8_t* texels = BeginAtlasWrite(&view, &pitch);
    ResetAtlasTree();
    if (!texels)
    {
        fLogWarn(g_logKestro3d, "Kestro3d", "debug font: the glyph atlas cannot be written; glyphs keep their places");
        return;
    }
    ClearTexels(texels, pitch);
    std::vector<Glyph*> glyphs;
    for (FontRecord* f : s.fonts)
    {
        Glyph* g = GlyphsOf(f->data);
        for (int32_t i = 0, n = GlyphCount(f->data); i < n; ++i)
            glyphs.push_back(&g[i]);
    }
    // Tallest first; equal heights keep their list order.
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const Glyph* a, const Glyph* b) { return a->height > b->height; });
    s.skipped = 0;
    // The reset cleared the cell pointers of packed glyphs, so each is placed afresh. A glyph that
    // does not fit keeps a null cell, and smaller ones after it are still tried.
    for (Glyph* g : glyphs)
        if (!g->cell && !(s.root && InsertGlyph(s.root, g, texels, pitch)))
            ++s.skipped;
    EndAtlasWrite(view);
    if (s.skipped)
        fLogWarn(g_logKestro3d, "Kestro3d", "debug font: %u glyph(s) do not fit the atlas and are left out", s.skipped);
    else
        fLogInfo(g_logKestro3d, "Kestro3d", "debug font: %u glyph(s) of %u font(s) packed", uint32_t(glyphs.size()),
                 uint32_t(s.fonts.Count()));
}

f3dTexture* AtlasTexture() { return State().atlas; }
const AtlasCell* AtlasRoot() { return State().root; }
uint32_t FontCount() { return uint32_t(State().fonts.Count()); }
uint32_t SkippedGlyphs() { return State().skipped; }

// ---- Loader and type ------------------------------------------------------------------------

bool FontLoader::PrepareChunk(uint32_t size, uint32_t part)
{
    if (part != 0 || m_record->data)
        return false;
    // An empty part still gets a 16-byte block, so non-null data marks the part as prepared; its
    // dataSize of 0 later fails the soundness check.
    m_record->data = static_cast<uint8_t*>(MemAllocAligned(16, size ? size : 16));
    m_record->dataSize = m_record->data ? size : 0;
    return m_record->data != nullptr;
}

bool FontLoader::ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t part)
{
    // The size must equal the prepared one, which keeps the read within the block.
    if (part != 0 || !m_record->data || size != m_record->dataSize)
        return false;
    return reader.Read(m_record->data, size);
}

void FontLoader::FinaliseChunk(uint32_t part)
{
    // The result is not needed here: a rejected font keeps its block in the record until
    // ReleaseData frees it.
    if (part == 0 && m_record->data)
        OnFontLoaded(m_record);
}

void FontLoader::ReleaseChunk(uint32_t part)
{
    if (part != 0)
        return;
    ReleaseData();
}

void FontLoader::ReleaseData()
{
    // A font in the list leaves it (and the atlas) before its data goes. The resource system may
    // release through another loader of the same record than the one that added it, so the list
    // is asked, not the loader.
    RemoveFont(m_record);
}

FontResourceType::FontResourceType() : ResourceTypeDesc("VELK", "Font", 3, fStringA("fct"))
{
    SetDataRecord(sizeof(FontRecord), 24, 16);
}

ResourceTypeLoaderBase* FontResourceType::CreateLoaderForData(void* data, void*, ResourceTypeDesc*)
{
    return new (std::nothrow) FontLoader(static_cast<FontRecord*>(data));
}

bool FontResourceType::GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data)
{
    const auto* record = static_cast<const FontRecord*>(data);
    gpuBytes = 0;
    // The 40 bytes are the FontRecord itself, so a record without data reports 40. The shared
    // atlas is not charged to any font, hence zero GPU bytes.
    cpuBytes = (record && record->data ? MemGetSize(record->data) : 0) + 40;
    return true;
}
} // namespace DebugFont
