// The flat entity map behind FindForEntity: random inserts and erases against std::unordered_map,
// including erases inside long probe runs and across the table's wrap-around.
#include "kestro/src/core/streaming/EntityPackageMap.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

using Resource::EntityPointerMap;

TEST(EntityPointerMap, MatchesAReferenceMapThroughRandomInsertsAndErases)
{
    static int values[64];
    EntityPointerMap<int> map;
    std::unordered_map<EntityID, int*> reference;
    std::mt19937_64 rng(11);
    for (int step = 0; step < 200000; ++step)
    {
        // Few distinct keys, many collisions: long probe runs that erases must keep intact.
        const EntityID key = 1 + rng() % 600;
        int* value = &values[rng() % 64];
        if (rng() % 3 == 0)
        {
            auto it = reference.find(key);
            EXPECT_EQ(map.Erase(key), it == reference.end() ? nullptr : it->second);
            if (it != reference.end())
                reference.erase(it);
        }
        else
        {
            const bool inserted = reference.emplace(key, value).second;
            EXPECT_EQ(map.Insert(key, value), inserted);
        }
        if (step % 1000 == 0)
            for (EntityID k = 0; k <= 601; ++k)
            {
                auto it = reference.find(k);
                ASSERT_EQ(map.Find(k), it == reference.end() ? nullptr : it->second) << k;
            }
    }
    EXPECT_EQ(map.Size(), reference.size());
    EXPECT_FALSE(map.Insert(kNoEntity, &values[0]));
    EXPECT_EQ(map.Find(kNoEntity), nullptr);
}
