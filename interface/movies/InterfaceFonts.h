// The interface's fonts: the font library movies loaded from the font groups ("MainFonts",
// "OtherFonts") and the mapping of font names used in movies onto the fonts they provide. Owned
// by the movie system. Loading runs on the render thread (the kit builds glyphs as it loads)
// once at start; releasing at shutdown; the two never overlap, so nothing here is locked.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

class ResourceProvider;

namespace movies
{
class MovieDefinition;
class MovieLoader;

// One font-group resource's data as loaded (pointers fixed up by the resource system).
struct UIFontMappingEntry
{
    const char* fontName;
    const char* targetName;
    uint16_t style;
    uint8_t padding[6];
};
static_assert(sizeof(UIFontMappingEntry) == 24);

struct UIFontGroupData
{
    const char* const* libraryNames;
    uint32_t libraryCount;
    uint32_t padding0;
    const UIFontMappingEntry* mappings;
    uint32_t mappingCount;
    uint32_t padding1;
};
static_assert(sizeof(UIFontGroupData) == 32);

class InterfaceFonts
{
public:
    static constexpr const char* kFontGroupExtension = "uifontgroupdata";

    // The loader outlives the fonts: the libraries' references go back through it.
    explicit InterfaceFonts(MovieLoader* loader) : m_loader(loader) {}
    ~InterfaceFonts() { ReleaseFontLibraries(); }
    InterfaceFonts(const InterfaceFonts&) = delete;
    InterfaceFonts& operator=(const InterfaceFonts&) = delete;

    // Releases the libraries, then loads "MainFonts" and "OtherFonts" of the context in that
    // order: at once on the render thread, else as render-thread tasks the caller does not wait
    // for. A group that is not loaded is skipped.
    void LoadFontGroups(ResourceProvider* context);
    // The group's libraries, then its mappings, in order. The group's data must stay loaded
    // while its mappings are used (they point into it).
    void LoadFontGroup(const UIFontGroupData* group);
    // Loads the library movie once per name; its fonts go to the kit's font library, pinned.
    void LoadFontLibrary(const char* name);
    // The first mapping of a font name (any case) wins; later ones are ignored.
    void MapFont(const char* fontName, const char* targetName, uint16_t style);
    // The libraries' references go (a definition held by nothing else leaves the loader's list
    // first); the mappings stay.
    void ReleaseFontLibraries();

    uint32_t LibraryCount() const { return uint32_t(m_libraries.Count()); }
    MovieDefinition* FindLibrary(const char* name) const;
    uint32_t MappingCount() const { return uint32_t(m_mappings.Count()); }
    // The target of a mapped font name (any case), null when unmapped.
    const char* FindMapping(const char* fontName) const;

private:
    struct LibraryEntry
    {
        SymbolHandle name;
        MovieDefinition* definition;
    };
    struct Mapping
    {
        const char* fontName;
        const char* targetName;
    };
    // Runs the group now on the render thread, else queues it there.
    void ScheduleFontGroup(const UIFontGroupData* group);

    MovieLoader* m_loader;
    fArray<LibraryEntry> m_libraries;  // in key order
    fArray<Mapping> m_mappings;        // in the order added
};
}  // namespace movies
