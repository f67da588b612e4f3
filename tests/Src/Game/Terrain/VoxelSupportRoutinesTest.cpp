// LOD distance rings, the terrain core's sorts and the decal release.
#include "Src/Game/Terrain/TerrainDecal.h"
#include "Src/Game/Terrain/VoxelLODDistanceTable.h"
#include "Src/Game/Terrain/VoxelSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace Game::Terrain
{
namespace
{
constexpr float kMax = 3.4028235e38f;

TEST(VoxelLODDistanceTable, RingsAtDoublingIntervalsWithTheBandAroundThem)
{
    const VoxelLODDistanceTable t(32.0f, 32.0f, 8.0f, 3);
    ASSERT_TRUE(t.Valid());
    EXPECT_EQ(t.levelCount, 3u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t.split) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t.merge) % 16, 0u);
    const float split[] = {-kMax, 3600.0f, 15376.0f};
    const float merge[] = {1296.0f, 4624.0f, kMax};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(t.split[i], split[i]) << i;
        EXPECT_EQ(t.merge[i], merge[i]) << i;
    }
}

TEST(VoxelLODDistanceTable, ASingleLevelNeverSplitsNorMerges)
{
    const VoxelLODDistanceTable t(10.0f, 5.0f, 2.0f, 1);
    ASSERT_TRUE(t.Valid());
    EXPECT_EQ(t.split[0], -kMax);
    EXPECT_EQ(t.merge[0], kMax);
}

TEST(VoxelLODDistanceTable, EveryLevelSplitsInsideWhereItsParentMerges)
{
    // Ring i at first + interval * (2^i - 1): each level's split ring lies beyond the merge ring
    // of the level below, so a node split at one distance is never merged at the same distance.
    const VoxelLODDistanceTable t(16.0f * 1.4142135f, 32.0f * 1.4142135f, 16.0f, 9);
    ASSERT_TRUE(t.Valid());
    float ring = 16.0f * 1.4142135f;
    float step = 1.0f;
    for (uint32_t i = 0; i + 1 < t.levelCount; ++i)
    {
        EXPECT_FLOAT_EQ(t.merge[i], (ring + 8.0f) * (ring + 8.0f)) << i;
        ring += step * 32.0f * 1.4142135f;
        step *= 2.0f;
        EXPECT_FLOAT_EQ(t.split[i + 1], (ring - 8.0f) * (ring - 8.0f)) << i;
        EXPECT_GT(t.split[i + 1], t.merge[i]) << i;
    }
}

TEST(VoxelSort, SampleEditsSortBySignedXThenYThenZ)
{
    std::vector<VoxelSampleEdit> e = {{1, 0, 0, 1}, {0, 5, 0, 2}, {-1, 0, 0, 3}};
    SortSampleEdits(e.data(), e.data() + e.size());
    EXPECT_EQ(e[0].x, -1);
    EXPECT_EQ(e[1].y, 5);
    EXPECT_EQ(e[2].x, 1);
    EXPECT_EQ(e[0].value, 3);
}

// Sizes around the insertion-sort limit and larger ranges, with many repeated keys (every edit
// point drawn from a small cube) so the partition meets runs of equal keys.
TEST(VoxelSort, RandomEditRangesMatchAReferenceSortAtEverySize)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> coord(-3, 3);
    for (size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 100u, 1000u, 20000u})
    {
        std::vector<VoxelAttributeEdit> e(n);
        for (size_t i = 0; i < n; ++i)
            e[i] = {coord(rng), coord(rng), coord(rng) * 100000, i};
        std::vector<VoxelAttributeEdit> ref = e;
        SortAttributeEdits(e.data(), e.data() + e.size());
        auto key = [](const VoxelAttributeEdit& a) { return std::make_tuple(a.x, a.y, a.z); };
        std::stable_sort(ref.begin(), ref.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
        ASSERT_TRUE(std::is_sorted(e.begin(), e.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); })) << n;
        // Same multiset: the payloads of each key group are a permutation of the reference's.
        std::vector<uint64_t> got, want;
        for (size_t i = 0; i < n; ++i)
        {
            ASSERT_EQ(key(e[i]), key(ref[i])) << n << " " << i;
            got.push_back(e[i].attributes);
            want.push_back(ref[i].attributes);
        }
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << n;
    }
}

TEST(VoxelSort, AdversarialOrdersSortCorrectly)
{
    // Sorted, reversed, all equal and organ-pipe inputs: the orders that hurt a median-of-three
    // quicksort most.
    const int n = 5000;
    std::vector<std::vector<float>> inputs(4);
    for (int i = 0; i < n; ++i)
    {
        inputs[0].push_back(float(i));
        inputs[1].push_back(float(n - i));
        inputs[2].push_back(1.0f);
        inputs[3].push_back(float(i < n / 2 ? i : n - i));
    }
    for (const auto& keys : inputs)
    {
        std::vector<VoxelChildDistance> c(keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            c[i] = {uint32_t(i), {keys[i], 0.0f, 0.0f, 0.0f}};
        SortChildDistances(c.data(), c.data() + c.size());
        std::vector<float> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        std::vector<uint32_t> items;
        for (size_t i = 0; i < c.size(); ++i)
        {
            ASSERT_EQ(c[i].value[0], sorted[i]) << i;
            items.push_back(c[i].item);
        }
        std::sort(items.begin(), items.end());
        for (size_t i = 0; i < items.size(); ++i)
            ASSERT_EQ(items[i], i);
    }
}

TEST(VoxelSort, FifteenAndSixteenEntryRangesGiveTheSameOrder)
{
    std::vector<VoxelChildDistance> a(16);
    for (uint32_t i = 0; i < 16; ++i)
        a[i] = {i, {float((i * 7) % 16), 0.0f, 0.0f, 0.0f}};
    std::vector<VoxelChildDistance> b(a.begin(), a.begin() + 15);
    SortChildDistances(a.data(), a.data() + 16);
    SortChildDistances(b.data(), b.data() + 15);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(a[i].value[0], float(i));
    // Keys 0..15 without key 15 * 7 % 16 = 9 (the 16th entry).
    float expect = 0.0f;
    for (size_t i = 0; i < 15; ++i, expect += 1.0f)
    {
        if (expect == 9.0f)
            expect += 1.0f;
        EXPECT_EQ(b[i].value[0], expect) << i;
    }
}

TEST(TerrainDecalRelease, FreesTheOutlineThePieceTypesAndTheDecal)
{
    // Under the address sanitizer a leak or double free of any of the owned blocks fails here.
    auto* decal = new TerrainDecal;
    decal->outline = new TerrainDecalOutline;
    decal->outline->segments.PushBack({{0, 0}, {1, 0}, {2, 0}});
    decal->outline->polygonPoints.PushBack({0, 0});
    decal->outline->indices.PushBack(0);
    decal->outline->convexParts.PushBack({{0, 0}, {1, 1}, 0, 1});
    decal->pieceTypes.PushBack(nullptr);
    ReleaseTerrainDecal(decal);

    auto* bare = new TerrainDecal;  // no outline yet: a decal whose build failed midway
    bare->pieceTypes.PushBack(nullptr);
    ReleaseTerrainDecal(bare);
    ReleaseTerrainDecal(nullptr);
}
} // namespace
} // namespace Game::Terrain
