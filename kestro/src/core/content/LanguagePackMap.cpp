// Language and locale names and the language pack map lookup.
#include "kestro/src/core/content/LanguagePackMap.h"

#include "kestro/src/core/utilities/fLanguageRegion.h"


static_assert(kLanguageIdUnknown == kLanguageUnknown && kLocaleIdUnknown == kRegionUnknown);

LanguageId LanguageIdFromName(const char* name) { return name ? fLanguageFromName(name) : kLanguageIdUnknown; }
LocaleId LocaleIdFromName(const char* name) { return name ? fRegionFromName(name) : kLocaleIdUnknown; }
const char* LanguageIdName(LanguageId id) { return fLanguageName(id); }
const char* LocaleIdName(LocaleId id) { return fRegionName(id); }

namespace
{
bool EqualsNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}
} // namespace

const LanguagePackEntry* LanguagePackMap::Find(const LanguagePackMap* map, LanguageId language, LocaleId locale,
                                               bool* exact)
{
    if (exact)
        *exact = false;
    if (!map)
        return nullptr;
    const LanguagePackEntry* first = map->entryCount ? &map->entries[0] : nullptr;
    const LanguagePackLanguage* record = nullptr;
    for (uint32_t i = 0; i < map->languageCount && !record; ++i)
        if (map->languages[i].languageId == language)
            record = &map->languages[i];
    if (!record)
        return first;

    const char* target = nullptr;
    bool regionMatched = false;
    for (uint32_t i = 0; i < record->regionCount; ++i)
        if (record->regions[i].localeId == locale)
        {
            target = record->regions[i].packName;
            regionMatched = true;
            break;
        }
    if (!target && record->regionCount)
        target = record->regions[0].packName;
    if (!target)
        return first;
    for (uint32_t i = 0; i < map->entryCount; ++i)
        if (map->entries[i].name && EqualsNoCase(map->entries[i].name, target))
        {
            if (exact)
                *exact = regionMatched;
            return &map->entries[i];
        }
    return first;
}
