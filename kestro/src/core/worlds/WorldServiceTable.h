// A world's services by service type id. Filled during the world's set-up, read-only afterwards
// (frame tasks read it without a lock).
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/world/WorldService.h"

#include <cstdint>

class WorldServiceTable
{
public:
    // Null for an id beyond the table.
    WorldService* Get(uint32_t id) const { return id < m_services.Count() ? m_services[id] : nullptr; }
    // Grows the table with nulls up to the id.
    void Set(uint32_t id, WorldService* service)
    {
        while (m_services.Count() <= id)
            m_services.PushBack(nullptr);
        m_services[id] = service;
    }
    // Under the object's own id; a null object is skipped (it cannot name its id).
    void Register(WorldService* service)
    {
        if (service)
            Set(service->GetServiceTypeId(), service);
    }
    template <typename T>
    T* Find() const
    {
        return static_cast<T*>(Get(T::kServiceTypeId));
    }
    uint64_t Count() const { return m_services.Count(); }
    void Clear() { m_services.Destroy(); }

private:
    fArray<WorldService*> m_services;
};
