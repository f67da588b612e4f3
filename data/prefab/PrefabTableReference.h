// A counted reference to an uncompiled prefab definition table that travels with a creation
// request. The count is atomic because requests are copied on any thread; the table itself is
// read and released only on the thread that owns the script state.
#pragma once

#include "kestro/src/core/entity/ComponentManagerServices.h"
#include "script/host/LuaRef.h"

#include <atomic>

namespace Prefabs
{
class PrefabTableReference final : public Entity::ScriptTableReference
{
public:
    // The caller holds the one reference of the new object.
    static PrefabTableReference* Create(const LuaRef& table) { return new PrefabTableReference(table); }

    ScriptTableReference* NewReference() override
    {
        m_count.fetch_add(1, std::memory_order_relaxed);
        return this;
    }
    void Release() override
    {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    const LuaRef& Table() const { return m_table; }

private:
    explicit PrefabTableReference(const LuaRef& table) : m_table(table) {}
    ~PrefabTableReference() = default;

    std::atomic<int32_t> m_count{1};
    LuaRef m_table;
};
} // namespace Prefabs
