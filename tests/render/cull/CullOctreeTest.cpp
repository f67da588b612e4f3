// Loose octree placement, collapse and queries against brute-force scans of the same boxes.
#include "render/cull/CullOctree.h"
#include "render/cull/frCullVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace
{
// Appends the plane whose inside is n.x + w >= 0 (the volume stores outward normals).
void AddInsidePlane(frCullVolume& v, const float (&p)[4])
{
    // Only the normal flips sign; w is kept. An inside of x <= 10, passed as {-1, 0, 0, 10}, is
    // stored as (1, 0, 0, 10), so a stored plane holds points whose dot with its normal is at most
    // w. There is no capacity check: the volume's storage must have room for another plane.
    v.planes[v.planeCount++] = fVector4(-p[0], -p[1], -p[2], p[3]);
}

// Takes an item from the tree's pool, fills its box and links it. The box has to be written before
// Insert, which places the item by it.
CullOctree::Item* AddBox(CullOctree& t, uint32_t id, float x0, float y0, float z0, float x1, float y1, float z1)
{
    CullOctree::Item* it = t.AllocateItem();
    EXPECT_NE(it, nullptr);
    const float lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
    std::copy(lo, lo + 3, it->minimum);
    std::copy(hi, hi + 3, it->maximum);
    it->userId = id;
    EXPECT_EQ(t.Insert(it), it);
    return it;
}

TEST(CullOctree, CellsArePowerOfTwoCubesOnTheirOwnGrid)
{
    // The expected cells follow from the longest side and the box's centre. A 3 x 1 x 1 box needs
    // an edge of 4, so half-edge 2. The box from -10 to 10 has side 20, hence edge 32, and its
    // centre 0 falls in the cell from 0 to 32, although the box itself sticks out of that cell.
    struct Case
    {
        float lo[3], hi[3];
        float centre[3], halfEdge;
    } cases[] = {
        // A point: the smallest level, its grid puts 5 on a cell's min corner.
        {{5, 5, 5}, {5, 5, 5}, {5.0009765625f, 5.0009765625f, 5.0009765625f}, 0.0009765625f},
        {{0, 0, 0}, {3, 1, 1}, {2, 2, 2}, 2.0f},
        {{-1, 0, 0}, {-0.5f, 0.25f, 0.25f}, {-0.5f, 0.5f, 0.5f}, 0.5f},
        {{-10, -10, -10}, {10, 10, 10}, {16, 16, 16}, 16.0f},
    };
    for (const Case& c : cases)
    {
        float centre[3], d;
        CullOctree::CellOf(c.lo, c.hi, centre, d);
        // Exact comparison is fine here: half-edges are powers of two and these centres are small
        // multiples of them, so floats hold them without rounding.
        EXPECT_EQ(d, c.halfEdge);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(centre[a], c.centre[a]) << a;
    }
}

TEST(CullOctree, PlacementNestsSmallItemsAndPutsLargeOnesAbove)
{
    CullOctree t;
    CullOctree::Item* big = AddBox(t, 1, 0, 0, 0, 7, 7, 7);        // half-edge 4, centre 4
    // Side 0.5 gives the unit cell from 1 to 2 on each axis, which lies inside the big item's cell
    // from 0 to 8.
    CullOctree::Item* small = AddBox(t, 2, 1, 1, 1, 1.5f, 1.5f, 1.5f);
    EXPECT_EQ(small->node->parent, big->node);
    ASSERT_TRUE(t.CheckInvariants());

    // The same two boxes in reverse order: now the larger node has to be slipped in above one that
    // already exists.
    CullOctree u;
    CullOctree::Item* s = AddBox(u, 1, 1, 1, 1, 1.5f, 1.5f, 1.5f);
    CullOctree::Item* b = AddBox(u, 2, 0, 0, 0, 7, 7, 7);
    EXPECT_EQ(s->node->parent, b->node);
    ASSERT_TRUE(u.CheckInvariants());

    // Different octants around the origin: different root slots, no common node.
    CullOctree v;
    CullOctree::Item* p = AddBox(v, 1, 1, 1, 1, 2, 2, 2);
    CullOctree::Item* n = AddBox(v, 2, -2, 1, 1, -1, 2, 2);
    EXPECT_NE(p->node, n->node);
    // Each index bit tells on which side of the centre an axis lies. All three positive gives 7;
    // the box with negative x gives 6, so x is bit 0.
    EXPECT_EQ(p->node->index, 7u);
    EXPECT_EQ(n->node->index, 6u);
    EXPECT_EQ(p->node->parent, n->node->parent);
    EXPECT_EQ(v.NodeCount(), 2);
}

TEST(CullOctree, SiblingsMeetUnderTheSmallestCommonCell)
{
    CullOctree t;
    CullOctree::Item* a = AddBox(t, 1, 1, 1, 1, 1.5f, 1.5f, 1.5f);
    CullOctree::Item* b = AddBox(t, 2, 9, 1, 1, 9.5f, 1.5f, 1.5f);
    ASSERT_TRUE(t.CheckInvariants());
    EXPECT_EQ(a->node->parent, b->node->parent);
    // The items sit in unit cells starting at x = 1 and x = 9. The cell from 0 to 8 holds only the
    // first, so the smallest cell with both runs from 0 to 16, half-edge 8. That parent holds no
    // item itself, which makes three nodes.
    EXPECT_EQ(a->node->parent->halfEdge, 8.0f);
    EXPECT_EQ(t.NodeCount(), 3);

    // Removing one leaves the common parent with one child and no items: it collapses.
    EXPECT_EQ(t.Remove(a), b);
    ASSERT_TRUE(t.CheckInvariants());
    EXPECT_EQ(t.NodeCount(), 1);
    // With the parent gone, b's node hangs from a root slot, and its cell is positive on all axes,
    // hence 7.
    EXPECT_EQ(b->node->index, 7u);
    // Remove only unlinks; the item stays allocated until it is handed back to the pool.
    t.FreeItem(a);
}

TEST(CullOctree, RemovingTheOnlyItemOfANodeWithOneChildCollapsesIt)
{
    CullOctree t;
    CullOctree::Item* big = AddBox(t, 1, 0, 0, 0, 7, 7, 7);
    CullOctree::Item* small = AddBox(t, 2, 1, 1, 1, 1.5f, 1.5f, 1.5f);
    CullOctree::Node* smallNode = small->node;
    // Remove returns the item that follows in the walk, here the one in the child node. The child
    // must survive the collapse as the same node, which the saved pointer checks.
    EXPECT_EQ(t.Remove(big), small);
    ASSERT_TRUE(t.CheckInvariants());
    EXPECT_EQ(t.NodeCount(), 1);
    EXPECT_EQ(small->node, smallNode);
    EXPECT_EQ(t.Remove(small), nullptr);
    EXPECT_EQ(t.NodeCount(), 0);
    EXPECT_EQ(t.First(), nullptr);
    t.FreeItem(big);
    t.FreeItem(small);
}

TEST(CullOctree, AnUpdateWithinTheCellKeepsTheNode)
{
    CullOctree t;
    CullOctree::Item* it = AddBox(t, 1, 1, 1, 1, 1.5f, 1.5f, 1.5f);
    CullOctree::Node* n = it->node;
    // The box is edited while the item is still linked; Update then reconciles the tree with it.
    // The centre moves from 1.25 to 1.35, still in the cell from 1 to 2, whereas the later shift
    // by 5 takes it to 6.35 and another cell.
    it->minimum[0] += 0.1f;
    it->maximum[0] += 0.1f;
    EXPECT_EQ(t.Update(it), it);
    EXPECT_EQ(it->node, n);
    it->minimum[0] += 5.0f;
    it->maximum[0] += 5.0f;
    EXPECT_EQ(t.Update(it), it);
    EXPECT_TRUE(t.CheckInvariants());
    EXPECT_EQ(t.NodeCount(), 1);
}

TEST(CullOctree, BoxesWithoutAFiniteCellAreRefused)
{
    CullOctree t;
    const float nan = std::nanf("");
    const float inf = INFINITY;
    CullOctree::Item* it = t.AllocateItem();
    const float bad[][6] = {{nan, 0, 0, 1, 1, 1}, {0, 0, 0, inf, 1, 1}, {-inf, 0, 0, 1, 1, 1}};
    for (const auto& b : bad)
    {
        // One item serves all the bad boxes: a refused Insert leaves it unlinked, with a null
        // node, so it can be refilled and tried again.
        std::copy(b, b + 3, it->minimum);
        std::copy(b + 3, b + 6, it->maximum);
        EXPECT_EQ(t.Insert(it), nullptr);
        EXPECT_EQ(it->node, nullptr);
    }
    EXPECT_EQ(t.NodeCount(), 0);
    EXPECT_TRUE(t.CheckInvariants());
    // Huge but finite boxes far apart still find a common parent.
    AddBox(t, 1, 1e37f, 1e37f, 1e37f, 2e37f, 2e37f, 2e37f);
    // The huge box has its far corner at 2e37, so a cell from 0 to 2^124, about 2.1e37, covers
    // both items and is still well below the float maximum.
    AddBox(t, 2, 1.0f, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f);
    EXPECT_TRUE(t.CheckInvariants());
    t.FreeItem(it);
}

// Random boxes of sizes from a hundredth to a hundred metres, some far from the rest.
struct RandomBoxes
{
    // The fixed seed makes runs repeatable. The tests draw from this same generator, so an extra
    // draw anywhere changes everything after it.
    std::mt19937 rng{11};
    void Fill(CullOctree::Item& it)
    {
        std::uniform_real_distribution<float> pos(-200.0f, 200.0f);
        // The exponent is uniform, not the size, so each decade from 0.01 to 100 is equally likely
        // and many tree levels get used.
        std::uniform_real_distribution<float> logSize(-2.0f, 2.0f);
        // One box in twenty has its position scaled, up to 2e7 from the origin. Floats there are
        // up to 2 apart, so a small box can round to a single point.
        const float far = std::uniform_int_distribution<int>(0, 19)(rng) == 0 ? 1e5f : 1.0f;
        for (int a = 0; a < 3; ++a)
        {
            const float c = pos(rng) * far;
            const float e = std::pow(10.0f, logSize(rng));
            it.minimum[a] = c - e * 0.5f;
            it.maximum[a] = c + e * 0.5f;
        }
    }
};

// Drains a query: first is the result of First, and next resumes the same query object until it
// yields null. The set forgets order, so results compare by content alone.
std::set<uint32_t> Collect(CullOctree::Item* first, auto next)
{
    std::set<uint32_t> ids;
    for (CullOctree::Item* it = first; it; it = next())
        EXPECT_TRUE(ids.insert(it->userId).second) << "item returned twice";
    return ids;
}

// The ids the masked convex walk visits; none twice.
std::set<uint32_t> Meeting(const CullOctree& t, const frCullVolume& v)
{
    // A vector rather than a set, so that a repeated visit shows up as a size difference. The
    // callback captures nothing and reaches the vector through its context pointer.
    std::vector<uint32_t> ids;
    t.ForEachMeeting(v, [](void* c, CullOctree::Item& it) { static_cast<std::vector<uint32_t>*>(c)->push_back(it.userId); }, &ids);
    const std::set<uint32_t> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), ids.size()) << "item visited twice";
    return unique;
}

// Intervals are closed: boxes that merely touch, such as 0 to 1 and 1 to 2, overlap.
bool Overlaps(const CullOctree::Item& i, const float lo[3], const float hi[3])
{
    for (int a = 0; a < 3; ++a)
        if (i.minimum[a] > hi[a] || i.maximum[a] < lo[a])
            return false;
    return true;
}

float BoxDistanceSq(const CullOctree::Item& i, const float c[3])
{
    float s = 0.0f;
    for (int a = 0; a < 3; ++a)
    {
        // At most one of the two gaps is positive, and neither is when the centre lies within the
        // box on this axis. For a box from 0 to 1 and a centre at 3 the gap is 2, adding 4.
        const float o = std::max({i.minimum[a] - c[a], c[a] - i.maximum[a], 0.0f});
        s += o * o;
    }
    return s;
}

TEST(CullOctree, QueriesReturnWhatABruteForceScanFinds)
{
    CullOctree t;
    RandomBoxes gen;
    // Mirrors the tree's contents and is what the brute-force scans run over. Each round adds 60
    // items and removes 35, so it grows by 25 a round, to 1000 at the end.
    std::vector<CullOctree::Item*> live;
    uint32_t nextId = 0;
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int round = 0; round < 40; ++round)
    {
        // Inserts, moves (small and large) and removals.
        for (int i = 0; i < 60; ++i)
        {
            CullOctree::Item* it = t.AllocateItem();
            ASSERT_NE(it, nullptr);
            gen.Fill(*it);
            it->userId = nextId++;
            ASSERT_EQ(t.Insert(it), it);
            live.push_back(it);
        }
        for (int i = 0; i < 30 && !live.empty(); ++i)
        {
            CullOctree::Item* it = live[gen.rng() % live.size()];
            // Every third pick gets a wholly new box; the others drift by at most 0.3 per axis, so
            // both short and long moves go through Update.
            if (i % 3 == 0)
                gen.Fill(*it);
            else
                for (int a = 0; a < 3; ++a)
                {
                    const float dx = unit(gen.rng) * 0.3f;
                    it->minimum[a] += dx;
                    it->maximum[a] += dx;
                }
            ASSERT_EQ(t.Update(it), it);
        }
        for (int i = 0; i < 35 && !live.empty(); ++i)
        {
            const size_t k = gen.rng() % live.size();
            // Unlink before freeing, or the tree would still refer to a block the pool can reuse.
            // The last pointer then fills the gap, as the order of live does not matter.
            t.Remove(live[k]);
            t.FreeItem(live[k]);
            live[k] = live.back();
            live.pop_back();
        }
        ASSERT_TRUE(t.CheckInvariants()) << round;

        for (int qn = 0; qn < 8; ++qn)
        {
            const float c[3] = {unit(gen.rng) * 150.0f, unit(gen.rng) * 150.0f, unit(gen.rng) * 150.0f};
            // The first query of each round is a single point; the others have radii from about
            // 0.03 to 316.
            const float r = qn == 0 ? 0.0f : std::pow(10.0f, unit(gen.rng) * 2.0f + 0.5f);

            CullOctree::BoxQuery bq{{c[0] - r, c[1] - r, c[2] - r}, {c[0] + r, c[1] + r * 0.5f, c[2] + r}, {}};
            std::set<uint32_t> want;
            for (CullOctree::Item* it : live)
                if (Overlaps(*it, bq.minimum, bq.maximum))
                    want.insert(it->userId);
            // First has to run before Next on the same query object; it does, as Collect calls the
            // lambda only after receiving First's result.
            EXPECT_EQ(Collect(t.First(bq), [&] { return t.Next(bq); }), want);

            CullOctree::SphereQuery sq = CullOctree::SphereQuery::Make(c[0], c[1], c[2], r);
            want.clear();
            for (CullOctree::Item* it : live)
                if (BoxDistanceSq(*it, c) <= r * r)
                    want.insert(it->userId);
            EXPECT_EQ(Collect(t.First(sq), [&] { return t.Next(sq); }), want) << "radius " << r;

            // A random slab-and-wedge volume; items are those not wholly outside a plane.
            frCullVolumeStorage<4, 1> v;
            for (int p = 0; p < 4; ++p)
            {
                float n[3] = {unit(gen.rng), unit(gen.rng), unit(gen.rng)};
                // At c the plane expression equals r, so c is inside each plane. The normals are
                // not unit length: the plane lies r / |n| from c, not r.
                AddInsidePlane(v, {n[0], n[1], n[2], -(n[0] * c[0] + n[1] * c[1] + n[2] * c[2]) + r});
            }
            CullOctree::ConvexQuery cq{&v, {}};
            want.clear();
            // The reference is TestBox, not true intersection: a box near an edge of the volume
            // can miss it and still count, because no single plane has it wholly outside.
            for (CullOctree::Item* it : live)
                if (v.TestBox(it->minimum, it->maximum) != -1)
                    want.insert(it->userId);
            EXPECT_EQ(Collect(t.First(cq), [&] { return t.Next(cq); }), want);
            EXPECT_EQ(Meeting(t, v), want);
            // The same planes bounded by a box of points that need not hold their inside: the
            // masked walk still gives each item exactly TestBox's answer.
            frCullVolumeStorage<4, 2> bounded;
            v.CopyTo(bounded);
            bounded.pointCount = 2;
            bounded.points[0] = fVector4(c[0] - 2 * r, c[1] - 2 * r, c[2] - 2 * r, 0.0f);
            bounded.points[1] = fVector4(c[0] + r * 0.25f, c[1] + r, c[2] + r * 0.5f, 0.0f);
            // Must follow the writes to the points, since the bounds are derived from them.
            bounded.RecomputeBounds();
            want.clear();
            for (CullOctree::Item* it : live)
                if (bounded.TestBox(it->minimum, it->maximum) != -1)
                    want.insert(it->userId);
            // The expected ids come from the bounded volume's own TestBox, so the bounds affect
            // both sides alike.
            EXPECT_EQ(Meeting(t, bounded), want);
            CullOctree::ConvexQuery boundedQuery{&bounded, {}};
            EXPECT_EQ(Collect(t.First(boundedQuery), [&] { return t.Next(boundedQuery); }), want);
        }
    }
    // Clearing item by item from the first visits every live item once.
    std::set<uint32_t> cleared;
    for (CullOctree::Item* it = t.First(); it;)
    {
        EXPECT_TRUE(cleared.insert(it->userId).second);
        // The successor is taken from Remove before the item is freed, so the loop never reads a
        // freed item.
        CullOctree::Item* next = t.Remove(it);
        t.FreeItem(it);
        it = next;
    }
    EXPECT_EQ(cleared.size(), live.size());
    EXPECT_EQ(t.NodeCount(), 0);
    EXPECT_EQ(t.ItemPool().AllocationCount(), 0);
}

TEST(CullOctree, ASphereOfRadiusZeroFindsTheBoxesHoldingItsCentre)
{
    CullOctree t;
    AddBox(t, 1, 0, 0, 0, 1, 1, 1);
    AddBox(t, 2, 0.9f, 0.9f, 0.9f, 3, 3, 3);
    AddBox(t, 3, 2, 2, 2, 3, 3, 3);
    // 0.95 lies in the first box (0 to 1) and the second (0.9 to 3), but short of the third, which
    // starts at 2.
    CullOctree::SphereQuery q = CullOctree::SphereQuery::Make(0.95f, 0.95f, 0.95f, 0.0f);
    EXPECT_EQ(Collect(t.First(q), [&] { return t.Next(q); }), (std::set<uint32_t>{1, 2}));
    // A centre on a box's corner counts as held.
    CullOctree::SphereQuery corner = CullOctree::SphereQuery::Make(2, 2, 2, 0.0f);
    EXPECT_EQ(Collect(t.First(corner), [&] { return t.Next(corner); }), (std::set<uint32_t>{2, 3}));
}

TEST(CullOctree, EmptyPagesGoBackOnceTheTreeShrinks)
{
    CullOctree t;
    RandomBoxes gen;
    std::vector<CullOctree::Item*> items;
    for (uint32_t i = 0; i < 2000; ++i)
    {
        CullOctree::Item* it = t.AllocateItem();
        gen.Fill(*it);
        it->userId = i;
        t.Insert(it);
        items.push_back(it);
    }
    // Read while all 2000 items are allocated. The limit is a quarter of this, not zero, so a pool
    // may keep some pages; the node pool is measured against the same item figure.
    const int64_t peak = t.ItemPool().TotalBlocks();
    for (CullOctree::Item* it : items)
    {
        t.Remove(it);
        t.FreeItem(it);
    }
    EXPECT_LT(t.ItemPool().TotalBlocks(), peak / 4);
    EXPECT_LT(t.NodePool().TotalBlocks(), peak / 4);
    EXPECT_EQ(t.NodeCount(), 0);
}

TEST(frCullVolume, BoxesClassifyAgainstEveryPlane)
{
    frCullVolumeStorage<6, 1> v;  // the cube [0, 10]^3
    AddInsidePlane(v, {1, 0, 0, 0});
    AddInsidePlane(v, {-1, 0, 0, 10});
    AddInsidePlane(v, {0, 1, 0, 0});
    AddInsidePlane(v, {0, -1, 0, 10});
    AddInsidePlane(v, {0, 0, 1, 0});
    AddInsidePlane(v, {0, 0, -1, 10});
    const struct
    {
        // The result is 1 when the box is inside every plane, -1 when it is wholly beyond one, and
        // 0 otherwise. A box that encloses the whole cube therefore gives 0.
        float lo[3], hi[3];
        int expect;
    } cases[] = {
        {{1, 1, 1}, {2, 2, 2}, 1},
        {{-1, 1, 1}, {2, 2, 2}, 0},
        {{11, 1, 1}, {12, 2, 2}, -1},
        {{10, 10, 10}, {12, 12, 12}, 0},  // touching a corner is not outside
        {{-5, -5, -5}, {15, 15, 15}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(v.TestBox(c.lo, c.hi), c.expect);
    // With no planes nothing can cut or reject a box, so it counts as fully inside.
    frCullVolumeStorage<1, 1> empty;
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    EXPECT_EQ(empty.TestBox(lo, hi), 1);
}
} // namespace
