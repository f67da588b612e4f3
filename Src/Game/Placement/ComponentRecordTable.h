// The rows of a scenery component: {entity id, in-use byte, one record} in the generic component
// table (rows from its pool, an entity-id map to the row, a removed row filled by the last).
#pragma once

#include "kestro/src/core/entity/ComponentDataTable.h"

#include <cstdint>

namespace Game::PlacementLib
{
template <typename Record>
class ComponentRecordTable
{
public:
    ComponentRecordTable() : m_rows(m_layout) {}
    ~ComponentRecordTable()
    {
        while (m_rows.Count() != 0)
            m_rows.RemoveRow(m_rows.Count() - 1);
    }
    ComponentRecordTable(const ComponentRecordTable&) = delete;
    ComponentRecordTable& operator=(const ComponentRecordTable&) = delete;

    // The new row's record for the caller to fill; null when the entity has a row already.
    Record* Add(EntityID entity)
    {
        const uint32_t row = m_rows.AddRow(entity);
        if (row == ComponentDataTable::kNoRow)
            return nullptr;
        m_rows.template ColumnAs<uint8_t>(kInUse)[row] = 1;
        return &m_rows.template ColumnAs<Record>(kRecord)[row];
    }
    bool Remove(EntityID entity)
    {
        const int32_t row = m_rows.FindRow(entity);
        if (row < 0)
            return false;
        m_rows.RemoveRow(uint32_t(row));
        return true;
    }
    int32_t FindRow(EntityID entity) const { return m_rows.FindRow(entity); }
    Record* At(int32_t row) const { return row < 0 ? nullptr : &m_rows.template ColumnAs<Record>(kRecord)[row]; }
    Record* Find(EntityID entity) const { return At(m_rows.FindRow(entity)); }
    EntityID EntityAt(uint32_t row) const { return m_rows.EntityAt(row); }
    uint32_t Count() const { return m_rows.Count(); }
    void SetRowListener(ComponentDataRowListener* listener) { m_rows.SetRowListener(listener); }

private:
    enum Column : uint16_t
    {
        kEntity,
        kInUse,
        kRecord,
        kColumnCount
    };
    struct Layout final : ComponentDataLayout
    {
        uint16_t StreamCount() const override { return kColumnCount; }
        void StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const override
        {
            static const uint16_t kSizes[kColumnCount] = {8, 1, uint16_t(sizeof(Record))};
            static const uint16_t kAlignments[kColumnCount] = {8, 1, uint16_t(alignof(Record))};
            *size = kSizes[index];
            *alignment = kAlignments[index];
        }
    };

    Layout m_layout;
    ComponentDataTable m_rows;
};
} // namespace Game::PlacementLib
