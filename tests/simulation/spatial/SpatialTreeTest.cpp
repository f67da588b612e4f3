// The threaded tree under random insertion, movement and removal: structure invariants after every
// batch, and every query kind returning exactly the hits of a scan over all leaves in walk order.
#include "simulation/physics/fCollisionShape.h"
#include "simulation/physics/fCollisionTests.h"
#include "simulation/spatial/SpatialGjk.h"
#include "simulation/spatial/SpatialNarrowPhase.h"
#include "simulation/spatial/SpatialQuery.h"
#include "simulation/spatial/SpatialTree.h"
#include "simulation/spatial/SpatialQueryChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace
{
// The kinds an entry can take: box, capsule, hull, sphere, and a compound of a sphere and a capsule.
fCollisionShape* MakeShape(std::mt19937& rng, int kind, const fTransform& at)
{
    std::uniform_real_distribution<float> s(0.2f, 1.5f);
    const fTransform id = fIdentityTransform();
    switch (kind)
    {
    case 0:
        return new fBoxShape(fVector3(s(rng), s(rng), s(rng)), at, id);
    case 1:
        return new fCapsuleShape(s(rng) * 0.5f, s(rng) * 2.0f, at, id);
    case 2:
        return new fConvexHullShape(SmallHull(rng), at, id);
    case 3:
        return new fSphereShape(s(rng), at, id);
    default:
    {
        fArray<fCollisionShape*> children;
        fTransform offset = fIdentityTransform();
        offset.P = fVector3(0.0f, 1.5f, 0.0f, 1.0f);
        children.PushBack(new fSphereShape(s(rng) * 0.5f, id, id));
        children.PushBack(new fCapsuleShape(0.3f, 1.0f, offset, offset));
        return new fCompoundShape(std::move(children), at, id);
    }
    }
}

struct TestDatabase
{
    SpatialTree tree;
    fHashMap<EntityID, fCollisionShape*> shapes;
    std::unordered_map<EntityID, std::unique_ptr<SpatialLeafHandle>> handles;

    ~TestDatabase()
    {
        for (auto it = shapes.Begin(); it; it = shapes.Next(it))
            delete it->Value();
    }

    void Add(EntityID e, fCollisionShape* shape, uint16_t categories)
    {
        auto handle = std::make_unique<SpatialLeafHandle>();
        const uint32_t n = tree.TakeNode(SpatialTreeNode::Leaf);
        ASSERT_NE(n, SpatialTree::NullIndex);
        SpatialTreeNode& node = tree.nodes[n];
        tree.SetBounds(n, fVector4(shape->WorldBounds().min.m), fVector4(shape->WorldBounds().max.m));
        node.handle = handle.get();
        tree.Entry(n) = {e, shape, 0, categories};
        *handle = {&tree, n};
        ASSERT_TRUE(tree.InsertLeaf(n));
        handles[e] = std::move(handle);
        shapes.Insert(e, shape);
    }
    void Move(EntityID e, const fTransform& to)
    {
        fCollisionShape* shape = *shapes.Find(e);
        shape->SetWorldTransform(to);
        tree.SetBounds(handles[e]->leafIndex, fVector4(shape->WorldBounds().min.m), fVector4(shape->WorldBounds().max.m));
        tree.Refit(handles[e]->leafIndex);
    }
    void Remove(EntityID e)
    {
        tree.RemoveLeaf(*handles[e]);
        EXPECT_EQ(handles[e]->tree, nullptr);
        handles.erase(e);
        delete *shapes.Find(e);
        shapes.Erase(e);
    }
};

void CheckInvariants(const TestDatabase& db) { CheckTreeInvariants(db.tree, db.handles.size()); }

std::vector<EntityID> RunQuery(const TestDatabase& db, SpatialQuery& q)
{
    RunSpatialQuery(db.tree, db.shapes, q);
    std::vector<EntityID> out;
    for (const SpatialEntry& e : q.hits)
        out.push_back(e.entity);
    return out;
}

uint64_t g_hitsSeen = 0;

void CheckQueries(const TestDatabase& db, std::mt19937& rng, EntityID someEntity)
{
    auto queries = MakeAllQueries(rng, 40.0f, someEntity, 0x7F);
    // The queries only read the tree: one walk lists the leaves for every scan.
    const std::vector<const SpatialEntry*> leaves = LeavesInWalkOrder(db.tree);
    for (auto& q : queries)
    {
        const std::vector<EntityID> got = RunQuery(db, *q);
        ASSERT_EQ(got, BruteForce(leaves, *q)) << "kind " << q->kind;
        g_hitsSeen += got.size();
        ASSERT_EQ(RunQuery(db, *q), got) << "a second run gives the same hits, kind " << q->kind;
    }
}
} // namespace

TEST(SpatialTree, FirstEntryIsTheRootAndASecondSplitsItInPlace)
{
    std::mt19937 rng(3);
    TestDatabase db;
    db.Add(1, MakeShape(rng, 3, MakeTransform(rng, 5.0f)), 1);
    const uint32_t root = db.tree.root;
    EXPECT_EQ(db.tree.nodes[root].next, SpatialTree::NullIndex);
    EXPECT_EQ(db.tree.nodes[root].parent, SpatialTree::NullIndex);
    db.Add(2, MakeShape(rng, 3, MakeTransform(rng, 5.0f)), 1);
    EXPECT_EQ(db.tree.root, root);
    const SpatialTreeNode& inner = db.tree.nodes[root];
    ASSERT_EQ(inner.type, uint32_t(SpatialTreeNode::Inner));
    EXPECT_EQ(db.handles[2]->leafIndex, inner.child1);
    EXPECT_EQ(db.handles[1]->leafIndex, inner.child2);
    EXPECT_EQ(db.tree.nodes[inner.child1].next, inner.child2);
    EXPECT_EQ(db.tree.nodeCount, 3u);

    const uint32_t freed1 = db.handles[2]->leafIndex, freed2 = db.handles[1]->leafIndex;
    db.Remove(2);
    EXPECT_EQ(db.tree.root, root);
    EXPECT_EQ(db.handles[1]->leafIndex, root);
    EXPECT_EQ(db.tree.nodes[root].parent, SpatialTree::NullIndex);
    EXPECT_EQ(db.tree.nodes[root].next, SpatialTree::NullIndex);
    EXPECT_EQ(db.tree.freeHead, freed1);
    EXPECT_EQ(db.tree.nodes[freed1].nextFree, freed2);
    CheckInvariants(db);
}

TEST(SpatialTree, GrowingPastTheReserveDoublesTheArrayAndKeepsIndices)
{
    std::mt19937 rng(5);
    TestDatabase db;
    EXPECT_EQ(db.tree.capacity, 4096u);
    for (EntityID e = 1; e <= 2049; ++e)
        db.Add(e, MakeShape(rng, 3, MakeTransform(rng, 50.0f)), 1);
    EXPECT_EQ(db.tree.nodeCount, 4097u);
    EXPECT_EQ(db.tree.capacity, 8192u);
    CheckInvariants(db);
}

TEST(SpatialTree, RandomEditsKeepInvariantsAndQueriesMatchABruteForceScan)
{
    std::mt19937 rng(42);
    TestDatabase db;
    std::vector<EntityID> live;
    EntityID nextId = 1;
    std::uniform_int_distribution<int> kind(0, 4);
    for (int i = 0; i < 1500; ++i)
    {
        db.Add(nextId, MakeShape(rng, kind(rng), MakeTransform(rng, 40.0f)), uint16_t(1u << (nextId % 8)));
        live.push_back(nextId++);
    }
    CheckInvariants(db);
    for (int frame = 0; frame < 60; ++frame)
    {
        std::uniform_int_distribution<size_t> pick(0, live.size() - 1);
        for (int m = 0; m < 150; ++m)
            db.Move(live[pick(rng)], MakeTransform(rng, 40.0f));
        for (int k = 0; k < 10; ++k)
        {
            const size_t at = pick(rng);
            db.Remove(live[at]);
            live[at] = live.back();
            live.pop_back();
            db.Add(nextId, MakeShape(rng, kind(rng), MakeTransform(rng, 40.0f)), uint16_t(1u << (nextId % 8)));
            live.push_back(nextId++);
        }
        db.tree.RelayoutIfChurned();
        ASSERT_NO_FATAL_FAILURE(CheckInvariants(db));
        for (int q = 0; q < 4; ++q)
            ASSERT_NO_FATAL_FAILURE(CheckQueries(db, rng, live[pick(rng)]));
    }
    EXPECT_GT(g_hitsSeen, 2000u);
}

TEST(SpatialTree, RenumberingInWalkOrderKeepsTheTreeItsWalkAndItsHandles)
{
    std::mt19937 rng(11);
    TestDatabase db;
    std::uniform_int_distribution<int> kind(0, 4);
    for (EntityID e = 1; e <= 3000; ++e)
        db.Add(e, MakeShape(rng, kind(rng), MakeTransform(rng, 60.0f)), uint16_t(1u << (e % 8)));
    for (EntityID e = 7; e <= 3000; e += 5)
        db.Remove(e);
    auto walkOf = [&] {
        std::vector<std::pair<EntityID, uint32_t>> order;  // leaf entity, depth
        for (uint32_t i = db.tree.root; i != SpatialTree::NullIndex;)
        {
            const SpatialTreeNode& n = db.tree.nodes[i];
            if (n.type == SpatialTreeNode::Leaf)
            {
                uint32_t depth = 0;
                for (uint32_t p = n.parent; p != SpatialTree::NullIndex; p = db.tree.nodes[p].parent)
                    ++depth;
                order.push_back({db.tree.Entry(i).entity, depth});
            }
            i = n.type == SpatialTreeNode::Inner ? n.child1 : n.next;
        }
        return order;
    };
    const auto before = walkOf();
    std::mt19937 queryRng(12);
    auto queries = MakeAllQueries(queryRng, 60.0f, 3, 0xFF);
    std::vector<std::vector<EntityID>> hits;
    for (auto& q : queries)
        hits.push_back(RunQuery(db, *q));

    ASSERT_TRUE(db.tree.Relayout());
    ASSERT_NO_FATAL_FAILURE(CheckInvariants(db));
    EXPECT_EQ(walkOf(), before) << "same leaves at the same depths in the same walk order";
    EXPECT_EQ(db.tree.root, 0u);
    EXPECT_EQ(db.tree.freeHead, uint32_t(db.tree.nodeCount)) << "the free nodes follow the tree";
    for (uint32_t i = 0; i < db.tree.nodeCount; ++i)
    {
        const SpatialTreeNode& n = db.tree.nodes[i];
        if (n.type == SpatialTreeNode::Inner)
        {
            ASSERT_EQ(n.child1, i + 1);
        }
        ASSERT_TRUE(n.next == SpatialTree::NullIndex || n.next > i) << "walks only read forwards";
    }
    for (size_t k = 0; k < queries.size(); ++k)
        EXPECT_EQ(RunQuery(db, *queries[k]), hits[k]) << "kind " << queries[k]->kind;

    for (EntityID e = 3001; e <= 3200; ++e)
        db.Add(e, MakeShape(rng, kind(rng), MakeTransform(rng, 60.0f)), 1);
    for (EntityID e = 1; e <= 400; e += 3)
        if (db.handles.count(e))
            db.Remove(e);
    ASSERT_NO_FATAL_FAILURE(CheckInvariants(db));
}

namespace
{
// Leaves with the given boxes, inserted in order, as entities arrive.
struct BoxTree
{
    SpatialTree tree;
    std::vector<SpatialLeafHandle> handles;

    explicit BoxTree(const std::vector<std::pair<fVector4, fVector4>>& boxes) : handles(boxes.size())
    {
        for (uint32_t k = 0; k < boxes.size(); ++k)
        {
            const uint32_t n = tree.TakeNode(SpatialTreeNode::Leaf);
            tree.SetBounds(n, boxes[k].first, boxes[k].second);
            tree.nodes[n].handle = &handles[k];
            tree.Entry(n) = {EntityID(k + 1), nullptr, 0, 1};
            handles[k] = {&tree, n};
            tree.InsertLeaf(n);
        }
    }
    uint32_t Depth() const
    {
        uint32_t deepest = 0;
        for (const SpatialLeafHandle& h : handles)
        {
            uint32_t d = 0;
            for (uint32_t p = tree.up[h.leafIndex].parent; p != SpatialTree::NullIndex; p = tree.up[p].parent)
                ++d;
            deepest = std::max(deepest, d);
        }
        return deepest;
    }
};

bool Overlap(const fVector4& lo, const fVector4& hi, const fVector4& mn, const fVector4& mx)
{
    return (_mm_movemask_ps(_mm_cmple_ps(fLane::Max(lo.m, mn.m), fLane::Min(hi.m, mx.m))) & 7) == 7;
}

// The leaf each entry belongs to, by entry index.
std::vector<uint32_t> LeavesOfEntries(const SpatialTree& t)
{
    std::vector<uint32_t> leafOf(t.quadCapacity, SpatialTree::NullIndex);
    for (uint32_t i = t.root; i != SpatialTree::NullIndex; i = t.walk[i].child1 != SpatialTree::NullIndex ? t.walk[i].child1 : t.walk[i].next)
        if (t.walk[i].child1 == SpatialTree::NullIndex)
            leafOf[t.up[i].quad] = i;
    return leafOf;
}

// The binary walk with a one-box overlap test, against the four-wide walk of the same box.
std::vector<EntityID> OneBoxAtATime(const SpatialTree& t, const fVector4& lo, const fVector4& hi)
{
    std::vector<EntityID> out;
    t.Visit([&](const fVector4& mn, const fVector4& mx) { return Overlap(lo, hi, mn, mx); },
            [&](const SpatialEntry& n) { out.push_back(n.entity); });
    return out;
}
// The four-wide walk, whose visitor also gets each leaf's box: the one the tree holds.
std::vector<EntityID> FourAtATime(const SpatialTree& t, const fVector4& lo, const fVector4& hi)
{
    std::vector<EntityID> out;
    const std::vector<uint32_t> leafOf = LeavesOfEntries(t);
    t.VisitOverlapping(lo.m, hi.m, [&](const SpatialEntry& n, const fVector4& boxMin, const fVector4& boxMax) {
        const uint32_t leaf = leafOf[size_t(&n - t.entries)];
        for (int a = 0; a < 4; ++a)
        {
            EXPECT_EQ(boxMin[a], t.BoundsMin(leaf)[a]) << "leaf " << leaf;
            EXPECT_EQ(boxMax[a], t.BoundsMax(leaf)[a]) << "leaf " << leaf;
        }
        out.push_back(n.entity);
    });
    return out;
}
} // namespace

// Scattered leaves, a line of leaves inserted in order (each goes below the last, so the tree is a
// chain far deeper than the four-wide walk's pending records) and leaves with NaN or infinite
// coordinates: the four-wide walk of boxes and of rays gives the binary walk's hits in its order,
// and so the same as a scan of every leaf.
// A tree built by insertion and moved by refits only holds the exact union of its children in every
// inner box, and current four-wide records. Batches of refits, smaller and larger than the climbs they walk ahead, some naming a
// leaf twice, keep that, the four-wide records and the queries' answers.
TEST(SpatialTree, BatchedRefitsLeaveEveryBoxTheUnionOfItsChildren)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> p(-300.0f, 300.0f), h(0.2f, 4.0f), nudge(-2.0f, 2.0f);
    auto box = [&](float x, float z) {
        const float e = h(rng);
        return std::make_pair(fVector4(x - e, -e, z - e, 0.0f), fVector4(x + e, e, z + e, 0.0f));
    };
    std::vector<std::pair<fVector4, fVector4>> boxes;
    for (int k = 0; k < 3000; ++k)
        boxes.push_back(box(p(rng), p(rng)));
    BoxTree t(boxes);
    t.tree.RelayoutIfChurned();
    auto exactUnions = [&] {
        for (uint32_t i = t.tree.root; i != SpatialTree::NullIndex;)
        {
            const SpatialTreeNode& n = t.tree.nodes[i];
            if (n.type != SpatialTreeNode::Inner)
            {
                i = n.next;
                continue;
            }
            for (int a = 0; a < 3; ++a)
            {
                ASSERT_EQ(t.tree.BoundsMin(i)[a], std::min(t.tree.BoundsMin(n.child1)[a], t.tree.BoundsMin(n.child2)[a])) << "node " << i;
                ASSERT_EQ(t.tree.BoundsMax(i)[a], std::max(t.tree.BoundsMax(n.child1)[a], t.tree.BoundsMax(n.child2)[a])) << "node " << i;
            }
            ASSERT_NO_FATAL_FAILURE(CheckQuadRecord(t.tree, i));
            i = n.child1;
        }
    };
    std::uniform_int_distribution<size_t> pick(0, boxes.size() - 1);
    std::uniform_real_distribution<float> q(-320.0f, 320.0f), e(1.0f, 60.0f);
    for (size_t batch : {size_t(1), size_t(7), size_t(29), size_t(30), size_t(31), size_t(64), size_t(900)})
    {
        std::vector<uint32_t> leaves;
        for (size_t k = 0; k < batch; ++k)
        {
            const size_t who = pick(rng);
            // Far jumps and small steps; a few leaves twice.
            const bool far = k % 3 == 0;
            const float cx = 0.5f * (boxes[who].first.X() + boxes[who].second.X());
            const float cz = 0.5f * (boxes[who].first.Z() + boxes[who].second.Z());
            boxes[who] = far ? box(p(rng), p(rng)) : box(cx + nudge(rng), cz + nudge(rng));
            const uint32_t leaf = t.handles[who].leafIndex;
            t.tree.SetBounds(leaf, boxes[who].first, boxes[who].second);
            leaves.push_back(leaf);
            if (k % 11 == 5)
                leaves.push_back(leaf);
        }
        t.tree.RefitLeaves(leaves.data(), leaves.size());
        ASSERT_NO_FATAL_FAILURE(exactUnions()) << "batch of " << batch;
        for (int k = 0; k < 30; ++k)
        {
            const float cx = q(rng), cz = q(rng), r = e(rng);
            const fVector4 lo(cx - r, -5.0f, cz - r, 0.0f), hi(cx + r, 5.0f, cz + r, 0.0f);
            std::vector<EntityID> scan;
            for (size_t b = 0; b < boxes.size(); ++b)
                if (Overlap(lo, hi, boxes[b].first, boxes[b].second))
                    scan.push_back(EntityID(b + 1));
            std::vector<EntityID> four = FourAtATime(t.tree, lo, hi);
            std::sort(four.begin(), four.end());
            ASSERT_EQ(four, scan) << "batch of " << batch << ", query " << k;
        }
    }
}

TEST(SpatialTree, FourWideWalkGivesTheBinaryWalksHitsInItsOrder)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> p(-100.0f, 100.0f), s(0.1f, 4.0f);
    auto around = [](float x, float y, float z, float h) {
        return std::make_pair(fVector4(x - h, y - h, z - h, 0.0f), fVector4(x + h, y + h, z + h, 0.0f));
    };
    std::vector<std::pair<fVector4, fVector4>> scattered, line, odd;
    for (int k = 0; k < 3000; ++k)
        scattered.push_back(around(p(rng), p(rng) * 0.2f, p(rng), s(rng)));
    for (int k = 0; k < 600; ++k)
        line.push_back(around(float(k) * 0.3f - 90.0f, 0.0f, 0.0f, 0.5f));
    odd = scattered;
    odd.resize(800);
    odd[5].first = fVector4(nan, 0.0f, 0.0f, 0.0f);
    odd[90].second = fVector4(1.0f, nan, 1.0f, 0.0f);
    odd[400] = {fVector4(-inf, -1.0f, -1.0f, 0.0f), fVector4(-50.0f, 1.0f, 1.0f, 0.0f)};
    odd[401] = {fVector4(10.0f, -1.0f, -1.0f, 0.0f), fVector4(inf, inf, inf, 0.0f)};
    struct Case
    {
        const char* name;
        const std::vector<std::pair<fVector4, fVector4>>& boxes;
    };
    for (const Case& c : {Case{"scattered", scattered}, Case{"line", line}, Case{"odd coordinates", odd}})
    {
        BoxTree t(c.boxes);
        if (&c.boxes == &line)
        {
            ASSERT_GT(t.Depth(), 2 * SpatialTree::kQuadStackDepth) << "the line is deeper than the pending records";
        }
        uint64_t hits = 0;
        auto check = [&](const fVector4& lo, const fVector4& hi) {
            const std::vector<EntityID> got = FourAtATime(t.tree, lo, hi);
            ASSERT_EQ(got, OneBoxAtATime(t.tree, lo, hi)) << c.name;
            std::vector<EntityID> scan;
            t.tree.Visit([](const fVector4&, const fVector4&) { return true; },
                         [&](const SpatialEntry& n, const fVector4& mn, const fVector4& mx) {
                             if (Overlap(lo, hi, mn, mx))
                                 scan.push_back(n.entity);
                         });
            ASSERT_EQ(got, scan) << c.name;
            hits += got.size();
        };
        std::uniform_real_distribution<float> e(0.5f, 30.0f);
        for (int q = 0; q < 300; ++q)
        {
            const float h = e(rng);
            const auto box = around(p(rng), p(rng) * 0.2f, p(rng), h);
            ASSERT_NO_FATAL_FAILURE(check(box.first, box.second));
        }
        ASSERT_NO_FATAL_FAILURE(check(fVector4(-inf, -inf, -inf, 0.0f), fVector4(inf, inf, inf, 0.0f)));
        ASSERT_NO_FATAL_FAILURE(check(fVector4(nan, -inf, -inf, 0.0f), fVector4(inf, inf, nan, 0.0f)));
        EXPECT_GT(hits, c.boxes.size()) << c.name;

        // Rays towards a leaf, some along an axis or with a NaN: the four-wide ray test against the
        // one-box test, and against a scan of every leaf. A leaf stored empty (NaN bounds) is found
        // by no four-wide ray walk; the one-box slab test passes it wherever the walk reaches it.
        uint64_t rayHits = 0;
        std::uniform_int_distribution<size_t> pick(0, c.boxes.size() - 1);
        for (int q = 0; q < 200; ++q)
        {
            const fVector3 o(p(rng), p(rng) * 0.2f, p(rng), 0.0f);
            const auto& target = c.boxes[pick(rng)];
            fVector3 d(((target.first.m + target.second.m) * fLane::Splat(0.5f)) - o.m);
            if (q % 5 == 1)
                d = fVector3(0.0f, 0.0f, d.Z(), 0.0f);
            if (q % 50 == 2)
                d = fVector3(nan, 0.0f, 1.0f, 0.0f);
            std::vector<EntityID> four, one, scan;
            t.tree.VisitQuads(SpatialQuadRayTest(o, d), [&](const SpatialEntry& n) { four.push_back(n.entity); });
            auto empty = [](const fVector4& mn, const fVector4& mx) { return !(mn.X() <= mx.X()); };
            t.tree.Visit([&](const fVector4& mn, const fVector4& mx) { return RayIntersectsAABB(o, d, fVector3(mn.m), fVector3(mx.m)); },
                         [&](const SpatialEntry& n, const fVector4& mn, const fVector4& mx) {
                             if (!empty(mn, mx))
                                 one.push_back(n.entity);
                         });
            t.tree.Visit([](const fVector4&, const fVector4&) { return true; }, [&](const SpatialEntry& n, const fVector4& mn, const fVector4& mx) {
                if (!empty(mn, mx) && RayIntersectsAABB(o, d, fVector3(mn.m), fVector3(mx.m)))
                    scan.push_back(n.entity);
            });
            ASSERT_EQ(four, one) << c.name << " ray " << q;
            ASSERT_EQ(four, scan) << c.name << " ray " << q;
            rayHits += four.size();
        }
        EXPECT_GT(rayHits, 0u) << c.name;
    }
}

// The level-order walk gives the binary walk's leaves in its order, or hands the query over having
// visited nothing: small answers in a bushy tree and at either end of a chain (far deeper than a
// level-order walk's list is long) are its own, the whole tree outgrows its list, and answers in
// between go either way. The four-wide walk gives the binary walk's answer in every case.
TEST(SpatialTree, LevelOrderWalkGivesTheWalksOrderOrHandsOverHavingVisitedNothing)
{
    const uint32_t n = SpatialTree::kLevelItems;
    // Unit boxes along x, inserted shuffled (a bushy tree) or in order (a chain, each leaf below the
    // one before).
    std::vector<std::pair<fVector4, fVector4>> row;
    for (uint32_t k = 0; k < 4 * n; ++k)
        row.push_back({fVector4(float(k), 0.0f, 0.0f, 0.0f), fVector4(float(k) + 0.5f, 1.0f, 1.0f, 0.0f)});
    std::vector<std::pair<fVector4, fVector4>> shuffled = row;
    std::mt19937 rng(12);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    BoxTree bushy(shuffled), chain(row);
    bushy.tree.RelayoutIfChurned();
    ASSERT_GT(chain.Depth(), 2 * n) << "the chain is deeper than the list is long";
    struct Case
    {
        const char* name;
        const SpatialTree& tree;
        float from;
        uint32_t leaves;
    };
    const Case cases[] = {
        {"nothing", bushy.tree, -10.0f, 0},
        {"one leaf", bushy.tree, 300.0f, 1},
        {"a few leaves", bushy.tree, 100.0f, 12},
        {"a quarter of the list", bushy.tree, 500.0f, n / 4},
        {"the list's length", bushy.tree, 0.0f, n},
        {"twice that", bushy.tree, 200.0f, 2 * n},
        {"every leaf", bushy.tree, 0.0f, 4 * n},
        {"the chain's first leaves, near the root", chain.tree, 0.0f, 3},
        {"its last ones, deepest", chain.tree, float(4 * n - 3), 3},
        {"the whole chain", chain.tree, 0.0f, 4 * n},
    };
    for (const Case& c : cases)
    {
        const fVector4 lo(c.from - 0.25f, -1.0f, -1.0f, 0.0f), hi(c.from + float(c.leaves) - 0.75f, 2.0f, 2.0f, 0.0f);
        SpatialQuadBoxTest test(lo.m, hi.m);
        std::vector<EntityID> got;
        auto visit = [&](const SpatialEntry& e) { got.push_back(e.entity); };
        const bool byLevel = c.tree.VisitQuadsByLevel(test, visit);
        if (c.leaves <= 12 || c.leaves == 4 * n)
        {
            EXPECT_EQ(byLevel, c.leaves <= 12) << c.name;
        }
        const std::vector<EntityID> binary = OneBoxAtATime(c.tree, lo, hi);
        EXPECT_EQ(binary.size(), c.leaves) << c.name;
        EXPECT_EQ(got, byLevel ? binary : std::vector<EntityID>{}) << c.name;
        EXPECT_EQ(FourAtATime(c.tree, lo, hi), binary) << c.name;
    }
}

// Emptying a chain-shaped tree leaf by leaf lifts large subtrees: the records go stale rather
// than being rebuilt each time, walks give the same hits meanwhile, insertions and moves carry on,
// and the refresh at the next frame update brings every record and depth parity back.
TEST(SpatialTree, RemovalsBesideLargeSubtreesLeaveTheRecordsToTheNextRefresh)
{
    std::vector<std::pair<fVector4, fVector4>> line;
    for (int k = 0; k < 800; ++k)
        line.push_back({fVector4(float(k), 0.0f, 0.0f, 0.0f), fVector4(float(k) + 0.5f, 1.0f, 1.0f, 0.0f)});
    BoxTree t(line);
    std::vector<int> order(line.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = int(k);
    std::mt19937 rng(8);
    std::shuffle(order.begin(), order.end(), rng);
    std::uniform_real_distribution<float> x(-10.0f, 810.0f), e(0.5f, 40.0f);
    auto checkRecords = [&] {
        for (uint32_t i = t.tree.root; i != SpatialTree::NullIndex;)
        {
            const SpatialTreeNode& n = t.tree.nodes[i];
            ASSERT_EQ(t.tree.up[i].oddDepth, n.parent == SpatialTree::NullIndex ? 0u : t.tree.up[n.parent].oddDepth ^ 1u);
            if (n.type == SpatialTreeNode::Inner)
            {
                ASSERT_NO_FATAL_FAILURE(CheckQuadRecord(t.tree, i));
            }
            i = n.type == SpatialTreeNode::Inner ? n.child1 : n.next;
        }
    };
    bool wentStale = false;
    size_t removed = 0;
    for (int batch = 0; removed < order.size(); ++batch)
    {
        for (int k = 0; k < 50 && removed < order.size(); ++k)
            t.tree.RemoveLeaf(t.handles[size_t(order[removed++])]);
        // A move while the records wait.
        if (removed < order.size())
        {
            const uint32_t leaf = t.handles[size_t(order[removed])].leafIndex;
            t.tree.SetBounds(leaf, fVector4(400.0f, 0.0f, 0.0f, 0.0f), fVector4(401.0f, 1.0f, 1.0f, 0.0f));
            t.tree.Refit(leaf);
        }
        wentStale = wentStale || t.tree.quadsStale;
        for (int q = 0; q < 20; ++q)
        {
            const float c = x(rng), h = e(rng);
            const fVector4 lo(c - h, -1.0f, -1.0f, 0.0f), hi(c + h, 2.0f, 2.0f, 0.0f);
            ASSERT_EQ(FourAtATime(t.tree, lo, hi), OneBoxAtATime(t.tree, lo, hi)) << "batch " << batch;
        }
        t.tree.RelayoutIfChurned();
        ASSERT_FALSE(t.tree.quadsStale);
        ASSERT_NO_FATAL_FAILURE(checkRecords()) << "batch " << batch;
    }
    EXPECT_TRUE(wentStale);
    EXPECT_EQ(t.tree.root, SpatialTree::NullIndex);
}

// A tree of rows inserted part by part in row order grows long chains: its walks go through the walk
// index, whose answers (boxes and rays, in order) are the binary walk's through moves (patched in
// place), insertions and removals (the tree's records answer until the frame update rebuilds it).
TEST(SpatialTree, TheWalkIndexOfAChainShapedTreeAnswersAsTheBinaryWalk)
{
    std::vector<std::pair<fVector4, fVector4>> rows;
    for (int r = 0; r < 20; ++r)
        for (int k = 0; k < 60; ++k)
            rows.push_back({fVector4(float(k), 0.0f, 3.0f * float(r), 0.0f), fVector4(float(k) + 1.0f, 0.2f, 3.0f * float(r) + 2.0f, 0.0f)});
    BoxTree t(rows);
    t.tree.RelayoutIfChurned();
    ASSERT_TRUE(t.tree.indexLive) << "the rows' chains make the tree deep";
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> x(-5.0f, 65.0f), z(-5.0f, 65.0f), e(0.1f, 12.0f), u(-1.0f, 1.0f);
    auto rayHits = [](const SpatialTree& tree, const fVector3& o, const fVector3& d, bool binary) {
        const SpatialQuadRayTest test(o, d);
        std::vector<EntityID> out;
        auto visit = [&](const SpatialEntry& n) { out.push_back(n.entity); };
        if (!binary)
            tree.VisitQuads(test, visit);
        else
            tree.Visit([&](const fVector4& mn, const fVector4& mx) {
                SpatialQuadNode one;
                for (int a = 0; a < 3; ++a)
                    for (int k = 0; k < 4; ++k)
                    {
                        one.min[a][k] = k == 0 ? mn[a] : FLT_MAX;
                        one.max[a][k] = k == 0 ? mx[a] : -FLT_MAX;
                    }
                return (test(one) & 1) != 0;
            }, visit);
        return out;
    };
    uint64_t hits = 0;
    auto agree = [&](const char* stage) {
        ASSERT_NO_FATAL_FAILURE(CheckWalkIndex(t.tree)) << stage;
        // Everything: more records pass a level than the level-order walk keeps, so the
        // depth-first walk answers.
        const fVector4 allLo(-100.0f, -100.0f, -100.0f, 0.0f), allHi(100.0f, 100.0f, 100.0f, 0.0f);
        const std::vector<EntityID> all = FourAtATime(t.tree, allLo, allHi);
        ASSERT_EQ(all, OneBoxAtATime(t.tree, allLo, allHi)) << stage;
        ASSERT_GE(all.size(), rows.size() - 1) << stage;
        for (int q = 0; q < 200; ++q)
        {
            const float cx = x(rng), cz = z(rng), h = e(rng), d = e(rng);
            const fVector4 lo(cx - h, -1.0f, cz - d, 0.0f), hi(cx + h, 1.0f, cz + d, 0.0f);
            const std::vector<EntityID> four = FourAtATime(t.tree, lo, hi);
            ASSERT_EQ(four, OneBoxAtATime(t.tree, lo, hi)) << stage << " query " << q;
            hits += four.size();
            const fVector3 o(cx, 0.1f, cz), dir(40.0f * u(rng), 0.0f, 40.0f * u(rng));
            ASSERT_EQ(rayHits(t.tree, o, dir, false), rayHits(t.tree, o, dir, true)) << stage << " ray " << q;
        }
    };
    ASSERT_NO_FATAL_FAILURE(agree("built"));
    // Moves, grown and shrunk, some far across the rows.
    std::vector<uint32_t> moved;
    for (int k = 0; k < 100; ++k)
    {
        const uint32_t leaf = t.handles[size_t(k * 7)].leafIndex;
        const float cx = x(rng), cz = z(rng), h = 0.5f * e(rng);
        t.tree.SetBounds(leaf, fVector4(cx - h, 0.0f, cz - h, 0.0f), fVector4(cx + h, 0.2f, cz + h, 0.0f));
        if (k < 50)
            t.tree.Refit(leaf);
        else
            moved.push_back(leaf);
    }
    t.tree.RefitLeaves(moved.data(), moved.size());
    ASSERT_TRUE(t.tree.indexLive);
    ASSERT_NO_FATAL_FAILURE(agree("moved"));
    // An insertion and a removal leave the index to the next frame update.
    const uint32_t added = t.tree.TakeNode(SpatialTreeNode::Leaf);
    SpatialLeafHandle addedHandle{};
    t.tree.SetBounds(added, fVector4(30.0f, 0.0f, 10.0f, 0.0f), fVector4(31.0f, 0.2f, 11.0f, 0.0f));
    t.tree.nodes[added].handle = &addedHandle;
    t.tree.Entry(added) = {EntityID(10000), nullptr, 0, 1};
    addedHandle = {&t.tree, added};
    t.tree.InsertLeaf(added);
    t.tree.RemoveLeaf(t.handles[300]);
    ASSERT_FALSE(t.tree.indexLive);
    ASSERT_NO_FATAL_FAILURE(agree("changed"));
    t.tree.RelayoutIfChurned();
    ASSERT_TRUE(t.tree.indexLive);
    ASSERT_NO_FATAL_FAILURE(agree("rebuilt"));
    EXPECT_GT(hits, 1000u);
}

// A leaf whose box has a NaN coordinate, inserted or moved there, is found by no box query, and
// every other leaf (whose ancestors it shares) is still found; moved back, it is found again.
TEST(SpatialTree, ALeafWithANaNBoxHidesNoOtherLeaf)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const fVector4 all(-1000.0f, -1000.0f, -1000.0f, 0.0f), allHi(1000.0f, 1000.0f, 1000.0f, 0.0f);
    auto boxOf = [](int k) {
        return std::make_pair(fVector4(float(k), 0.0f, 0.0f, 0.0f), fVector4(float(k) + 0.5f, 1.0f, 1.0f, 0.0f));
    };
    auto found = [&](const SpatialTree& t) {
        std::vector<EntityID> four = FourAtATime(t, all, allHi), one = OneBoxAtATime(t, all, allHi);
        EXPECT_EQ(four, one);
        std::sort(four.begin(), four.end());
        return four;
    };
    auto allBut = [](std::initializer_list<EntityID> missing) {
        std::vector<EntityID> out;
        for (EntityID e = 1; e <= 64; ++e)
            if (std::find(missing.begin(), missing.end(), e) == missing.end())
                out.push_back(e);
        return out;
    };
    for (const int nanAt : {0, 10, 63})
    {
        std::vector<std::pair<fVector4, fVector4>> boxes;
        for (int k = 0; k < 64; ++k)
            boxes.push_back(boxOf(k));
        boxes[nanAt].second = fVector4(nan, 1.0f, 1.0f, 0.0f);
        BoxTree t(boxes);
        EXPECT_EQ(found(t.tree), allBut({EntityID(nanAt + 1)})) << "inserted at " << nanAt;
        for (const int moved : {20, 40})
        {
            const uint32_t leaf = t.handles[moved].leafIndex;
            t.tree.SetBounds(leaf, fVector4(float(moved), nan, 0.0f, 0.0f), fVector4(float(moved) + 0.5f, 1.0f, 1.0f, 0.0f));
            t.tree.Refit(leaf);
            EXPECT_EQ(found(t.tree), allBut({EntityID(nanAt + 1), EntityID(moved + 1)})) << "moved " << moved;
            t.tree.SetBounds(leaf, boxOf(moved).first, boxOf(moved).second);
            t.tree.Refit(leaf);
            EXPECT_EQ(found(t.tree), allBut({EntityID(nanAt + 1)})) << "moved back " << moved;
        }
    }
}

TEST(SpatialQueries, MasksFlagsKindsAndTheQueryEntityItself)
{
    std::mt19937 rng(9);
    TestDatabase db;
    const fTransform id = fIdentityTransform();
    db.Add(1, new fSphereShape(1.0f, id, id), Flag_Path);
    db.Add(2, new fBoxShape(fVector3(1.0f, 1.0f, 1.0f), id, id), Flag_Obstruction);
    db.tree.Entry(db.handles[2]->leafIndex).flagged = 1;

    SpatialPointQuery point(SpatialQuery_Point, 0xFFFF);
    point.point = fVector4(1.0f, 0.0f, 0.0f, 0.0f);  // on both surfaces: touching counts
    EXPECT_EQ(RunQuery(db, point).size(), 2u);
    point.includeFlagged = 0;
    EXPECT_EQ(RunQuery(db, point), std::vector<EntityID>{1});
    point.categoryMask = 0;
    EXPECT_TRUE(RunQuery(db, point).empty());

    SpatialPointQuery overlap(SpatialQuery_Overlap, Flag_Path | Flag_Obstruction);
    overlap.entity = 1;
    EXPECT_EQ(RunQuery(db, overlap), std::vector<EntityID>{2});
    overlap.entity = 77;
    EXPECT_TRUE(RunQuery(db, overlap).empty());

    SpatialAABBQuery ray(SpatialQuery_Ray, 0xFFFF, fVector4(5.0f, 0.0f, 0.0f, 0.0f), fVector4(-0.1f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(RunQuery(db, ray).size(), 2u) << "a ray is unbounded beyond its direction's length";
    ray.b = fVector4(0.1f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(RunQuery(db, ray).empty()) << "nothing behind the origin";

    SpatialAABBQuery bad(9, 0xFFFF, fVector4(0, 0, 0, 0), fVector4(0, 0, 0, 0));
    bad.hits.PushBack({5, nullptr, 0, 0});
    RunSpatialQuery(db.tree, db.shapes, bad);
    EXPECT_EQ(bad.hits.Count(), 1u) << "an unknown kind leaves the hits as they were";
}

// The narrow phase places hull shapes without copying them and the point-set query runs without a
// hull: both must answer exactly as the copied world hull and the hull query do, hit for hit.
TEST(SpatialQueries, PlacedHullsAndPointSetQueriesAnswerAsCopiedHullsAndHullQueries)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    uint64_t overlaps = 0, trials = 0;
    for (int t = 0; t < 3000; ++t)
    {
        // Small hulls run on inline storage, the 40-point ones on a placed copy.
        const bool large = t % 5 == 0;
        fConvexHull local = SmallHull(rng);
        if (large)
        {
            std::vector<fVector3> pts(40);
            for (fVector3& v : pts)
                v = fVector3(u(rng), u(rng), u(rng));
            local.SetPoints(pts.data(), pts.size());
        }
        const fTransform id = fIdentityTransform();
        const fConvexHullShape shape(local, MakeTransform(rng, 1.5f), id);
        const fConvexHull world = shape.WorldHull();

        fConvexHull query = SmallHull(rng);
        query.Transform(MakeTransform(rng, 2.0f));
        const bool expected =
            SpatialGjk::ConvexPairOverlap(SpatialGjk::HullSupport{query}, SpatialGjk::HullSupport{world}) !=
            SpatialGjk::Separated;
        ASSERT_EQ(ShapeOverlapsConvexHull(shape, query), expected) << "trial " << t;
        const SpatialGjk::ConvexPointSet points(query.points.Data(), query.PointCount());
        ASSERT_EQ(ShapeOverlapsConvexPoints(shape, points), expected) << "trial " << t;
        const fVector3 p(u(rng) * 1.5f, u(rng) * 0.5f, u(rng) * 1.5f);
        ASSERT_EQ(ShapeContainsPoint(shape, p),
                  SpatialGjk::ConvexPairOverlap(SpatialGjk::PointSupport{p}, SpatialGjk::HullSupport{world}) !=
                      SpatialGjk::Separated)
            << "trial " << t;
        overlaps += expected ? 1 : 0;
        ++trials;
    }
    EXPECT_GT(overlaps, trials / 5);
    EXPECT_LT(overlaps, trials * 4 / 5);

    // Over a tree of every shape kind: the same entries in the same walk order as the hull query.
    TestDatabase db;
    for (EntityID e = 1; e <= 300; ++e)
        db.Add(e, MakeShape(rng, int(e % 5), MakeTransform(rng, 30.0f)), uint16_t(1u << (e % 3)));
    uint64_t hits = 0;
    for (int q = 0; q < 200; ++q)
    {
        fConvexHull hull = SmallHull(rng);
        fTransform at = MakeTransform(rng, 30.0f);
        at.R = fVector3(at.R.m * fLane::Splat(8.0f));
        at.U = fVector3(at.U.m * fLane::Splat(3.0f));
        at.F = fVector3(at.F.m * fLane::Splat(8.0f));
        hull.Transform(at);
        const uint16_t mask = uint16_t(q % 4 == 0 ? 0x7 : 1u << (q % 3));
        std::vector<EntityID> points;
        RunSpatialConvexPointsQuery(
            db.tree, hull.points.Data(), hull.PointCount(), mask,
            [](void* to, const SpatialEntry& e) { static_cast<std::vector<EntityID>*>(to)->push_back(e.entity); },
            &points);
        SpatialConvexQuery query;
        SpatialQuery::InitConvexShapeQuery(query, hull, mask);
        ASSERT_EQ(points, RunQuery(db, query)) << "query " << q;
        hits += points.size();
    }
    EXPECT_GT(hits, 100u);
}

// A batch of point-set queries answers each query as it answers alone, query after query and each
// in walk order: batches walked once (clustered, past the chunk size, with an empty and a NaN set
// among them) and batches walked one by one (spread out, or meeting too many entries).
TEST(SpatialQueries, BatchedPointSetQueriesAnswerAsTheQueriesAlone)
{
    std::mt19937 rng(21);
    TestDatabase db;
    for (EntityID e = 1; e <= 1500; ++e)
        db.Add(e, MakeShape(rng, int(e % 5), MakeTransform(rng, 40.0f)), uint16_t(1u << (e % 3)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        int queries;
        float spread;  // of the queries' centres around the batch's
        float scale;   // of the unit hulls
        bool oddSets;  // an empty set and one with a NaN point among them
    };
    const Case cases[] = {
        {"clustered", 12, 3.0f, 1.0f, false},
        {"clustered with odd sets", 12, 3.0f, 1.0f, true},
        {"past the chunk size", 70, 2.0f, 0.5f, false},
        {"spread out", 12, 40.0f, 1.0f, false},
        {"meeting many entries", 6, 1.0f, 30.0f, false},
    };
    uint64_t hits = 0;
    for (const Case& c : cases)
        for (int trial = 0; trial < 10; ++trial)
        {
            std::uniform_real_distribution<float> p(-40.0f, 40.0f), d(-c.spread, c.spread);
            const fVector3 at(p(rng), p(rng) * 0.3f, p(rng), 0.0f);
            std::vector<std::vector<fVector3>> points(uint64_t(c.queries));
            for (int q = 0; q < c.queries; ++q)
            {
                const fVector3 centre(at.X() + d(rng), at.Y() + d(rng) * 0.3f, at.Z() + d(rng), 0.0f);
                const fConvexHull hull = SmallHull(rng);
                for (uint64_t i = 0; i < hull.PointCount(); ++i)
                    points[q].push_back(fVector3(fLane::WithW(hull.points[i].m * fLane::Splat(c.scale) + centre.m, 0.0f)));
            }
            if (c.oddSets)
            {
                points[3].clear();
                points[7][2] = fVector3(nan, 0.0f, 0.0f, 0.0f);
            }
            std::vector<SpatialPointSet> sets;
            for (const std::vector<fVector3>& q : points)
                sets.push_back({q.data(), q.size()});
            const uint16_t mask = uint16_t(trial % 4 == 0 ? 0x7 : 1u << (trial % 3));
            std::vector<std::pair<uint64_t, EntityID>> got;
            RunSpatialConvexPointsQueries(
                db.tree, sets.data(), sets.size(), mask,
                [](void* to, uint64_t q, const SpatialEntry& e) {
                    static_cast<std::vector<std::pair<uint64_t, EntityID>>*>(to)->push_back({q, e.entity});
                },
                &got);
            std::vector<std::pair<uint64_t, EntityID>> expected;
            for (uint64_t q = 0; q < sets.size(); ++q)
            {
                std::vector<EntityID> alone;
                RunSpatialConvexPointsQuery(
                    db.tree, sets[q].points, sets[q].count, mask,
                    [](void* to, const SpatialEntry& e) { static_cast<std::vector<EntityID>*>(to)->push_back(e.entity); },
                    &alone);
                for (EntityID e : alone)
                    expected.push_back({q, e});
            }
            ASSERT_EQ(got, expected) << c.name << ", trial " << trial;
            hits += got.size();
        }
    EXPECT_GT(hits, 500u);
}

// Supports searched four points at a time choose the very point the one-by-one loop chooses: on
// ties (repeated points, cube corners along the axes), for every set size up to the block limit,
// and for a direction with a NaN.
TEST(SpatialQueries, BlockedSupportsChooseThePointTheLoopChooses)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_int_distribution<int> corner(0, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (uint64_t n = 1; n <= SpatialGjk::PointBlocks::kMaxPoints; ++n)
    {
        std::vector<fVector3> points(n);
        for (uint64_t i = 0; i < n; ++i)
            points[i] = i % 3 == 0 ? fVector3(float(corner(rng)), float(corner(rng)), float(corner(rng)), 0.0f)
                                   : fVector3(u(rng), u(rng), u(rng), 0.0f);
        const SpatialGjk::ConvexPointSet set(points.data(), n);
        std::vector<fVector3> directions = {fVector3(1, 0, 0), fVector3(0, -1, 0), fVector3(0, 0, 1), fVector3(1, 1, 0),
                                            fVector3(0, 0, 0), fVector3(nan, 1, 0)};
        for (int k = 0; k < 40; ++k)
            directions.push_back(fVector3(u(rng), u(rng), u(rng)));
        for (const fVector3& d : directions)
        {
            const fVector3 got = set.Support(d), expected = SpatialGjk::PointSetSupport(points.data(), n, d);
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof(fVector3)), 0) << n << " points";
            // The very same point, not only an equal one.
            const fVector3* chosen = nullptr;
            for (const fVector3& p : points)
                if (std::memcmp(&p, &got, sizeof(fVector3)) == 0)
                {
                    chosen = &p;
                    break;
                }
            ASSERT_NE(chosen, nullptr);
        }
    }
}

namespace
{
// An upright prism's points in pairs, the bottom then the top point above each corner: a regular
// polygon of `corners` corners and radius r turned by `turn` about y (clockwise when asked),
// centred at (x, z), between heights lo and hi.
std::vector<fVector3> PrismPoints(int corners, float r, float turn, float x, float z, float lo, float hi,
                                  bool clockwise = false)
{
    std::vector<fVector3> points;
    for (int i = 0; i < corners; ++i)
    {
        const float a = turn + (clockwise ? -1.0f : 1.0f) * 6.2831853f * float(i) / float(corners);
        const float cx = x + r * std::cos(a), cz = z + r * std::sin(a);
        points.push_back(fVector3(cx, lo, cz, 0.0f));
        points.push_back(fVector3(cx, hi, cz, 0.0f));
    }
    return points;
}

fConvexHullShape PrismShape(const std::vector<fVector3>& local, const fTransform& world)
{
    fConvexHull hull;
    hull.SetPoints(local.data(), local.size());
    hull.Build();
    return fConvexHullShape(hull, world, fIdentityTransform());
}

fTransform TurnedAbout(float angle, float x, float y, float z)
{
    fTransform t = fIdentityTransform();
    t.R = fVector3(std::cos(angle), 0.0f, -std::sin(angle), 0.0f);
    t.F = fVector3(std::sin(angle), 0.0f, std::cos(angle), 0.0f);
    t.P = fVector3(x, y, z, 1.0f);
    return t;
}

bool PlainGjk(const fConvexHullShape& shape, const SpatialGjk::ConvexPointSet& query)
{
    const SpatialGjk::PlacedHullSupport hull(shape.hull, shape.WorldTransform());
    return SpatialGjk::ConvexPairOverlap(query, hull) != SpatialGjk::Separated;
}

// Every way the narrow phase may settle the pair agrees with plain GJK; returns whether the
// prisms' axes settled it.
bool CheckAgainstGjk(const fConvexHullShape& shape, const SpatialGjk::ConvexPointSet& query, const char* name)
{
    const bool expected = PlainGjk(shape, query);
    const __m128 lo = shape.WorldBounds().min.m, hi = shape.WorldBounds().max.m;
    EXPECT_EQ(ShapeOverlapsConvexPoints(shape, query), expected) << name;
    EXPECT_EQ(ShapeOverlapsConvexPoints(shape, query, lo, hi), expected) << name;
    if (query.Prism() && query.Prism()->ClearOfBox(lo, hi))
    {
        EXPECT_FALSE(expected) << name << ": a box clear of the prism";
    }
    const SpatialGjk::PrismVerdict v = SpatialGjk::PlacedHullPrismVerdict(shape.hull, shape.WorldTransform(), query);
    if (v != SpatialGjk::PrismVerdict::Unsure)
    {
        EXPECT_EQ(v == SpatialGjk::PrismVerdict::Overlapping, expected) << name;
    }
    return v != SpatialGjk::PrismVerdict::Unsure;
}
} // namespace

// Prism-shaped point sets against prism hulls, as the path searches run them: the separating axes,
// a leaf's box and a point deep inside settle only clear cases, and those as plain GJK does;
// touching and nearly touching pairs, and sets off the prism layout, are left to GJK.
TEST(SpatialQueries, PrismTestsSettleOnlyClearCasesAndAsGjkDoes)
{
    // A unit square at the origin, heights -1 to 1, against a unit square leaf moved about.
    const std::vector<fVector3> square = PrismPoints(4, 0.70710678f, 0.78539816f, 0.5f, 0.5f, -1.0f, 1.0f);
    const SpatialGjk::ConvexPointSet query(square.data(), square.size());
    ASSERT_NE(query.Prism(), nullptr);
    struct Case
    {
        const char* name;
        float dx, dy, dz, turn;
        bool settled;
        bool overlapping;  // as the exact answer, where settled
    };
    const Case cases[] = {
        {"deep", 0.3f, 0.0f, 0.2f, 0.0f, true, true},
        {"inside, turned", 0.1f, 0.5f, -0.1f, 0.4f, true, true},
        {"apart along x", 1.5f, 0.0f, 0.0f, 0.0f, true, false},
        {"apart, turned", 1.9f, 0.0f, 1.9f, 0.3f, true, false},
        {"apart above", 0.0f, 2.5f, 0.0f, 0.0f, true, false},
        {"apart below", 0.0f, -2.5f, 0.0f, 0.0f, true, false},
        {"touching a side", 1.0f, 0.0f, 0.0f, 0.0f, false, false},
        {"touching a corner", 1.0f, 0.0f, 1.0f, 0.0f, false, false},
        {"touching on top", 0.0f, 2.0f, 0.0f, 0.0f, false, false},
        {"a hair apart", 1.00001f, 0.0f, 0.0f, 0.0f, false, false},
        {"a hair over", 0.99999f, 0.0f, 0.0f, 0.0f, false, false},
        {"within the margin", 1.004f, 0.0f, 0.0f, 0.0f, false, false},
    };
    const std::vector<fVector3> leafLocal = PrismPoints(4, 0.70710678f, 0.78539816f, 0.0f, 0.0f, -1.0f, 1.0f);
    for (const Case& c : cases)
    {
        const fConvexHullShape leaf = PrismShape(leafLocal, TurnedAbout(c.turn, 0.5f + c.dx, c.dy, 0.5f + c.dz));
        EXPECT_EQ(CheckAgainstGjk(leaf, query, c.name), c.settled) << c.name;
        if (c.settled)
        {
            EXPECT_EQ(PlainGjk(leaf, query), c.overlapping) << c.name;
        }
    }

    // Sets off the layout are no prisms: tilted, corners out of order round the polygon, a NaN,
    // an odd count, a flat set.
    std::vector<fVector3> tilted = square;
    for (fVector3& p : tilted)
        p = fVector3(p.X() + 0.01f * p.Y(), p.Y(), p.Z(), 0.0f);
    std::vector<fVector3> star = PrismPoints(5, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f), reordered;
    for (int i = 0; i < 5; ++i)
    {
        reordered.push_back(star[size_t(2 * ((2 * i) % 5))]);
        reordered.push_back(star[size_t(2 * ((2 * i) % 5) + 1)]);
    }
    std::vector<fVector3> withNaN = square;
    withNaN[3] = fVector3(std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f, 0.0f);
    std::vector<fVector3> odd(square.begin(), square.end() - 1);
    std::vector<fVector3> flat = PrismPoints(4, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f);
    for (const std::vector<fVector3>* points : {&tilted, &reordered, &withNaN, &odd, &flat})
    {
        const SpatialGjk::ConvexPointSet set(points->data(), points->size());
        EXPECT_EQ(set.Prism(), nullptr);
    }
    const std::vector<fVector3> clockwise = PrismPoints(5, 1.0f, 0.3f, 2.0f, -1.0f, 0.0f, 1.0f, true);
    EXPECT_NE(SpatialGjk::ConvexPointSet(clockwise.data(), clockwise.size()).Prism(), nullptr)
        << "either winding is a prism";

    // Random prisms of 3 to 8 corners, either winding, turned and placed about each other, some
    // far from the world's origin, some nearly touching.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    uint64_t settled = 0, overlaps = 0;
    const int trials = 4000;
    for (int t = 0; t < trials; ++t)
    {
        const float far = t % 4 == 0 ? 900.0f : 0.0f;
        const int qn = 3 + int(u(rng) * 6.0f), ln = 3 + int(u(rng) * 6.0f);
        const float qr = 0.5f + 2.0f * u(rng), lr = 0.3f + u(rng);
        const float qx = far + 4.0f * u(rng), qz = far;
        const std::vector<fVector3> q =
            PrismPoints(qn, qr, 6.28f * u(rng), qx, qz, -1.0f + u(rng), 1.0f + u(rng), t % 3 == 0);
        const SpatialGjk::ConvexPointSet set(q.data(), q.size());
        ASSERT_NE(set.Prism(), nullptr) << "trial " << t;
        // The leaf's centre at a random distance from the query's, a fifth of them nearly touching
        // (just inside or outside the distance at which the two bounding circles meet).
        const float d = (qr + lr) * (t % 5 == 0 ? 1.0f + (u(rng) - 0.5f) * 2e-5f : 1.6f * u(rng));
        const float a = 6.28f * u(rng);
        const fConvexHullShape leaf =
            PrismShape(PrismPoints(ln, lr, 0.0f, 0.0f, 0.0f, -0.8f, 3.2f, t % 2 == 0),
                       TurnedAbout(6.28f * u(rng), qx + d * std::cos(a), -2.0f + 4.0f * u(rng), qz + d * std::sin(a)));
        settled += CheckAgainstGjk(leaf, set, "random") ? 1 : 0;
        overlaps += PlainGjk(leaf, set) ? 1 : 0;
        if (HasFailure())
            FAIL() << "trial " << t;
    }
    EXPECT_GT(settled, uint64_t(trials) * 3 / 5) << "the prism tests settle most random pairs";
    EXPECT_GT(overlaps, uint64_t(trials) / 5);
    EXPECT_LT(overlaps, uint64_t(trials) * 4 / 5);
}

// Prism queries over a tree of prism hulls and every other kind: the hits are the plain tests'
// in walk order, and a skipped entity's entry is left out and nothing else.
TEST(SpatialQueries, PrismQueriesFindThePlainTestsHitsAndSkipOnlyTheSkippedEntry)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(0.0f, 1.0f), p(-30.0f, 30.0f);
    TestDatabase db;
    for (EntityID e = 1; e <= 400; ++e)
    {
        if (e % 2 == 0)
        {
            fConvexHull hull;
            const std::vector<fVector3> local = PrismPoints(3 + int(e % 5), 0.5f + u(rng), 0.0f, 0.0f, 0.0f, -0.8f, 3.2f);
            hull.SetPoints(local.data(), local.size());
            hull.Build();
            db.Add(e, new fConvexHullShape(hull, TurnedAbout(6.28f * u(rng), p(rng), 0.0f, p(rng)), fIdentityTransform()),
                   uint16_t(1u << (e % 3)));
        }
        else
            db.Add(e, MakeShape(rng, int(e % 5), MakeTransform(rng, 30.0f)), uint16_t(1u << (e % 3)));
    }
    const std::vector<const SpatialEntry*> leaves = LeavesInWalkOrder(db.tree);
    uint64_t hits = 0, skips = 0;
    for (int k = 0; k < 300; ++k)
    {
        const std::vector<fVector3> q = PrismPoints(3 + k % 6, 1.0f + 4.0f * u(rng), 6.28f * u(rng), p(rng), p(rng), -1.0f, 1.0f);
        const uint16_t mask = uint16_t(k % 4 == 0 ? 0x7 : 1u << (k % 3));
        const SpatialGjk::ConvexPointSet set(q.data(), q.size());
        std::vector<EntityID> expected;
        for (const SpatialEntry* leaf : leaves)
        {
            if (!(leaf->categoryMask & mask))
                continue;
            const bool hit = leaf->shape->GetType() == fCollisionShape::ConvexHull
                                 ? PlainGjk(static_cast<const fConvexHullShape&>(*leaf->shape), set)
                                 : ShapeOverlapsConvexPoints(*leaf->shape, set);
            if (hit)
                expected.push_back(leaf->entity);
        }
        auto run = [&](EntityID skipped) {
            std::vector<EntityID> got;
            RunSpatialConvexPointsQuery(
                db.tree, q.data(), q.size(), mask,
                [](void* to, const SpatialEntry& e) { static_cast<std::vector<EntityID>*>(to)->push_back(e.entity); },
                &got, skipped);
            return got;
        };
        ASSERT_EQ(run(0), expected) << "query " << k;
        if (!expected.empty())
        {
            const EntityID skipped = expected[size_t(k) % expected.size()];
            std::vector<EntityID> less;
            for (EntityID e : expected)
                if (e != skipped)
                    less.push_back(e);
            ASSERT_EQ(run(skipped), less) << "query " << k;
            ++skips;
        }
        hits += expected.size();
    }
    EXPECT_GT(hits, 200u);
    EXPECT_GT(skips, 50u);
}
