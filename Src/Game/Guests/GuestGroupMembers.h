// A group's members in a fixed array of slots, filled from slot 0.
#pragma once

#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>

namespace Game::Guests
{
// Takes the guest out of the first `count` slots: the last filled slot moves into its place and is
// cleared, so the order of the others is (last, ...). False when the guest is not there.
inline bool RemoveGroupMember(EntityID* slots, uint32_t count, EntityID guest)
{
    for (uint32_t i = 0; i < count; ++i)
        if (slots[i] == guest)
        {
            slots[i] = slots[count - 1];
            slots[count - 1] = 0;
            return true;
        }
    return false;
}
} // namespace Game::Guests
