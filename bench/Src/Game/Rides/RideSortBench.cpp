// The rides' weighted-entry sort (insertion below 16 entries, median-of-three Hoare partitions
// above) against std::sort on the same entries: a station's places (48 entries, many equal
// weights) and a park's reservations (20,000 entries). Each side sorts the same fresh copies; the
// sorted weights are cross-checked outside the timing.
#include "common/PairedRatio.h"
#include "Src/Game/Rides/RideSharedServices.h"

#include <algorithm>
#include <random>
#include <vector>

using Game::Rides::SortByFloatKey;
using Game::Rides::WeightedEntry;

namespace
{
// Draws n entries whose weights are multiples of 0.25 below distinct * 0.25, each carrying its
// index. With distinct 12 the weights run from 0 to 2.75, so 48 entries average four per weight. A
// given seed always yields the same list.
std::vector<WeightedEntry> Entries(uint32_t n, uint32_t distinct, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<WeightedEntry> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = WeightedEntry{float(rng() % distinct) * 0.25f, i};
    return v;
}

void SortPair(const char* name, uint32_t n, uint32_t distinct, uint32_t batches)
{
    std::vector<std::vector<WeightedEntry>> inputs;
    for (uint32_t b = 0; b < batches; ++b)
        inputs.push_back(Entries(n, distinct, 77 + b));
    // Both outputs start at full size, so the copies inside the timed loops can reuse their
    // storage.
    std::vector<std::vector<WeightedEntry>> ours = inputs, peer = inputs;
    auto byWeight = [](const WeightedEntry& a, const WeightedEntry& b) { return a.weight < b.weight; };
    if (Bench::Pair(name, 0.67,
                    [&] {
                        return Bench::Time([&] {
                            for (uint32_t b = 0; b < batches; ++b)
                            {
                                // Restores the unsorted input; without it every run after the
                                // first would sort sorted data. The peer pays for the same copy.
                                ours[b] = inputs[b];
                                SortByFloatKey(ours[b].data(), ours[b].data() + ours[b].size());
                            }
                        });
                    },
                    [&] {
                        return Bench::Time([&] {
                            for (uint32_t b = 0; b < batches; ++b)
                            {
                                peer[b] = inputs[b];
                                std::sort(peer[b].begin(), peer[b].end(), byWeight);
                            }
                        });
                    }))
    {
        // Only weights are compared, since std::sort is not stable: entries of equal weight may
        // end in a different order on each side.
        bool same = true;
        for (uint32_t b = 0; b < batches; ++b)
            for (uint32_t i = 0; i < n; ++i)
                same = same && ours[b][i].weight == peer[b][i].weight;
        Bench::Check(same, std::string(name) + ": both sides order the weights alike");
    }
}
} // namespace

KESTRO_BENCH_GROUP(RideSort)
{
    SortPair("Weighted entries by weight: SortByFloatKey vs std::sort (48 entries, 12 weights, x1000)", 48, 12, 1000);
    // With a million possible weights few entries tie, unlike in the 48-entry case.
    SortPair("Weighted entries by weight: SortByFloatKey vs std::sort (20,000 entries)", 20000, 1000000, 8);
}
