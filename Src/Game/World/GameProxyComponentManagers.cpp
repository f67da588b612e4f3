// The game's proxy component managers.
#include "Src/Game/World/GameProxyComponentManagers.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"

// Keeps one 64-bit value per entity in a component table: batches add rows, Value reads them back,
// and removal or shutdown deletes them.
RideMotionAnalysisProxyComponentManager::RideMotionAnalysisProxyComponentManager()
    : ComponentManagerBase(fStringA("RideMotionAnalysisProxy")), m_table(m_layout)
{
    m_table.SetRowListener(this);
}

void RideMotionAnalysisProxyComponentManager::Shutdown()
{
    // Rows go from the end, so none has to move to fill a gap.
    while (m_table.Count() != 0)
        m_table.RemoveRow(m_table.Count() - 1);
}

bool RideMotionAnalysisProxyComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& request : batch)
    {
        const uint32_t row = m_table.AddRow(request.entity);
        // An entity that gets no row is skipped, and the batch still succeeds.
        if (row == ComponentDataTable::kNoRow)
            continue;
        // A missing spec stores 0, which FindSources treats as naming no entity.
        m_table.ColumnAs<uint64_t>(1)[row] = request.spec ? *static_cast<const uint64_t*>(request.spec) : 0;
    }
    return true;
}

void RideMotionAnalysisProxyComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        const int32_t row = m_table.FindRow(e);
        if (row >= 0)
            m_table.RemoveRow(uint32_t(row));
    }
}

bool RideMotionAnalysisProxyComponentManager::Value(EntityID entity, uint64_t& value) const
{
    const int32_t row = m_table.FindRow(entity);
    if (row < 0)
        return false;
    value = m_table.ColumnAs<uint64_t>(1)[row];
    return true;
}
