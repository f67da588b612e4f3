// The prefab manager's flat maps: lookups, insertions and erasures that shift probe runs back
// (wrapping past the array's end) agree with a reference map through growth.
#include "data/prefab/EntityFlatMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

using namespace Prefabs;

namespace
{
// Keys whose home slot in the first 16-slot array is `home`.
std::vector<EntityID> KeysWithHome(uint64_t home, size_t count)
{
    std::vector<EntityID> keys;
    for (EntityID e = 1; keys.size() < count; ++e)
        if ((fHashInt64(e) & 15) == home)
            keys.push_back(e);
    return keys;
}

using Reference = std::map<std::pair<uint64_t, uint32_t>, int>;

void ExpectSame(const EntityFlatMap<fHashPair64_32, int>& map, const Reference& reference,
                const std::vector<fHashPair64_32>& universe)
{
    ASSERT_EQ(map.Size(), reference.size());
    for (const fHashPair64_32& k : universe)
    {
        const int* v = map.Find(k);
        const auto it = reference.find({k.a, k.b});
        if (it == reference.end())
            EXPECT_EQ(v, nullptr);
        else
        {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(*v, it->second);
        }
    }
}
} // namespace

TEST(EntityFlatMap, ErasingFromRunsThatWrapKeepsEveryOtherKeyReachable)
{
    // Runs homed at the last slots spill over the end of the 16-slot array; erasing at each place
    // of a run must leave the rest findable.
    struct Case
    {
        uint64_t home;
        size_t runLength;
        size_t erased;  // index within the run
    };
    const Case cases[] = {{15, 4, 0}, {15, 4, 1}, {15, 4, 3}, {14, 5, 2}, {0, 3, 0}, {7, 6, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.home * 100 + c.erased);
        EntityFlatMap<EntityID, int> map;
        std::vector<EntityID> keys = KeysWithHome(c.home, c.runLength);
        // A neighbour homed just after the run, displaced by it.
        const std::vector<EntityID> next = KeysWithHome((c.home + 1) & 15, 1);
        keys.push_back(next[0]);
        for (size_t i = 0; i < keys.size(); ++i)
            *map.FindOrAdd(keys[i]) = int(i);
        ASSERT_TRUE(map.Erase(keys[c.erased]));
        EXPECT_FALSE(map.Erase(keys[c.erased]));
        for (size_t i = 0; i < keys.size(); ++i)
        {
            const int* v = map.Find(keys[i]);
            if (i == c.erased)
                EXPECT_EQ(v, nullptr);
            else
            {
                ASSERT_NE(v, nullptr) << "key " << i;
                EXPECT_EQ(*v, int(i));
            }
        }
    }
}

TEST(EntityFlatMap, RandomInsertionsAndErasuresMatchAReferenceMap)
{
    std::mt19937 random(7);
    EntityFlatMap<fHashPair64_32, int> map;
    Reference reference;
    std::vector<fHashPair64_32> universe;
    for (uint64_t e = 1; e <= 300; ++e)
        for (uint32_t c = 0; c < 3; ++c)
            universe.push_back({e, c});
    for (int step = 0; step < 20000; ++step)
    {
        const fHashPair64_32 k = universe[random() % universe.size()];
        const std::pair<uint64_t, uint32_t> rk{k.a, k.b};
        if (random() % 3 == 0)
        {
            EXPECT_EQ(map.Erase(k), reference.erase(rk) == 1);
        }
        else
        {
            *map.FindOrAdd(k) = step;
            reference[rk] = step;
        }
        if (step % 997 == 0)
            ExpectSame(map, reference, universe);
    }
    ExpectSame(map, reference, universe);
    uint64_t visited = 0;
    map.ForEach([&](const fHashPair64_32& k, int v) {
        ++visited;
        EXPECT_EQ(reference.at({k.a, k.b}), v);
    });
    EXPECT_EQ(visited, reference.size());
}

TEST(EntityFlatMap, EntityZeroIsNeverAKey)
{
    EntityFlatMap<EntityID, int> map;
    EXPECT_EQ(map.FindOrAdd(kNoEntity), nullptr);
    EXPECT_FALSE(map.Contains(kNoEntity));
    EXPECT_FALSE(map.Erase(kNoEntity));
    map.Reserve(1000);
    *map.FindOrAdd(5) = 1;
    map.Clear();
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_FALSE(map.Contains(5));
}
