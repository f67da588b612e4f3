// Shared checks of the spatial tests: random placements and hulls, the tree's structure
// invariants, a brute-force scan in walk order and one query of every kind.
#pragma once

#include "simulation/physics/fCollisionShape.h"
#include "simulation/spatial/SpatialQuery.h"
#include "simulation/spatial/SpatialTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <random>
#include <vector>

// Makes random shapes and queries for the spatial tests and judges a tree and its answers.
// CheckTreeInvariants walks the nodes, calls CheckQuadRecord at inner ones unless the records are
// stale, and ends with CheckWalkIndex. For answers, LeavesInWalkOrder lists the entries and
// BruteForce filters that list into the result a query must match, order included. A failed ASSERT
// leaves just the helper it stands in, so callers wrap the checks in ASSERT_NO_FATAL_FAILURE.
// Randomness comes from the caller's generator, so adding a draw shifts what later calls produce.
inline fTransform MakeTransform(std::mt19937& rng, float spread)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), p(-spread, spread);
    fQuaternion q(fSafeNormalise4(fVector4(u(rng), u(rng), u(rng), u(rng))));
    fTransform t;
    fTransform::FromTransformQ({q, fVector3(p(rng), p(rng) * 0.3f, p(rng))}, t);
    return t;
}

// Seven random points within 1 of the origin on each axis. Build comes after SetPoints because it
// works from those points.
inline fConvexHull SmallHull(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    fVector3 pts[7];
    for (fVector3& v : pts)
        v = fVector3(u(rng), u(rng), u(rng));
    fConvexHull h;
    h.SetPoints(pts, 7);
    h.Build();
    return h;
}

// Inner node p's four-wide record holds, lane by lane, p's leaf children and its inner children's
// children in walk order, and at an even depth (where walks read it) their boxes exactly.
inline void CheckQuadRecord(const SpatialTree& t, uint32_t p)
{
    // Works the lanes out again from the binary nodes: an inner child is replaced by its two
    // children, while a leaf child takes a lane itself. A leaf beside an inner child gives three
    // lanes.
    std::vector<uint32_t> expected;
    for (uint32_t c : {t.nodes[p].child1, t.nodes[p].child2})
    {
        if (t.nodes[c].type == SpatialTreeNode::Inner)
        {
            expected.push_back(t.nodes[c].child1);
            expected.push_back(t.nodes[c].child2);
        }
        else
            expected.push_back(c);
    }
    const SpatialQuadNode& q = t.quads[t.up[p].quad];
    ASSERT_EQ(q.node, p);
    // Lanes fill from the lowest bit without gaps, so three nodes give (1 << 3) - 1 = 7.
    ASSERT_EQ(q.lanes, (1u << expected.size()) - 1) << "record " << p;
    for (uint32_t k = 0; k < expected.size(); ++k)
    {
        const uint32_t x = expected[k];
        // For an inner node this number is the index of its record, for a leaf the index of its
        // entry. The leaves bit checked next tells the two apart.
        ASSERT_EQ(q.slot[k], t.up[x].quad) << "record " << p << " lane " << k;
        ASSERT_EQ((q.leaves >> k) & 1, t.nodes[x].type == SpatialTreeNode::Leaf ? 1u : 0u) << "record " << p;
        for (int a = 0; a < 3 && !t.up[p].oddDepth; ++a)
        {
            ASSERT_EQ(q.min[a][k], t.BoundsMin(x)[a]) << "record " << p << " lane " << k;
            ASSERT_EQ(q.max[a][k], t.BoundsMax(x)[a]) << "record " << p << " lane " << k;
        }
    }
    // A leaf bit may not stand on a lane that is not in use.
    ASSERT_EQ(q.leaves & ~q.lanes, 0u);
}

// A current walk index holds the leaves in walk order, four to a record, with their boxes and
// entries, and above them lanes holding exactly the union of the record each leads to, up to one
// root record.
inline void CheckWalkIndex(const SpatialTree& t)
{
    if (!t.indexLive)
        return;
    uint32_t place = 0;
    for (uint32_t i = t.root; i != SpatialTree::NullIndex;)
    {
        const SpatialWalkNode& w = t.walk[i];
        if (w.child1 != SpatialTree::NullIndex)
        {
            i = w.child1;
            continue;
        }
        // Four leaves share a record, so place 6 is lane 2 of record 1.
        const SpatialQuadNode& q = t.indexRecords[place >> 2];
        const uint32_t lane = place & 3;
        ASSERT_EQ(q.slot[lane], t.up[i].quad) << "place " << place;
        // The reverse map, from entry index to place, must agree with the lane reached by walking.
        ASSERT_EQ(t.indexPlace[t.up[i].quad], place);
        ASSERT_TRUE((q.lanes >> lane) & (q.leaves >> lane) & 1) << "place " << place;
        for (int a = 0; a < 3; ++a)
        {
            ASSERT_EQ(q.min[a][lane], w.min[a]) << "place " << place;
            ASSERT_EQ(q.max[a][lane], w.max[a]) << "place " << place;
        }
        ++place;
        i = w.next;
    }
    // Rounds up: 50 leaves need 13 records, the last with two lanes in use.
    uint32_t count = (place + 3) / 4;
    ASSERT_EQ(t.indexRecords[0].lanes, place >= 4 ? 0xFu : (1u << place) - 1);
    // Each pass compares a level with the one above it; the levels lie one after another in
    // indexRecords. With 50 leaves they hold 13, 4 and 1 records and start at 0, 13 and 17.
    for (uint32_t level = 0; level + 1 < t.indexLevelCount; ++level)
    {
        const uint32_t from = t.indexLevelStart[level];
        ASSERT_EQ(t.indexLevelStart[level + 1], from + count);
        for (uint32_t c = from; c < from + count; ++c)
        {
            const SpatialQuadNode& up = t.indexRecords[t.indexLevelStart[level + 1] + (c - from) / 4];
            const uint32_t lane = (c - from) & 3;
            ASSERT_EQ(up.slot[lane], c);
            ASSERT_EQ((up.lanes >> lane) & 1, 1u);
            ASSERT_EQ((up.leaves >> lane) & 1, 0u);
            const SpatialQuadNode& below = t.indexRecords[c];
            for (int a = 0; a < 3; ++a)
            {
                // The union is computed afresh from the lanes in use and compared for equality, so
                // a box that is too large fails just as one that is too small.
                float lo = FLT_MAX, hi = -FLT_MAX;
                for (uint32_t k = 0; k < 4; ++k)
                    if ((below.lanes >> k) & 1)
                    {
                        lo = std::min(lo, below.min[a][k]);
                        hi = std::max(hi, below.max[a][k]);
                    }
                ASSERT_EQ(up.min[a][lane], lo) << "record " << c;
                ASSERT_EQ(up.max[a][lane], hi) << "record " << c;
            }
        }
        count = (count + 3) / 4;
    }
    // The top level must have shrunk to one record, the root. With no leaves the count would be 0,
    // so a live index needs at least one.
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(t.indexRoot, t.indexLevelStart[t.indexLevelCount - 1]);
}

// The walk visits each node once; boxes contain children; parents, nexts and handles agree; the
// compact and four-wide records mirror their nodes' links and boxes; each leaf has an entry of its
// own, none of them on the entries' free list.
inline void CheckTreeInvariants(const SpatialTree& t, uint64_t expectedLeaves)
{
    // Nodes and entries are numbered separately, hence two tables with sizes of their own.
    std::vector<uint8_t> seen(t.capacity, 0), entryUsed(t.quadCapacity, 0);
    // Free entries are chained through their entity field, which holds the index of the next one.
    // Marking them first makes a leaf that uses a free entry fail further down.
    for (uint32_t r = t.entryFree; r != SpatialTree::NullIndex; r = uint32_t(t.entries[r].entity))
    {
        ASSERT_LT(r, t.quadCapacity);
        ASSERT_EQ(entryUsed[r], 0) << "entry " << r << " twice on the free list";
        entryUsed[r] = 1;
    }
    uint64_t visited = 0, leaves = 0;
    for (uint32_t i = t.root; i != SpatialTree::NullIndex;)
    {
        ASSERT_LT(i, t.capacity);
        // Also ends the check when damaged links form a loop, which the walk would otherwise
        // follow forever.
        ASSERT_EQ(seen[i], 0) << "node " << i << " visited twice";
        seen[i] = 1;
        ++visited;
        const SpatialTreeNode& n = t.nodes[i];
        const SpatialWalkNode& w = t.walk[i];
        ASSERT_EQ(t.up[i].parent, n.parent);
        // Stale records wait for the tree's next refresh, so depth parity and the four-wide
        // records are compared only while current. The root counts as even and each level below
        // flips the bit.
        if (!t.quadsStale)
        {
            ASSERT_EQ(t.up[i].oddDepth, n.parent == SpatialTree::NullIndex ? 0u : t.up[n.parent].oddDepth ^ 1u) << "node " << i;
        }
        ASSERT_EQ(w.next, n.next);
        ASSERT_EQ(w.child1, n.type == SpatialTreeNode::Inner ? n.child1 : SpatialTree::NullIndex);
        if (n.type == SpatialTreeNode::Inner)
        {
            for (uint32_t c : {n.child1, n.child2})
            {
                ASSERT_EQ(t.nodes[c].parent, i);
                for (int a = 0; a < 3; ++a)
                {
                    // Tests containment, not equality, so a parent box larger than the union of
                    // its children passes here.
                    ASSERT_LE(t.BoundsMin(i)[a], t.BoundsMin(c)[a]);
                    ASSERT_GE(t.BoundsMax(i)[a], t.BoundsMax(c)[a]);
                }
            }
            // These links thread the walk: child1 leads to child2, and child2 to whatever follows
            // the parent. Taking next at any node therefore skips its whole subtree.
            ASSERT_EQ(t.nodes[n.child1].next, n.child2);
            ASSERT_EQ(t.nodes[n.child2].next, n.next);
            if (!t.quadsStale)
            {
                ASSERT_NO_FATAL_FAILURE(CheckQuadRecord(t, i));
            }
            i = n.child1;
        }
        else
        {
            ASSERT_EQ(n.type, uint32_t(SpatialTreeNode::Leaf));
            ASSERT_EQ(n.handle->leafIndex, i);
            const uint32_t r = t.up[i].quad;
            ASSERT_LT(r, t.quadCapacity);
            ASSERT_EQ(entryUsed[r], 0) << "leaf " << i << "'s entry is free or another leaf's";
            entryUsed[r] = 1;
            // Reads the entry's shape, so trees whose entries hold a null shape cannot be given to
            // this check.
            const fAABB& b = t.Entry(i).shape->WorldBounds();
            for (int a = 0; a < 3; ++a)
                ASSERT_TRUE(t.BoundsMin(i)[a] == b.min[a] && t.BoundsMax(i)[a] == b.max[a]);
            ++leaves;
            i = n.next;
        }
    }
    // A node counted as in use but out of the walk's reach would leave this total short.
    ASSERT_EQ(visited, t.nodeCount);
    ASSERT_EQ(leaves, expectedLeaves);
    // Comes last because it follows the same links with no guard of its own against a loop.
    ASSERT_NO_FATAL_FAILURE(CheckWalkIndex(t));
}

// Every leaf's entry in walk order; a set of queries over an unchanged tree can share one list.
inline std::vector<const SpatialEntry*> LeavesInWalkOrder(const SpatialTree& tree)
{
    std::vector<const SpatialEntry*> leaves;
    // Accepting every box keeps the walk from skipping anything. The pointers lead to the tree's
    // own entries, so the list has to be taken again after the tree changes.
    tree.Visit([](const fVector4&, const fVector4&) { return true; },
               [&](const SpatialEntry& leaf) { leaves.push_back(&leaf); });
    return leaves;
}

// Every leaf in walk order, filtered by the query's own exact test.
inline std::vector<EntityID> BruteForce(const std::vector<const SpatialEntry*>& leaves, const SpatialQuery& q)
{
    // No tree box is tested here, so a leaf that a query's walk wrongly skips shows up as a
    // difference.
    std::vector<EntityID> out;
    for (const SpatialEntry* entry : leaves)
        if (SpatialQueryAccepts(q, *entry))
            out.push_back(entry->entity);
    return out;
}
inline std::vector<EntityID> BruteForce(const SpatialTree& tree, const SpatialQuery& q)
{
    return BruteForce(LeavesInWalkOrder(tree), q);
}

// One query of each of the nine kinds around random places within +-spread.
inline std::vector<std::unique_ptr<SpatialQuery>> MakeAllQueries(std::mt19937& rng, float spread, EntityID someEntity,
                                                                 uint16_t mask)
{
    std::uniform_real_distribution<float> p(-spread, spread), r(0.5f, 8.0f), u(-1.0f, 1.0f);
    // Heights stay within 0.3 of the spread: with a spread of 40, x and z reach 40 either way and
    // y reaches 12.
    auto pt = [&] { return fVector4(p(rng), p(rng) * 0.3f, p(rng), 0.0f); };
    const fVector4 c = pt();
    const float e = r(rng);
    std::vector<std::unique_ptr<SpatialQuery>> queries;
    // This query type serves three kinds, and its second vector changes meaning with them: the far
    // corner here, the direction for the ray, the radius in x for the sphere.
    queries.push_back(std::make_unique<SpatialAABBQuery>(SpatialQuery_AABB, mask, fVector4(c.m - fLane::Splat(e)),
                                                         fVector4(c.m + fLane::Splat(e))));
    queries.push_back(std::make_unique<SpatialBoxQuery>(mask, [&] {
        // Just the three axes are used; the position drawn along with them is dropped.
        const fTransform t = MakeTransform(rng, 1.0f);
        return fRotation{t.R, t.U, t.F};
    }(), pt(), fVector4(r(rng), r(rng), r(rng), 0.0f)));
    queries.push_back(std::make_unique<SpatialCapsuleQuery>(mask, pt(), pt(), r(rng) * 0.3f));
    auto convex = std::make_unique<SpatialConvexQuery>();
    fConvexHull hull = SmallHull(rng);
    fTransform at = MakeTransform(rng, spread);
    // The hull is moved to its place in the world before the query is set up from it.
    hull.Transform(at);
    SpatialQuery::InitConvexShapeQuery(*convex, hull, mask);
    queries.push_back(std::move(convex));
    auto overlap = std::make_unique<SpatialPointQuery>(SpatialQuery_Overlap, mask);
    // This kind is given an entity to search around, in place of a point.
    overlap->entity = someEntity;
    queries.push_back(std::move(overlap));
    auto point = std::make_unique<SpatialPointQuery>(SpatialQuery_Point, mask);
    point->point = pt();
    queries.push_back(std::move(point));
    queries.push_back(std::make_unique<SpatialAABBQuery>(SpatialQuery_Ray, mask, pt(),
                                                         fVector4(u(rng), u(rng) * 0.2f, u(rng), 0.0f)));
    queries.push_back(std::make_unique<SpatialAABBQuery>(SpatialQuery_Sphere, mask, pt(), fVector4(r(rng), 0, 0, 0)));
    queries.push_back(std::make_unique<SpatialNearRayQuery>(mask, pt(), r(rng) * 0.3f,
                                                            fVector4(p(rng), p(rng) * 0.1f, p(rng), 0.0f)));
    return queries;
}
