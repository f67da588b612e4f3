// The debug text fonts: "Font" resources (category VELK, extension "fct", version 3) whose glyph
// bitmaps are packed, tallest first, into one shared 224 x 224 glyph atlas, rebuilt whole whenever
// a font comes or goes. A font's data is checked whole before it joins the list: every glyph
// record, bitmap, run and row lies inside the data and inside its glyph's box. Fonts come and go
// on the resource system's callbacks, one at a time; the atlas is written on the device thread.
#pragma once

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"

#include <cstdint>

class f3dDevice;
class f3dTexture;
class f3dxEffectPool;

namespace DebugFont
{
constexpr uint32_t kAtlasSize = 224;
constexpr uint32_t kAtlasFormat = 74;  // "B8G8R8A8un_In32"
constexpr uint32_t kGlyphChannelByte = 2;
constexpr uint32_t kDataHeaderBytes = 1088;
constexpr uint32_t kGlyphBytes = 56;

// The resource record of a "Font" resource (40 bytes).
struct FontRecord
{
    float scale;
    float metric0;
    float metric1;
    uint8_t reserved[12];
    uint8_t* data;      // set by the loader
    uint64_t dataSize;  // set by the loader: the part's own length
};
static_assert(sizeof(FontRecord) == 40);

struct AtlasCell;

// A glyph record of the font data (56 bytes).
struct Glyph
{
    const uint8_t* bitmap;  // set on adding
    AtlasCell* cell;        // set on packing; null when the glyph has no place
    uint8_t firstRow;
    uint8_t rowCount;
    uint16_t bitmapLength;
    uint8_t width;
    uint8_t height;
    uint16_t maxSide;       // set on adding
    float metricA, metricB; // divided by 224 on adding
    float left, top, right, bottom;
    float metricC, metricD; // divided by 224 on adding
};
static_assert(sizeof(Glyph) == 56);

// A node of the packing tree: a free leaf, a leaf holding a glyph, or a split cell.
struct AtlasCell
{
    AtlasCell** holder;  // the parent's child field (or the root pointer) that holds this cell
    AtlasCell* children[4];
    uint16_t x, y, width, height;
    uint8_t channel;
    Glyph* glyph;
};

// Whether a font's data can be fixed up and packed: every table, bitmap and run inside the data
// and every run inside its glyph's box.
bool FontDataIsSound(const uint8_t* data, uint64_t size);

// The module's life (start-up content loading, on the device thread).
ResourceTypeDesc* RegisterResourceType(f3dDevice* device, f3dxEffectPool* owner);
void Init(f3dDevice* device, f3dxEffectPool* owner);
void Shutdown();
void UnregisterResourceType();

// The loader's finish: scales the record's metrics, checks and fixes the data up, adds the font
// and rebuilds the atlas. False (the font stays out of the list) for damaged data.
bool OnFontLoaded(FontRecord* record);
// The loader's release: the font leaves the list, the atlas is rebuilt, the data is freed.
void RemoveFont(FontRecord* record);
void RebuildGlyphCache();

// Reports and tests.
f3dTexture* AtlasTexture();
const AtlasCell* AtlasRoot();
uint32_t FontCount();
// Glyphs left without a place by the last rebuild.
uint32_t SkippedGlyphs();

class FontLoader final : public ResourceTypeLoaderBase
{
public:
    explicit FontLoader(FontRecord* record) : m_record(record) {}
    // Part 0 only: a block of the part's own length (refused a second time).
    bool PrepareChunk(uint32_t size, uint32_t part) override;
    bool ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t part) override;
    void FinaliseChunk(uint32_t part) override;
    void ReleaseChunk(uint32_t part) override;
    void ReleaseData() override;

private:
    FontRecord* m_record;
};

class FontResourceType final : public ResourceTypeDesc
{
public:
    FontResourceType();
    ResourceTypeLoaderBase* CreateLoaderForData(void* data, void* sameData, ResourceTypeDesc* archiveType) override;
    bool GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data) override;
};
} // namespace DebugFont
