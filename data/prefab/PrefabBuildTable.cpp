// The build table of a creation phase.
#include "data/prefab/PrefabBuildTable.h"

namespace Prefabs
{
PrefabBuildTable::PrefabBuildTable(ComponentManagerBase* entityNames) : m_entityNames(entityNames)
{
    m_entries.Reserve(kInitialCapacity);
    m_names.Reserve(kInitialCapacity);
    m_nameLengths.Reserve(kInitialCapacity);
    Reset();
}

uint32_t PrefabBuildTable::Reserve(uint32_t n)
{
    const uint32_t first = Count();
    for (uint32_t i = 0; i < n; ++i)
    {
        m_entries.PushBack(Entry{});
        m_names.PushBack(nullptr);
        m_nameLengths.PushBack(0);
    }
    return first;
}

void PrefabBuildTable::Set(uint32_t index, EntityID entity, const char* name, uint16_t nameLength)
{
    m_entries[index].entity = entity;
    m_names[index] = name;
    m_nameLengths[index] = nameLength;
}

void PrefabBuildTable::SetChildren(uint32_t index, uint32_t first, uint32_t end)
{
    m_entries[index].firstChild = first;
    m_entries[index].endChild = end;
    for (uint32_t c = first; c < end; ++c)
        m_entries[c].parent = index;
}

void PrefabBuildTable::Reset()
{
    m_entries.Clear();
    m_names.Clear();
    m_nameLengths.Clear();
    Reserve(1);
    current = kNone;
}
} // namespace Prefabs
