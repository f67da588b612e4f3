// The "lua" text provider over the token table, and "Update Lua String".
#include "interface/ui/UIStringTokenService.h"

#include "data/save/UIStringToken.h"
#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/UIDataValue.h"
#include "interface/movies/UIMovie.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace Kestro::UserInterface
{
namespace
{
// Serves token texts to movies and keeps the token table's listeners in step with what the movies
// show. A lookup turns the key into a number, adds the movie as a listener, fetches the text, then
// shortens and escapes it. Releases and unloading take listeners out again, with the movie's
// pointer as the identity throughout. Renames come the other way, as a movie event that writes to
// the table.
std::u16string WideOf(const char* text)
{
    std::u16string out;
    // Each byte becomes one unit, with no decoding of multi-byte text. The step through uint8_t
    // keeps byte 0xE9 at 0x00E9, where a signed char would extend to 0xFFE9.
    for (const char* p = text ? text : ""; *p; ++p)
        out.push_back(char16_t(uint8_t(*p)));
    return out;
}

// Every occurrence, left to right; the replacement is not searched again.
void ReplaceAllUnits(std::u16string& text, char16_t find, const char16_t* replacement)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text)
        if (c == find)
            out.append(replacement);
        else
            out.push_back(c);
    text.swap(out);
}
}  // namespace

UIStringTokenService::UIStringTokenService(movies::InterfaceMovieManager* movies, UIStringTokenTable& table,
                                           uint32_t language, const UILanguageFontData* fonts)
    : m_table(table), m_movies(movies), m_language(language), m_updateName(kUpdateEvent), m_namespace(kNamespace)
{
    if (m_movies && m_movies->GameInterface())
        m_movies->GameInterface()->RegisterStringProvider(m_namespace, this);
    if (m_movies)
        m_movies->RegisterEventHandler(m_updateName, this);
    for (uint32_t e = 0; fonts && fonts->entries && e < fonts->entryCount; ++e)
    {
        const UILanguageFontEntry& entry = fonts->entries[e];
        if (!entry.fontName)
            continue;
        fTreeMap<uint16_t, SymbolHandle>*& languages = m_fonts.FindOrAdd(SymbolHandle(entry.fontName));
        if (!languages)
            languages = new (std::nothrow) fTreeMap<uint16_t, SymbolHandle>();
        if (!languages)
            continue;
        // A font name listed twice reuses its inner map, and the later entry's pairs replace the
        // earlier ones instead of merging.
        languages->Clear();
        for (uint32_t p = 0; entry.pairs && p < entry.pairCount; ++p)
            if (entry.pairs[p].fontName)
                languages->FindOrAdd(entry.pairs[p].language) = SymbolHandle(entry.pairs[p].fontName);
    }
}

UIStringTokenService::~UIStringTokenService()
{
    if (m_movies && m_movies->GameInterface())
        m_movies->GameInterface()->RegisterStringProvider(m_namespace, nullptr);
    if (m_movies)
        m_movies->RegisterEventHandler(m_updateName, nullptr);
    // The outer map holds plain pointers, so Clear alone would leak the inner maps.
    for (auto& entry : m_fonts)
        delete entry.Value();
    m_fonts.Clear();
}

fStringA UIStringTokenService::KeyOf(uint64_t number)
{
    char key[32];
    std::snprintf(key, sizeof key, "%s.%" PRIu64, kNamespace, number);
    return fStringA(key);
}

uint32_t UIStringTokenService::NumberOf(const char* rest)
{
    const char* p = rest ? rest : "";
    while (*p == ' ' || *p == '\t')
        ++p;
    uint32_t number = 0;
    // Stops at the first other character: "42px" gives 42, and a key without digits gives 0. The
    // sum wraps at 32 bits, so 4294967296 also reads as 0.
    for (; *p >= '0' && *p <= '9'; ++p)
        number = number * 10 + uint32_t(*p - '0');
    return number;
}

fStringW UIStringTokenService::Prepare(const fStringW& text, uint32_t maxLength, bool raw)
{
    std::u16string units(text.CStr() ? text.CStr() : u"", text.Length());
    // Shortening comes before escaping, so a cut can never land inside an entity and the escapes
    // do not use up the length.
    if (maxLength != 0 && units.size() > maxLength)
    {
        units.resize(maxLength - 1);
        units.append(u"...");
    }
    if (!raw)
    {
        // The ampersand first, so the entities' own ampersands stay as they are.
        ReplaceAllUnits(units, u'&', u"&amp;");
        ReplaceAllUnits(units, u'<', u"&lt;");
        ReplaceAllUnits(units, u'>', u"&gt;");
        ReplaceAllUnits(units, u'$', u"&#36;");
    }
    return fStringW::FromWideBuffer(units.c_str(), units.size());
}

void UIStringTokenService::GetText(fStringW& out, const void* listener, const char* key, const char* fontName,
                                   uint32_t maxLength, bool raw)
{
    const uint64_t number = NumberOf(key);
    fStringW text;
    uint32_t language = 0;
    // The listener goes in before the text is read; a failure of either call leaves the output
    // empty and the request uncounted.
    if (!m_table.AddListener(number, listener) || !m_table.Find(number, text, language))
    {
        out = fStringW();
        return;
    }
    ++m_served;
    fStringW prepared = Prepare(text, maxLength, raw);
    if (fontName && *fontName && language != m_language)
        if (fTreeMap<uint16_t, SymbolHandle>** languages = m_fonts.FindValue(SymbolHandle(fontName)))
            if (const SymbolHandle* replacement = (*languages)->FindValue(uint16_t(language)))
            {
                // Wrapped only after Prepare, because escaping would turn the tag's own angle
                // brackets into visible text. The tag therefore comes on top of maxLength, and raw
                // texts get it too.
                std::u16string marked = u"<font face=\"" + WideOf(replacement->GetText()) + u"\">";
                marked.append(prepared.CStr() ? prepared.CStr() : u"", prepared.Length());
                marked.append(u"</font>");
                prepared = fStringW::FromWideBuffer(marked.c_str(), marked.size());
            }
    out = prepared;
}

void UIStringTokenService::AddListener(const void* listener, const char* key)
{
    m_table.AddListener(NumberOf(key), listener);
}

void UIStringTokenService::RemoveListener(const void* listener, const char* key)
{
    m_table.RemoveListener(NumberOf(key), listener);
}

void UIStringTokenService::RemoveListenerEverywhere(const void* listener)
{
    m_table.RemoveListenerEverywhere(listener);
}

void UIStringTokenService::GetString(fStringW& out, movies::UIMovie* movie, const char* rest, uint32_t a, uint32_t,
                                     bool raw)
{
    // A raw request is served at full length, as 0 switches shortening off. With no font name, the
    // font wrapping never applies on this path.
    GetText(out, movie, rest, nullptr, raw ? 0 : a, raw);
}

void UIStringTokenService::ReleaseString(movies::UIMovie* movie, const char* rest)
{
    RemoveListener(movie, rest);
}

void UIStringTokenService::OnMovieUnloading(movies::UIMovie* movie)
{
    RemoveListenerEverywhere(movie);
}

void UIStringTokenService::OnMovieEvent(movies::UIMovie*, const SymbolHandle& name, UIDataValueRef data)
{
    if (name != m_updateName || !data || data->Count() < 2 || !data->At(0) || !data->At(1))
        return;
    const fStringA key = data->At(0)->GetString();
    const char* text = key.CStr() ? key.CStr() : "";
    const size_t prefix = std::strlen(kNamespace) + 1;
    // For the key "lua.42" prefix is 4: three characters are compared, the fourth must be the full
    // stop, and NumberOf reads from "42". Once the first three match, index 3 is at worst the
    // terminator, so reading it stays in bounds.
    if (std::strncmp(text, kNamespace, prefix - 1) != 0 || text[prefix - 1] != '.')
        return;
    m_lastRename = data->At(1)->GetStringW();
    if (m_table.SetText(NumberOf(text + prefix), m_lastRename, m_language))
        ++m_renames;
}
}  // namespace Kestro::UserInterface
