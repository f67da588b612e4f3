// Component data table: dense rows, swap-with-last removal, id -> row index.
#include "kestro/src/core/entity/ComponentDataTable.h"

ComponentDataTable::ComponentDataTable(const ComponentDataLayout& layout) : m_rows(layout)
{
    fSoARelocation relocation;
    relocation.function = &ComponentDataTable::Relocated;
    relocation.object = this;
    m_rows.SetRelocation(relocation);
}

void ComponentDataTable::Relocated(void* self, void* const*, uint32_t, void* const* newBases, uint32_t)
{
    static_cast<ComponentDataTable*>(self)->OnColumnsMoved(newBases);
}

void ComponentDataTable::OnColumnsMoved(void* const* newBases)
{
    m_ids = static_cast<EntityID*>(newBases[0]);
}

uint32_t ComponentDataTable::AddRow(EntityID entity)
{
    // One walk of the index both refuses a second row for the entity (the index would point at
    // only one of them) and links the new entry.
    const uint32_t row = m_rows.Count();
    if (m_index.Insert(entity, row) != EntityRowIndex::InsertResult::kInserted)
        return kNoRow;
    if (m_rows.AddRow() == fSoAPool::kNone)
    {
        m_index.Erase(entity);
        return kNoRow;
    }
    m_ids = m_rows.StreamAs<EntityID>(0);
    if (m_listener)
        m_listener->RowAdded(row);
    m_ids[row] = entity;
    return row;
}

int32_t ComponentDataTable::RemoveRow(uint32_t row)
{
    // The moved entity's index entry is looked up before the columns are touched: its bucket and
    // node, the removed id and the removed row's columns are then fetched from memory together.
    EntityID removed = m_ids[row];
    uint32_t last = m_rows.Count() - 1;
    uint32_t* movedRow = row != last ? m_index.Find(m_ids[last]) : nullptr;
    int32_t result = -1;
    m_rows.RemoveSwapLast(row);
    if (row != last)
    {
        *movedRow = row;
        result = int32_t(row);
        m_ids[last] = 0;
        if (m_listener)
            m_listener->RowMoved(last, row);
    }
    if (m_listener)
        m_listener->RowRemoved(last);
    m_index.Erase(removed);
    return result;
}
