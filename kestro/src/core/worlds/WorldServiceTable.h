// A world's services by service type id. Filled during the world's set-up, read-only afterwards
// (frame tasks read it without a lock). Interfaces that are not world services (their ids come from
// the interface id counter, whose numbers overlap the service ids) sit in a table of their own.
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

    // Interfaces by interface type id; null for an id without one.
    void* GetInterface(uint32_t interfaceId) const
    {
        return interfaceId < m_interfaces.Count() ? m_interfaces[interfaceId] : nullptr;
    }
    // A null object is skipped.
    void RegisterInterface(uint32_t interfaceId, void* object)
    {
        if (!object)
            return;
        while (m_interfaces.Count() <= interfaceId)
            m_interfaces.PushBack(nullptr);
        m_interfaces[interfaceId] = object;
    }
    template <typename T>
    T* FindInterface() const
    {
        return static_cast<T*>(GetInterface(T::kTypeId));
    }

    void Clear()
    {
        m_services.Destroy();
        m_interfaces.Destroy();
    }

private:
    fArray<WorldService*> m_services;
    fArray<void*> m_interfaces;
};
