// The "LocalGrid" component rows.
#include "Src/Game/Placement/LocalGridComponentManager.h"

#include "kestro/src/core/strings/fStringA.h"

#include <cinttypes>

namespace Game::PlacementLib
{
void LocalGridComponentManager::Layout::StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const
{
    static const uint16_t kSizes[kColumnCount] = {8, 1, uint16_t(sizeof(LocalGridRecord))};
    static const uint16_t kAlignments[kColumnCount] = {8, 1, uint16_t(alignof(LocalGridRecord))};
    *size = kSizes[index];
    *alignment = kAlignments[index];
}

LocalGridComponentManager::LocalGridComponentManager() : ComponentManagerBase(fStringA(kName)), m_rows(m_layout) {}

LocalGridComponentManager::~LocalGridComponentManager()
{
    while (m_rows.Count() != 0)
        m_rows.RemoveRow(m_rows.Count() - 1);
}

bool LocalGridComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& request : batch)
    {
        const auto* spec = static_cast<const LocalGridSpec*>(request.spec);
        const uint32_t row = spec ? m_rows.AddRow(request.entity) : ComponentDataTable::kNoRow;
        if (row == ComponentDataTable::kNoRow)
        {
            if (error)
                *error = String::Format("Entity %" PRIu64 " has a LocalGrid already or no specification", uint64_t(request.entity));
            return false;
        }
        m_rows.ColumnAs<uint8_t>(kInUse)[row] = 1;
        LocalGridRecord& record = m_rows.ColumnAs<LocalGridRecord>(kRecord)[row];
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
    {
        const int32_t row = m_rows.FindRow(e);
        if (row >= 0)
            m_rows.RemoveRow(uint32_t(row));
    }
}

const LocalGridRecord* LocalGridComponentManager::Find(EntityID entity) const
{
    const int32_t row = m_rows.FindRow(entity);
    return row < 0 ? nullptr : &m_rows.ColumnAs<LocalGridRecord>(kRecord)[row];
}
} // namespace Game::PlacementLib
