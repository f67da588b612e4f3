// Entity id -> row index of a component data table: open addressing with linear probing over one
// flat slot array. Invariant: every live id sits at or after its home slot with no empty slot in
// between (deletion shifts later entries back instead of leaving tombstones).
#pragma once

#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>

class EntityRowIndex
{
public:
    enum class InsertResult
    {
        kInserted,
        kPresent,
        kNoMemory
    };

    EntityRowIndex() = default;
    ~EntityRowIndex();
    EntityRowIndex(const EntityRowIndex&) = delete;
    EntityRowIndex& operator=(const EntityRowIndex&) = delete;

    // The entity's row, or nullptr. Reads only: any number of threads may look up while no thread
    // changes the index.
    uint32_t* Find(EntityID entity) const
    {
        if (!m_slots)
            return nullptr;
        for (uint64_t i = Home(Hash(entity), entity);; i = (i + 1) & m_mask)
        {
            Slot& s = m_slots[i];
            if (s.id == kNoEntity)
                return nullptr;
            if (s.id == entity)
                return &s.row;
        }
    }
    // Adds entity -> row unless the entity is already there. kNoEntity marks empty slots: it is
    // refused as present, never stored.
    InsertResult Insert(EntityID entity, uint32_t row);
    // Removes the entity's entry; answers whether it was there.
    bool Erase(EntityID entity);
    uint64_t Count() const { return m_count; }

private:
    // The slot keeps its id's hash, so growth and deletion place entries without hashing again.
    struct Slot
    {
        EntityID id;
        uint32_t row;
        uint32_t hash;
    };

    // Ids come from one counter, so runs of eight consecutive ids keep neighbouring slots (two
    // cache lines) while the runs themselves scatter through the hash. The top bits of a
    // golden-ratio multiple pick a run's block of eight: consecutive runs fall evenly apart, and a
    // doubling splits every block into two neighbours, so growth walks both arrays in order.
    static uint32_t Hash(EntityID entity) { return uint32_t(((entity >> 3) * 0x9E3779B97F4A7C15ull) >> 32); }
    uint64_t Home(uint32_t hash, EntityID entity) const
    {
        return (uint64_t(hash >> m_blockShift) << 3) | (entity & 7);
    }
    bool Grow();
    void Place(const Slot& entry);

    Slot* m_slots = nullptr;
    uint64_t m_mask = 0;
    uint64_t m_count = 0;
    // Count at which the next insert grows the table (a load of eleven sixteenths).
    uint64_t m_growAt = 0;
    // 32 minus the bits of a block number (capacity / 8 blocks).
    uint32_t m_blockShift = 32;
};
