// Save indices of entity ids and the entity id section that the writer emits.
#include "data/serialisation/SaveEntityIDs.h"

#include "data/serialisation/SerialisationWriter.h"

namespace Serialisation
{
uint32_t EntityIDTable::SaveEntityID(EntityID id)
{
    if (id == 0)
        return 0;
    if (const uint32_t* found = m_indices.FindValue(id))
        return *found;
    uint32_t index = uint32_t(m_count + 1);
    if (!m_indices.Insert(id, index).first)
        return 0;
    ++m_count;
    return index;
}

void EntityIDTable::Write(Writer& writer) const
{
    writer.WriteUInt(uint32_t(m_count), 32);
    for (auto it = m_indices.begin(); it != m_indices.end(); ++it)
        writer.WriteUInt(it->value, 32);
}
} // namespace Serialisation
