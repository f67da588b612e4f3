// Base of the objects a world finds by service type id (its service table). The first three
// virtual operations are fixed: the type id query, a query that answers true, the destructor.
#pragma once

#include "kestro/src/core/startup/TypeIdCounter.h"

#include <cstdint>

class WorldService
{
public:
    virtual uint32_t GetServiceTypeId() const = 0;
    virtual bool IsWorldService() const { return true; }
    virtual ~WorldService() = default;
};

// One id per service class, taken from the engine's counter by a static initialiser.
inline uint32_t fTakeWorldServiceTypeId()
{
    return g_worldServiceIdCounter.Take();
}
