// The trigger manager's id and key indices: open addressing with linear probing over one flat
// block (no node per entry), erasure by backward shift so that probe chains never hold holes.
// Values are dense array positions below 2^32 - 1; a slot keeps value + 1, 0 marking it empty.
#pragma once

#include "kestro/src/core/containers/fHash.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstdint>
#include <cstring>

namespace Messaging::Triggers
{
// Trigger and listener ids are handed out in increasing order, so the id itself spreads them over
// consecutive slots without collisions.
struct TriggerIdTraits
{
    static uint32_t Hash(uint32_t id) { return id; }
    static bool Equal(uint32_t a, uint32_t b) { return a == b; }
};

template <typename Key, typename Traits = fHashTraits<Key>>
class TriggerIndex
{
public:
    TriggerIndex() = default;
    ~TriggerIndex() { MemFree(m_slots); }
    TriggerIndex(const TriggerIndex&) = delete;
    TriggerIndex& operator=(const TriggerIndex&) = delete;

    uint64_t Size() const { return m_size; }
    bool Contains(const Key& key) const { return Find(key) >= 0; }

    // The value, or -1 when the key is absent.
    int64_t Find(const Key& key) const
    {
        if (!m_slots)
            return -1;
        for (uint64_t i = Home(key);; i = (i + 1) & m_mask)
        {
            const Slot& s = m_slots[i];
            if (s.stored == 0)
                return -1;
            if (Traits::Equal(s.key, key))
                return int64_t(s.stored) - 1;
        }
    }

    // False only when the table could not grow.
    bool Set(const Key& key, uint64_t value)
    {
        if ((m_size + 1) * 4 > (m_mask + 1) * 3 && !Grow())
            return false;
        for (uint64_t i = Home(key);; i = (i + 1) & m_mask)
        {
            Slot& s = m_slots[i];
            if (s.stored == 0)
            {
                s = {key, uint32_t(value + 1)};
                ++m_size;
                return true;
            }
            if (Traits::Equal(s.key, key))
            {
                s.stored = uint32_t(value + 1);
                return true;
            }
        }
    }

    void Erase(const Key& key)
    {
        if (!m_slots)
            return;
        uint64_t i = Home(key);
        for (;; i = (i + 1) & m_mask)
        {
            if (m_slots[i].stored == 0)
                return;
            if (Traits::Equal(m_slots[i].key, key))
                break;
        }
        // Backward shift: move later members of the chain into the hole when their home allows.
        for (uint64_t j = (i + 1) & m_mask;; j = (j + 1) & m_mask)
        {
            if (m_slots[j].stored == 0)
                break;
            const uint64_t home = Home(m_slots[j].key);
            if (((j - home) & m_mask) >= ((j - i) & m_mask))
            {
                m_slots[i] = m_slots[j];
                i = j;
            }
        }
        m_slots[i].stored = 0;
        --m_size;
    }

    // Empties the index, keeping its block.
    void Clear()
    {
        if (m_slots)
            std::memset(static_cast<void*>(m_slots), 0, (m_mask + 1) * sizeof(Slot));
        m_size = 0;
    }

private:
    struct Slot
    {
        Key key;
        uint32_t stored;
    };

    uint64_t Home(const Key& key) const { return uint64_t(Traits::Hash(key)) & m_mask; }

    bool Grow()
    {
        const uint64_t count = m_slots ? (m_mask + 1) * 2 : 64;
        auto* slots = static_cast<Slot*>(MemAllocAligned(16, count * sizeof(Slot)));
        if (!slots)
            return false;
        std::memset(static_cast<void*>(slots), 0, count * sizeof(Slot));
        Slot* old = m_slots;
        const uint64_t oldCount = m_slots ? m_mask + 1 : 0;
        m_slots = slots;
        m_mask = count - 1;
        m_size = 0;
        for (uint64_t i = 0; i < oldCount; ++i)
        {
            if (old[i].stored)
                Set(old[i].key, old[i].stored - 1);
        }
        MemFree(old);
        return true;
    }

    Slot* m_slots = nullptr;
    uint64_t m_mask = 0;
    uint64_t m_size = 0;
};
} // namespace Messaging::Triggers
