// Sorting of weighted entries.
#include "Src/Game/Rides/RideSharedServices.h"

#include <utility>

namespace Game::Rides
{
namespace
{
constexpr std::ptrdiff_t kInsertionSortLimit = 15;

void InsertionSortByWeight(WeightedEntry* first, WeightedEntry* last)
{
    for (WeightedEntry* i = first + 1; i < last; ++i)
    {
        const WeightedEntry moving = *i;
        WeightedEntry* j = i;
        while (j > first && (j - 1)->weight > moving.weight)
        {
            *j = *(j - 1);
            --j;
        }
        *j = moving;
    }
}

float MedianWeight(float a, float b, float c)
{
    if (a > b)
        std::swap(a, b);
    if (b > c)
        std::swap(b, c);
    return a > b ? a : b;
}
} // namespace

void SortByFloatKey(WeightedEntry* first, WeightedEntry* last)
{
    // Recurse into the smaller part, loop on the larger: the depth stays logarithmic.
    while (last - first > kInsertionSortLimit)
    {
        const std::ptrdiff_t n = last - first;
        const float pivot = MedianWeight(first->weight, first[n / 2].weight, (last - 1)->weight);
        WeightedEntry* i = first;
        WeightedEntry* j = last - 1;
        for (;;)
        {
            while (i->weight < pivot)
                ++i;
            while (j->weight > pivot)
                --j;
            if (i >= j)
                break;
            std::swap(*i, *j);
            ++i;
            --j;
        }
        WeightedEntry* split = j + 1;
        if (split - first < last - split)
        {
            SortByFloatKey(first, split);
            first = split;
        }
        else
        {
            SortByFloatKey(split, last);
            last = split;
        }
    }
    if (last - first > 1)
        InsertionSortByWeight(first, last);
}
} // namespace Game::Rides
