// The loader's image creator (kit state 14): "img://Res:name" URLs become images of the engine
// texture resource of that name, shared through a cache by name while any image of it lives;
// other "img://" URLs go to the UI layer's image providers (never cached); ".dds" image files are
// the texture of their base name or its "_alt" variant. Its images make their device textures
// through the back end's texture manager when first drawn. Any thread; the cache is locked.
#pragma once

#include "interface/kit/KitImage.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

class ResourceProvider;
struct TextureResource;

namespace movies
{
class BackEndTexture;
class BackEndTextureManager;
class UIGameInterface;
class UIImageSource;

// The image a movie holds: its source, and the back-end texture made for it at first use.
class UITextureImage final : public uikit::Image
{
public:
    // Takes its own reference to the source.
    UITextureImage(UIImageSource* source, const SymbolHandle& name);
    ~UITextureImage() override;

    uint32_t Width() const override;
    uint32_t Height() const override;
    uint32_t Format() const override;
    // Made through the manager the first time (null without one, or when none can be made).
    BackEndTexture* GetTexture(BackEndTextureManager* manager);
    UIImageSource* Source() const { return m_source; }
    const SymbolHandle& Name() const { return m_name; }

private:
    UIImageSource* m_source;
    SymbolHandle m_name;
    BackEndTexture* m_texture = nullptr;
};

class UIImageCreator final : public uikit::ImageCreator
{
public:
    // Names resolve in the context; fallback is the loaded "UINullTexture" (may be null). The
    // game interface, when none is given, is the movie system's at the time of a request.
    UIImageCreator(BackEndTextureManager* textures, ResourceProvider* context, const TextureResource* fallback);
    ~UIImageCreator() override;

    uikit::Image* LoadProtocolImage(const char* url) override;
    uikit::Image* LoadImageFile(const char* url) override;

    void SetGameInterface(UIGameInterface* game) { m_game = game; }
    // Cleared by the shell before the content holding it unloads.
    void SetFallbackTexture(const TextureResource* fallback) { m_fallback = fallback; }
    BackEndTextureManager* TextureManager() const { return m_textures; }
    uint32_t CachedCount();
    // The cached source of a name (no reference; for checks), null when none.
    UIImageSource* FindCached(const SymbolHandle& name);

private:
    friend class UIImageSource;
    // The cached source's last release, under the cache lock.
    void ReleaseCached(UIImageSource* source);
    // The cached source of the name with a reference for the caller, made by make() when none.
    template <typename Make>
    UIImageSource* FindOrCache(const SymbolHandle& name, Make make);

    BackEndTextureManager* m_textures;
    ResourceProvider* m_context;
    const TextureResource* m_fallback;
    UIGameInterface* m_game = nullptr;
    fCriticalSection m_lock;
    fTreeMap<SymbolHandle, UIImageSource*> m_cache;  // no references
};
}  // namespace movies
