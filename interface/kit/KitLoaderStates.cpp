// The loader's small states: font name mapping and zlib inflation.
#include "interface/kit/KitLoaderStates.h"

#include <strings.h>
#include <zlib.h>

namespace uikit
{
bool FontMap::Map(const char* name, const char* target, uint16_t style)
{
    if (!name || !target)
        return false;
    for (uint64_t i = 0; i < m_entries.Count(); ++i)
        if (strcasecmp(m_entries[i].name.CStr(), name) == 0)
        {
            m_entries[i].target = fStringA(target);
            m_entries[i].style = style;
            return true;
        }
    if (!m_entries.Reserve(m_entries.Count() + 1))
        return false;
    m_entries.PushBack(Entry{fStringA(name), fStringA(target), style});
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
    uLongf produced = uLongf(outBytes);
    return uncompress(static_cast<Bytef*>(out), &produced, static_cast<const Bytef*>(in), uLong(inBytes)) == Z_OK &&
           produced == outBytes;
}
}  // namespace uikit
