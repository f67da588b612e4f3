// The processor map of a file: ordered by kind, owning its processors.
#include "kestro/src/core/files/fFileDataProcessor.h"

fFileDataProcessor* fFileProcessorMap::Find(uint32_t kind) const
{
    fFileDataProcessor* const* v = m_map.FindValue(kind);
    return v ? *v : nullptr;
}

bool fFileProcessorMap::Insert(uint32_t kind, fFileDataProcessor* processor)
{
    if (!processor || m_map.Contains(kind))
        return false;
    auto r = m_map.Insert(kind, processor);
    return r.first != nullptr && r.second;
}

void fFileProcessorMap::DeleteAll()
{
    for (auto it = m_map.begin(); it != m_map.end(); ++it)
        delete it->Value();
    m_map.Clear();
}
