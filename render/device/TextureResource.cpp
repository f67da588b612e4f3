// Texture resources: the record check, the per-part loader, installing a part's texture and
// lowering the shown detail when parts go. Parts are begun, read, finished and released under the
// resource lock, one at a time, on whatever thread drives the resource loader; work that touches a
// texture other threads may draw with runs on the device thread (queued to the frame end).
#include "render/device/TextureResource.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceDataCheck.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"

#include <atomic>
#include <cstring>
#include <new>

namespace
{
std::atomic<f3dDevice*> g_loaderDevice{nullptr};
std::atomic<bool> g_textureSettingsFlag{false};

// The largest texture extent and array size the device layer describes (16-bit fields, 4-bit
// mip counts).
constexpr uint32_t kMaxMips = 15;
constexpr uint32_t kMaxArraySize = 2048;
constexpr uint32_t kMaxExtent = 16384;

bool OnDeviceThread(f3dDevice* device) { return fGetUniqueThreadNumber() == device->OwnerThreadNumber(); }

// A better part's texture replaces what the record's texture shows.
class InstallTask final : public f3dFrameEndTask
{
public:
    InstallTask(f3dTexture* shown, f3dTexture* incoming) : m_shown(shown), m_incoming(incoming)
    {
        m_shown->AddRef();
        m_incoming->AddRef();
    }
    ~InstallTask() override
    {
        m_incoming->Release();
        m_shown->Release();
    }
    void Run(f3dDevice*) override { m_shown->AdoptResource(m_incoming); }

private:
    f3dTexture* m_shown;
    f3dTexture* m_incoming;
};

// The best part went: the texture keeps only the mips of the next resident part. The count is
// taken when it runs, from the mips the texture has then, so queued changes apply in order.
class DropMipsTask final : public f3dFrameEndTask
{
public:
    DropMipsTask(f3dTexture* texture, uint32_t keepMips) : m_texture(texture), m_keepMips(keepMips)
    {
        m_texture->AddRef();
    }
    ~DropMipsTask() override { m_texture->Release(); }
    void Run(f3dDevice* device) override
    {
        const uint32_t mips = m_texture->MipCount();
        if (m_keepMips < mips && device->ImmediateContext())
            device->ImmediateContext()->DropTopMips(m_texture, mips - m_keepMips);
    }

private:
    f3dTexture* m_texture;
    uint32_t m_keepMips;
};
} // namespace

// ---- Record ---------------------------------------------------------------------------------

void TextureResource::SetLoaderDevice(f3dDevice* device)
{
    if (device)
        device->AddRef();
    if (f3dDevice* old = g_loaderDevice.exchange(device))
        old->Release();
}

void TextureResource::ClearLoaderDevice() { SetLoaderDevice(nullptr); }

f3dDevice* TextureResource::LoaderDevice() { return g_loaderDevice.load(std::memory_order_acquire); }

TextureResourceType* TextureResource::RegisterResourceType(bool settingsFlag)
{
    return new (std::nothrow) TextureResourceType(settingsFlag);
}

uint64_t TextureResource::PartBytes(uint8_t format, uint32_t width, uint32_t height, uint32_t mips, uint32_t slices)
{
    return f3dPackedTextureBytes(format, width, height, mips, slices);
}

void TextureResource::SetTexture(f3dTexture* incoming)
{
    if (!incoming)
        return;
    if (!texture)
    {
        incoming->AddRef();
        texture = incoming;
        return;
    }
    // The record's texture may be bound by contexts on the device thread: only that thread
    // changes its resource.
    texture->Device()->RunOnOwnerThread(new (std::nothrow) InstallTask(texture, incoming));
}

bool CheckTextureResourceData(const ResourceDataCheck& check, const void* data)
{
    if (!check.Holds(data, sizeof(TextureResource), alignof(TextureResource)))
        return false;
    const auto& r = *static_cast<const TextureResource*>(data);
    const uint32_t n = r.levelCount;
    if (n == 0 || r.format == 0 || r.format >= kf3dFormatCount || f3dGetFormatInfo(r.format).elementSize == 0)
        return false;
    // A fresh record: no texture, nothing resident.
    if (r.texture || r.arraySize == 0 || r.arraySize > kMaxArraySize || r.bestPart != n)
        return false;
    const TextureLevelEntry* levels = nullptr;
    if (!check.Array(&r.levels, n, levels))
        return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        const TextureLevelEntry& e = levels[i];
        if (e.width == 0 || e.height == 0 || e.width > kMaxExtent || e.height > kMaxExtent || e.mipCount == 0 ||
            e.mipCount > kMaxMips ||
            e.mipCount > f3dFullMipCount(e.width, e.height) || e.resident != 0)
            return false;
        if (r.dimension == TextureResource::kCube && (e.width != e.height || r.arraySize != 6))
            return false;
    }
    return true;
}

// ---- Part loader ----------------------------------------------------------------------------

TexturePartLoader::TexturePartLoader(f3dDevice* device, const TextureResource& record, const TextureLevelEntry& entry,
                                     bool levelPart)
    : m_device(device), m_format(record.format), m_width(entry.width), m_height(entry.height), m_mips(entry.mipCount),
      m_arraySize(record.arraySize), m_levelPart(levelPart)
{
    if (record.dimension == TextureResource::kCube)
        m_texture = device->CreateTextureCube(m_format, m_width, m_mips, 0);
    if (m_texture && m_levelPart && !m_texture->Resource())
    {
        if (f3dTextureResource* r = device->CreateD3DTexture(m_texture, nullptr))
            m_texture->SetResource(r);
        // A cube that cannot be made takes its data the 2D way.
        if (!m_texture->Resource())
        {
            m_texture->Release();
            m_texture = nullptr;
        }
    }
}

TexturePartLoader::~TexturePartLoader()
{
    MemFree(m_data);
    if (m_texture)
        m_texture->Release();
}

uint64_t TexturePartLoader::ExpectedBytes() const
{
    // The cube's upload fills six faces; the 2D way lays out the record's slices.
    const uint32_t slices = m_texture ? m_texture->ArraySize() : m_arraySize;
    return TextureResource::PartBytes(m_format, m_width, m_height, m_mips, slices);
}

uint8_t* TexturePartLoader::PrepareData()
{
    MemFree(m_data);
    m_dataReady = false;
    const uint64_t bytes = ExpectedBytes();
    m_data = bytes ? static_cast<uint8_t*>(MemAllocAligned(16, bytes)) : nullptr;
    return m_data;
}

f3dTexture* TexturePartLoader::TakeTexture()
{
    f3dTexture* result = m_texture;
    m_texture = nullptr;
    if (!m_levelPart)
        return result;
    if (!m_dataReady || !m_data)
    {
        if (result)
            result->Release();
        return nullptr;
    }
    if (result)
    {
        // The whole-level upload goes through the device thread's locks; elsewhere the data
        // waits in the texture until it is first bound.
        result->SetPendingData(m_data);
        m_data = nullptr;
        if (OnDeviceThread(m_device) && result->UploadPendingData())
            result->SetPendingData(nullptr);
        return result;
    }
    const f3dFormatInfo& info = f3dGetFormatInfo(m_format);
    auto* list = static_cast<f3dTextureInitData*>(MemAllocAligned(16, sizeof(f3dTextureInitData) * m_mips * m_arraySize));
    if (!list)
        return nullptr;
    uint32_t across = f3dElementsAcross(m_width, info.blockWidthShift);
    uint32_t down = f3dElementsAcross(m_height, info.blockHeightShift);
    const uint8_t* at = m_data;
    for (uint32_t mip = 0; mip < m_mips; ++mip)
    {
        const uint32_t rowPitch = across * info.elementSize;
        const uint32_t slicePitch = rowPitch * down;
        for (uint32_t slice = 0; slice < m_arraySize; ++slice)
        {
            list[mip * m_arraySize + slice] = {at, rowPitch, slicePitch};
            at += slicePitch;
        }
        across = ((across - 1) >> 1) + 1;
        down = ((down - 1) >> 1) + 1;
    }
    result = m_device->CreateTexture2D(m_format, m_width, m_height, m_mips, kf3dTexture_Immutable, 0,
                                       uint16_t(m_arraySize), list);
    MemFree(list);
    MemFree(m_data);
    m_data = nullptr;
    return result;
}

// ---- Resource loader ------------------------------------------------------------------------

TextureResourceLoader::~TextureResourceLoader() { delete m_part; }

bool TextureResourceLoader::PrepareChunk(uint32_t size, uint32_t part)
{
    TextureResource* r = m_record;
    f3dDevice* device = TextureResource::LoaderDevice();
    // A part less detailed than the one shown (or no part of this record at all) is not used.
    if (!r || !device || part > r->bestPart || part > r->levelCount)
        return true;
    const uint32_t n = r->levelCount;
    const TextureLevelEntry& entry = r->levels[part == n ? n - 1 : part];
    // A level part of any other length is never used: nothing is made for it (a cube's texture
    // would otherwise be sized by the record alone).
    if (part != n && size != TextureResource::PartBytes(r->format, entry.width, entry.height, entry.mipCount, r->arraySize))
    {
        m_refused = true;
        return true;
    }
    delete m_part;
    m_part = new (std::nothrow) TexturePartLoader(device, *r, entry, part != n);
    return true;
}

bool TextureResourceLoader::ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t part)
{
    if (size == 0)
        return true;
    // Only a level part whose length is exactly what its entry needs is read; anything else is
    // passed over and the part shows nothing.
    if (m_part && m_part->LevelPart() && size == m_part->ExpectedBytes())
        if (uint8_t* buffer = m_part->PrepareData())
        {
            if (!reader.Read(buffer, size))
                return false;
            m_part->MarkDataReady();
            return true;
        }
    return reader.Skip(size);
}

void TextureResourceLoader::ReleaseData()
{
    delete m_part;
    m_part = nullptr;
}

void TextureResourceLoader::FinaliseChunk(uint32_t part)
{
    TextureResource* r = m_record;
    if (!r || part > r->levelCount || m_refused)
        return;
    const uint32_t n = r->levelCount;
    if (m_part)
    {
        const bool usable = !m_part->LevelPart() || m_part->DataReady();
        f3dTexture* texture = m_part->TakeTexture();
        delete m_part;
        m_part = nullptr;
        if (!usable)
            return;
        r->SetTexture(texture);
        if (texture)
            texture->Release();
        r->bestPart = uint8_t(part);
    }
    if (part != n)
        r->levels[part].resident = 1;
}

void TextureResourceLoader::ReleaseChunk(uint32_t part)
{
    TextureResource* r = m_record;
    if (!r || part > r->levelCount)
        return;
    const uint32_t n = r->levelCount;
    if (part == n)
    {
        if (f3dTexture* t = r->texture)
        {
            r->texture = nullptr;
            t->Release();
        }
        return;
    }
    if (part == r->bestPart)
    {
        uint32_t next = n;
        for (uint32_t i = part + 1; i < n; ++i)
            if (r->levels[i].resident)
            {
                next = i;
                break;
            }
        if (next < n && r->texture)
            r->texture->Device()->RunOnOwnerThread(new (std::nothrow) DropMipsTask(r->texture, r->levels[next].mipCount));
        r->bestPart = uint8_t(next);
    }
    r->levels[part].resident = 0;
}

// ---- Types ----------------------------------------------------------------------------------

TextureResourceType::TextureResourceType(bool settingsFlag)
    : ResourceTypeDesc("VELK", "Texture", 6, fStringA("tex")), m_settingsFlag(settingsFlag)
{
    // The file holds a null texture pointer, which the check requires: no span of the record is
    // the archive's to rewrite, so a stream may point at it too.
    SetDataLayout(sizeof(TextureResource), &CheckTextureResourceData);
}

void TextureResourceType::SetLoadHook(void* object, TextureLoadHook hook)
{
    m_hookObject = object;
    m_hook = hook;
}

void TextureResourceType::SetCurrentFlag(bool flag) { g_textureSettingsFlag.store(flag, std::memory_order_relaxed); }

ResourceTypeLoaderBase* TextureResourceType::CreateLoader(const char* entryName, void* data, ResourceTypeDesc*)
{
    if (m_hook && entryName && std::strcmp(m_lastResourceName.CStr() ? m_lastResourceName.CStr() : "", entryName) != 0)
    {
        m_lastResourceName = fStringA(entryName);
        m_hook(m_hookObject, m_settingsFlag, entryName, g_textureSettingsFlag.load(std::memory_order_relaxed));
    }
    return data ? new (std::nothrow) TextureResourceLoader(static_cast<TextureResource*>(data)) : nullptr;
}

void TextureResourceType::ListReportColumns(fArray<fStringA>& columns)
{
    for (const char* c : {"Width", "Height", "Format", "Levels"})
        columns.PushBack(fStringA(c));
}

void TextureResourceType::GetReportValues(fArray<fStringA>& values, const void* data)
{
    const auto* r = static_cast<const TextureResource*>(data);
    if (!r || !r->levelCount)
        return;
    const TextureLevelEntry& last = r->levels[r->levelCount - 1];
    values.PushBack(String::Format("%i", int(last.width)));
    values.PushBack(String::Format("%i", int(last.height)));
    values.PushBack(fStringA(f3dGetFormatName(r->format)));
    values.PushBack(String::Format("%i", int(last.mipCount)));
}

namespace
{
uint64_t DeviceBytesOf(const TextureResource* r)
{
    return r && r->texture && r->texture->Resource() ? r->texture->GetMemorySize() : 0;
}
} // namespace

bool TextureResourceType::GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data)
{
    const auto* r = static_cast<const TextureResource*>(data);
    gpuBytes = DeviceBytesOf(r);
    cpuBytes = r ? 6u * (uint64_t(r->levelCount) + 24u) : 0;
    return true;
}

namespace
{
bool CheckTextureStreamData(const ResourceDataCheck& check, const void* data)
{
    if (!check.Holds(data, sizeof(TextureStreamResource), alignof(TextureStreamResource)))
        return false;
    const TextureResource* texture = nullptr;
    if (!check.Optional(&static_cast<const TextureStreamResource*>(data)->texture, texture))
        return false;
    return !texture || CheckTextureResourceData(check, texture);
}
} // namespace

TextureStreamResourceType::TextureStreamResourceType()
    : ResourceTypeDesc("VELK", "TextureStream", 6, fStringA("TextureStream"))
{
    SetDataLayout(sizeof(TextureStreamResource), &CheckTextureStreamData);
}

ResourceTypeLoaderBase* TextureStreamResourceType::CreateLoader(const char*, void* data, ResourceTypeDesc*)
{
    auto* stream = static_cast<TextureStreamResource*>(data);
    return stream && stream->texture ? new (std::nothrow) TextureResourceLoader(stream->texture) : nullptr;
}

void TextureStreamResourceType::ListReportColumns(fArray<fStringA>& columns)
{
    for (const char* c : {"Width", "Height", "Format", "Levels"})
        columns.PushBack(fStringA(c));
}

void TextureStreamResourceType::GetReportValues(fArray<fStringA>& values, const void* data)
{
    const auto* s = static_cast<const TextureStreamResource*>(data);
    const TextureResource* r = s ? s->texture : nullptr;
    if (!r || !r->levelCount)
        return;
    values.PushBack(String::Format("%u", r->texture ? unsigned(r->texture->Width()) : 0u));
    values.PushBack(String::Format("%u", r->texture ? unsigned(r->texture->Height()) : 0u));
    values.PushBack(fStringA(f3dGetFormatName(r->format)));
    values.PushBack(String::Format("%i", int(r->levels[r->levelCount - 1].mipCount)));
}

bool TextureStreamResourceType::GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data)
{
    const auto* s = static_cast<const TextureStreamResource*>(data);
    gpuBytes = DeviceBytesOf(s ? s->texture : nullptr);
    cpuBytes = 8;
    return true;
}
