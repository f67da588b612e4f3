// The movie manager's game interface: the kit's external-interface calls, the registries of image
// and string providers (keys "module.rest", requests "provider:rest"), number formatting, the
// broadcast of texts, the screen size, the measure of wrapped text and the notice that a movie
// unloads. Owned by the movie manager; the UI layer fills the registries. No lock: everything is
// called on the manager's thread or inside a movie's kit call, which the frame keeps apart.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringW.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

namespace uikit
{
class Movie;
class Value;
struct TranslateInfo;
}  // namespace uikit

namespace movies
{
class InterfaceMovieManager;
class UIMovie;
class UINumberFormatter;
class UIRenderTargets;
struct UINumberFormat;

// The UI layer's objects the game interface reaches.
class UIStringProvider
{
public:
    virtual ~UIStringProvider() = default;
    // The string of rest for the movie (none: out stays empty); raw for the command "GetString".
    virtual void GetString(fStringW& out, UIMovie* movie, const char* rest, uint32_t a, uint32_t b, bool raw) = 0;
    virtual void ReleaseString(UIMovie* movie, const char* rest) {}
    virtual void OnMovieUnloading(UIMovie* movie) {}
};

// Told by an image provider about an image a loader asked for.
class UIImageListener
{
public:
    virtual ~UIImageListener() = default;
    // The image can be loaded now.
    virtual void OnImageReady(const SymbolHandle& image) = 0;
    // The image will not come: the requester is told instead of loading.
    virtual void OnImageNotify(const SymbolHandle& image) = 0;
};

// The UI layer's source of named images ("img://provider:image").
class UIImageProvider
{
public:
    virtual ~UIImageProvider() = default;
    // The engine texture for the image creator's "img://provider:rest" request; 0 when none.
    virtual uint64_t HandleImageRequest(const char* rest) = 0;
    virtual bool IsAvailable(const SymbolHandle& image) = 0;
    // The listener is told once the image is available (or will not be).
    virtual void Request(const SymbolHandle& image, UIImageListener* listener) = 0;
    virtual void CancelRequest(const SymbolHandle& image, UIImageListener* listener) = 0;
    // A loader holds the image from its start to its end.
    virtual void Acquire(const SymbolHandle& image) = 0;
    virtual void ReleaseImage(const SymbolHandle& image) = 0;
};

class UITextListener
{
public:
    virtual ~UITextListener() = default;
    virtual void OnText(const fStringW& text) = 0;
};

class UIMovieUnloadListener
{
public:
    virtual ~UIMovieUnloadListener() = default;
    virtual void OnMovieUnloading(UIMovie* movie) = 0;
};

class UIMeasurer
{
public:
    virtual ~UIMeasurer() = default;
    // Whether the text's wrapped position moved since it was last measured.
    virtual bool MeasureChanged(uikit::TranslateInfo& info) = 0;
};

class UIGameInterface
{
public:
    // The manager may be null (texts and numbers without movies, as the translator's tests use).
    explicit UIGameInterface(InterfaceMovieManager* manager);
    virtual ~UIGameInterface();
    UIGameInterface(const UIGameInterface&) = delete;
    UIGameInterface& operator=(const UIGameInterface&) = delete;

    // A movie's script called the game: the movie's bridges may now find their factories. The
    // method and the arguments are the movie's business.
    virtual void ExternalInterfaceCall(uikit::Movie* movie, const char* method, const uikit::Value* args,
                                       uint32_t argCount);
    // False without a measurer.
    virtual bool MeasureChanged(uikit::TranslateInfo& info);
    // 0 when the text has no ':' or names no registered provider.
    virtual uint64_t DispatchImageRequest(const char* text);
    // The string of "module.rest" for the interface movie showing the kit movie.
    virtual void GetStringFor(fStringW& out, uikit::Movie* movie, const char* key, uint32_t a, uint32_t b);
    // "&&" becomes "&", then "&quot;" a double quote; every text listener gets the result.
    virtual void BroadcastText(const fStringW& text);
    virtual void LocaliseNumberText(fStringW& out, const SymbolHandle& kind, const fStringW& text, const fStringW& options);
    virtual void LocaliseNumber(fStringW& out, float value, const SymbolHandle& kind, const fStringW& options);
    virtual UIImageProvider* FindImageProvider(const SymbolHandle& name);
    virtual UIRenderTargets* GetRenderTargets();
    virtual void SetNumberFormat(const UINumberFormat& format);
    // The command "GetString": no extra arguments, raw.
    virtual void GetString(fStringW& out, UIMovie* movie, const char* key);
    virtual void SetMeasurer(UIMeasurer* measurer) { m_measurer = measurer; }
    virtual void SetScreenSize(uint32_t width, uint32_t height);
    virtual void NotifyMovieUnloading(UIMovie* movie);
    virtual void ReleaseString(UIMovie* movie, const char* key);
    // The kit movie when it shows one of the manager's movies, else null.
    virtual uikit::Movie* FindInterfaceMovie(uikit::Movie* kitMovie);

    // The UI layer's registrations (the holders own nothing; unregister before they go).
    void RegisterStringProvider(const SymbolHandle& module, UIStringProvider* provider);
    void RegisterImageProvider(const SymbolHandle& name, UIImageProvider* provider);
    void AddTextListener(UITextListener* listener);
    void RemoveTextListener(UITextListener* listener);
    void AddUnloadListener(UIMovieUnloadListener* listener);
    void RemoveUnloadListener(UIMovieUnloadListener* listener);
    void SetRenderTargets(UIRenderTargets* targets) { m_renderTargets = targets; }
    InterfaceMovieManager* Manager() const { return m_manager; }

    // "prefix<separator>rest": the interned prefix and where rest starts; false without the
    // separator or with a prefix of 128 characters or more.
    static bool SplitKey(const char* text, char separator, SymbolHandle& prefix, const char*& rest);
    // The broadcast's decoding alone.
    static fStringW UnescapeBroadcast(const fStringW& text);

private:
    UIStringProvider* FindStringProvider(const char* key, const char*& rest);

    InterfaceMovieManager* m_manager;
    fTreeMap<SymbolHandle, UIImageProvider*> m_imageProviders;
    // Worlds register their providers while movies look them up from their advance tasks.
    fTreeMap<SymbolHandle, UIStringProvider*> m_stringProviders;
    fCriticalSection m_stringProvidersLock;
    fTreeMap<UITextListener*, uint8_t> m_textListeners;
    fTreeMap<UIMovieUnloadListener*, uint8_t> m_unloadListeners;
    UINumberFormatter* m_numberFormatter = nullptr;
    UIMeasurer* m_measurer = nullptr;
    UIRenderTargets* m_renderTargets = nullptr;
};
}  // namespace movies
