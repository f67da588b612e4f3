// Small services the ride managers share: weighted entries sorted by weight.
#pragma once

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
} // namespace Game::Rides
