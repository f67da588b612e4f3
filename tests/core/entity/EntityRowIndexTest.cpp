// Entity row index: probes across runs of neighbouring ids, deletion that keeps displaced
// entries reachable, and growth, checked against a reference map.
#include "kestro/src/core/entity/EntityRowIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace
{
void ExpectMatches(const EntityRowIndex& index, const std::unordered_map<EntityID, uint32_t>& model,
                   const std::vector<EntityID>& universe)
{
    ASSERT_EQ(index.Count(), model.size());
    for (EntityID id : universe)
    {
        const uint32_t* row = index.Find(id);
        auto it = model.find(id);
        if (it == model.end())
        {
            EXPECT_EQ(row, nullptr) << id;
            continue;
        }
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(*row, it->second) << id;
    }
}
} // namespace

// Id shapes that crowd the probe sequences: one counter's run, strides that share low bits, and
// ids far apart whose runs of eight may meet in one stretch of slots.
TEST(EntityRowIndex, RandomInsertsAndErasesMatchAReferenceMap)
{
    const struct
    {
        EntityID first;
        EntityID stride;
    } shapes[] = {{1, 1}, {1000, 3}, {64, 1024}, {0x100000000ull, 0x10000000ull}};
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE(shape.stride);
        std::vector<EntityID> universe;
        for (EntityID i = 0; i < 3000; ++i)
            universe.push_back(shape.first + i * shape.stride);
        EntityRowIndex index;
        std::unordered_map<EntityID, uint32_t> model;
        std::mt19937 rng(11);
        for (int step = 0; step < 20000; ++step)
        {
            const EntityID id = universe[rng() % universe.size()];
            if (rng() % 3 != 0)
            {
                const bool fresh = model.find(id) == model.end();
                const auto result = index.Insert(id, uint32_t(step));
                EXPECT_EQ(result, fresh ? EntityRowIndex::InsertResult::kInserted : EntityRowIndex::InsertResult::kPresent);
                model.emplace(id, uint32_t(step));
            }
            else
            {
                EXPECT_EQ(index.Erase(id), model.erase(id) == 1);
            }
            if (step % 2500 == 0)
                ExpectMatches(index, model, universe);
        }
        ExpectMatches(index, model, universe);
    }
}

TEST(EntityRowIndex, EmptyIndexAndTheEmptyMarkerHoldNothing)
{
    EntityRowIndex index;
    EXPECT_EQ(index.Find(5), nullptr);
    EXPECT_FALSE(index.Erase(5));
    EXPECT_EQ(index.Insert(5, 9), EntityRowIndex::InsertResult::kInserted);
    ASSERT_NE(index.Find(5), nullptr);
    EXPECT_EQ(*index.Find(5), 9u);
    *index.Find(5) = 4;
    EXPECT_EQ(*index.Find(5), 4u);
    // The empty-slot marker is never a key.
    EXPECT_EQ(index.Insert(kNoEntity, 1), EntityRowIndex::InsertResult::kPresent);
    EXPECT_EQ(index.Find(kNoEntity), nullptr);
    EXPECT_FALSE(index.Erase(kNoEntity));
    EXPECT_EQ(index.Count(), 1u);
}
