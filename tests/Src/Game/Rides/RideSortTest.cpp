/*
 * Exercises the float-key sort on arrays of weighted entries, then the column layouts and the row
 * table of the ride code. The sort cases store each entry's starting index as its payload, so
 * lost, doubled or reordered entries show up after sorting. The table case alternates adding a
 * row, rebinding and writing a flag.
 */
#include "Src/Game/Rides/RideSharedServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using Game::Rides::SortByFloatKey;
using Game::Rides::WeightedEntry;

TEST(RideSortByFloatKey, SortsEveryLengthAroundTheInsertionLimitAndWithManyEqualWeights)
{
    // A fixed seed gives the same arrays on every run.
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
            // Payloads began as 0 to n - 1, so in sorted order each must equal its index.
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(payloads[i], i);
        }
}

TEST(RideSortByFloatKey, FifteenEntriesKeepTheOrderOfEqualWeightsAsInsertionDoes)
{
    // Insertion moves an entry only past heavier ones: equal weights keep their order up to 15.
    std::vector<WeightedEntry> v;
    // Weights cycle through 0, 1, 2, so weight 0 belongs to payloads 0, 3, 6, 9 and 12, which must
    // come out in that order.
    for (uint32_t i = 0; i < 15; ++i)
        v.push_back(WeightedEntry{float(i % 3), i});
    SortByFloatKey(v.data(), v.data() + v.size());
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i].weight == v[i - 1].weight)
        {
            EXPECT_LT(v[i - 1].payload, v[i].payload);
        }
}

#include "Src/Game/Rides/RideRowLayouts.h"

TEST(RideRowLayouts, ColumnsAndTheRebindingThatClearsNewRowsFlags)
{
    using Game::Rides::RideRowLayout;
    uint16_t size = 0, alignment = 0;
    EXPECT_EQ(RideRowLayout::RideEIN().StreamCount(), 4);
    EXPECT_EQ(RideRowLayout::RideMotionAnalysis().StreamCount(), 3);
    // Each pair is size, then alignment, in column order.
    const uint16_t expected[4][2] = {{8, 8}, {1, 1}, {40, 4}, {8, 8}};
    for (uint16_t c = 0; c < 4; ++c)
    {
        RideRowLayout::RideEIN().StreamElement(c, &size, &alignment);
        EXPECT_EQ(size, expected[c][0]) << c;
        EXPECT_EQ(alignment, expected[c][1]) << c;
    }
    Game::Rides::RideEINRowTable table;
    ASSERT_NE(table.AddRow(10), Game::Rides::RideEINRowTable::kNoRow);
    table.Rebind();
    // Written after row 0 was bound, so a later Rebind that cleared the row again would lose this
    // 1.
    table.flags[0] = 1;
    ASSERT_NE(table.AddRow(11), Game::Rides::RideEINRowTable::kNoRow);
    table.Rebind();
    table.flags[1] = 1;
    table.Rebind();
    // Rows bound before keep their flags; each row is cleared once, when first bound.
    EXPECT_EQ(table.flags[0], 1);
    EXPECT_EQ(table.flags[1], 1);
    EXPECT_EQ(table.ids[1], 11u);
}
