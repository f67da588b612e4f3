// The loader's image creator (kit state 14): "img://Res:name" URLs become images of the engine
// texture resource of that name, shared through a cache by name while any image of it lives;
// other "img://" URLs go to the UI layer's image providers (never cached); ".dds" image files are
// the texture of their base name or its "_alt" variant. Its images make their device textures
// through the back end's texture manager: an engine texture's image asks for it from the kit's
// loader threads when those are there, any other when first drawn. Any thread; the cache is
// locked.
#pragma once

#include "interface/kit/KitFile.h"
#include "interface/kit/KitImage.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstdint>

class ResourceProvider;
struct TextureResource;

namespace uikit
{
class ThreadedTaskManager;
}

namespace movies
{
class BackEndDeferredRequests;
class BackEndTexture;
class BackEndTextureManager;
class UIGameInterface;
class UIImageSource;

// The image a movie holds: its source, and the back-end texture made for it at first use.
class UITextureImage final : public uikit::Image
{
public:
    // Takes its own reference to the source. The texture use is the kit usage its texture is made
    // with; the request interface (not owned: the texture manager's, which outlives its images) is
    // where the kit hands the image's deferred requests, none for an image made without the kit's
    // creation record.
    UITextureImage(UIImageSource* source, const SymbolHandle& name, uint32_t textureUse = 0,
                   BackEndDeferredRequests* requests = nullptr);
    // The kit's own image of a texture made already (its own reference to it and to the image
    // source it shows).
    UITextureImage(BackEndTexture* texture, uint32_t textureUse, BackEndDeferredRequests* requests);
    ~UITextureImage() override;

    uint32_t Width() const override;
    uint32_t Height() const override;
    uint32_t Format() const override;
    // Made through the manager the first time (null without one, or when none can be made).
    // Render thread.
    BackEndTexture* GetTexture(BackEndTextureManager* manager);
    // Any thread: the manager makes the texture at its next service of the queues, on the render
    // thread, unless a draw made it first. The request holds a reference to the image.
    void RequestTexture(BackEndTextureManager& manager);
    UIImageSource* Source() const { return m_source; }
    const SymbolHandle& Name() const { return m_name; }
    uint32_t TextureUse() const { return m_use; }
    BackEndDeferredRequests* Requests() const { return m_requests; }
    // The kit's 64-bit word of the image: 0 from construction, ours to keep for the kit.
    uint64_t KitWord() const { return m_kitWord; }
    void SetKitWord(uint64_t word) { m_kitWord = word; }

private:
    class TextureRequest;
    BackEndDeferredRequests* m_requests = nullptr;
    uint64_t m_kitWord = 0;
    UIImageSource* m_source;
    SymbolHandle m_name;
    uint32_t m_use;
    BackEndTexture* m_texture = nullptr;
};

// The kit object in which the creator hands an image source to the kit: it answers the kit's
// questions about the source and makes the kit-side image of it. Counted (1 at construction); it
// holds one reference to the source.
class UIImageHolder
{
public:
    // Null without a source or memory.
    static UIImageHolder* Make(UIImageSource* source, const SymbolHandle& name);
    UIImageHolder(const UIImageHolder&) = delete;
    UIImageHolder& operator=(const UIImageHolder&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    uint32_t Width() const;
    uint32_t Height() const;
    uint32_t Format() const;
    uint32_t MipCount() const;
    UIImageSource* Source() const { return m_source; }
    const SymbolHandle& Name() const { return m_name; }

    // The kit-side image of the source, named as the holder is, its texture made with the use and
    // its deferred requests handed to the request interface.
    UITextureImage* CreateImage(uint32_t textureUse, BackEndDeferredRequests* requests);
    // Without the kit's creation record: the empty name, use 0 and no request interface.
    UITextureImage* CreateImage();

private:
    UIImageHolder(UIImageSource* source, const SymbolHandle& name);
    ~UIImageHolder();

    std::atomic<int32_t> m_refs{1};
    UIImageSource* m_source;
    SymbolHandle m_name;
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

    // The kit's image for a holder: the holder's compatible image, its texture for the creation
    // record's use kind (3: texture use 9, else 0), its requests to this creator's texture manager.
    static constexpr uint32_t kUseKindGlyphs = 3;
    static constexpr uint32_t kGlyphTextureUse = 9;
    uikit::Image* CreateImage(UIImageHolder& holder, uint32_t useKind = 0);

    void SetGameInterface(UIGameInterface* game) { m_game = game; }
    // The opener a ".dds" name found in neither texture is opened with, for a texture pair loaded
    // since (no reference; the movie system's, which outlives the creator). None: no image.
    static constexpr int32_t kPairOpenFlags = 33;  // read, buffered
    static constexpr int32_t kPairOpenMode = 0666;
    void SetFileOpener(uikit::FileOpener* opener) { m_opener = opener; }
    // The kit's loader threads (a reference kept): an engine texture's image asks for its
    // texture from one of them, and is handed to the kit once asked. None: the first draw makes
    // the texture.
    void SetLoaderTasks(uikit::ThreadedTaskManager* tasks);
    uikit::ThreadedTaskManager* LoaderTasks() const { return m_tasks; }
    // Cleared by the shell before the content holding it unloads.
    void SetFallbackTexture(const TextureResource* fallback) { m_fallback = fallback; }
    BackEndTextureManager* TextureManager() const { return m_textures; }
    uint32_t CachedCount();
    // The cached source of a name (no reference; for checks), null when none.
    UIImageSource* FindCached(const SymbolHandle& name);

private:
    friend class UIImageSource;
    // The source (this call's reference, released) handed over in a holder of the name.
    uikit::Image* ImageOfHolder(UIImageSource* source, const SymbolHandle& name);
    // A ".dds" name through the file opener: the texture pair's image, or null.
    uikit::Image* LoadTexturePair(const char* url);
    // The cached source's last release, under the cache lock.
    void ReleaseCached(UIImageSource* source);
    // The cached source of the name with a reference for the caller, made by make() when none.
    template <typename Make>
    UIImageSource* FindOrCache(const SymbolHandle& name, Make make);
    // A loader thread asks the manager for the image's texture; the caller waits until it did
    // (or the loader threads refused the task).
    void RequestFromLoaderThread(uikit::Image* image);

    BackEndTextureManager* m_textures;
    ResourceProvider* m_context;
    const TextureResource* m_fallback;
    UIGameInterface* m_game = nullptr;
    uikit::FileOpener* m_opener = nullptr;
    uikit::ThreadedTaskManager* m_tasks = nullptr;
    fCriticalSection m_lock;
    fTreeMap<SymbolHandle, UIImageSource*> m_cache;  // no references
};
}  // namespace movies
