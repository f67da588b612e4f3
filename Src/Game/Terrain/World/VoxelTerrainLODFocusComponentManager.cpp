// Focus entries: one per entity, kept in insertion order.
#include "Src/Game/Terrain/World/VoxelTerrainLODFocusComponentManager.h"

namespace Game::Terrain
{
// Holds the focus entries in one flat array and finds entities by linear search. Adding refuses an
// entity already present, so removal can stop at its first match.
VoxelTerrainLODFocusComponentManager::VoxelTerrainLODFocusComponentManager()
    : ComponentManagerBase(fStringA("VoxelTerrainLODFocus"))
{
}

bool VoxelTerrainLODFocusComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
    {
        // Rows pushed earlier in this batch are searched too, so an entity listed twice fails at
        // its second row.
        for (const Entry& e : m_entries)
            if (e.entity == row.entity)
                return false;
        const auto* spec = static_cast<const VoxelTerrainLODFocusSpec*>(row.spec);
        Entry entry{row.entity, {0.0f, 0.0f, 0.0f}};
        // A row without a spec keeps the zero offset.
        if (spec)
            for (int a = 0; a < 3; ++a)
                entry.offset[a] = spec->offset[a];
        m_entries.PushBack(entry);
    }
    return true;
}

void VoxelTerrainLODFocusComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID entity : entities)
        for (uint64_t i = 0; i < m_entries.Count(); ++i)
            if (m_entries[i].entity == entity)
            {
                m_entries.Erase(i);
                break;
            }
}
} // namespace Game::Terrain
