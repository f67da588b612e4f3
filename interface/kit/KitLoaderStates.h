// The small states of the kit's loader: the font library (where fonts come from), the font map
// (names in movies to provided fonts), glyph packing parameters, zlib support for packed movie
// files and the script support that lets movies run their scripts. Plain records; the loader
// and movies read them.
#pragma once

#include "interface/kit/KitState.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstddef>
#include <cstdint>

namespace uikit
{
class MovieDef;

// Where movies' fonts come from: the font library movies added to it, each held with one
// reference (pinned ones until the library goes). Filled on the render thread while movies load.
class FontLibrary final : public State
{
public:
    static constexpr const char* kDefaultFile = "fontlib.uimovie";
    FontLibrary() : State(kStateFontLibrary), m_defaultFile(kDefaultFile) {}
    ~FontLibrary() override;
    const fStringA& DefaultFile() const { return m_defaultFile; }

    // Adds every face of a loaded font library movie (a library added again adds its faces
    // again); the number added, 0 for a definition that has not loaded.
    uint32_t AddFonts(MovieDef* library, bool pinned);
    uint32_t FontCount() const { return m_fontCount; }
    uint32_t LibraryCount() const { return uint32_t(m_libraries.Count()); }
    // The library movies in the order they were added (the render side reads their faces).
    MovieDef* LibraryAt(uint32_t i) const { return i < m_libraries.Count() ? m_libraries[i].def : nullptr; }

private:
    struct Library
    {
        MovieDef* def;
        bool pinned;
    };
    fStringA m_defaultFile;
    fArray<Library> m_libraries;
    uint32_t m_fontCount = 0;
};

class FontMap final : public State
{
public:
    struct Entry
    {
        fStringA name;
        fStringA target;
        uint16_t style;
        float scale;
    };
    FontMap() : State(kStateFontMap) {}
    // A later mapping of the same name replaces the earlier one.
    bool Map(const char* name, const char* target, uint16_t style, float scale = 1.0f);
    const Entry* Find(const char* name) const;
    uint32_t Count() const { return uint32_t(m_entries.Count()); }

private:
    fArray<Entry> m_entries;
};

class GlyphPacking final : public State
{
public:
    GlyphPacking() : State(kStateGlyphPacking) {}
    uint32_t nominalSize = 48;
    uint32_t padPixels = 3;
    uint32_t textureWidth = 1024;
    uint32_t textureHeight = 1024;
    uint32_t flag = 0;
    uint32_t count = 0;
};

class ZlibSupport final : public State
{
public:
    ZlibSupport() : State(kStateZlibSupport) {}
    // Inflates a whole zlib stream into out (outBytes exactly); false on a damaged stream.
    bool Inflate(const void* in, size_t inBytes, void* out, size_t outBytes) const;
};

class ScriptSupport final : public State
{
public:
    ScriptSupport() : State(kStateScriptSupport) {}
};
}  // namespace uikit
