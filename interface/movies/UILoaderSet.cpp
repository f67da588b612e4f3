// The content loaders of a movie and their set.
#include "interface/movies/UILoaderSet.h"

#include "interface/kit/KitScriptState.h"
#include "interface/movies/CommunicationManager.h"
#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIMovie.h"
#include "interface/movies/UIMovieMessage.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"

#include <cstring>
#include <strings.h>
#include <new>

namespace movies
{
namespace
{
// Loads images and movies into target objects of a movie's script. The set owns its loaders and
// keeps one per target, ending the old one before a new one is made. A loader either starts at
// once or waits for an image provider or for named resources, whose callbacks lead to
// StartLoading, which calls "load" on the target a single time. Destroying a loader withdraws what
// it waits for and then calls "unloadAndStop" on the target.
constexpr const char* kImageScheme = "img://";
constexpr size_t kImageSchemeLength = 6;

// The icon record of the name in the manager's context; its texts are copied out, so the record
// need not stay loaded.
bool FindIconRecord(UIMovie* movie, const char* name, SymbolHandle& image, SymbolHandle& texture)
{
    ResourceContext* context = movie && movie->Manager() ? movie->Manager()->Context() : nullptr;
    if (!context || !name || !*name)
        return false;
    // The resource key is the icon's name, a colon and the extension.
    fStringA key(name);
    key.AppendCString(":");
    key.AppendCString(kUIIconDataExtension);
    const ResourceReference reference(key, context);
    const auto* record = static_cast<const UIIconRecord*>(reference.Data());
    // A record without an image name counts as not found, which sends the icon loader on to its
    // fallback.
    if (!record || !record->imageName)
        return false;
    image = SymbolHandle(record->imageName);
    // A missing or empty texture name becomes the null symbol, which UIIconLoader takes as nothing
    // to wait for.
    texture = record->textureName && *record->textureName ? SymbolHandle(record->textureName) : SymbolHandle();
    return true;
}
}  // namespace

// s_live counts the loaders that exist and s_started those that got as far as StartLoading.
// Relaxed order is enough, as the counts guard no other data.
std::atomic<uint64_t> UIContentLoader::s_live{0};
std::atomic<uint64_t> UIContentLoader::s_started{0};

UIContentLoader::UIContentLoader(UILoaderSet& set, const uikit::Value& target, const uikit::Value& context)
    : m_set(set), m_target(target), m_context(context)
{
    s_live.fetch_add(1, std::memory_order_relaxed);
}

// Runs after the derived destructors, so waits are already withdrawn when the script is called.
// The target is unloaded even if loading never started. m_set is used here, so the set must
// outlive its loaders.
UIContentLoader::~UIContentLoader()
{
    s_live.fetch_sub(1, std::memory_order_relaxed);
    if (m_started)
        s_started.fetch_sub(1, std::memory_order_relaxed);
    MovieInstance* instance = m_set.Movie() ? m_set.Movie()->Instance() : nullptr;
    if (instance)
        instance->InvokeMethod(m_target, "unloadAndStop", nullptr, nullptr, 0);
}

void UIContentLoader::StartLoading()
{
    if (m_started)
        return;
    // Set before anything can fail: a missing instance or a failed request object is not tried
    // again. It also makes repeated ready notices harmless, and tells the destructor to lower
    // s_started.
    m_started = true;
    s_started.fetch_add(1, std::memory_order_relaxed);
    MovieInstance* instance = m_set.Movie() ? m_set.Movie()->Instance() : nullptr;
    if (!instance)
        return;
    // GetURL comes from the derived class, so a constructor that calls StartLoading must have
    // filled the members it reads first.
    const fStringA url = GetURL();
    uikit::Value text, request;
    text.SetString(url.CStr());
    if (!instance->CreateObjectValue(&request, uikit::ScriptState::kUrlRequestClass, &text, 1))
        return;
    instance->InvokeMethod(m_target, "load", nullptr, &request, 1);
}

UILoaderSet::UILoaderSet(CommunicationManager& communication, UIMovie* movie)
    : m_communication(communication), m_movie(movie)
{
}

UIResourceRequests* UILoaderSet::Requests() const
{
    return m_communication.ResourceRequests();
}

UIContentLoader* UILoaderSet::Find(const uikit::Value& target) const
{
    // The set is ordered by loader address, so finding a target means comparing the script values
    // one by one.
    for (auto& node : m_loaders)
        if (CommunicationManager::KitValuesEqual(node.Key()->Target(), target))
            return node.Key();
    return nullptr;
}

void UILoaderSet::Add(UIContentLoader* loader)
{
    // Null is accepted because Create and the non-throwing allocations can give it; the target
    // then simply stays empty.
    if (loader)
        m_loaders.FindOrAdd(loader);
}

void UILoaderSet::Unload(const uikit::Value& target)
{
    UIContentLoader* loader = Find(target);
    if (!loader)
        return;
    // Taken out before the delete, because the destructor calls into the script and Find must not
    // return a loader that is being destroyed.
    m_loaders.EraseKey(loader);
    delete loader;
}

void UILoaderSet::ClearAll()
{
    // Each loader's end calls into the movie: the set is emptied first, so nothing reaches it
    // half-destroyed.
    fArray<UIContentLoader*> loaders;
    for (auto& node : m_loaders)
        loaders.PushBack(node.Key());
    m_loaders.Clear();
    for (uint64_t i = 0; i < loaders.Count(); ++i)
        delete loaders[i];
}

void UILoaderSet::LoadImage(const uikit::Value& target, const SymbolHandle& url, const uikit::Value& context)
{
    // Done before the null test, so a null url is the way to clear a target.
    Unload(target);
    if (url.IsNull())
        return;
    // The scheme matches in any letter case; a url without it is taken as an icon's name.
    if (strncasecmp(url.GetText(), kImageScheme, kImageSchemeLength) == 0)
        Add(UIProviderImageLoader::Create(*this, target, url, context));
    else
    {
        auto* icon = new (std::nothrow) UIIconLoader(*this, target, url, context);
        Add(icon);
    }
}

void UILoaderSet::LoadMovie(const uikit::Value& target, const SymbolHandle& name, const uikit::Value& context)
{
    Unload(target);
    if (!name.IsNull())
        Add(new (std::nothrow) UIMovieContentLoader(*this, target, name, context));
}

UIProviderImageLoader* UIProviderImageLoader::Create(UILoaderSet& set, const uikit::Value& target,
                                                     const SymbolHandle& url, const uikit::Value& context)
{
    const char* rest = url.GetText() + kImageSchemeLength;
    const char* colon = std::strchr(rest, ':');
    // Refuses a url without a colon, with an empty provider name, or with one that reaches the
    // length limit.
    if (!colon || colon == rest || uint32_t(colon - rest) >= UILoaderSet::kMaxProviderName)
        return nullptr;
    const fStringA providerName = fStringA::FromChars(rest, size_t(colon - rest));
    // The comparison covers three characters only, so the length test is what keeps "resource"
    // from passing as "res". This kind has no provider and loads straight away.
    if (strncasecmp(providerName.CStr(), "res", 3) == 0 && providerName.Length() == 3)
        return new (std::nothrow) UIProviderImageLoader(set, target, url, context, nullptr, SymbolHandle());
    UIMovie* movie = set.Movie();
    UIGameInterface* game = movie && movie->Manager() ? movie->Manager()->GameInterface() : nullptr;
    UIImageProvider* provider = game ? game->FindImageProvider(SymbolHandle(providerName.CStr())) : nullptr;
    if (!provider)
        return nullptr;
    return new (std::nothrow) UIProviderImageLoader(set, target, url, context, provider, SymbolHandle(colon + 1));
}

UIProviderImageLoader::UIProviderImageLoader(UILoaderSet& set, const uikit::Value& target, const SymbolHandle& url,
                                             const uikit::Value& context, UIImageProvider* provider,
                                             const SymbolHandle& image)
    : UIContentLoader(set, target, context), m_url(url), m_image(image), m_provider(provider)
{
    // Without a provider there is nothing to ask, hold or release, and the destructor skips the
    // same steps.
    if (!m_provider)
    {
        StartLoading();
        return;
    }
    if (m_provider->IsAvailable(m_image))
        StartLoading();
    else
    {
        // Set before the request: if the provider answers from inside Request, OnImageReady clears
        // the flag and it stays cleared.
        m_pending = true;
        m_provider->Request(m_image, this);
    }
    // Held from here on, also while the image is still pending; the destructor's ReleaseImage is
    // the counterpart.
    m_provider->Acquire(m_image);
}

UIProviderImageLoader::~UIProviderImageLoader()
{
    // Only an open request is cancelled here; both callbacks withdraw theirs and clear the flag
    // themselves.
    if (m_provider && m_pending)
        m_provider->CancelRequest(m_image, this);
    if (m_provider)
        m_provider->ReleaseImage(m_image);
}

void UIProviderImageLoader::OnImageReady(const SymbolHandle& image)
{
    // Withdrawn now, because the destructor no longer does so once m_pending is false.
    if (m_provider)
        m_provider->CancelRequest(image, this);
    m_pending = false;
    StartLoading();
}

// Nothing is loaded. If the context is a script function, it is called through the movie's queue
// with the url as its one argument; any other context gets no notice.
void UIProviderImageLoader::OnImageNotify(const SymbolHandle& image)
{
    if (m_provider)
        m_provider->CancelRequest(image, this);
    m_pending = false;
    UIMovie* movie = m_set.Movie();
    if (!movie || m_context.Type() != uikit::kValueClosure)
        return;
    UIDataValueRef data = UIDataValue::CreateArray(1);
    UIDataValue::ArrayAppend(data, UIDataValue::CreateStringFromStringA(GetURL()));
    movie->Enqueue(new (std::nothrow) UIClosureCall(m_context, static_cast<UIDataValueRef&&>(data)));
}

UIWaitingLoader::~UIWaitingLoader()
{
    UIResourceRequests* requests = m_set.Requests();
    // Names that are already ready are removed too, so no resource keeps a pointer to this loader.
    for (auto& node : m_waited)
        if (requests)
            requests->RemoveListener(node.Key(), this);
    m_waited.Clear();
}

void UIWaitingLoader::WaitFor(const SymbolHandle& name)
{
    // Entered as not ready before listening, so an answer from inside AddListener finds its name.
    // Without a request service the name stays unready and the loader does not start.
    m_waited.FindOrAdd(name) = 0;
    if (UIResourceRequests* requests = m_set.Requests())
        requests->AddListener(name, this);
}

// Starts loading once each waited name is ready. With two names, the first notice finds the other
// still 0 and returns, and the second one starts. Names that were not waited for are ignored.
void UIWaitingLoader::OnResourceReady(const SymbolHandle& name)
{
    uint8_t* ready = m_waited.FindValue(name);
    if (!ready)
        return;
    *ready = 1;
    for (auto& node : m_waited)
        if (!node.Value())
            return;
    StartLoading();
}

UIIconLoader::UIIconLoader(UILoaderSet& set, const uikit::Value& target, const SymbolHandle& name,
                           const uikit::Value& context)
    : UIWaitingLoader(set, target, context)
{
    SymbolHandle image, texture;
    // Tries the icon's own record, then the fallback's. With neither, the loader stays in the set
    // without starting, and still unloads its target when it ends.
    if (!FindIconRecord(set.Movie(), name.GetText(), image, texture) &&
        !FindIconRecord(set.Movie(), kUIFallbackIconName, image, texture))
        return;
    // Must come before StartLoading, which builds the url from it.
    m_name = image;
    if (texture.IsNull())
        StartLoading();
    else
        WaitFor(texture);
}

fStringA UIIconLoader::GetURL() const
{
    return String::Format("img://res:%s", m_name.GetText());
}

UIMovieContentLoader::UIMovieContentLoader(UILoaderSet& set, const uikit::Value& target, const SymbolHandle& name,
                                           const uikit::Value& context)
    : UIWaitingLoader(set, target, context)
{
    // Stored before the wait, so the name is in place if the resource is reported ready from
    // inside WaitFor.
    m_name = name;
    WaitFor(name);
}
}  // namespace movies
