// Per-component entity lists of the entity manager's frame lists, and their idle trimming: a list
// that stays empty (with storage) for its idle limit of frames in a row gives its storage back.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/ComponentMask.h"
#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>

struct ComponentEntityList
{
    static constexpr uint32_t kDefaultIdleLimit = 100;

    fLiteArray<EntityID> entities;
    uint32_t idleCount = 0;
    uint32_t idleLimit = kDefaultIdleLimit;

    // One frame of idle accounting; true when the storage was released.
    bool TrimIdle();
    // Empties the list; a list that held entities this frame was not idle.
    void Truncate();
};

// {entity; components}: an entity's component record in removal requests and entity messages.
struct EntityComponentMask
{
    EntityID entity;
    ComponentMask components;
};

namespace ComponentEntityLists
{
void TrimIdle(fArray<ComponentEntityList>& lists);
}

// Empties an array that may have been used this frame. A used array is not idle, however empty
// it is by the time the idle accounting looks at it, so storage in use every frame is kept.
template <typename Array>
void fTruncateUsedArray(Array& array, uint32_t& idleCount)
{
    if (array.Count() != 0)
    {
        array.Resize(0);
        idleCount = 0;
    }
}

// The same idle accounting for an array that is not a ComponentEntityList.
template <typename Array>
bool fTrimIdleArray(Array& array, uint32_t& idleCount, uint32_t idleLimit = ComponentEntityList::kDefaultIdleLimit)
{
    if (array.Count() == 0 && array.Capacity() != 0)
    {
        if (++idleCount >= idleLimit)
        {
            array.Destroy();
            idleCount = 0;
            return true;
        }
        return false;
    }
    idleCount = 0;
    return false;
}
