// A flat map from entity ids to pointers: open addressing with linear probing over a power-of-two
// table at most half full, keys spread by Fibonacci hashing. A lookup usually touches one cache
// line, which matters for lookups made for every entity every frame. Id 0 (no entity) marks an
// empty slot and is never a key. Not locked: owners change it in their add and remove phases.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstdint>
#include <cstring>

namespace Resource
{
template <typename T>
class EntityPointerMap
{
public:
    EntityPointerMap() = default;
    EntityPointerMap(const EntityPointerMap&) = delete;
    EntityPointerMap& operator=(const EntityPointerMap&) = delete;
    ~EntityPointerMap() { MemFree(m_slots); }

    T* Find(EntityID key) const
    {
        if (!m_slots || key == kNoEntity)
            return nullptr;
        for (uint64_t i = Home(key);; i = (i + 1) & m_mask)
        {
            const Slot& s = m_slots[i];
            if (s.key == key)
                return s.value;
            if (s.key == kNoEntity)
                return nullptr;
        }
    }
    bool Contains(EntityID key) const { return Find(key) != nullptr; }

    // False when the key is already present (the map is unchanged), 0, or memory ran out.
    bool Insert(EntityID key, T* value)
    {
        if (key == kNoEntity || !value)
            return false;
        if ((m_count + 1) * 2 > m_capacity && !Grow())
            return false;
        uint64_t i = Home(key);
        for (; m_slots[i].key != kNoEntity; i = (i + 1) & m_mask)
            if (m_slots[i].key == key)
                return false;
        m_slots[i] = Slot{key, value};
        ++m_count;
        return true;
    }

    // The removed value, or null. Later slots of the probe run move back into the hole.
    T* Erase(EntityID key)
    {
        if (!m_slots || key == kNoEntity)
            return nullptr;
        uint64_t i = Home(key);
        for (; m_slots[i].key != key; i = (i + 1) & m_mask)
            if (m_slots[i].key == kNoEntity)
                return nullptr;
        T* value = m_slots[i].value;
        for (uint64_t j = (i + 1) & m_mask; m_slots[j].key != kNoEntity; j = (j + 1) & m_mask)
        {
            const uint64_t home = Home(m_slots[j].key);
            // The slot may fill the hole when its home is not cyclically within (i, j].
            if (((j - home) & m_mask) >= ((j - i) & m_mask))
            {
                m_slots[i] = m_slots[j];
                i = j;
            }
        }
        m_slots[i] = Slot{};
        --m_count;
        return value;
    }

    uint64_t Size() const { return m_count; }
    template <typename F>
    void ForEach(F&& f) const
    {
        for (uint64_t i = 0; m_slots && i < m_capacity; ++i)
            if (m_slots[i].key != kNoEntity)
                f(m_slots[i].key, m_slots[i].value);
    }
    void Clear()
    {
        if (m_slots)
            std::memset(static_cast<void*>(m_slots), 0, m_capacity * sizeof(Slot));
        m_count = 0;
    }

private:
    struct Slot
    {
        EntityID key = kNoEntity;
        T* value = nullptr;
    };

    uint64_t Home(EntityID key) const { return (key * 0x9E3779B97F4A7C15ull) >> m_shift; }

    bool Grow()
    {
        const uint64_t capacity = m_capacity ? m_capacity * 2 : 16;
        Slot* slots = static_cast<Slot*>(MemAllocAligned(64, capacity * sizeof(Slot)));
        if (!slots)
            return false;
        std::memset(static_cast<void*>(slots), 0, capacity * sizeof(Slot));
        Slot* old = m_slots;
        const uint64_t oldCapacity = m_capacity;
        m_slots = slots;
        m_capacity = capacity;
        m_mask = capacity - 1;
        m_shift = 64 - uint32_t(__builtin_ctzll(capacity));
        for (uint64_t i = 0; i < oldCapacity; ++i)
            if (old[i].key != kNoEntity)
            {
                uint64_t k = Home(old[i].key);
                while (m_slots[k].key != kNoEntity)
                    k = (k + 1) & m_mask;
                m_slots[k] = old[i];
            }
        MemFree(old);
        return true;
    }

    Slot* m_slots = nullptr;
    uint64_t m_capacity = 0;
    uint64_t m_mask = 0;
    uint32_t m_shift = 64;
    uint64_t m_count = 0;
};
} // namespace Resource
