// The triangulation's loose quadtree: node keys, shared and common-parent nodes, pruning, and
// queries that find every object a brute-force scan finds.
#include "render/trees/triangulation/TriangulationIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace
{
TriangulationIndexEntry Box(float minX, float minZ, float maxX, float maxZ)
{
    TriangulationIndexEntry e;
    e.boxMinX = minX;
    e.boxMinZ = minZ;
    e.boxMaxX = maxX;
    e.boxMaxZ = maxZ;
    return e;
}

std::vector<TriangulationIndexEntry*> Collect(TriangulationIndex::Cursor c)
{
    std::vector<TriangulationIndexEntry*> out;
    for (; c.Current(); c.Next())
        out.push_back(c.Current());
    return out;
}

bool Overlaps(const TriangulationIndexEntry& e, float minX, float minZ, float maxX, float maxZ)
{
    return e.boxMinX <= maxX && minX <= e.boxMaxX && e.boxMinZ <= maxZ && minZ <= e.boxMaxZ;
}

// Every object sits in the node of its own key and lies inside the loose box of that node and
// of each ancestor: what queries rely on.
void ExpectLooseContainment(const TriangulationIndex& index)
{
    for (TriangulationIndexEntry* o = index.First(); o; o = TriangulationIndex::Next(o))
    {
        float s, x, z;
        TriangulationIndex::NodeKey(o->boxMinX, o->boxMinZ, o->boxMaxX, o->boxMaxZ, s, x, z);
        ASSERT_EQ(o->indexNode->size, s);
        ASSERT_EQ(o->indexNode->centreX, x);
        ASSERT_EQ(o->indexNode->centreZ, z);
        for (const TriangulationIndexNode* n = o->indexNode; n && n->slot != 4; n = n->parent)
        {
            const float r = 2.0f * n->size;
            ASSERT_LE(n->centreX - r, o->boxMinX);
            ASSERT_GE(n->centreX + r, o->boxMaxX);
            ASSERT_LE(n->centreZ - r, o->boxMinZ);
            ASSERT_GE(n->centreZ + r, o->boxMaxZ);
        }
    }
}
} // namespace

TEST(TriangulationIndex, NodeKeyUsesPowerOfTwoSizeAndTrueFloorCentre)
{
    struct Case
    {
        float minX, minZ, maxX, maxZ;
        float size, centreX, centreZ;
    };
    const Case cases[] = {
        // Below 0.001 in both axes: the power of two below 0.001.
        {0.0f, 0.0f, 0.0001f, 0.0f, 0.0009765625f, 0.0009765625f, 0.0009765625f},
        {0.5f, 0.5f, 0.7f, 0.7f, 0.125f, 0.625f, 0.625f},
        // Box centre 0.6 with size 0.5: cell [0, 1) around 0.5 (rounding would give 1.5).
        {0.35f, 0.35f, 0.85f, 0.85f, 0.5f, 0.5f, 0.5f},
        // Box centre -0.3, size 0.5: cell [-1, 0) around -0.5.
        {-0.55f, -0.55f, -0.05f, -0.05f, 0.5f, -0.5f, -0.5f},
        {-3.0f, 1.0f, 1.0f, 2.0f, 4.0f, -4.0f, 4.0f},
    };
    for (const Case& c : cases)
    {
        float s, x, z;
        TriangulationIndex::NodeKey(c.minX, c.minZ, c.maxX, c.maxZ, s, x, z);
        EXPECT_EQ(s, c.size) << c.minX;
        EXPECT_EQ(x, c.centreX) << c.minX;
        EXPECT_EQ(z, c.centreZ) << c.minX;
    }
}

// The node centre scales by the reciprocal of the power-of-two cell width; it must round exactly
// as the quotient does, from tiny boxes near the origin to huge ones far out.
TEST(TriangulationIndex, NodeKeyCentresEqualTheQuotientsOfTheBoxCentre)
{
    std::mt19937 rng(104);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto reference = [](float c, float width) {
        const float q = c / width;
        float f = q;
        if (std::fabs(q) < 8388608.0f)
        {
            f = float(int32_t(q));
            if (f > q)
                f -= 1.0f;
        }
        return (f + 0.5f) * width;
    };
    for (int i = 0; i < 200000; ++i)
    {
        const float scale = std::ldexp(1.0f, int(rng() % 120) - 20);
        const float x = (unit(rng) - 0.5f) * scale, z = (unit(rng) - 0.5f) * scale;
        const float w = unit(rng) * std::ldexp(1.0f, int(rng() % 120) - 20);
        float s, cx, cz;
        TriangulationIndex::NodeKey(x, z, x + w, z + 0.5f * w, s, cx, cz);
        const float mx = 0.5f * (x + (x + w)), mz = 0.5f * (z + (z + 0.5f * w));
        ASSERT_EQ(cx, reference(mx, 2.0f * s)) << x << " " << w;
        ASSERT_EQ(cz, reference(mz, 2.0f * s)) << z << " " << w;
    }
}

TEST(TriangulationIndex, SameCellObjectsShareOneNodeInInsertionOrder)
{
    TriangulationIndex index;
    TriangulationIndexEntry a = Box(0.1f, 0.1f, 0.6f, 0.6f), b = Box(0.2f, 0.3f, 0.8f, 0.7f);
    ASSERT_TRUE(index.Insert(&a));
    ASSERT_TRUE(index.Insert(&b));
    EXPECT_EQ(a.indexNode, b.indexNode);
    EXPECT_EQ(index.NodeCount(), 1u);
    EXPECT_EQ(index.First(), &a);
    EXPECT_EQ(TriangulationIndex::Next(&a), &b);
    EXPECT_EQ(TriangulationIndex::Next(&b), nullptr);
}

TEST(TriangulationIndex, DistantObjectGetsCommonParentOfFirstCoveringSize)
{
    TriangulationIndex index;
    // Size 1 at centre (1, 1) and size 1 at centre (5, 1): the first power-of-two multiple whose
    // cell holds both centres is 4 (cell [0, 8) around 4).
    TriangulationIndexEntry a = Box(0.5f, 0.5f, 1.5f, 1.5f), b = Box(4.5f, 0.5f, 5.5f, 1.5f);
    ASSERT_TRUE(index.Insert(&a));
    ASSERT_TRUE(index.Insert(&b));
    ASSERT_NE(a.indexNode, b.indexNode);
    const TriangulationIndexNode* p = a.indexNode->parent;
    ASSERT_EQ(p, b.indexNode->parent);
    EXPECT_EQ(p->size, 4.0f);
    EXPECT_EQ(p->centreX, 4.0f);
    EXPECT_EQ(p->centreZ, 4.0f);
    EXPECT_EQ(index.NodeCount(), 3u);
    ExpectLooseContainment(index);
}

TEST(TriangulationIndex, RemovingLastObjectReturnsLeafAndEmptiedAncestors)
{
    TriangulationIndex index;
    TriangulationIndexEntry big = Box(0.0f, 0.0f, 7.0f, 7.0f);
    TriangulationIndexEntry a = Box(0.5f, 0.5f, 1.5f, 1.5f), b = Box(4.5f, 4.5f, 5.5f, 5.5f);
    TriangulationIndexEntry c = Box(4.6f, 4.6f, 4.7f, 4.7f);
    for (TriangulationIndexEntry* e : {&big, &a, &b, &c})
        ASSERT_TRUE(index.Insert(e));
    const uint64_t full = index.NodeCount();
    // c sits below b's node; removing it frees only c's leaf.
    index.Remove(&c);
    EXPECT_EQ(index.NodeCount(), full - 1);
    index.Remove(&b);
    index.Remove(&a);
    // The node of `big` keeps its object; everything below it is gone.
    EXPECT_EQ(index.NodeCount(), 1u);
    index.Remove(&big);
    EXPECT_EQ(index.NodeCount(), 0u);
    EXPECT_EQ(index.First(), nullptr);
}

TEST(TriangulationIndex, QueryContainingLooseBoxYieldsWholeSubtree)
{
    TriangulationIndex index;
    // Size 1 node around (1, 1): loose box [-1, 3]. The object's own box is outside the query.
    TriangulationIndexEntry e = Box(0.1f, 0.1f, 1.1f, 1.1f);
    ASSERT_TRUE(index.Insert(&e));
    EXPECT_EQ(Collect(index.Query(-1.0f, -1.0f, 3.0f, 3.0f)).size(), 1u);
    EXPECT_TRUE(Collect(index.Query(1.5f, 1.5f, 2.0f, 2.0f)).empty());
    EXPECT_EQ(Collect(index.Query(1.1f, 1.1f, 2.0f, 2.0f)).size(), 1u);
}

namespace
{
// Random inserts, removals and queries checked against a brute-force scan. A fraction of the
// objects (and queries) lies far out, 2^20 to 2^28 from the origin, where a small box's cell
// centre is no longer a float and differences of coordinates round.
void CheckRandomWorkload(uint32_t seed, float farFraction)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-300.0f, 300.0f);
    std::uniform_int_distribution<int> exponent(-10, 10);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> cellCoord(-20, 20);
    std::uniform_int_distribution<int> farExponent(20, 27);
    // A point far out, or on the far side of a near one's axis, so that far and near objects
    // share common parents.
    auto far = [&](float& x, float& z) {
        x = std::ldexp(1.0f, farExponent(rng)) * (1.0f + unit(rng)) * (unit(rng) < 0.5f ? -1.0f : 1.0f);
        if (unit(rng) < 0.5f)
            z = std::ldexp(1.0f, farExponent(rng)) * (1.0f + unit(rng));
    };
    TriangulationIndex index;
    std::vector<std::unique_ptr<TriangulationIndexEntry>> all;
    std::set<TriangulationIndexEntry*> live;
    auto makeObject = [&]() {
        const float size = std::ldexp(1.0f, exponent(rng)) * (0.5f + unit(rng));
        float x = pos(rng), z = pos(rng);
        if (farFraction > 0.0f && unit(rng) < farFraction)
            far(x, z);
        else if (unit(rng) < 0.3f)
        {
            // Right on a cell border of some power of two.
            const float step = std::ldexp(1.0f, exponent(rng));
            x = step * float(cellCoord(rng)) - 0.5f * size * unit(rng);
            z = step * float(cellCoord(rng));
        }
        auto e = std::make_unique<TriangulationIndexEntry>(Box(x, z, x + size * unit(rng), z + size));
        return e;
    };
    for (int round = 0; round < 4000; ++round)
    {
        if (round % 500 == 0)
            ExpectLooseContainment(index);
        const float r = unit(rng);
        if (r < 0.55f || live.empty())
        {
            all.push_back(makeObject());
            ASSERT_TRUE(index.Insert(all.back().get()));
            live.insert(all.back().get());
        }
        else if (r < 0.85f)
        {
            auto it = live.begin();
            std::advance(it, std::uniform_int_distribution<size_t>(0, live.size() - 1)(rng));
            TriangulationIndexEntry* victim = *it;
            TriangulationIndexEntry* expectedNext = TriangulationIndex::Next(victim);
            EXPECT_EQ(index.Remove(victim), expectedNext);
            live.erase(it);
        }
        else
        {
            float x = pos(rng), z = pos(rng);
            if (farFraction > 0.0f && unit(rng) < farFraction)
                far(x, z);
            const float w = std::ldexp(1.0f, exponent(rng)) * 4.0f * unit(rng);
            const float d = std::ldexp(1.0f, exponent(rng)) * 4.0f * unit(rng);
            std::set<TriangulationIndexEntry*> found;
            for (TriangulationIndexEntry* e : Collect(index.Query(x, z, x + w, z + d)))
            {
                EXPECT_TRUE(live.count(e));
                EXPECT_TRUE(found.insert(e).second) << "yielded twice";
            }
            for (TriangulationIndexEntry* e : live)
            {
                if (Overlaps(*e, x, z, x + w, z + d))
                {
                    ASSERT_TRUE(found.count(e)) << "missed an object at " << e->boxMinX << ", " << e->boxMinZ;
                }
            }
        }
    }
    ExpectLooseContainment(index);
    uint64_t walked = 0;
    for (TriangulationIndexEntry* o = index.First(); o; o = TriangulationIndex::Next(o))
        ++walked;
    EXPECT_EQ(walked, live.size());
    // Removing while walking visits every object once and leaves no node behind.
    for (TriangulationIndexEntry* o = index.First(); o;)
    {
        live.erase(o);
        o = index.Remove(o);
    }
    EXPECT_TRUE(live.empty());
    EXPECT_EQ(index.NodeCount(), 0u);
}
} // namespace

TEST(TriangulationIndex, RandomInsertsRemovesAndQueriesMatchBruteForce)
{
    CheckRandomWorkload(57, 0.0f);
}

TEST(TriangulationIndex, FarObjectsKeepTheirNodesLooseBoxesAndTheTreeWhole)
{
    for (uint32_t seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE(seed);
        CheckRandomWorkload(seed, 0.3f);
    }
}
