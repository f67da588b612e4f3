// Car rows of the "TrackedRideEIN" component.
#include "Src/Game/Trains/TrackedRideEINComponentManager.h"

#include <cstring>

namespace TrackedRides
{
void TrackedRideEINComponentManager::Layout::StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const
{
    // {size, alignment} by column: the id, the flag byte, the state, the two blocks, two offsets.
    static const uint16_t kLayout[kColumnCount][2] = {{8, 8}, {1, 1}, {4, 4}, {272, 16}, {304, 16}, {12, 4}, {12, 4}};
    *size = kLayout[index][0];
    *alignment = kLayout[index][1];
}

TrackedRideEINComponentManager::Table::Table(const ComponentDataLayout& layout) : ComponentDataTable(layout)
{
    frontBlocks = Column(kFrontBlock);
    rearBlocks = Column(kRearBlock);
}

void TrackedRideEINComponentManager::Table::OnColumnsMoved(void* const* newBases)
{
    ComponentDataTable::OnColumnsMoved(newBases);
    frontBlocks = newBases[kFrontBlock];
    rearBlocks = newBases[kRearBlock];
}

TrackedRideEINComponentManager::TrackedRideEINComponentManager() : ComponentManagerBase(fStringA(kName)), m_table(m_layout) {}

TrackedRideEINComponentManager::~TrackedRideEINComponentManager()
{
    while (m_table.Count() != 0)
        m_table.RemoveRow(m_table.Count() - 1);
}

bool TrackedRideEINComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& item : batch)
    {
        const uint32_t row = m_table.AddRow(item.entity);
        if (row == ComponentDataTable::kNoRow)
        {
            if (error)
                *error = fStringA("TrackedRideEIN: no row for the car");
            return false;
        }
        // A new row starts cleared: flag, state, blocks and offsets all zero.
        for (uint16_t c = kFlags; c < kColumnCount; ++c)
        {
            uint16_t size = 0, alignment = 0;
            m_layout.StreamElement(c, &size, &alignment);
            std::memset(static_cast<uint8_t*>(m_table.Column(c)) + size_t(row) * size, 0, size);
        }
        m_table.ColumnAs<uint8_t>(kFlags)[row] = 1;
    }
    return true;
}

void TrackedRideEINComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (EntityID e : entities)
    {
        const int32_t row = m_table.FindRow(e);
        if (row >= 0)
            m_table.RemoveRow(uint32_t(row));
    }
}

bool TrackedRideEINComponentManager::HasRow(EntityID entity) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_table.FindRow(entity) >= 0;
}

uint32_t TrackedRideEINComponentManager::Count() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_table.Count();
}
} // namespace TrackedRides
