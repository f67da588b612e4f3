// Small services the ride managers share: the "RideSeat" script's reservation data of a ride, and
// weighted entries sorted by weight.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "script/host/LuaRef.h"

#include <cstdint>

namespace Game::Rides
{
struct WeightedEntry
{
    float weight;
    uint32_t payload;
};

// Ascending weight; not stable. Ranges of at most 15 entries are sorted by insertion, longer ones
// partitioned Hoare-style around the median of the first, middle and last entry.
void SortByFloatKey(WeightedEntry* first, WeightedEntry* last);

// Calls the script table's "GetReservationDataForRide" as a method with the ride's id and answers
// its first result (nil when the table has no such function). Main thread only, where scripts
// run; the call is unprotected, so a script error reaches the script call this runs in.
LuaRef GetReservationDataForRide(const LuaRef& scriptObject, EntityID ride);
} // namespace Game::Rides
