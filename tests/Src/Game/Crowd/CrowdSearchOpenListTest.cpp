// The crowd search's indexed heap against a sorted reference.
#include "Src/Game/Crowd/CrowdSearchOpenList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

using Game::Crowd::CrowdSearchOpenList;

namespace
{
// Index 40 becomes MakeKey(36, 4); the two halves add up to the index again, which is the place in
// the cost array that CostIndex must give back.
uint64_t OpenListKey(uint32_t index)
{
    // Keys spread over segments of 36 cells: offset in the high half, cell in the low one.
    return CrowdSearchOpenList::MakeKey(index / 36 * 36, index % 36);
}
} // namespace

TEST(CrowdSearchOpenList, RandomPushesDecreasesAndPopsKeepTheInvariantAndASortedReferencesOrder)
{
    constexpr uint32_t kCells = 5000;
    std::vector<float> costs(kCells, 0.0f);
    CrowdSearchOpenList list;
    // Push and Decrease take only a key, so the list reads costs through this pointer: a cost must
    // be in the array before either call, and the vector must not reallocate.
    list.Reset(costs.data(), kCells, 4);
    std::set<std::pair<float, uint32_t>> reference;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> cost(0.0f, 100.0f);
    for (int op = 0; op < 100000; ++op)
    {
        const uint32_t pick = rng() % 3;
        const uint32_t cell = rng() % kCells;
        const uint64_t key = OpenListKey(cell);
        if (pick == 0 && !list.Queued(key))
        {
            costs[cell] = cost(rng);
            reference.insert({costs[cell], cell});
            list.Push(key);
        }
        else if (pick == 1 && list.Queued(key))
        {
            // The set finds an entry by its cost and cell, so the old pair has to go before the
            // cost is halved.
            reference.erase({costs[cell], cell});
            costs[cell] *= 0.5f;
            reference.insert({costs[cell], cell});
            list.Decrease(key);
        }
        else if (pick == 2 && !list.Empty())
        {
            const uint64_t top = list.Top();
            const uint32_t topCell = CrowdSearchOpenList::CostIndex(top);
            // Only costs are compared, since the set breaks ties by cell and the heap need not;
            // the erase then takes out the cell the heap chose.
            ASSERT_EQ(costs[topCell], reference.begin()->first);
            reference.erase({costs[topCell], topCell});
            list.PopMin();
            EXPECT_FALSE(list.Queued(top));
        }
        ASSERT_EQ(list.Count(), reference.size());
        if (op % 997 == 0)
        {
            ASSERT_TRUE(list.CheckInvariant()) << op;
        }
    }
    EXPECT_TRUE(list.CheckInvariant());
}

TEST(CrowdSearchOpenList, TiesNeverSwapUpAndTheLeftChildWinsDown)
{
    std::vector<float> costs = {5.0f, 5.0f, 5.0f, 1.0f, 7.0f};
    CrowdSearchOpenList list;
    list.Reset(costs.data(), 5, 1);
    list.Push(0);
    list.Push(1);
    list.Push(2);
    EXPECT_EQ(list.HeapData()[1], 0u);  // equal costs keep their order
    EXPECT_EQ(list.HeapData()[2], 1u);
    EXPECT_EQ(list.HeapData()[3], 2u);
    list.PopMin();  // 2 moves to the top; its children 1 (left) ... tie: left wins, so no swap
    EXPECT_EQ(list.HeapData()[1], 2u);
    EXPECT_EQ(list.HeapData()[2], 1u);
    // Key 4 (cost 7) stays at position 3. Key 3 (cost 1) enters at position 4 and rises past keys
    // 1 and 2 to the top. Lowering key 4 to 0.5 then lifts it past key 3.
    list.Push(4);
    list.Push(3);
    costs[4] = 0.5f;
    list.Decrease(4);
    EXPECT_EQ(list.Top(), 4u);  // lowered to the smallest: at position 1
    EXPECT_TRUE(list.CheckInvariant());
}

TEST(CrowdSearchOpenList, PoppingTheOnlyKeyEmptiesTheListAndItsPositions)
{
    std::vector<float> costs = {3.0f};
    CrowdSearchOpenList list;
    list.Reset(costs.data(), 1, 1);
    list.Push(0);
    EXPECT_TRUE(list.Queued(0));
    list.PopMin();
    EXPECT_TRUE(list.Empty());
    EXPECT_FALSE(list.Queued(0));
    // Positions start at 1, so this is the root's slot; the pop must overwrite it rather than
    // leave key 0 there.
    EXPECT_EQ(list.HeapData()[1], 0xFFFFFFFFu);
}
