// The image creator's URL and file rules, its cache and its images.
#include "interface/movies/render/UIImageCreator.h"

#include "interface/kit/KitTaskManager.h"
#include "interface/movies/InterfaceMovieSystem.h"
#include "interface/movies/ResourceFileOpener.h"
#include "interface/movies/UIGameInterface.h"
#include "interface/movies/render/BackEndTextureManager.h"
#include "interface/movies/render/UIImageSource.h"
#include "interface/movies/render/UITexturePairSource.h"

#include <cstring>
#include <strings.h>
#include <new>
#include <string>
#include <thread>

namespace movies
{
namespace
{
constexpr size_t kSchemeLength = 6;  // "img://"

fStringA TextureKey(const std::string& name)
{
    return fStringA((name + ":tex").c_str());
}

// No worker takes this mask: each request gets a thread of its own, so the caller's wait never
// queues behind the loads the workers run (one of which may wait for the render thread).
constexpr uint32_t kTextureRequestTaskMask = 0x40000000;

// Asks the manager for an image's texture from the kit's loader thread; the destructor, run
// after the task ran or was abandoned, is the task's last touch of the caller's flag.
class TextureRequestTask final : public uikit::Task
{
public:
    TextureRequestTask(UITextureImage* image, BackEndTextureManager& manager, std::atomic<bool>& done)
        : Task(kTextureRequestTaskMask), m_image(image), m_manager(manager), m_done(done)
    {
        m_image->AddRef();
    }
    ~TextureRequestTask() override
    {
        m_image->Release();
        m_done.store(true, std::memory_order_release);
    }
    void Execute() override { m_image->RequestTexture(m_manager); }

private:
    UITextureImage* m_image;
    BackEndTextureManager& m_manager;
    std::atomic<bool>& m_done;
};
}  // namespace

// Holds the image until the manager acted on it, on the render thread.
class UITextureImage::TextureRequest final : public BackEndDeferredRequest
{
public:
    explicit TextureRequest(UITextureImage* image) : m_image(image) { m_image->AddRef(); }
    void Run(BackEndTextureManager& manager) override
    {
        if (!m_image->m_texture)
            m_image->m_texture = manager.CreateSourceTexture(m_image->m_source, m_image->m_use, true);
    }
    void Release() override
    {
        m_image->Release();
        delete this;
    }

private:
    UITextureImage* m_image;
};

UITextureImage::UITextureImage(UIImageSource* source, const SymbolHandle& name, uint32_t textureUse,
                               BackEndDeferredRequests* requests)
    : m_requests(requests), m_source(source), m_name(name), m_use(textureUse)
{
    if (m_source)
        m_source->AddRef();
}

UITextureImage::UITextureImage(BackEndTexture* texture, uint32_t textureUse, BackEndDeferredRequests* requests)
    : m_requests(requests), m_source(texture->ImageSource()), m_use(textureUse), m_texture(texture)
{
    m_texture->AddRef();
    if (m_source)
        m_source->AddRef();
}

UITextureImage::~UITextureImage()
{
    if (m_texture)
        m_texture->Release();
    if (m_source)
        m_source->Release();
}

uint32_t UITextureImage::Width() const
{
    return m_texture ? m_texture->Width() : m_source ? m_source->Width() : 0;
}

uint32_t UITextureImage::Height() const
{
    return m_texture ? m_texture->Height() : m_source ? m_source->Height() : 0;
}

uint32_t UITextureImage::Format() const
{
    return m_texture ? m_texture->KitFormat() : m_source ? m_source->KitFormat() : 0;
}

BackEndTexture* UITextureImage::GetTexture(BackEndTextureManager* manager)
{
    if (!m_texture && manager)
        m_texture = manager->CreateSourceTexture(m_source, m_use);
    return m_texture;
}

void UITextureImage::RequestTexture(BackEndTextureManager& manager)
{
    if (auto* request = new (std::nothrow) TextureRequest(this))
        manager.AddDeferredRequest(request);
}

UIImageHolder::UIImageHolder(UIImageSource* source, const SymbolHandle& name) : m_source(source), m_name(name)
{
    m_source->AddRef();
}

UIImageHolder::~UIImageHolder()
{
    m_source->Release();
}

UIImageHolder* UIImageHolder::Make(UIImageSource* source, const SymbolHandle& name)
{
    return source ? new (std::nothrow) UIImageHolder(source, name) : nullptr;
}

void UIImageHolder::Release()
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

uint32_t UIImageHolder::Width() const
{
    return m_source->Width();
}

uint32_t UIImageHolder::Height() const
{
    return m_source->Height();
}

uint32_t UIImageHolder::Format() const
{
    return m_source->KitFormat();
}

uint32_t UIImageHolder::MipCount() const
{
    return m_source->MipCount();
}

UITextureImage* UIImageHolder::CreateImage(uint32_t textureUse, BackEndDeferredRequests* requests)
{
    return new (std::nothrow) UITextureImage(m_source, m_name, textureUse, requests);
}

UITextureImage* UIImageHolder::CreateImage()
{
    return new (std::nothrow) UITextureImage(m_source, SymbolHandle());
}

uikit::Image* UIImageCreator::CreateImage(UIImageHolder& holder, uint32_t useKind)
{
    return holder.CreateImage(useKind == kUseKindGlyphs ? kGlyphTextureUse : 0, m_textures);
}

UIImageCreator::UIImageCreator(BackEndTextureManager* textures, ResourceProvider* context, const TextureResource* fallback)
    : m_textures(textures), m_context(context), m_fallback(fallback)
{
}

UIImageCreator::~UIImageCreator()
{
    if (m_tasks)
        m_tasks->Release();
    // Images outlive nothing of the creator's but its cache, which they leave as they go; one
    // still alive here forgets the cache.
    fScopedLock lock(m_lock);
    for (auto& node : m_cache)
        node.Value()->m_cache = nullptr;
    m_cache.Clear();
}

void UIImageCreator::SetLoaderTasks(uikit::ThreadedTaskManager* tasks)
{
    if (tasks)
        tasks->AddRef();
    if (m_tasks)
        m_tasks->Release();
    m_tasks = tasks;
}

void UIImageCreator::RequestFromLoaderThread(uikit::Image* image)
{
    auto* held = dynamic_cast<UITextureImage*>(image);
    if (!held || !m_tasks || !m_textures)
        return;
    // Waited for, so the request is with the manager before the kit can draw the image: the
    // frame that first shows it services the request before it draws.
    std::atomic<bool> done{false};
    if (auto* task = new (std::nothrow) TextureRequestTask(held, *m_textures, done))
    {
        m_tasks->AddTask(task);
        while (!done.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
}

template <typename Make>
UIImageSource* UIImageCreator::FindOrCache(const SymbolHandle& name, Make make)
{
    fScopedLock lock(m_lock);
    if (UIImageSource** cached = m_cache.FindValue(name))
    {
        (*cached)->m_refs.fetch_add(1, std::memory_order_relaxed);
        return *cached;
    }
    UIImageSource* source = make();
    if (!source)
        return nullptr;
    source->m_cache = this;
    source->m_name = name;
    m_cache.FindOrAdd(name) = source;
    return source;
}

void UIImageCreator::ReleaseCached(UIImageSource* source)
{
    {
        fScopedLock lock(m_lock);
        if (source->m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        if (source->m_cache == this)
            m_cache.EraseKey(source->m_name);
    }
    delete source;
}

uint32_t UIImageCreator::CachedCount()
{
    fScopedLock lock(m_lock);
    return uint32_t(m_cache.Size());
}

UIImageSource* UIImageCreator::FindCached(const SymbolHandle& name)
{
    fScopedLock lock(m_lock);
    UIImageSource** cached = m_cache.FindValue(name);
    return cached ? *cached : nullptr;
}

uikit::Image* UIImageCreator::ImageOfHolder(UIImageSource* source, const SymbolHandle& name)
{
    if (!source)
        return nullptr;
    UIImageHolder* holder = UIImageHolder::Make(source, name);
    uikit::Image* image = holder ? CreateImage(*holder) : nullptr;
    if (holder)
        holder->Release();
    // This call's reference: a source nothing else holds goes (and leaves the cache).
    source->Release();
    return image;
}

uikit::Image* UIImageCreator::LoadTexturePair(const char* url)
{
    if (!m_opener)
        return nullptr;
    uikit::File* file = m_opener->OpenFile(url, kPairOpenFlags, kPairOpenMode);
    if (!file)
        return nullptr;
    uikit::Image* image = nullptr;
    if (auto* pair = dynamic_cast<TexturePairFile*>(file))
        if (UITexturePairSource* source = UITexturePairSource::Make(pair, m_fallback))
        {
            image = source->CreateImage(m_textures, 0);
            source->Release();
        }
    file->Release();
    return image;
}

uikit::Image* UIImageCreator::LoadProtocolImage(const char* url)
{
    if (!url || std::strlen(url) < kSchemeLength)
        return nullptr;
    const char* target = url + kSchemeLength;
    UIImageSource* source = nullptr;
    if (strncasecmp(target, "Res:", 4) == 0)
    {
        const SymbolHandle name(target + 4);
        if (name.IsNull())
            return nullptr;
        const fStringA key = TextureKey(name.GetText());
        source = FindOrCache(name, [&] { return UIImageSource::MakeResource(key, m_context, m_fallback); });
        uikit::Image* image = ImageOfHolder(source, SymbolHandle(url));
        RequestFromLoaderThread(image);
        return image;
    }
    else
    {
        // The UI layer's providers; before the game interface exists there are none to ask.
        InterfaceMovieSystem* system = InterfaceMovieSystem::Get();
        UIGameInterface* game = m_game ? m_game : system ? system->GameInterface() : nullptr;
        if (!game)
            return nullptr;
        auto* texture = reinterpret_cast<f3dTexture*>(uintptr_t(game->DispatchImageRequest(target)));
        source = UIImageSource::MakeEngineTexture(texture, m_fallback);
    }
    return ImageOfHolder(source, SymbolHandle(url));
}

uikit::Image* UIImageCreator::LoadImageFile(const char* url)
{
    if (!url)
        return nullptr;
    const char* dot = std::strrchr(url, '.');
    // Other files are the kit's to decode; this kit decodes none.
    if (!dot || strncasecmp(dot, ".dds", 4) != 0 || dot[4] != '\0')
        return nullptr;
    const char* base = url;
    for (const char* at = url; *at; ++at)
        if (*at == '/' || *at == '\\')
            base = at + 1;
    if (base >= dot)
        return nullptr;
    const std::string nameText(base, size_t(dot - base));
    const SymbolHandle name(nameText.c_str());
    UIImageSource* source = nullptr;
    {
        fScopedLock lock(m_lock);
        if (UIImageSource** cached = m_cache.FindValue(name))
        {
            (*cached)->m_refs.fetch_add(1, std::memory_order_relaxed);
            source = *cached;
        }
    }
    if (!source)
    {
        UIImageSource* made =
            UIImageSource::MakeResourceWithAlternate(TextureKey(nameText), TextureKey(nameText + "_alt"), m_context, m_fallback);
        if (!made)
            return nullptr;
        // Neither name is there: the file opener answers with the pair when the main texture
        // was loaded since, else there is no image.
        if (!made->MainResolved() && !made->AlternateResolved())
        {
            made->Release();
            return LoadTexturePair(url);
        }
        // A thread that cached the name meanwhile wins.
        source = FindOrCache(name, [&] { return made; });
        if (source != made)
            made->Release();
    }
    return ImageOfHolder(source, name);
}
}  // namespace movies
