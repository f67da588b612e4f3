// Language and locale names and the language pack map lookup.
#include "kestro/src/core/content/LanguagePackMap.h"

#include "kestro/src/core/resource/ResourceDataCheck.h"

#include "kestro/src/core/utilities/fLanguageRegion.h"


// Turns names into language and locale numbers and back, and picks a language pack in two steps:
// the pair gives a pack name through the language's regions, and that name is then sought among
// the entries. Find trusts the counts and pointers it walks, so CheckData has to accept the data
// first. The unknown ids must equal those of the shared tables, since lookups pass through
// unchanged.
static_assert(kLanguageIdUnknown == kLanguageUnknown && kLocaleIdUnknown == kRegionUnknown);

LanguageId LanguageIdFromName(const char* name) { return name ? fLanguageFromName(name) : kLanguageIdUnknown; }
LocaleId LocaleIdFromName(const char* name) { return name ? fRegionFromName(name) : kLocaleIdUnknown; }
const char* LanguageIdName(LanguageId id) { return fLanguageName(id); }
const char* LocaleIdName(LocaleId id) { return fRegionName(id); }

namespace
{
// Folds only A to Z, so other bytes must match exactly. Both pointers must be non-null.
bool EqualsNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        // A shorter string ends the loop here: "en" against "eng" compares the terminator with
        // 'g', so neither string is read past its end.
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
    // The fallback for every miss below; null when the map has no entries, so entries[0] is not
    // touched then.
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
            // With regions {5, "A"} and {7, "B"}, locale 7 selects "B"; locale 9 matches none and
            // takes "A" below, leaving exact false.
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

// Works from the outside in: the map itself must be held before its counts are read, and each
// array before its elements are visited.
bool LanguagePackMap::CheckData(const ResourceDataCheck& check, const void* data)
{
    if (!check.Holds(data, sizeof(LanguagePackMap), alignof(LanguagePackMap)))
        return false;
    const auto& map = *static_cast<const LanguagePackMap*>(data);
    const LanguagePackEntry* entries = nullptr;
    const LanguagePackLanguage* languages = nullptr;
    if (!check.Array(&map.entries, map.entryCount, entries) || !check.Array(&map.languages, map.languageCount, languages))
        return false;
    const char* text = nullptr;
    for (uint32_t i = 0; i < map.entryCount; ++i)
    {
        const LanguagePackEntry& e = entries[i];
        // Passes the address of each pointer field, not its value, so the check sees the slot
        // within the data.
        for (const char* const* slot : {&e.name, &e.languageName, &e.regionName, &e.text24, &e.text40, &e.text56,
                                        &e.text64, &e.text72})
            if (!check.Text(slot, text))
                return false;
    }
    for (uint32_t i = 0; i < map.languageCount; ++i)
    {
        const LanguagePackRegion* regions = nullptr;
        if (!check.Array(&languages[i].regions, languages[i].regionCount, regions))
            return false;
        for (uint32_t k = 0; k < languages[i].regionCount; ++k)
            if (!check.Text(&regions[k].packName, text))
                return false;
    }
    return true;
}
