// One movie's content loaders: each fills a display object of the movie ("target") with an image
// or another movie once what its URL needs is there, by calling the target's "load" with a
// "flash.net.URLRequest", and empties it ("unloadAndStop") when it goes. A target has at most one
// loader; a new request for it ends the old one first. Three kinds: provider images
// ("img://provider:image", "img://res:..." at once), icons ("UserInterfaceIconData" records, shown
// as "img://res:image" once their texture is loaded, "NullIcon" for a missing one) and movies
// (loaded by name once the UI layer's provider has the resource). Owned by the movie's command
// interface; made and destroyed inside the movie's script calls, told on the UI frame.
#pragma once

#include "interface/kit/KitValue.h"
#include "interface/movies/UIGameInterface.h"
#include "interface/movies/UIResourceRequests.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <atomic>
#include <cstdint>

namespace movies
{
class CommunicationManager;
class UILoaderSet;
class UIMovie;

// A "UserInterfaceIconData" record as loaded: the image's texture name, and the texture resource
// to wait for (null when none).
struct UIIconRecord
{
    const char* imageName;
    const char* textureName;
};
static_assert(sizeof(UIIconRecord) == 16);
constexpr const char* kUIIconDataExtension = "UserInterfaceIconData";
constexpr const char* kUIFallbackIconName = "NullIcon";

class UIContentLoader
{
public:
    UIContentLoader(UILoaderSet& set, const uikit::Value& target, const uikit::Value& context);
    // The target is emptied ("unloadAndStop").
    virtual ~UIContentLoader();
    UIContentLoader(const UIContentLoader&) = delete;
    UIContentLoader& operator=(const UIContentLoader&) = delete;

    virtual fStringA GetURL() const = 0;
    const uikit::Value& Target() const { return m_target; }
    bool Started() const { return m_started; }

    // Process-wide, any thread: the loaders alive, and those of them that started their load
    // (the others wait for what their URL needs).
    static uint64_t LiveCount() { return s_live.load(std::memory_order_relaxed); }
    static uint64_t StartedCount() { return s_started.load(std::memory_order_relaxed); }

protected:
    // Once per loader: the target loads a new "flash.net.URLRequest" of GetURL().
    void StartLoading();

    UILoaderSet& m_set;
    uikit::Value m_target;
    uikit::Value m_context;
    bool m_started = false;

private:
    static std::atomic<uint64_t> s_live, s_started;
};

class UILoaderSet
{
public:
    // Longer provider names are refused.
    static constexpr uint32_t kMaxProviderName = 112;

    UILoaderSet(CommunicationManager& communication, UIMovie* movie);
    ~UILoaderSet() { ClearAll(); }
    UILoaderSet(const UILoaderSet&) = delete;
    UILoaderSet& operator=(const UILoaderSet&) = delete;

    // The target's loader goes first. "img://" URLs (any case) are provider images, anything else
    // an icon name. A provider URL without its ':', with a provider name of kMaxProviderName
    // characters or more, or naming no registered provider makes no loader.
    void LoadImage(const uikit::Value& target, const SymbolHandle& url, const uikit::Value& context);
    void LoadMovie(const uikit::Value& target, const SymbolHandle& name, const uikit::Value& context);
    // The first loader of that target (kit value equality) goes.
    void Unload(const uikit::Value& target);
    void ClearAll();

    uint32_t Count() const { return uint32_t(m_loaders.Size()); }
    UIContentLoader* Find(const uikit::Value& target) const;
    UIMovie* Movie() const { return m_movie; }
    CommunicationManager& Communication() const { return m_communication; }
    // The movie's resource requests (null when they could not be made).
    UIResourceRequests* Requests() const;

private:
    void Add(UIContentLoader* loader);

    CommunicationManager& m_communication;
    UIMovie* m_movie;
    fTreeMap<UIContentLoader*, uint8_t> m_loaders;
};

// "img://provider:image": at once for "res", else when the provider has the image.
class UIProviderImageLoader final : public UIContentLoader, public UIImageListener
{
public:
    // Null when the URL is refused.
    static UIProviderImageLoader* Create(UILoaderSet& set, const uikit::Value& target, const SymbolHandle& url,
                                         const uikit::Value& context);
    ~UIProviderImageLoader() override;

    fStringA GetURL() const override { return fStringA(m_url.GetText()); }
    void OnImageReady(const SymbolHandle& image) override;
    void OnImageNotify(const SymbolHandle& image) override;
    bool Pending() const { return m_pending; }

private:
    UIProviderImageLoader(UILoaderSet& set, const uikit::Value& target, const SymbolHandle& url,
                          const uikit::Value& context, UIImageProvider* provider, const SymbolHandle& image);

    SymbolHandle m_url;
    SymbolHandle m_image;
    UIImageProvider* m_provider;
    bool m_pending = false;
};

// A loader that starts once every name it waits for is loaded.
class UIWaitingLoader : public UIContentLoader, public UIResourceListener
{
public:
    ~UIWaitingLoader() override;
    void OnResourceReady(const SymbolHandle& name) override;
    const SymbolHandle& Name() const { return m_name; }

protected:
    UIWaitingLoader(UILoaderSet& set, const uikit::Value& target, const uikit::Value& context)
        : UIContentLoader(set, target, context)
    {
    }
    // The request table may answer at once.
    void WaitFor(const SymbolHandle& name);

    fTreeMap<SymbolHandle, uint8_t> m_waited;  // name to ready
    SymbolHandle m_name;
};

// An icon: "img://res:image" of its record (or of "NullIcon"'s), after the record's texture.
class UIIconLoader final : public UIWaitingLoader
{
public:
    UIIconLoader(UILoaderSet& set, const uikit::Value& target, const SymbolHandle& name, const uikit::Value& context);
    fStringA GetURL() const override;
    // False when neither the icon nor "NullIcon" resolved: the target stays empty.
    bool Resolved() const { return !m_name.IsNull(); }
};

// Another movie, by name, once the UI layer's provider has loaded the resource of that name.
class UIMovieContentLoader final : public UIWaitingLoader
{
public:
    UIMovieContentLoader(UILoaderSet& set, const uikit::Value& target, const SymbolHandle& name,
                         const uikit::Value& context);
    fStringA GetURL() const override { return fStringA(m_name.GetText()); }
};
}  // namespace movies
