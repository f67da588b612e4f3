// The game interface's registries and the text, number and movie services over them.
#include "interface/movies/UIGameInterface.h"

#include "interface/kit/KitMovie.h"
#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/UIMovie.h"
#include "interface/movies/UINumberFormatter.h"

#include <cstring>
#include <new>
#include <string>

namespace movies
{
// Routes requests from the movies to objects that other code registers by name or by address. A
// key is split at its first separator: the prefix picks the provider and the rest is handed to it.
// Providers, listeners, measurer and render targets are held as bare pointers and never deleted
// here; only the number formatter is owned. The lock guards the string providers alone. Each use
// of the manager allows for null, and a text request that nobody can answer leaves its output
// string as it was.
UIGameInterface::UIGameInterface(InterfaceMovieManager* manager) : m_manager(manager) {}

UIGameInterface::~UIGameInterface()
{
    // Deleted here, not in the header, because only this source sees the whole formatter type.
    delete m_numberFormatter;
}

void UIGameInterface::ExternalInterfaceCall(uikit::Movie* movie, const char*, const uikit::Value*, uint32_t)
{
    if (m_manager)
        m_manager->OnKitMovieReady(movie);
}

bool UIGameInterface::MeasureChanged(uikit::TranslateInfo& info)
{
    return m_measurer ? m_measurer->MeasureChanged(info) : false;
}

// Only the first separator counts: "quest.title.3" split at '.' gives "quest" and "title.3". rest
// points into text and is valid only as long as text is. On failure neither output is touched,
// while an empty prefix, as in ".title", still succeeds.
bool UIGameInterface::SplitKey(const char* text, char separator, SymbolHandle& prefix, const char*& rest)
{
    if (!text)
        return false;
    const char* at = std::strchr(text, separator);
    // At most 127 characters, which leaves room in the buffer for the terminator.
    if (!at || at - text >= 128)
        return false;
    char name[128];
    std::memcpy(name, text, size_t(at - text));
    name[at - text] = '\0';
    prefix = SymbolHandle(name);
    rest = at + 1;
    return true;
}

uint64_t UIGameInterface::DispatchImageRequest(const char* text)
{
    SymbolHandle name;
    const char* rest = nullptr;
    if (!SplitKey(text, ':', name, rest))
        return 0;
    // The map answers with a pointer to its stored pointer, null for an unknown name, hence the
    // two tests.
    UIImageProvider* const* provider = m_imageProviders.FindValue(name);
    return provider && *provider ? (*provider)->HandleImageRequest(rest) : 0;
}

UIStringProvider* UIGameInterface::FindStringProvider(const char* key, const char*& rest)
{
    SymbolHandle module;
    if (!SplitKey(key, '.', module, rest))
        return nullptr;
    // Held for the lookup only. The callers use the provider after the lock is released, so it
    // must stay alive until their call returns.
    fScopedLock lock(m_stringProvidersLock);
    UIStringProvider* const* provider = m_stringProviders.FindValue(module);
    return provider ? *provider : nullptr;
}

void UIGameInterface::GetStringFor(fStringW& out, uikit::Movie* movie, const char* key, uint32_t a, uint32_t b)
{
    const char* rest = nullptr;
    // The provider gets the manager's movie, not the kit's; it is null without a manager.
    if (UIStringProvider* provider = FindStringProvider(key, rest))
        provider->GetString(out, m_manager ? m_manager->FindMovieByKit(movie) : nullptr, rest, a, b, false);
}

fStringW UIGameInterface::UnescapeBroadcast(const fStringW& text)
{
    // Two passes, as the movies' texts were escaped: "&&" first, so "&&quot;" ends as a quote.
    const char16_t* in = text.CStr() ? text.CStr() : u"";
    // A pair gives one '&' and both characters are consumed, so "&&&&" becomes "&&" and "&&&" also
    // becomes "&&".
    const uint64_t n = text.Length();
    std::u16string pass;
    for (uint64_t i = 0; i < n; ++i)
    {
        pass.push_back(in[i]);
        if (in[i] == u'&' && i + 1 < n && in[i + 1] == u'&')
            ++i;
    }
    static constexpr char16_t kQuot[] = u"&quot;";
    std::u16string out;
    for (size_t i = 0; i < pass.size(); ++i)
    {
        // compare shortens the range at the end of the text, so a cut-off "&quo" is unequal and is
        // copied as it stands.
        if (pass.compare(i, 6, kQuot) == 0)
        {
            out.push_back(u'"');
            // Five here and one from the loop step over the six characters of the entity.
            i += 5;
        }
        else
        {
            out.push_back(pass[i]);
        }
    }
    return out.empty() ? fStringW() : fStringW::FromWideBuffer(out.data(), out.size());
}

void UIGameInterface::BroadcastText(const fStringW& text)
{
    // Decoded once, before the loop, so all listeners get the same string.
    const fStringW decoded = UnescapeBroadcast(text);
    for (auto& listener : m_textListeners)
        listener.Key()->OnText(decoded);
}

void UIGameInterface::LocaliseNumberText(fStringW& out, const SymbolHandle& kind, const fStringW& text,
                                         const fStringW& options)
{
    // Until SetNumberFormat has been called there is no formatter and out keeps what the caller
    // put in.
    if (m_numberFormatter)
        m_numberFormatter->FormatNumberText(text, kind, options, out);
}

void UIGameInterface::LocaliseNumber(fStringW& out, float value, const SymbolHandle& kind, const fStringW& options)
{
    if (m_numberFormatter)
        m_numberFormatter->FormatNumber(value, kind, options, out);
}

UIImageProvider* UIGameInterface::FindImageProvider(const SymbolHandle& name)
{
    UIImageProvider* const* provider = m_imageProviders.FindValue(name);
    return provider ? *provider : nullptr;
}

UIRenderTargets* UIGameInterface::GetRenderTargets()
{
    return m_renderTargets;
}

void UIGameInterface::SetNumberFormat(const UINumberFormat& format)
{
    // The old formatter goes first, so no pointer to it may be kept across this call. If the
    // allocation fails the member is null, and numbers are left unformatted as before the first
    // format.
    delete m_numberFormatter;
    m_numberFormatter = new (std::nothrow) UINumberFormatter(format);
}

void UIGameInterface::GetString(fStringW& out, UIMovie* movie, const char* key)
{
    const char* rest = nullptr;
    if (UIStringProvider* provider = FindStringProvider(key, rest))
        provider->GetString(out, movie, rest, 0, 0, true);
}

void UIGameInterface::SetScreenSize(uint32_t width, uint32_t height)
{
    if (m_manager)
        m_manager->SetPendingScreenSize(width, height);
}

void UIGameInterface::NotifyMovieUnloading(UIMovie* movie)
{
    {
        // Providers are told under the lock, so no other thread can register or remove one during
        // the walk. The block ends before the unload listeners run, as the lock does not cover
        // their set.
        fScopedLock lock(m_stringProvidersLock);
        for (auto& provider : m_stringProviders)
            if (provider.Value())
                provider.Value()->OnMovieUnloading(movie);
    }
    for (auto& listener : m_unloadListeners)
        listener.Key()->OnMovieUnloading(movie);
}

void UIGameInterface::ReleaseString(UIMovie* movie, const char* key)
{
    const char* rest = nullptr;
    if (UIStringProvider* provider = FindStringProvider(key, rest))
        provider->ReleaseString(movie, rest);
}

uikit::Movie* UIGameInterface::FindInterfaceMovie(uikit::Movie* kitMovie)
{
    // The lookup serves only as a membership test; the caller gets its own pointer back.
    return m_manager && m_manager->FindMovieByKit(kitMovie) ? kitMovie : nullptr;
}

void UIGameInterface::RegisterStringProvider(const SymbolHandle& module, UIStringProvider* provider)
{
    // Registering a name again replaces its provider, and a null provider removes the name.
    fScopedLock lock(m_stringProvidersLock);
    if (provider)
        m_stringProviders.FindOrAdd(module) = provider;
    else
        m_stringProviders.EraseKey(module);
}

void UIGameInterface::RegisterImageProvider(const SymbolHandle& name, UIImageProvider* provider)
{
    if (provider)
        m_imageProviders.FindOrAdd(name) = provider;
    else
        m_imageProviders.EraseKey(name);
}

void UIGameInterface::AddTextListener(UITextListener* listener)
{
    // The map serves as a set keyed by address: its byte value is not used, and adding a listener
    // twice leaves one entry.
    m_textListeners.FindOrAdd(listener);
}

void UIGameInterface::RemoveTextListener(UITextListener* listener)
{
    m_textListeners.EraseKey(listener);
}

void UIGameInterface::AddUnloadListener(UIMovieUnloadListener* listener)
{
    m_unloadListeners.FindOrAdd(listener);
}

void UIGameInterface::RemoveUnloadListener(UIMovieUnloadListener* listener)
{
    m_unloadListeners.EraseKey(listener);
}
}  // namespace movies
