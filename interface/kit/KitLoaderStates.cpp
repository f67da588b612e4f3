// The loader's small states: the font library's held movies, font name mapping and zlib inflation.
#include "interface/kit/KitLoaderStates.h"

#include "interface/kit/KitMovieDef.h"

#include <strings.h>
#include <zlib.h>

namespace uikit
{
// Holds the loader's font movies, matches font names without regard to case and unpacks zlib data.
// AddFonts takes one reference per list entry and the destructor gives it back, so a library added
// twice is also released twice. Map and Find search the same list with the same comparison, so a
// name stored in one case is found in another.
FontLibrary::~FontLibrary()
{
    for (uint64_t i = 0; i < m_libraries.Count(); ++i)
        m_libraries[i].def->Release();
}

uint32_t FontLibrary::AddFonts(MovieDef* library, bool pinned)
{
    // Room is reserved before the reference is taken, so a failed reservation leaves no reference,
    // entry or count to undo.
    if (!library || !library->IsLoaded() || !m_libraries.Reserve(m_libraries.Count() + 1))
        return 0;
    library->AddRef();
    m_libraries.PushBack(Library{library, pinned});
    m_fontCount += library->FontCount();
    return library->FontCount();
}

bool FontMap::Map(const char* name, const char* target, uint16_t style, float scale)
{
    if (!name || !target)
        return false;
    for (uint64_t i = 0; i < m_entries.Count(); ++i)
        if (strcasecmp(m_entries[i].name.CStr(), name) == 0)
        {
            m_entries[i].target = fStringA(target);
            m_entries[i].style = style;
            m_entries[i].scale = scale;
            return true;
        }
    if (!m_entries.Reserve(m_entries.Count() + 1))
        return false;
    m_entries.PushBack(Entry{fStringA(name), fStringA(target), style, scale});
    return true;
}

const FontMap::Entry* FontMap::Find(const char* name) const
{
    for (uint64_t i = 0; name && i < m_entries.Count(); ++i)
        if (strcasecmp(m_entries[i].name.CStr(), name) == 0)
            return &m_entries[i];
    return nullptr;
}

bool ZlibSupport::Inflate(const void* in, size_t inBytes, void* out, size_t outBytes) const
{
    // uncompress reads the room from produced and writes back the size it made, so a stream that
    // ends short of outBytes fails too.
    uLongf produced = uLongf(outBytes);
    return uncompress(static_cast<Bytef*>(out), &produced, static_cast<const Bytef*>(in), uLong(inBytes)) == Z_OK &&
           produced == outBytes;
}
}  // namespace uikit
