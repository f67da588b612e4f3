// Entity row index: linear probing, growth by doubling at a load of eleven sixteenths.
#include "kestro/src/core/entity/EntityRowIndex.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

namespace
{
constexpr uint64_t kRowIndexFirstCapacity = 16;
}

EntityRowIndex::~EntityRowIndex() { MemFree(m_slots); }

void EntityRowIndex::Place(const Slot& entry)
{
    uint64_t i = Home(entry.hash, entry.id);
    while (m_slots[i].id != kNoEntity)
        i = (i + 1) & m_mask;
    m_slots[i] = entry;
}

bool EntityRowIndex::Grow()
{
    const uint64_t oldCapacity = m_slots ? m_mask + 1 : 0;
    const uint64_t capacity = oldCapacity ? oldCapacity * 2 : kRowIndexFirstCapacity;
    auto* fresh = static_cast<Slot*>(MemAllocAligned(64, capacity * sizeof(Slot)));
    if (!fresh)
        return false;
    std::memset(fresh, 0, capacity * sizeof(Slot));
    Slot* old = m_slots;
    m_slots = fresh;
    m_mask = capacity - 1;
    m_growAt = capacity / 16 * 11;
    m_blockShift = 32 - (__builtin_ctzll(capacity) - 3);
    for (uint64_t i = 0; i < oldCapacity; ++i)
        if (old[i].id != kNoEntity)
            Place(old[i]);
    MemFree(old);
    return true;
}

EntityRowIndex::InsertResult EntityRowIndex::Insert(EntityID entity, uint32_t row)
{
    // One probe both refuses a second entry and finds the free slot; growing re-probes.
    if (entity == kNoEntity)
        return InsertResult::kPresent;
    const Slot entry{entity, row, Hash(entity)};
    uint64_t i = 0;
    if (m_slots)
        for (i = Home(entry.hash, entity); m_slots[i].id != kNoEntity; i = (i + 1) & m_mask)
            if (m_slots[i].id == entity)
                return InsertResult::kPresent;
    if (m_count + 1 > m_growAt)
    {
        if (!Grow())
            return InsertResult::kNoMemory;
        Place(entry);
    }
    else
        m_slots[i] = entry;
    ++m_count;
    return InsertResult::kInserted;
}

bool EntityRowIndex::Erase(EntityID entity)
{
    if (!m_slots || entity == kNoEntity)
        return false;
    uint64_t hole = Home(Hash(entity), entity);
    while (m_slots[hole].id != entity)
    {
        if (m_slots[hole].id == kNoEntity)
            return false;
        hole = (hole + 1) & m_mask;
    }
    // Backward shift: an entry after the hole moves into it when its home is not in the stretch
    // (hole, entry], which would leave it unreachable behind the new empty slot.
    for (uint64_t i = (hole + 1) & m_mask;; i = (i + 1) & m_mask)
    {
        const EntityID id = m_slots[i].id;
        if (id == kNoEntity)
            break;
        const uint64_t home = Home(m_slots[i].hash, id);
        if (((i - home) & m_mask) >= ((i - hole) & m_mask))
        {
            m_slots[hole] = m_slots[i];
            hole = i;
        }
    }
    m_slots[hole].id = kNoEntity;
    --m_count;
    return true;
}
