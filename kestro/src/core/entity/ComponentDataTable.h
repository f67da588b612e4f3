// Per-manager component rows in columns (structure of arrays) with an entity-id hash to the row.
// Rows 0..count-1 are always live: a removed row is filled by the last row. Column 0 holds the
// EntityID of each row, and the index maps that id back to the row.
#pragma once

#include "kestro/src/core/containers/fSoAPool.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/entity/EntityRowIndex.h"

#include <atomic>
#include <cstdint>

// Column layout supplied by the table's owner; column 0 must be 8 bytes (the entity id).
class ComponentDataLayout : public fSoALayout
{
public:
    virtual ~ComponentDataLayout() = default;
    virtual uint32_t Flags() const { return 0; }
};

// Told of row changes in the order they happen.
class ComponentDataRowListener
{
public:
    virtual void RowAdded(uint32_t row) = 0;
    virtual void RowMoved(uint32_t from, uint32_t to) = 0;
    virtual void RowRemoved(uint32_t oldLastRow) = 0;

protected:
    ~ComponentDataRowListener() = default;
};

class ComponentDataTable
{
public:
    static constexpr uint32_t kNoRow = 0xFFFFFFFFu;

    // The layout and the listener stay owned by the caller and must outlive the table.
    explicit ComponentDataTable(const ComponentDataLayout& layout);
    virtual ~ComponentDataTable() = default;
    ComponentDataTable(const ComponentDataTable&) = delete;
    ComponentDataTable& operator=(const ComponentDataTable&) = delete;

    // Appends a row for the entity; its columns other than 0 are for the owner to fill. An entity
    // that already has a row is refused (kNoRow), as is a row the storage cannot make room for.
    uint32_t AddRow(EntityID entity);
    // The entity's row, or -1. Owners mostly walk their rows in order (the entity manager hands
    // out batches in the order the rows were added), so the row after the last one the guess
    // found is tried before the index, wrapping to row 0 after the last row; an index lookup that
    // finds row 0 restarts the guess at row 1. The guess is checked against the id column, so any
    // thread may read. Index lookups store nothing that depends on their answer: such a store
    // holds up every following lookup behind the cache misses of the one before.
    int32_t FindRow(EntityID entity) const
    {
        const uint32_t next = m_nextRow.load(std::memory_order_relaxed);
        const uint32_t count = m_rows.Count();
        if (next < count && m_ids[next] == entity)
        {
            m_nextRow.store(next + 1 < count ? next + 1 : 0, std::memory_order_relaxed);
            return int32_t(next);
        }
        const uint32_t* found = m_index.Find(entity);
        if (!found)
            return -1;
        if (*found == 0)
            m_nextRow.store(1, std::memory_order_relaxed);
        return int32_t(*found);
    }
    // Removes row r (r < count) and answers the row that now holds the former last row (r), or -1
    // when r was the last row and nothing moved.
    int32_t RemoveRow(uint32_t row);

    uint32_t Count() const { return m_rows.Count(); }
    uint16_t ColumnCount() const { return m_rows.StreamCount(); }
    void* Column(uint16_t c) const { return m_rows.Stream(c); }
    template <typename T>
    T* ColumnAs(uint16_t c) const
    {
        return m_rows.StreamAs<T>(c);
    }
    EntityID EntityAt(uint32_t row) const { return m_ids[row]; }
    void SetRowListener(ComponentDataRowListener* listener) { m_listener = listener; }

protected:
    // After the storage grew: caches the new base of the id column.
    virtual void OnColumnsMoved(void* const* newBases);

private:
    static void Relocated(void* self, void* const* oldBases, uint32_t oldCapacity, void* const* newBases,
                          uint32_t newCapacity);

    fSoADensePool m_rows;
    EntityRowIndex m_index;
    EntityID* m_ids = nullptr;
    ComponentDataRowListener* m_listener = nullptr;
    // Lookup guess: the row after the last one the guess found.
    mutable std::atomic<uint32_t> m_nextRow{0};
};
