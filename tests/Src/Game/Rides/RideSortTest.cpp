#include "Src/Game/Rides/RideSharedServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using Game::Rides::SortByFloatKey;
using Game::Rides::WeightedEntry;

TEST(RideSortByFloatKey, SortsEveryLengthAroundTheInsertionLimitAndWithManyEqualWeights)
{
    std::mt19937 random(7u);
    for (uint32_t n : {0u, 1u, 2u, 14u, 15u, 16u, 17u, 31u, 100u, 1000u})
        for (uint32_t distinct : {1u, 3u, 1000000u})
        {
            std::vector<WeightedEntry> v(n);
            for (uint32_t i = 0; i < n; ++i)
                v[i] = WeightedEntry{float(random() % distinct), i};
            std::vector<WeightedEntry> sorted = v;
            SortByFloatKey(sorted.data(), sorted.data() + n);
            EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                                       [](const WeightedEntry& a, const WeightedEntry& b) { return a.weight < b.weight; }))
                << n << " " << distinct;
            // The same entries, each once.
            std::vector<uint32_t> payloads;
            for (const WeightedEntry& e : sorted)
                payloads.push_back(e.payload);
            std::sort(payloads.begin(), payloads.end());
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(payloads[i], i);
        }
}

TEST(RideSortByFloatKey, FifteenEntriesKeepTheOrderOfEqualWeightsAsInsertionDoes)
{
    // Insertion moves an entry only past heavier ones: equal weights keep their order up to 15.
    std::vector<WeightedEntry> v;
    for (uint32_t i = 0; i < 15; ++i)
        v.push_back(WeightedEntry{float(i % 3), i});
    SortByFloatKey(v.data(), v.data() + v.size());
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i].weight == v[i - 1].weight)
        {
            EXPECT_LT(v[i - 1].payload, v[i].payload);
        }
}
