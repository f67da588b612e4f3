// Rows of per-entity records in one flat array, found through an entity -> row map; a removed
// row's slot is reused by the next entity. Invariant: every mapped row is active and every active
// row is mapped; a reused slot starts as a default row. Not locked: its manager guards it.
#pragma once

#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Game::Rides
{
template <typename Row>
class EntityRowTable
{
public:
    // The entity's row, made anew (a default row) when the entity has none.
    Row& Take(EntityID entity)
    {
        auto it = m_rowOf.find(entity);
        if (it != m_rowOf.end())
            return m_rows[it->second].row;
        uint32_t index;
        if (!m_free.empty())
        {
            index = m_free.back();
            m_free.pop_back();
        }
        else
        {
            index = uint32_t(m_rows.size());
            m_rows.emplace_back();
        }
        m_rows[index] = Slot{Row(), true};
        m_rowOf.emplace(entity, index);
        return m_rows[index].row;
    }
    Row* Find(EntityID entity)
    {
        auto it = m_rowOf.find(entity);
        return it == m_rowOf.end() ? nullptr : &m_rows[it->second].row;
    }
    const Row* Find(EntityID entity) const
    {
        auto it = m_rowOf.find(entity);
        return it == m_rowOf.end() ? nullptr : &m_rows[it->second].row;
    }
    // Calls release(row) before the row goes; false for an entity without one.
    template <typename Release>
    bool Remove(EntityID entity, Release release)
    {
        auto it = m_rowOf.find(entity);
        if (it == m_rowOf.end())
            return false;
        Slot& slot = m_rows[it->second];
        release(slot.row);
        slot = Slot();
        m_free.push_back(it->second);
        m_rowOf.erase(it);
        return true;
    }
    template <typename Visit>
    void ForEachActive(Visit visit)
    {
        for (Slot& slot : m_rows)
            if (slot.active)
                visit(slot.row);
    }
    uint64_t Count() const { return m_rowOf.size(); }

private:
    struct Slot
    {
        Row row;
        bool active = false;
    };
    std::vector<Slot> m_rows;
    std::vector<uint32_t> m_free;
    std::unordered_map<EntityID, uint32_t> m_rowOf;
};
} // namespace Game::Rides
