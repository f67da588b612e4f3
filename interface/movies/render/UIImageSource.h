// What an interface image shows: an engine texture resource (by name, with or without its "_alt"
// variant) or a device texture an image provider handed over. Resource sources fall back to the
// alternate, then to the movie system's fallback texture, while their names do not resolve.
// Counted; a cached source leaves its creator's cache as its last reference goes.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <atomic>
#include <cstdint>

class f3dTexture;
class ResourceProvider;
class ResourceReference;
struct TextureResource;

namespace movies
{
class UIImageCreator;

class UIImageSource
{
public:
    enum Kind : uint32_t
    {
        kResource = 0,
        kResourceWithAlternate = 1,
        kEngineTexture = 2,
    };

    // References to "key" (and "alternateKey") in the context; null when out of memory.
    static UIImageSource* MakeResource(const fStringA& key, ResourceProvider* context, const TextureResource* fallback);
    static UIImageSource* MakeResourceWithAlternate(const fStringA& key, const fStringA& alternateKey,
                                                    ResourceProvider* context, const TextureResource* fallback);
    // The texture may be null (the fallback then shows); the source holds one reference.
    static UIImageSource* MakeEngineTexture(f3dTexture* texture, const TextureResource* fallback);

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // The last reference leaves the cache (under the creator's lock) and deletes the source.
    void Release();

    Kind GetKind() const { return m_kind; }
    bool MainResolved() const;
    bool AlternateResolved() const;
    // The device texture shown now: the main resource's, the alternate's, the given one, else
    // the fallback's; null when none has one.
    f3dTexture* ShownTexture() const;
    // Whether what is shown now is the fallback's texture (its name or names not resolved, or
    // the fallback given as the texture).
    bool ShowsFallback() const;
    // The kit format, size and mip count of what is shown (0 without).
    uint32_t KitFormat() const;
    uint32_t Width() const;
    uint32_t Height() const;
    uint32_t MipCount() const;

private:
    friend class UIImageCreator;
    explicit UIImageSource(Kind kind, const TextureResource* fallback) : m_kind(kind), m_fallback(fallback) {}
    ~UIImageSource();
    const TextureResource* ShownRecord() const;

    std::atomic<int32_t> m_refs{1};
    Kind m_kind;
    ResourceReference* m_main = nullptr;
    ResourceReference* m_alternate = nullptr;
    f3dTexture* m_texture = nullptr;
    const TextureResource* m_fallback;
    // Set while the source is in a creator's cache.
    UIImageCreator* m_cache = nullptr;
    SymbolHandle m_name;
};
}  // namespace movies
