// Texture resources ("Texture", "TextureStream"): a texture streamed in parts, each part the data
// of a whole texture of one size. The record keeps one f3dTexture that shows the most detailed
// part loaded so far; better parts move their device resource into it, so holders keep their
// pointer. Invariant: a part's data is used only for a record that passed the layout check and
// only when its length is exactly what its level entry needs.
#pragma once

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"

#include <cstdint>

class f3dDevice;
class f3dTexture;

// One entry of a record's level table (6 bytes): part i of the resource is entry i; a lower index
// is a more detailed part.
struct TextureLevelEntry
{
    uint16_t width;
    uint16_t height;
    uint8_t mipCount;
    uint8_t resident;  // 1 while that part's data is in the texture
};
static_assert(sizeof(TextureLevelEntry) == 6);

// The record an archive supplies for each texture resource (little-endian, 24 bytes). Part n (the
// level count) is the base part: it uses entry n - 1 and carries no level data.
struct TextureResource
{
    f3dTexture* texture;          // null until a part is installed; one reference (run-time bytes)
    TextureLevelEntry* levels;
    uint8_t format;               // engine format index
    uint8_t dimension;            // 3 cube map, anything else 2D
    uint8_t levelCount;           // n
    uint8_t bestPart;             // the most detailed part in use; n when none
    uint32_t arraySize;

    static constexpr uint8_t kCube = 3;

    // The device every part is created on (one reference); set at start-up content loading,
    // cleared when that content is unloaded. Without one, parts are skipped.
    static void SetLoaderDevice(f3dDevice* device);
    static void ClearLoaderDevice();
    static f3dDevice* LoaderDevice();

    // Creates and registers the "Texture" type; settingsFlag is the application-wide flag the
    // type keeps a copy of for its load hook.
    static class TextureResourceType* RegisterResourceType(bool settingsFlag);

    // Shows a part's texture: a record that already holds a texture makes it take the new one's
    // device resource and size (on the device thread: queued to the frame end from elsewhere);
    // otherwise the new texture is kept with a reference of its own.
    void SetTexture(f3dTexture* incoming);

    // Bytes of a part's data: every subresource, mip by mip and slice by slice, in whole blocks of
    // the format. 0 for a shape no part can have.
    static uint64_t PartBytes(uint8_t format, uint32_t width, uint32_t height, uint32_t mips, uint32_t slices);
};
static_assert(sizeof(TextureResource) == 24);

// The layout check of a texture record: the level table inside the archive's bytes, a known
// format, every entry a texture shape the device can make, and the state of a fresh record.
bool CheckTextureResourceData(const ResourceDataCheck& check, const void* data);

// The state of one part being loaded.
class TexturePartLoader
{
public:
    TexturePartLoader(f3dDevice* device, const TextureResource& record, const TextureLevelEntry& entry, bool levelPart);
    ~TexturePartLoader();
    TexturePartLoader(const TexturePartLoader&) = delete;
    TexturePartLoader& operator=(const TexturePartLoader&) = delete;

    bool LevelPart() const { return m_levelPart; }
    // The exact number of bytes the part's data must have (level parts).
    uint64_t ExpectedBytes() const;
    // The buffer the part's data is read into (exactly ExpectedBytes); null when it cannot be had.
    uint8_t* PrepareData();
    void MarkDataReady() { m_dataReady = true; }
    bool DataReady() const { return m_dataReady; }
    // The part's texture with one reference for the caller (null when there is none).
    f3dTexture* TakeTexture();

private:
    f3dDevice* m_device;
    f3dTexture* m_texture = nullptr;  // cube maps only, made at the start; one reference
    uint8_t m_format;
    uint16_t m_width, m_height;
    uint8_t m_mips;
    uint32_t m_arraySize;
    uint8_t* m_data = nullptr;
    bool m_levelPart;
    bool m_dataReady = false;
};

// One per resource part being loaded or released; the part number is the chunk parameter.
class TextureResourceLoader final : public ResourceTypeLoaderBase
{
public:
    explicit TextureResourceLoader(TextureResource* record) : m_record(record) {}
    ~TextureResourceLoader() override;

    // Begin, read, discard, finish and release of a part.
    bool PrepareChunk(uint32_t size, uint32_t part) override;
    bool ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t part) override;
    void ReleaseData() override;
    void FinaliseChunk(uint32_t part) override;
    void ReleaseChunk(uint32_t part) override;

private:
    TextureResource* m_record;
    TexturePartLoader* m_part = nullptr;
    bool m_refused = false;  // the part's data does not fit its entry: it is not used at all
};

// Told once per change of resource name: (object, the flag as registered, resource name, the
// flag now).
using TextureLoadHook = void (*)(void* object, bool registeredFlag, const char* resourceName, bool currentFlag);

class TextureResourceType final : public ResourceTypeDesc
{
public:
    explicit TextureResourceType(bool settingsFlag);
    ResourceTypeLoaderBase* CreateLoader(const char* entryName, void* data, ResourceTypeDesc* archiveType) override;
    // "Width", "Height", "Format", "Levels".
    void ListReportColumns(fArray<fStringA>& columns) override;
    // The last level entry's size and mips, and the format's name.
    void GetReportValues(fArray<fStringA>& values, const void* data) override;
    // Device bytes of the texture's resource (0 without one); main-memory bytes 6 x (n + 24).
    bool GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data) override;

    void SetLoadHook(void* object, TextureLoadHook hook);
    static void SetCurrentFlag(bool flag);

private:
    void* m_hookObject = nullptr;
    TextureLoadHook m_hook = nullptr;
    fStringA m_lastResourceName;
    bool m_settingsFlag;
};

// A resource whose data is one pointer to a texture record whose loading it shares.
struct TextureStreamResource
{
    TextureResource* texture;
};

class TextureStreamResourceType final : public ResourceTypeDesc
{
public:
    TextureStreamResourceType();
    ResourceTypeLoaderBase* CreateLoader(const char* entryName, void* data, ResourceTypeDesc* archiveType) override;
    void ListReportColumns(fArray<fStringA>& columns) override;
    // The live texture's size, the referenced record's format name and its last entry's mips.
    void GetReportValues(fArray<fStringA>& values, const void* data) override;
    // Device bytes as the texture type; main-memory bytes 8.
    bool GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data) override;
};
