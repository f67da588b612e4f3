// The processor map of a file: sorted by kind, owning its processors.
#include "kestro/src/core/files/fFileDataProcessor.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

fFileDataProcessor* fFileProcessorMap::Find(uint32_t kind) const
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].kind == kind)
            return m_entries[i].processor;
    return nullptr;
}

bool fFileProcessorMap::Insert(uint32_t kind, fFileDataProcessor* processor)
{
    if (!processor || Find(kind))
        return false;
    if (m_count == m_capacity)
    {
        uint32_t cap = m_capacity ? m_capacity * 2 : 4;
        Entry* e = static_cast<Entry*>(MemAllocAligned(16, cap * sizeof(Entry)));
        if (!e)
            return false;
        if (m_count)
            memcpy(e, m_entries, m_count * sizeof(Entry));
        MemFree(m_entries);
        m_entries = e;
        m_capacity = cap;
    }
    uint32_t at = 0;
    while (at < m_count && m_entries[at].kind < kind)
        ++at;
    memmove(m_entries + at + 1, m_entries + at, (m_count - at) * sizeof(Entry));
    m_entries[at] = {kind, processor};
    ++m_count;
    return true;
}

void fFileProcessorMap::DeleteAll()
{
    for (uint32_t i = 0; i < m_count; ++i)
        delete m_entries[i].processor;
    MemFree(m_entries);
    m_entries = nullptr;
    m_count = m_capacity = 0;
}
