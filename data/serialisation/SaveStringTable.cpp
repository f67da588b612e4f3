// Index lookup and first-use append of the save string table.
#include "data/serialisation/SaveStringTable.h"

namespace Serialisation
{
// A string is appended only when the hash index misses. The count taken before PushBack is the new
// entry's position, so the first text gets 0 and a repeat returns its earlier index.
uint32_t StringTable::AddString(const fStringA& text)
{
    if (const uint32_t* found = m_narrowIndex.Find(text))
        return *found;
    uint32_t index = uint32_t(m_narrow.Count());
    m_narrow.PushBack(text);
    m_narrowIndex.Insert(text, index);
    return index;
}

uint32_t StringTable::AddWString(const fStringW& text)
{
    if (const uint32_t* found = m_wideIndex.Find(text))
        return *found;
    uint32_t index = uint32_t(m_wide.Count());
    m_wide.PushBack(text);
    m_wideIndex.Insert(text, index);
    return index;
}
} // namespace Serialisation
