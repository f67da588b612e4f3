// Open-addressing maps keyed by entity, or by {entity, component id}, for the prefab manager's
// records that every built entity adds: one slot array with linear probing, so an entry costs no
// node of its own. Entity 0 (no entity) marks an empty slot and is never a key. Erasing shifts the
// rest of the probe run back, so every key lies between its home slot and the first empty slot.
#pragma once

#include "kestro/src/core/containers/fContainerFatal.h"
#include "kestro/src/core/containers/fHash.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstdint>
#include <new>
#include <type_traits>

namespace Prefabs
{
namespace FlatMapDetail
{
inline EntityID EntityOf(EntityID key) { return key; }
inline EntityID EntityOf(const fHashPair64_32& key) { return key.a; }
inline uint32_t HashOf(EntityID key) { return fHashInt64(key); }
inline uint32_t HashOf(const fHashPair64_32& key) { return fHashTraits<fHashPair64_32>::Hash(key); }
inline bool Same(EntityID x, EntityID y) { return x == y; }
inline bool Same(const fHashPair64_32& x, const fHashPair64_32& y) { return x.a == y.a && x.b == y.b; }
} // namespace FlatMapDetail

// K is EntityID or fHashPair64_32 (entity, component id); V is trivially copyable. Pointers to
// values last until the next insertion or erasure.
template <typename K, typename V>
class EntityFlatMap
{
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>, "slots move by copying");

public:
    struct Slot
    {
        K key;
        V value;
    };

    EntityFlatMap() = default;
    ~EntityFlatMap() { MemFree(m_slots); }
    EntityFlatMap(const EntityFlatMap&) = delete;
    EntityFlatMap& operator=(const EntityFlatMap&) = delete;

    uint64_t Size() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }

    V* Find(const K& key) const
    {
        if (m_size == 0 || FlatMapDetail::EntityOf(key) == kNoEntity)
            return nullptr;
        for (uint64_t i = Home(key);; i = (i + 1) & m_mask)
        {
            Slot& s = m_slots[i];
            if (FlatMapDetail::EntityOf(s.key) == kNoEntity)
                return nullptr;
            if (FlatMapDetail::Same(s.key, key))
                return &s.value;
        }
    }
    bool Contains(const K& key) const { return Find(key) != nullptr; }

    // The value under key, value-initialised when the key is new; null for entity 0. Growth that
    // cannot get its array ends like fHashMap's (fContainerOutOfMemory).
    V* FindOrAdd(const K& key)
    {
        if (FlatMapDetail::EntityOf(key) == kNoEntity)
            return nullptr;
        if ((m_size + 1) * 4 > Capacity() * 3)
            Grow(m_size + 1);
        for (uint64_t i = Home(key);; i = (i + 1) & m_mask)
        {
            Slot& s = m_slots[i];
            if (FlatMapDetail::EntityOf(s.key) == kNoEntity)
            {
                s.key = key;
                s.value = V();
                ++m_size;
                return &s.value;
            }
            if (FlatMapDetail::Same(s.key, key))
                return &s.value;
        }
    }

    bool Erase(const K& key)
    {
        if (m_size == 0 || FlatMapDetail::EntityOf(key) == kNoEntity)
            return false;
        uint64_t hole = Home(key);
        for (;; hole = (hole + 1) & m_mask)
        {
            if (FlatMapDetail::EntityOf(m_slots[hole].key) == kNoEntity)
                return false;
            if (FlatMapDetail::Same(m_slots[hole].key, key))
                break;
        }
        // Each later key of the run whose home is not cyclically within (hole, j] moves into the hole.
        for (uint64_t j = (hole + 1) & m_mask; FlatMapDetail::EntityOf(m_slots[j].key) != kNoEntity; j = (j + 1) & m_mask)
        {
            const uint64_t home = Home(m_slots[j].key);
            const bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
            if (!stays)
            {
                m_slots[hole] = m_slots[j];
                hole = j;
            }
        }
        m_slots[hole].key = K{};
        --m_size;
        return true;
    }

    // Room for count entries in all without growing.
    void Reserve(uint64_t count)
    {
        if (count * 4 > Capacity() * 3)
            Grow(count);
    }

    void Clear()
    {
        for (uint64_t i = 0; i < Capacity(); ++i)
            m_slots[i].key = K{};
        m_size = 0;
    }

    // f(key, value&) for every entry, in slot order; f must not insert or erase.
    template <typename F>
    void ForEach(F f)
    {
        for (uint64_t i = 0; i < Capacity(); ++i)
            if (FlatMapDetail::EntityOf(m_slots[i].key) != kNoEntity)
                f(m_slots[i].key, m_slots[i].value);
    }

private:
    uint64_t Capacity() const { return m_slots ? m_mask + 1 : 0; }
    uint64_t Home(const K& key) const { return FlatMapDetail::HashOf(key) & m_mask; }

    // A power-of-two array at most three quarters full with count entries; the entries move over.
    void Grow(uint64_t count)
    {
        uint64_t capacity = 16;
        while (count * 4 > capacity * 3)
            capacity *= 2;
        auto* fresh = static_cast<Slot*>(MemAllocAligned(16, capacity * sizeof(Slot)));
        if (!fresh)
            fContainerOutOfMemory("EntityFlatMap");
        for (uint64_t i = 0; i < capacity; ++i)
            ::new (&fresh[i]) Slot{K{}, V()};
        Slot* old = m_slots;
        const uint64_t oldCapacity = Capacity();
        m_slots = fresh;
        m_mask = capacity - 1;
        for (uint64_t i = 0; i < oldCapacity; ++i)
        {
            if (FlatMapDetail::EntityOf(old[i].key) == kNoEntity)
                continue;
            uint64_t j = Home(old[i].key);
            while (FlatMapDetail::EntityOf(m_slots[j].key) != kNoEntity)
                j = (j + 1) & m_mask;
            m_slots[j] = old[i];
        }
        MemFree(old);
    }

    Slot* m_slots = nullptr;
    uint64_t m_mask = 0;
    uint64_t m_size = 0;
};
} // namespace Prefabs
