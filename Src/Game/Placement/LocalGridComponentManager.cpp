// The "LocalGrid" component rows.
#include "Src/Game/Placement/LocalGridComponentManager.h"

#include "kestro/src/core/strings/fStringA.h"

#include <cinttypes>

namespace Game::PlacementLib
{
// Copies each batch entry's specification into a new table row, and removes or looks up rows by
// entity id.
LocalGridComponentManager::LocalGridComponentManager() : ComponentManagerBase(fStringA(kName)) {}

LocalGridComponentManager::~LocalGridComponentManager() = default;

bool LocalGridComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& request : batch)
    {
        const auto* spec = static_cast<const LocalGridSpec*>(request.spec);
        // Add returns null when the entity already has a row, so the one test below covers that
        // and a missing specification.
        LocalGridRecord* added = spec ? m_rows.Add(request.entity) : nullptr;
        if (!added)
        {
            if (error)
                *error = String::Format("Entity %" PRIu64 " has a LocalGrid already or no specification", uint64_t(request.entity));
            // The batch ends at the first refused entry; rows added for earlier entries stay.
            return false;
        }
        LocalGridRecord& record = *added;
        record.values[0] = spec->values[0];
        record.values[1] = spec->values[1];
        record.values[2] = spec->values[2];
        record.values[3] = 0.0f;
        record.value = spec->value;
        record.flag = spec->flag;
    }
    return true;
}

void LocalGridComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        m_rows.Remove(e);
}

const LocalGridRecord* LocalGridComponentManager::Find(EntityID entity) const
{
    // The pointer leads into the table, where a removal can move another entity's record into this
    // row, so don't keep it.
    return m_rows.Find(entity);
}
} // namespace Game::PlacementLib
