// Languages and locales by number, and the language pack map that turns a (language, locale)
// pair into a language pack entry. Map and entries are resource data read in place: the layouts
// below are fixed (64-bit pointers) and checked at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

class ResourceDataCheck;

using LanguageId = uint32_t;  // 0..18 known, 19 unknown
using LocaleId = uint32_t;    // 0..42 known, 43 unknown

constexpr LanguageId kLanguageIdUnknown = 19;
constexpr LocaleId kLocaleIdUnknown = 43;

// Table names ignoring ASCII case; the unknown id for any other name (or null).
LanguageId LanguageIdFromName(const char* name);
LocaleId LocaleIdFromName(const char* name);
// "Unknown" for ids out of range.
const char* LanguageIdName(LanguageId id);
const char* LocaleIdName(LocaleId id);

// The current language and locale as the application chose them.
class LanguageSource
{
public:
    virtual ~LanguageSource() = default;
    virtual LanguageId GetLanguageId() const = 0;
    virtual LocaleId GetLocaleId() const = 0;
};

// One language pack (80 bytes). The texts after regionName are settings the application reads.
struct LanguagePackEntry
{
    const char* name;
    const char* languageName;
    const char* regionName;
    const char* text24;
    uint32_t flags;  // bits 0 and 3 read by the application
    uint32_t reserved36;
    const char* text40;
    uint32_t value48;
    uint32_t reserved52;
    const char* text56;
    const char* text64;
    const char* text72;
};
static_assert(sizeof(LanguagePackEntry) == 80);
static_assert(offsetof(LanguagePackEntry, flags) == 32 && offsetof(LanguagePackEntry, value48) == 48);
static_assert(offsetof(LanguagePackEntry, text72) == 72);

struct LanguagePackRegion
{
    const char* packName;
    uint8_t localeId;
};
static_assert(sizeof(LanguagePackRegion) == 16);

struct LanguagePackLanguage
{
    uint16_t languageId;
    uint16_t regionCount;
    const LanguagePackRegion* regions;
};
static_assert(sizeof(LanguagePackLanguage) == 16 && offsetof(LanguagePackLanguage, regions) == 8);

// Resource type "LanguagePackMap" (extension "languages").
struct LanguagePackMap
{
    const LanguagePackEntry* entries;
    uint32_t entryCount;
    const LanguagePackLanguage* languages;
    uint32_t languageCount;

    // The pack for the pair: the language's region for the locale, else its first region; when
    // the language or the pack is missing, the first entry (null without entries). exact is true
    // only when both the region and an entry of that pack name matched.
    static const LanguagePackEntry* Find(const LanguagePackMap* map, LanguageId language, LocaleId locale,
                                         bool* exact);
    // The type's layout check: entries, languages, regions and every text held by the archive.
    static bool CheckData(const ResourceDataCheck& check, const void* data);
};
static_assert(sizeof(LanguagePackMap) == 32 && offsetof(LanguagePackMap, languages) == 16);
