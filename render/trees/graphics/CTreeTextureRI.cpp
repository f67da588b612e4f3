// Tree textures, their cache, fallbacks, binding and the tree renderer's four samplers.
#include "render/trees/graphics/CTreeTextureRI.h"

#include "render/device/TextureResource.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/trees/graphics/CTreeRenderStateRI.h"
#include "render/trees/graphics/TreeGraphicsDevice.h"
#include "render/trees/kit/KitMessages.h"
#include "render/trees/kit/KitResourceAccounting.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr uint8_t kTreeTextureBgra = 77;  // B8G8R8A8un_In8
constexpr uint8_t kTreeTextureAlpha = 96;  // A8un_In8
constexpr uint32_t kTreeNoiseSize = 32;
constexpr uint32_t kTreeKernelSize = 256;
constexpr uint32_t kTreeShaderSlots = 13;

// The cache's own copy of a texture, and the number of CTreeTextureRI objects that hold a use of
// it. The entry goes when that number reaches zero.
struct TreeTextureCacheEntry
{
    CTexturef3d texture;
    uint32_t uses;
};
// Made by the first request and dropped with its last entry, so it is null whenever nothing is
// cached; readers test for that.
std::unique_ptr<std::map<std::string, TreeTextureCacheEntry>> g_treeTextureCache;

CTreeTextureRI g_treeFallbacks[8];
uint32_t g_treeFallbackUses = 0;
// Indexed by texture slot. Equal colours share a cache key, so the eight fallbacks need just three
// device textures.
const uint32_t kTreeFallbackColours[8] = {0xFFFFFFFFu, 0x7F7FFFFFu, 0, 0x7F7FFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0};
// What was last bound per slot, by identity only: a record never keeps a texture alive, and a
// released texture leaves the records it is in.
struct TreeLastBound
{
    const TextureResource* resource = nullptr;
    const f3dTexture* texture = nullptr;
    int32_t tag[2] = {-1, -1};
    bool owned = false;
    bool Matches(const CTexturef3d& t) const
    {
        // A looked-up texture is matched by its resource, not by the f3dTexture inside it. If that
        // inner texture changes, the slot is set again only once its record has been reset or
        // replaced.
        return resource == t.resourceTexture && texture == t.deviceTexture.Get() && tag[0] == t.bindTag[0] &&
               tag[1] == t.bindTag[1] && owned == t.owned;
    }
};
// One record stands for a slot in both shader stages, since the two are set together.
TreeLastBound g_treeLastBound[8];
uint32_t g_treeTextureBinds = 0;

// Counts textures made or looked up, one for each cache entry rather than each user; at zero the
// samplers are released.
uint32_t g_treeLiveTextures = 0;
uint32_t g_treeAnisotropy = 1;
f3dSamplerState* g_treeSamplers[4] = {};
TreeTextureSource* g_treeTextureSource = nullptr;

// A texture made, its mip 0 written through a write lock (rows at the lock's pitch); null when
// the device refuses either.
template <class Fill>
f3dTexture* MakeTreeTexture(uint8_t format, uint16_t width, uint16_t height, Fill&& fill)
{
    f3dDevice* device = TreeGraphicsDevice::Device();
    if (!device)
        return nullptr;
    f3dTexture* texture = device->CreateTexture2D(format, width, height, 1, 0, 0, 1, nullptr);
    if (!texture)
        return nullptr;
    f3dView* view = texture->GetRenderTargetView(0, 0);
    f3dLockedRect rect = view ? view->Lock(1) : f3dLockedRect{};
    if (!rect.data)
    {
        if (view)
            view->Release();
        texture->Release();
        return nullptr;
    }
    // The device's row pitch may exceed the width in bytes, so the fill has to step by the pitch
    // and not by the texel row size.
    fill(static_cast<uint8_t*>(rect.data), rect.rowPitch);
    view->Unlock();
    view->Release();
    // The caller receives the creation reference; AdoptMade takes it over.
    return texture;
}

// The value-noise sample of the kernel over the table T (N x N).
float TreeKernelSample(const std::vector<float>& t, float x, float y)
{
    const int32_t n = int32_t(kTreeKernelSize);
    // Mirrors negative coordinates: -0.5 reads as 0.5.
    x = std::fabs(x), y = std::fabs(y);
    const int32_t i = int32_t(std::floor(x)), j = int32_t(std::floor(y));
    const float f = x - float(i), g = y - float(j);
    const int32_t x0 = (i + n) % n, y0 = (j + n) % n;
    // The neighbour is the previous cell, wrapped at the edge; adding n first keeps the remainder
    // from going negative. For x = 0.5, x0 is 0, x1 is 255 and f is 0.5, so both columns weigh the
    // same.
    const int32_t x1 = (x0 + n - 1) % n, y1 = (y0 + n - 1) % n;
    auto at = [&](int32_t row, int32_t col) { return t[size_t(row) * n + col]; };
    return f * g * at(y0, x0) + f * (1 - g) * at(y1, x0) + (1 - f) * g * at(y0, x1) + (1 - f) * (1 - g) * at(y1, x1);
}

// Rounds down: 0.5 gives 127 and 1.0 gives 255. A result beyond 255 would wrap through the mask,
// not clamp.
uint32_t TreeKernelByte(float s) { return uint32_t(std::floor(s * 255.0f)) & 0xFF; }
} // namespace

// --- device part

void CTexturef3d::SetSource(TreeTextureSource* source) { g_treeTextureSource = source; }
uint32_t CTexturef3d::LiveCount() { return g_treeLiveTextures; }
bool CTexturef3d::SamplersExist() { return g_treeSamplers[0] != nullptr; }

// The owned flag decides which pointer counts. A looked-up texture is valid as soon as its
// resource is known, even while the resource's own texture pointer is null; BoundTexture then
// returns null.
bool CTexturef3d::IsValid() const { return owned ? deviceTexture.Get() != nullptr : resourceTexture != nullptr; }

bool CTexturef3d::SameAs(const CTexturef3d& o) const
{
    return resourceTexture == o.resourceTexture && deviceTexture.Get() == o.deviceTexture.Get() &&
           bindTag[0] == o.bindTag[0] && bindTag[1] == o.bindTag[1] && owned == o.owned;
}

f3dTexture* CTexturef3d::BoundTexture() const
{
    if (owned)
        return deviceTexture.Get();
    return resourceTexture ? resourceTexture->texture : nullptr;
}

// Takes over the reference without adding one. A null leaves the object and the live count as they
// were, so a failed creation needs no undoing.
bool CTexturef3d::AdoptMade(f3dTexture* made)
{
    if (!made)
        return false;
    deviceTexture = f3dRef<f3dTexture>::Adopt(made);
    ++g_treeLiveTextures;
    owned = true;
    return true;
}

bool CTexturef3d::CreateColorTexture(uint32_t colour)
{
    // The colour's 32 bits are the texel as stored: B in the low byte, A in the high one.
    f3dTexture* t = MakeTreeTexture(kTreeTextureBgra, 4, 4, [&](uint8_t* rows, uint32_t pitch) {
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                std::memcpy(rows + size_t(y) * pitch + x * 4, &colour, 4);
    });
    return AdoptMade(t);
}

bool CTexturef3d::CreateNoiseTexture(float low, float high)
{
    uint8_t texels[kTreeNoiseSize * kTreeNoiseSize];
    CTreeTextureRI::NoiseTexels(low, high, texels);
    f3dTexture* t = MakeTreeTexture(kTreeTextureAlpha, kTreeNoiseSize, kTreeNoiseSize, [&](uint8_t* rows, uint32_t pitch) {
        for (uint32_t y = 0; y < kTreeNoiseSize; ++y)
            std::memcpy(rows + size_t(y) * pitch, texels + y * kTreeNoiseSize, kTreeNoiseSize);
    });
    return AdoptMade(t);
}

bool CTexturef3d::CreatePerlinNoiseKernel()
{
    // The texels take 256 KB, so they go on the heap, unlike the 1 KB noise block.
    std::vector<uint32_t> texels(size_t(kTreeKernelSize) * kTreeKernelSize);
    CTreeTextureRI::PerlinKernelTexels(texels.data());
    f3dTexture* t = MakeTreeTexture(kTreeTextureBgra, kTreeKernelSize, kTreeKernelSize, [&](uint8_t* rows, uint32_t pitch) {
        for (uint32_t y = 0; y < kTreeKernelSize; ++y)
            std::memcpy(rows + size_t(y) * pitch, texels.data() + size_t(y) * kTreeKernelSize, kTreeKernelSize * 4);
    });
    return AdoptMade(t);
}

// Reads a path such as "12/bark.dds" as base tree 12 and resource name "bark". Each refusal
// returns before a member is changed, so a failed load leaves nothing to release.
bool CTexturef3d::Load(const char* path, uint32_t anisotropy)
{
    if (!path || !g_treeTextureSource)
        return false;
    const char* p = path;
    while (*p == ' ' || *p == '\t')
        ++p;
    uint64_t id = 0;
    // Stops before a digit that would push the id past 32 bits. A path without leading digits
    // gives id 0.
    while (*p >= '0' && *p <= '9' && id * 10 + uint64_t(*p - '0') <= 0xFFFFFFFFull)
        id = id * 10 + uint64_t(*p++ - '0');
    // This id would become -1 in the signed cast below, so it is refused.
    if (id == 0xFFFFFFFFull)
        return false;
    const char* slash = std::strrchr(path, '/');
    std::string file = slash ? slash + 1 : path;
    // Only the last extension is cut: "bark.lod.dds" becomes "bark.lod". A name with no dot is
    // refused.
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos)
        return false;
    file.resize(dot);
    bool hasContext = false;
    const TextureResource* resource = g_treeTextureSource->Resolve(int32_t(id), file.c_str(), &hasContext);
    if (!hasContext || !resource)
        return false;
    resourceTexture = resource;
    ++g_treeLiveTextures;
    owned = false;
    // The latest successful load sets the anisotropy, but samplers that already exist keep theirs;
    // it applies when BindSamplers next has to make them.
    g_treeAnisotropy = anisotropy;
    return true;
}

// Call once for each successful load or creation: the live count drops on every call, whether or
// not this object still holds a texture. The cache does so when an entry loses its last use.
void CTexturef3d::ReleaseDeviceObjects()
{
    f3dContext* context = TreeGraphicsDevice::Context();
    if (g_treeLiveTextures && --g_treeLiveTextures == 0)
    {
        // The samplers are taken out of all slots before they are released, so the context does
        // not keep pointing at them.
        if (context)
            for (uint32_t stage = 0; stage < 2; ++stage)
                for (uint32_t slot = 0; slot < kTreeShaderSlots; ++slot)
                    context->SetSampler(stage, slot, nullptr);
        ReleaseSamplers();
    }
    // A later texture could be allocated at the same address, match a stale record and have its
    // bind skipped, so the matching records are forgotten here.
    for (TreeLastBound& b : g_treeLastBound)
        if ((owned && b.texture == deviceTexture.Get()) || (!owned && resourceTexture && b.resource == resourceTexture))
            b = TreeLastBound();
    // Only a texture made here is unbound; a looked-up one belongs to its resource. This must
    // precede the release below, which clears the pointer being compared.
    if (owned && deviceTexture && context)
        for (uint32_t stage = 0; stage < 2; ++stage)
            for (uint32_t slot = 0; slot < kTreeShaderSlots; ++slot)
                if (context->Slots().textures[stage][slot] == deviceTexture.Get())
                    context->SetTexture(stage, slot, nullptr);
    deviceTexture.Release();
    resourceTexture = nullptr;
    bindTag[0] = bindTag[1] = -1;
    owned = false;
}

bool CTexturef3d::CreateSamplers(uint32_t a)
{
    f3dDevice* device = TreeGraphicsDevice::Device();
    if (!device)
        return false;
    ReleaseSamplers();
    f3dSamplerDesc d[4];
    // Shared starting values; the lines below change only what differs. Samplers 0 and 1 filter
    // alike and differ in address mode.
    for (f3dSamplerDesc& s : d)
        s = {6, 0, 0, 0, 1, 12, 0, 0.0f, 0xFFFFFFFFu, 0, 0, 0};
    // The filter depends on the anisotropy: 1 selects 7, while 4 selects 8.
    const uint32_t smooth = a > 1 ? 8 : 7;
    d[0].filter = smooth, d[0].maxAnisotropy = a;
    d[1].filter = smooth, d[1].maxAnisotropy = a, d[1].addressU = d[1].addressV = d[1].addressW = 2;
    d[2].filter = 0, d[2].maxAnisotropy = 0, d[2].maxLOD = 0, d[2].borderColour = 0xFF000000u;
    d[3].filter = 0, d[3].maxAnisotropy = 0;
    bool ok = true;
    for (uint32_t i = 0; i < 4; ++i)
    {
        // All four are requested even after one fails; ReleaseSamplers skips the null entries.
        g_treeSamplers[i] = device->GetSamplerState(d[i]);
        ok = ok && g_treeSamplers[i];
    }
    return ok;
}

void CTexturef3d::ReleaseSamplers()
{
    for (f3dSamplerState*& s : g_treeSamplers)
        if (s)
        {
            s->Release();
            s = nullptr;
        }
}

void CTexturef3d::BindSamplers()
{
    // Made on first use, and again after the last live texture has taken the old set with it.
    if (!g_treeSamplers[0])
        CreateSamplers(g_treeAnisotropy);
    if (f3dContext* context = TreeGraphicsDevice::Context())
        for (uint32_t stage = 0; stage < 2; ++stage)
            for (uint32_t slot = 0; slot < 4; ++slot)
                context->SetSampler(stage, slot, g_treeSamplers[slot]);
}

// --- render-interface part

void CTreeTextureRI::NoiseTexels(float low, float high, uint8_t* out)
{
    // The fixed seed repeats the same texels on every run.
    std::mt19937 random(0);
    // Needs 0 <= low <= high <= 1. With 0.5 and 1.0 the bounds are 127 and 255, so each texel is
    // 127 plus a remainder of 0 to 128.
    const uint32_t a = uint32_t(std::floor(low * 255.0f)), b = uint32_t(std::floor(high * 255.0f));
    for (uint32_t i = 0; i < kTreeNoiseSize * kTreeNoiseSize; ++i)
        out[i] = uint8_t(a == b ? b : a + uint32_t(random()) % (b - a + 1));
}

void CTreeTextureRI::PerlinKernelTexels(uint32_t* out)
{
    const uint32_t n = kTreeKernelSize;
    std::vector<float> table(size_t(n) * n);
    std::mt19937 random(42);
    // Places each draw at the middle of one of 2^32 equal steps between 0 and 1, so a draw of 0
    // still gives a value above zero.
    for (float& v : table)
        v = float((double(uint32_t(random())) + 0.5) * (1.0 / 4294967296.0));
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
        {
            const float fx = float(x), fy = float(y);
            // Four samples, half a texel off in each diagonal direction, fill alpha, red, green
            // and blue from the top byte down. At texel (0, 0) mirroring makes all four equal.
            out[size_t(y) * n + x] = TreeKernelByte(TreeKernelSample(table, fx + 0.5f, fy + 0.5f)) << 24 |
                                     TreeKernelByte(TreeKernelSample(table, fx - 0.5f, fy - 0.5f)) << 16 |
                                     TreeKernelByte(TreeKernelSample(table, fx - 0.5f, fy + 0.5f)) << 8 |
                                     TreeKernelByte(TreeKernelSample(table, fx + 0.5f, fy - 0.5f));
        }
}

// Gets a texture by key: a hit copies the cached one and adds a use, a miss runs make and stores
// the result with one use. On failure nothing is cached and no use is held, though the name stays
// until a release.
template <class Make>
bool CTreeTextureRI::Request(const char* key, uint64_t bytes, Make&& make)
{
    // Must come before the name is set, because the release finds the old entry by name and then
    // clears it.
    if (holdsCacheUse)
        ReleaseDeviceObjects();
    name = key;
    if (!g_treeTextureCache)
        g_treeTextureCache = std::make_unique<std::map<std::string, TreeTextureCacheEntry>>();
    auto hit = g_treeTextureCache->find(name);
    if (hit != g_treeTextureCache->end())
    {
        // The copy refers to the same device texture; the live count stays put, since the entry
        // was counted when it was made.
        device = hit->second.texture;
        ++hit->second.uses;
        holdsCacheUse = true;
        return IsValid();
    }
    if (make(device))
    {
        g_treeTextureCache->emplace(name, TreeTextureCacheEntry{device, 1});
        TreeKit::ResourceAccounting::Global().ResourceAllocated(TreeKit::kResourceTexture, name.c_str(), bytes);
        holdsCacheUse = true;
    }
    else if (g_treeTextureCache->empty())
        g_treeTextureCache.reset();
    return IsValid();
}

bool CTreeTextureRI::CreateColorTexture(uint32_t colour)
{
    char key[32];
    std::snprintf(key, sizeof key, "Color_%0x", colour);
    // 4 x 4 texels of 4 bytes make the 64 bytes reported.
    return Request(key, 64, [&](CTexturef3d& t) { return t.CreateColorTexture(colour); });
}

// The requested size is ignored: the texture is 32 x 32 at one byte a texel, hence 1024 bytes.
bool CTreeTextureRI::CreateNoiseTexture(uint32_t, uint32_t, float low, float high)
{
    char key[32];
    std::snprintf(key, sizeof key, "Noise_%dx%d", int(kTreeNoiseSize), int(kTreeNoiseSize));
    return Request(key, 1024, [&](CTexturef3d& t) { return t.CreateNoiseTexture(low, high); });
}

bool CTreeTextureRI::CreatePerlinNoiseKernel()
{
    char key[48];
    std::snprintf(key, sizeof key, "PerlinNoiseKernel_%dx%dx%d", 256, 256, 4);
    return Request(key, 262144, [&](CTexturef3d& t) { return t.CreatePerlinNoiseKernel(); });
}

bool CTreeTextureRI::Load(const char* path, uint32_t anisotropy)
{
    // The whole path is the key, so one file name under two base trees gets two entries. Zero
    // bytes are reported, as the memory belongs to the resource.
    return Request(path ? path : "", 0, [&](CTexturef3d& t) { return t.Load(path, anisotropy); });
}

bool CTreeTextureRI::ReleaseDeviceObjects()
{
    if (holdsCacheUse && g_treeTextureCache)
    {
        auto it = g_treeTextureCache->find(name);
        // Only the last use reaches the device: it unbinds the texture, lowers the live count and
        // removes the entry.
        if (it != g_treeTextureCache->end() && --it->second.uses == 0)
        {
            TreeKit::ResourceAccounting::Global().ResourceReleased(name.c_str());
            it->second.texture.ReleaseDeviceObjects();
            g_treeTextureCache->erase(it);
        }
    }
    holdsCacheUse = false;
    // This copy's fields only; the device object went with the entry's last use.
    device.deviceTexture.Release();
    // Cleared by hand, because CTexturef3d::ReleaseDeviceObjects would lower the live count and
    // unbind a texture that others may still use.
    device.resourceTexture = nullptr;
    device.bindTag[0] = device.bindTag[1] = -1;
    device.owned = false;
    if (g_treeTextureCache && g_treeTextureCache->empty())
        g_treeTextureCache.reset();
    name.clear();
    return !IsValid();
}

bool CTreeTextureRI::InitFallbackTextures()
{
    // Counted before any work, so each call needs one ReleaseFallbackUse even if it returned
    // false.
    ++g_treeFallbackUses;
    // The first fallback stands for the whole set.
    if (g_treeFallbacks[0].IsValid())
        return true;
    bool ok = true;
    for (uint32_t i = 0; i < 8; ++i)
        ok = g_treeFallbacks[i].CreateColorTexture(kTreeFallbackColours[i]) && ok;
    return ok;
}

void CTreeTextureRI::ReleaseFallbackUse()
{
    if (!g_treeFallbackUses || --g_treeFallbackUses != 0)
        return;
    for (CTreeTextureRI& f : g_treeFallbacks)
        if (f.IsValid() || f.holdsCacheUse)
            f.ReleaseDeviceObjects();
}

// The mask wraps the layer into 0 to 7: 9 gives fallback 1.
const CTreeTextureRI& CTreeTextureRI::Fallback(uint32_t layer) { return g_treeFallbacks[layer & 7]; }
uint32_t CTreeTextureRI::FallbackUses() { return g_treeFallbackUses; }

void CTreeTextureRI::ResetLastBound()
{
    for (TreeLastBound& b : g_treeLastBound)
        b = TreeLastBound();
}

uint32_t CTreeTextureRI::BindsMade() { return g_treeTextureBinds; }

uint32_t CTreeTextureRI::CacheEntryCount() { return g_treeTextureCache ? uint32_t(g_treeTextureCache->size()) : 0; }

uint32_t CTreeTextureRI::CacheUses(const char* key)
{
    if (!g_treeTextureCache)
        return 0;
    auto it = g_treeTextureCache->find(key);
    return it == g_treeTextureCache->end() ? 0 : it->second.uses;
}

bool LoadRenderStateTextures(CTreeRenderStateRI& state, const char* const* searchPaths, uint32_t pathCount,
                             uint32_t anisotropy)
{
    for (uint32_t layer = 0; layer < 8; ++layer)
    {
        const char* file = state.record.textures[layer];
        // A layer without a name stays invalid, and binding then takes the fallback of its slot.
        if (!file || !file[0])
            continue;
        // Keeps what follows the last slash of either kind, so the folders stored in the record
        // play no part in the search.
        const char* base = file;
        for (const char* c = file; *c; ++c)
            if (*c == '/' || *c == '\\')
                base = c + 1;
        bool found = false;
        for (uint32_t i = 0; i < pathCount && !found; ++i)
        {
            // A search path of "12" and the file "bark.dds" give "12/bark.dds", whose leading
            // number Load reads as the base tree id.
            std::string path = std::string(searchPaths[i]) + "/" + base;
            for (char& c : path)
                if (c == '\\')
                    c = '/';
            found = state.textures[layer].Load(path.c_str(), anisotropy);
            // Clears the name left by the failed request before the next path is tried.
            if (!found)
                state.textures[layer].ReleaseDeviceObjects();
        }
        if (!found)
            TreeKit::Messages::Global().Report("Failed to load texture [%s]; using fallback", file);
    }
    return true;
}

bool BindRenderStateTextures(const CTreeRenderStateRI& state, bool firstLayerOnly, uint32_t mode)
{
    if (mode == 1)
        return true;
    f3dContext* context = TreeGraphicsDevice::Context();
    bool ok = true;
    const uint32_t slots = firstLayerOnly ? 1 : 6;
    for (uint32_t slot = 0; slot < slots; ++slot)
    {
        const CTexturef3d& own = state.textures[slot].device;
        // Mode 0 falls back slot by slot; a mode other than 0 or 1 takes the fallbacks throughout.
        // They must have been made by InitFallbackTextures, or the slot fails.
        const CTexturef3d& chosen = mode == 0 && own.IsValid() ? own : g_treeFallbacks[slot].device;
        // A slot that cannot be bound keeps its earlier texture and record, and the remaining
        // slots are still tried.
        if (!chosen.IsValid() || !context)
        {
            ok = false;
            continue;
        }
        if (g_treeLastBound[slot].Matches(chosen))
            continue;
        for (uint32_t stage = 0; stage < 2; ++stage)
            context->SetTexture(stage, slot, chosen.BoundTexture());
        // Counts one bind for the two stages together.
        ++g_treeTextureBinds;
        TreeLastBound& b = g_treeLastBound[slot];
        b.resource = chosen.resourceTexture;
        b.texture = chosen.deviceTexture.Get();
        b.tag[0] = chosen.bindTag[0], b.tag[1] = chosen.bindTag[1];
        b.owned = chosen.owned;
    }
    return ok;
}
