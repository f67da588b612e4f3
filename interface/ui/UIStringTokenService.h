// Interface string tokens as movies see them: a token's text is shown by putting its key ("lua",
// a full stop and the token's number) into a text field. The records are the process's token
// table (scripts and saves make and hold them); this service answers the movies' requests for
// the namespace "lua" (shortened, escaped, wrapped in a replacement font when the text is in
// another language than the interface), keeps each showing movie as a listener of the record,
// and writes texts back for the movie event "Update Lua String".
// Game thread (the movie manager's thread).
#pragma once

#include "interface/movies/InterfaceSystemFace.h"
#include "interface/movies/UIGameInterface.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringW.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

class UIStringTokenTable;

namespace movies
{
class InterfaceMovieManager;
}

namespace Kestro::UserInterface
{
// The language-font table ("OtherFonts") as loaded: per font name, the replacement font of each
// language that needs one.
struct UILanguageFontPair
{
    uint16_t language;
    uint8_t padding[6];
    const char* fontName;
};
struct UILanguageFontEntry
{
    const char* fontName;
    const UILanguageFontPair* pairs;
    uint32_t pairCount;
    uint32_t padding;
};
struct UILanguageFontData
{
    const UILanguageFontEntry* entries;
    uint32_t entryCount;
    uint32_t padding;
};

class UIStringTokenService final : public movies::UIStringProvider, public movies::UIGameEventHandler
{
public:
    static constexpr const char* kNamespace = "lua";
    static constexpr const char* kUpdateEvent = "Update Lua String";

    // Registered with the movie manager (null: none) under "lua" and for "Update Lua String"
    // while it lives. The fonts' data (null: no font changes) is read once, here.
    UIStringTokenService(movies::InterfaceMovieManager* movies, UIStringTokenTable& table, uint32_t language,
                         const UILanguageFontData* fonts);
    ~UIStringTokenService() override;
    UIStringTokenService(const UIStringTokenService&) = delete;
    UIStringTokenService& operator=(const UIStringTokenService&) = delete;

    // The key's part after "lua.": the listener shows the record's text from now on. A number
    // without a record gives an empty text and makes nothing.
    void GetText(fStringW& out, const void* listener, const char* key, const char* fontName, uint32_t maxLength, bool raw);
    void AddListener(const void* listener, const char* key);
    void RemoveListener(const void* listener, const char* key);
    void RemoveListenerEverywhere(const void* listener);

    // The movie manager's text lookup: no font name, the first number is the maximum length.
    void GetString(fStringW& out, movies::UIMovie* movie, const char* rest, uint32_t a, uint32_t b, bool raw) override;
    void ReleaseString(movies::UIMovie* movie, const char* rest) override;
    void OnMovieUnloading(movies::UIMovie* movie) override;
    // "Update Lua String" (key, text): the record takes the text in the interface language.
    void OnMovieEvent(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef data) override;

    // "lua.<number>".
    static fStringA KeyOf(uint64_t number);
    // Leading spaces and tabs skipped, digits up to the first other character, 32 bits.
    static uint32_t NumberOf(const char* rest);
    // Shortening with "..." beyond maxLength (0: none), then the escapes unless raw.
    static fStringW Prepare(const fStringW& text, uint32_t maxLength, bool raw);

    uint32_t Language() const { return m_language; }
    UIStringTokenTable& Table() const { return m_table; }
    uint64_t TextsServed() const { return m_served; }
    // The texts "Update Lua String" set, and the last of them.
    uint64_t Renames() const { return m_renames; }
    const fStringW& LastRename() const { return m_lastRename; }

private:
    fTreeMap<SymbolHandle, fTreeMap<uint16_t, SymbolHandle>*> m_fonts;
    UIStringTokenTable& m_table;
    movies::InterfaceMovieManager* m_movies;
    uint32_t m_language;
    SymbolHandle m_updateName;
    SymbolHandle m_namespace;
    uint64_t m_served = 0;
    uint64_t m_renames = 0;
    fStringW m_lastRename;
};
}  // namespace Kestro::UserInterface
