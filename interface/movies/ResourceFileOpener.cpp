// The resource file opener and the texture-pair placeholder file.
#include "interface/movies/ResourceFileOpener.h"

#include "interface/movies/MemoryFile.h"
#include "interface/movies/MovieResourceType.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace movies
{
namespace
{
// The texture resource type's extension ("VELK:Texture:tex").
constexpr const char* kTextureExtension = ":tex";
constexpr const char* kMovieExtension = ".uimovie";
constexpr const char* kImageExtension = ".dds";

// The suffix becomes part of the resource name and the extension comes last: base "icon" with
// "_alt" gives "icon_alt:tex", and with an empty suffix "icon:tex".
fStringA TextureKey(const fStringA& name, const char* suffix)
{
    fStringA key = name;
    key.AppendCString(suffix);
    key.AppendCString(kTextureExtension);
    return key;
}
}  // namespace

fStringA ResourceFileOpener::BaseName(const char* path)
{
    const char* start = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            start = p + 1;
    // Searching from the last separator keeps a dot in a folder name out of it: "a.b/Menu" gives
    // "Menu", and "ui/Menu.v2.uimovie" gives "Menu.v2".
    const char* dot = std::strrchr(start, '.');
    const size_t n = dot ? size_t(dot - start) : std::strlen(start);
    return fStringA::FromChars(start, n);
}

uikit::File* ResourceFileOpener::OpenFile(const char* path, int32_t, int32_t)
{
    if (!path)
        return nullptr;
    // The last '.', '/' or '\' decides: an extension is compared over its own length only, so a
    // longer one that starts the same ("Menu.uimovieold") counts as the same.
    bool image = false;
    // A last path part without any dot leaves the loop with image still false, so "Menu" is looked
    // up as a movie just as "Menu.uimovie" is. An extension that matches neither kind ends the
    // open with null.
    for (size_t i = std::strlen(path); i-- > 0;)
    {
        const char c = path[i];
        if (c == '/' || c == '\\')
            break;
        if (c == '.')
        {
            if (strncasecmp(path + i, kImageExtension, std::strlen(kImageExtension)) == 0)
                image = true;
            else if (strncasecmp(path + i, kMovieExtension, std::strlen(kMovieExtension)) != 0)
                return nullptr;
            break;
        }
    }
    const fStringA base = BaseName(path);
    if (image)
    {
        auto* file = new (std::nothrow) TexturePairFile(path, m_root, base);
        // Only the main texture decides validity, so a missing "_alt" twin does not fail the open.
        // The refused file is given back through its reference count, not deleted.
        if (file && !file->IsValid())
        {
            file->Release();
            return nullptr;
        }
        return file;
    }
    MovieResourceType* type = MovieResourceType::Get();
    if (!type)
        return nullptr;
    const fStringA key = type->MakeSymbolKey(base.CStr());
    // The record stays null both when the context has no such entry and when the entry holds no
    // data, so either case ends as a failed open.
    MovieResourceRecord* record = nullptr;
    {
        ResourceLockScope lock;
        if (const ResourceEntry* entry = LookupInProvider(m_root, key, SymbolHash(key)))
            record = static_cast<MovieResourceRecord*>(entry->Data());
    }
    return record ? new (std::nothrow) MemoryFile(path, record) : nullptr;
}

TexturePairFile::TexturePairFile(const char* path, ResourceContext* root, const fStringA& baseName)
    : m_path(path ? path : ""), m_main(TextureKey(baseName, ""), root), m_alternative(TextureKey(baseName, "_alt"), root)
{
}
}  // namespace movies
