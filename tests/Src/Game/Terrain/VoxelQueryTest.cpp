// Point reads, edge crossings and gradients through views; the coarse ray cast, sphere and capsule
// classes and the detail test against brute force over the octree's shape.
#include "Src/Game/Terrain/VoxelRegionWalk.h"
#include "kestro/src/core/kestromath/fShapes.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace Game::Terrain;
using namespace TerrainTest;

namespace
{
// The fill box ends at y 1, and box maxima are exclusive, so y 0 is the top ground layer and y 1
// the first air. The gradient and ray tests below work their expected numbers out from that
// height, so moving it changes them too.
GridPtr FlatGroundGrid()
{
    GridPtr g = MakeGrid(2, 1, 2, 16);
    const VoxelBox& b = g->Bounds();
    g->FillBox(VoxelBox::Make(b.min[0], b.min[1], b.min[2], b.max[0], 1, b.max[2]), 0, -1, 0);
    return g;
}
} // namespace

TEST(VoxelValueRead, ValuesAttributesAndFillsThroughViews)
{
    GridPtr g = MakeGrid(1, 1, 1, 16);
    const int32_t p[3] = {2, 2, 2};
    {
        VoxelReadView v(*g, g->Bounds());
        // A grid nothing was written to reads as full air, 127, and has no cell attributes to
        // give.
        EXPECT_EQ(v.ReadValue(p), 127);
        uint16_t a;
        int32_t b;
        EXPECT_FALSE(v.ReadCellAttributes(p, a, b));
    }
    // A sub-tree view over an absent node of a ground fill reads inside.
    VoxelOctreeNode* root = g->Blocks()[0];
    // The grid spans -8 to 8, so child 7 is the octant from 0 to 8 on every axis and holds p. It
    // is created with fill 0, the ground fill, and without stored leaves, so the value can only
    // come from the fill.
    ASSERT_TRUE(g->NewChild(root, 7, 0));
    VoxelReadView sub(*g, VoxelBox::Make(1, 1, 1, 3, 3, 3));
    EXPECT_TRUE(sub.CoversSubtrees());
    EXPECT_EQ(sub.ReadValue(p), -127);
}

TEST(VoxelValueRead, EdgeCrossingsFindTheAdjacentPairByBisection)
{
    GridPtr g = MakeGrid(1, 1, 1, 32);
    g->FillBox(g->Bounds(), 0, -1, -127);
    // The values rise with y and change sign once, between -32 at y 3 and 32 at y 4. Halving 0 to
    // 8 visits 4, 2 and 3 and ends on that pair, and the crossing lies at 32 / (32 + 32) = 0.5 of
    // the way.
    const int8_t column[9] = {-127, -120, -90, -32, 32, 90, 120, 127, 127};
    for (int32_t y = 0; y < 9; ++y)
    {
        const int32_t p[3] = {0, y, 0};
        ASSERT_TRUE(g->SetCell(p, VoxelLeafCell{column[y], 0, 0, -1}));
    }
    VoxelReadView v(*g, g->Bounds());
    VoxelEdgeHit hit;
    const int32_t s[3] = {0, 0, 0}, e[3] = {0, 8, 0};
    ASSERT_TRUE(v.FindEdgeCrossing(s, e, hit));
    EXPECT_EQ(hit.a[1], 3);
    EXPECT_EQ(hit.b[1], 4);
    EXPECT_FLOAT_EQ(hit.t, 0.5f);

    const int32_t zero[3] = {1, 0, 0}, up[3] = {1, 1, 0};
    // A value of exactly 0 counts as inside, so 0 against 64 is still a crossing, and it lies on
    // the lower voxel itself: 0 / 64 gives t = 0.
    ASSERT_TRUE(g->SetCell(zero, VoxelLeafCell{0, 0, 0, -1}));
    ASSERT_TRUE(g->SetCell(up, VoxelLeafCell{64, 0, 0, -1}));
    VoxelReadView w(*g, g->Bounds());
    ASSERT_TRUE(w.FindEdgeCrossing(zero, up, hit));
    EXPECT_EQ(hit.a[1], 0);
    EXPECT_EQ(hit.b[1], 1);
    EXPECT_EQ(hit.t, 0.0f);
    // The column holds -127 at y 0 and -120 at y 1, so there is no sign change to find.
    const int32_t low[3] = {0, 1, 0};
    EXPECT_FALSE(w.FindEdgeCrossing(s, low, hit));  // both inside
}

TEST(VoxelValueRead, GradientsUseStoredNeighboursInsideTheRegion)
{
    GridPtr g = FlatGroundGrid();
    const int32_t p[3] = {0, 0, 0};
    {
        // y = -1 is a fill: only the upper difference (127 - 0) counts on y; x and z neighbours
        // hold the same value.
        VoxelReadView v(*g, g->Bounds());
        // With one usable neighbour the gradient is that single difference, not half of it: (127 -
        // 0) / 127 = 1.
        const fVector3 n = v.SampleGradient(p);
        EXPECT_FLOAT_EQ(n[1], 1.0f);
        EXPECT_FLOAT_EQ(n[0], 0.0f);
        EXPECT_FLOAT_EQ(n[2], 0.0f);
    }
    // With the region ending at p on y, the upper neighbour does not count either.
    VoxelReadView v(*g, VoxelBox::Make(-4, -4, -4, 4, 1, 4));
    // The region's maximum of 1 on y is exclusive, which leaves y 1 outside it. With the fill
    // below not counting either, no difference remains and the component is 0 instead of a
    // division by zero.
    EXPECT_FLOAT_EQ(v.SampleGradient(p)[1], 0.0f);
}

// Gradients on sculpted ground agree with central differences of the stored neighbours read one
// by one, in whole-grid views and in small views whose regions cut through the ground, and in a
// whole-grid view kept open over runs of neighbours.
TEST(VoxelValueRead, GradientsAgreeWithTheirStoredNeighboursReadOneByOne)
{
    GridPtr g = MakeGrid(2, 1, 2, 32);
    const VoxelBox& b = g->Bounds();
    g->FillBox(VoxelBox::Make(b.min[0], b.min[1], b.min[2], b.max[0], 1, b.max[2]), 0, -1, 0);
    SculptRandomly(*g, 11, 10, 6);
    std::mt19937 rng(3);
    auto coordinate = [&](int a) { return b.min[a] + int32_t(rng() % uint32_t(b.max[a] - b.min[a])); };
    int stored = 0;
    VoxelReadView kept(*g, b);
    for (int i = 0; i < 3000; ++i)
    {
        // Heights are drawn from -8 to 7 only, around the ground's top at y 0, since far from the
        // surface most neighbours would be fills that add nothing to a gradient.
        const int32_t p[3] = {coordinate(0), int32_t(rng() % 16u) - 8, coordinate(2)};
        // The box reaches 0 to 2 voxels past p on each side, so it always contains p, while a side
        // that reaches 0 puts that neighbour outside the region and must drop it from the
        // gradient.
        const VoxelBox small = VoxelBox::Intersect(
            VoxelBox::Make(p[0] - int32_t(rng() % 3u), p[1] - int32_t(rng() % 3u), p[2] - int32_t(rng() % 3u),
                           p[0] + 1 + int32_t(rng() % 3u), p[1] + 1 + int32_t(rng() % 3u), p[2] + 1 + int32_t(rng() % 3u)),
            b);
        for (const VoxelBox& r : {b, small})
        {
            VoxelReadView v(*g, r);
            // The expected values are read through a view of their own, so they do not depend on
            // nodes the tested view has cached.
            VoxelReadView reference(*g, r);
            const float c = float(reference.ReadValue(p)) / 127.0f;
            float want[3];
            for (int axis = 0; axis < 3; ++axis)
            {
                float sum = 0.0f;
                int count = 0;
                for (int dir = -1; dir <= 1; dir += 2)
                {
                    int32_t q[3] = {p[0], p[1], p[2]};
                    q[axis] += dir;
                    VoxelSample s;
                    // A neighbour counts only if it is in the region, in the box the view covers,
                    // and stored. SampleVoxel answers false for a fill, and s is used only after
                    // it answered true.
                    if (r.Contains(q) && reference.InCoveredBox(q) && reference.SampleVoxel(q, s))
                    {
                        // Both differences point up the axis, so they can be averaged. With 0 at
                        // p, -32 below and 64 above, they are 32/127 and 64/127, and the component
                        // is their mean, 48/127. Each value is divided by 127 before subtracting;
                        // dividing the difference instead could round differently and break the
                        // exact comparison below.
                        sum += dir < 0 ? c - float(s) / 127.0f : float(s) / 127.0f - c;
                        ++count;
                        ++stored;
                    }
                }
                want[axis] = count ? sum / float(count) : 0.0f;
            }
            const fVector3 got = v.SampleGradient(p);
            for (int axis = 0; axis < 3; ++axis)
                ASSERT_EQ(got[axis], want[axis]) << "axis " << axis << " at " << p[0] << ", " << p[1] << ", " << p[2];
        }
        // Every fourth point, a view kept open reads a short run of neighbours through p, each read
        // starting from the nodes the one before left cached (across pair and size-8 node borders):
        // each agrees with a fresh view's.
        if (i % 4 != 0)
            continue;
        // Since i is a multiple of 4 here, i / 4 steps by one and the runs take x, y and z in
        // turn.
        const int axis = (i / 4) % 3;
        for (int32_t d = -9; d <= 9; ++d)
        {
            int32_t q[3] = {p[0], p[1], p[2]};
            q[axis] += d;
            // The run skips points outside the grid and does not stop at them, because one that
            // starts before the minimum face can still enter the grid later.
            if (!b.Contains(q))
                continue;
            const fVector3 got = kept.SampleGradient(q), want = VoxelReadView(*g, b).SampleGradient(q);
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(got[k], want[k]) << "axis " << k << " at " << q[0] << ", " << q[1] << ", " << q[2];
        }
    }
    // If nearly all neighbours were fills, both sides would agree on zeros and prove little, so a
    // minimum of stored reads is required.
    EXPECT_GT(stored, 1000);
}

namespace
{
// The stored ground leaf nearest along the segment by the slab rule, brute force.
bool BruteCoarseRay(const VoxelGrid& g, const float o[3], const float dL[3], float& bestT, int32_t best[3])
{
    // Times are fractions of the segment dL, so 1 is its end. The comparison below is strict: a
    // leaf entered exactly at the end is no hit, and of several leaves entered at the same time
    // the first one visited is kept.
    bestT = 1.0f;
    bool found = false;
    ForEachStoredLeaf(g, [&](const VoxelLeafCell& l, int32_t x, int32_t y, int32_t z) {
        // A sample of 0 is ground, in line with the reads above; only positive samples are air.
        if (l.sample > 0)
            return;
        const int32_t v[3] = {x, y, z};
        // Starting lo at 0 cuts off what lies behind the origin and gives a ray that begins inside
        // a cube the time 0.
        float lo = 0.0f, hi = INFINITY;
        for (int k = 0; k < 3; ++k)
        {
            // A component near zero becomes 1e-6 with its sign kept, so the division stays finite.
            // A ray in the middle of a slab then gets times of about -500000 and 500000, which
            // limit nothing, while one outside the slab by 0.1 gets an entry beyond 1 or an exit
            // below 0 and misses.
            const float m = std::fabs(dL[k]) < 1e-6f ? (dL[k] < 0 ? -1e-6f : 1e-6f) : dL[k];
            const float inv = 1.0f / m;
            const float t0 = (float(v[k]) - 0.5f - o[k]) * inv, t1 = (float(v[k]) + 0.5f - o[k]) * inv;
            lo = std::max(lo, std::min(t0, t1));
            hi = std::min(hi, std::max(t0, t1));
        }
        if (lo <= hi && lo <= 1.0f && lo < bestT)
        {
            bestT = lo;
            best[0] = x;
            best[1] = y;
            best[2] = z;
            found = true;
        }
    });
    return found;
}
} // namespace

TEST(VoxelCoarseQuery, ADownwardRayHitsTheTopFaceOfTheGroundVoxel)
{
    GridPtr g = FlatGroundGrid();
    VoxelCoarseHit hit;
    // The direction has length 2, but the distance is in world units: from y 6 down to the top
    // face of voxel 0 at y 0.5 is 5.5. A length of 5 therefore falls short in the next cast.
    ASSERT_TRUE(g->CoarseRayCast(fVector3(3.0f, 6.0f, -2.0f), fVector3(0.0f, -2.0f, 0.0f), 20.0f, hit));
    EXPECT_EQ(hit.voxel[0], 3);
    EXPECT_EQ(hit.voxel[1], 0);
    EXPECT_EQ(hit.voxel[2], -2);
    EXPECT_FLOAT_EQ(hit.distance, 5.5f);
    // Too short to reach it.
    EXPECT_FALSE(g->CoarseRayCast(fVector3(3.0f, 6.0f, -2.0f), fVector3(0.0f, -1.0f, 0.0f), 5.0f, hit));
    // Degenerate input answers no hit.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(g->CoarseRayCast(fVector3(nan, 6.0f, 0.0f), fVector3(0.0f, -1.0f, 0.0f), 20.0f, hit));
    EXPECT_FALSE(g->CoarseRayCast(fVector3(0.0f, 6.0f, 0.0f), fVector3(0.0f, -1.0f, 0.0f), nan, hit));
}

TEST(VoxelCoarseQuery, RandomRaysHitTheNearestStoredGroundLeaf)
{
    GridPtr g = MakeGrid(2, 1, 2, 16, 0.5f);
    SculptRandomly(*g, 41, 40, 6);
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> coord(-20.0f, 20.0f);
    int hits = 0;
    for (int i = 0; i < 400; ++i)
    {
        fVector3 origin(coord(rng) * 0.5f, coord(rng) * 0.3f, coord(rng) * 0.5f);
        fVector3 dir(coord(rng), coord(rng), coord(rng));
        if (i % 7 == 0)
            dir = fVector3(0.0f, i % 2 ? -1.0f : 1.0f, 0.0f);  // along an axis, across block faces
        const float length = 2.0f + std::fabs(coord(rng));
        VoxelCoarseHit hit;
        const bool got = g->CoarseRayCast(origin, dir, length, hit);
        const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        // The grid is made with a voxel size of 0.5, and the brute force works in voxels, so
        // origin and length are both divided by it.
        const float o[3] = {origin[0] / 0.5f, origin[1] / 0.5f, origin[2] / 0.5f};
        const float L = length / 0.5f;
        const float dL[3] = {dir[0] / len * L, dir[1] / len * L, dir[2] / len * L};
        float t;
        int32_t best[3];
        const bool expected = BruteCoarseRay(*g, o, dL, t, best);
        ASSERT_EQ(got, expected) << "ray " << i;
        if (got)
        {
            ++hits;
            // t is a share of L voxels, so t * L * 0.5 is the world distance: t 0.25 on a ray of
            // length 10 gives L 20 and 2.5. Only the distance is compared, because cubes sharing a
            // face or edge can be entered at the same time and either voxel would be right.
            EXPECT_NEAR(hit.distance, t * L * 0.5f, 1e-4f) << "ray " << i;
        }
    }
    EXPECT_GT(hits, 20);
}

TEST(VoxelCoarseQuery, SphereAndCapsuleClasses)
{
    GridPtr g = MakeGrid(2, 1, 1, 16);
    // Block 0 uniform ground, block 1 uniform air; a flat surface patch in block 1 at y = 0.
    g->Blocks()[0]->fill = 0;
    int32_t c = 99;
    ASSERT_TRUE(g->CoarseSphereTest(fVector3(-8.0f, 0.0f, 0.0f), 3.0f, c));
    EXPECT_EQ(c, 1);
    ASSERT_TRUE(g->CoarseSphereTest(fVector3(8.0f, 3.0f, 0.0f), 2.0f, c));
    EXPECT_EQ(c, -1);
    ASSERT_TRUE(g->CoarseSphereTest(fVector3(0.0f, 0.0f, 0.0f), 2.0f, c));
    EXPECT_EQ(c, 0);  // spans the two blocks
    // A sphere that misses the grid is reported as not tested, and the class is still written: it
    // goes from the 0 of the call before to -1.
    EXPECT_FALSE(g->CoarseSphereTest(fVector3(100.0f, 0.0f, 0.0f), 2.0f, c));
    EXPECT_EQ(c, -1);

    const int32_t p[3] = {10, 0, 3};
    ASSERT_TRUE(g->SetCell(p, VoxelLeafCell{0, 0, 0, -1}));
    // The stored cell's cube has its top at y 0.5 and this sphere reaches down to 0. The next one
    // ends at y 3 and stays in plain air.
    ASSERT_TRUE(g->CoarseSphereTest(fVector3(10.0f, 2.0f, 3.0f), 2.0f, c));
    EXPECT_EQ(c, 0);  // reaches a stored leaf
    ASSERT_TRUE(g->CoarseSphereTest(fVector3(10.0f, 4.0f, 3.0f), 1.0f, c));
    EXPECT_EQ(c, -1);
    // The capsule's lower end sits at y 1 with radius 0.5, so it just reaches the cube's top face
    // at 0.5.
    ASSERT_TRUE(g->CoarseCapsuleTest(fVector3(10.0f, 6.0f, 3.0f), fVector3(10.0f, 1.0f, 3.0f), 0.5f, c));
    EXPECT_EQ(c, 0);
    ASSERT_TRUE(g->CoarseCapsuleTest(fVector3(12.0f, 6.0f, -5.0f), fVector3(12.0f, 6.0f, 5.0f), 0.5f, c));
    EXPECT_EQ(c, -1);
    ASSERT_TRUE(g->CoarseCapsuleTest(fVector3(-12.0f, 0.0f, 0.0f), fVector3(12.0f, 3.0f, 0.0f), 0.5f, c));
    EXPECT_EQ(c, 0);
}

TEST(VoxelCoarseQuery, DescentOverAnEmptyGroundNode)
{
    GridPtr g = MakeGrid(1, 1, 1, 16);
    VoxelOctreeNode* root = g->Blocks()[0];
    root->fill = 0;
    const VoxelBox box = g->Bounds();
    int32_t c = 5;
    EXPECT_TRUE(VoxelCoarseSphereDescent(c, root, box, fSphere{fVector3(0.0f, 0.0f, 0.0f), 1.0f}));
    EXPECT_EQ(c, 1);
    // Unlike CoarseSphereTest, a descent that misses the node's box leaves the class as it was,
    // here the 1 from the call before.
    EXPECT_FALSE(VoxelCoarseSphereDescent(c, root, box, fSphere{fVector3(40.0f, 0.0f, 0.0f), 1.0f}));
    EXPECT_EQ(c, 1);
}

TEST(VoxelCoarseQuery, HasDetailInRegionFollowsTheStoredLeaves)
{
    GridPtr g = MakeGrid(2, 1, 2, 16);
    EXPECT_FALSE(g->HasDetailInRegion(g->Bounds()));
    SculptRandomly(*g, 5, 30, 5);
    std::mt19937 rng(4);
    const VoxelBox& b = g->Bounds();
    for (int i = 0; i < 200; ++i)
    {
        VoxelBox r;
        for (int k = 0; k < 3; ++k)
        {
            // The minimum lies in the grid, but with 1 to 6 voxels added the region may reach up
            // to 5 past the maximum face, so overhanging regions are covered too.
            r.min[k] = b.min[k] + int32_t(rng() % uint32_t(b.max[k] - b.min[k]));
            r.max[k] = r.min[k] + 1 + int32_t(rng() % 6);
        }
        // A stored leaf whose size-2 node reaches the region.
        bool expected = false;
        ForEachStoredLeaf(*g, [&](const VoxelLeafCell&, int32_t x, int32_t y, int32_t z) {
            // Rounds down to the size-2 node holding the leaf, counted from the grid's minimum so
            // the offset is never negative. With a minimum of -16, x -13 has offset 3 and gives
            // -14, a node from -14 to -12. A region that touches only the other half of that node
            // still has detail.
            const int32_t m[3] = {x - ((x - b.min[0]) & 1), y - ((y - b.min[1]) & 1), z - ((z - b.min[2]) & 1)};
            expected |= VoxelBox{{m[0], m[1], m[2]}, {m[0] + 2, m[1] + 2, m[2] + 2}}.Overlaps(r);
        });
        ASSERT_EQ(g->HasDetailInRegion(r), expected) << i;
    }
}

namespace
{
// The class of a shape from the voxels it touches (voxel-centred unit cubes): any stored leaf or
// both sides make 0, only air -1, only ground 1; nothing touched is not tested.
template <typename Touches>
bool BruteCoarseClass(const VoxelGrid& g, const DenseGrid& d, const float lo[3], const float hi[3], Touches touches,
                      int32_t& shapeClass)
{
    VoxelReadView v(g, g.Bounds());
    const VoxelBox& b = g.Bounds();
    bool air = false, ground = false, stored = false;
    for (int32_t z = std::max(b.min[2], int32_t(std::floor(lo[2]))); z <= std::min(b.max[2] - 1, int32_t(std::ceil(hi[2]))); ++z)
        for (int32_t y = std::max(b.min[1], int32_t(std::floor(lo[1]))); y <= std::min(b.max[1] - 1, int32_t(std::ceil(hi[1]))); ++y)
            for (int32_t x = std::max(b.min[0], int32_t(std::floor(lo[0]))); x <= std::min(b.max[0] - 1, int32_t(std::ceil(hi[0]))); ++x)
            {
                // Voxels are centred on whole coordinates, so half extents of 0.5 make cubes that
                // meet without gaps.
                const fOBB cube{fVector3(float(x), float(y), float(z)), fRotation::Identity(), fVector3(0.5f, 0.5f, 0.5f)};
                if (!touches(cube))
                    continue;
                const int32_t p[3] = {x, y, z};
                VoxelSample s;
                if (v.SampleVoxel(p, s))
                    stored = true;
                else if (d.At(x, y, z) > 0)
                    air = true;
                else
                    ground = true;
            }
    // With nothing touched this gives -1 as well, so the class means air only when the function
    // returns true.
    shapeClass = (stored || (air && ground)) ? 0 : (ground ? 1 : -1);
    return stored || air || ground;
}
} // namespace

TEST(VoxelCoarseQuery, SphereAndCapsuleClassesMatchTheTouchedVoxels)
{
    GridPtr g = MakeGrid(2, 1, 2, 16);
    SculptRandomly(*g, 61, 40, 6);
    // The copy supplies the side of voxels that are not stored. It must be taken after sculpting,
    // as it is compared with the grid's final state.
    const DenseGrid d = DenseCopy(*g);
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> coord(-18.0f, 18.0f), radius(0.2f, 5.0f);
    int classes[3] = {0, 0, 0};
    for (int i = 0; i < 300; ++i)
    {
        const fVector3 c(coord(rng), coord(rng) * 0.5f, coord(rng));
        const float r = radius(rng);
        int32_t got = 7, want = 7;
        // A cube can touch the sphere with its centre up to r + 0.5 away on an axis, so padding by
        // r + 1 leaves out no candidate. The capsule's boxes below pad by the same amount for half
        // the radius, which only adds cubes that its touch test rejects.
        const float lo[3] = {c[0] - r - 1, c[1] - r - 1, c[2] - r - 1}, hi[3] = {c[0] + r + 1, c[1] + r + 1, c[2] + r + 1};
        const bool tested = g->CoarseSphereTest(c, r, got);
        const fSphere sphere{c, r};
        ASSERT_EQ(tested, BruteCoarseClass(*g, d, lo, hi, [&](const fOBB& box) { return fSphere::IntersectsOBB(sphere, box); }, want))
            << "sphere " << i;
        if (tested)
        {
            ASSERT_EQ(got, want) << "sphere " << i;
            // Classes -1, 0 and 1 are counted in slots 0, 1 and 2.
            ++classes[got + 1];
        }

        const fVector3 e(c[0] + coord(rng) * 0.3f, c[1] + coord(rng) * 0.2f, c[2] + coord(rng) * 0.3f);
        const fCapsule capsule{c, e, r * 0.5f};
        const float clo[3] = {std::min(c[0], e[0]) - r - 1, std::min(c[1], e[1]) - r - 1, std::min(c[2], e[2]) - r - 1};
        const float chi[3] = {std::max(c[0], e[0]) + r + 1, std::max(c[1], e[1]) + r + 1, std::max(c[2], e[2]) + r + 1};
        const bool ctested = g->CoarseCapsuleTest(c, e, r * 0.5f, got);
        ASSERT_EQ(ctested,
                  BruteCoarseClass(*g, d, clo, chi, [&](const fOBB& box) { return fCapsule::IntersectsOBB(capsule, box); }, want))
            << "capsule " << i;
        if (ctested)
        {
            ASSERT_EQ(got, want) << "capsule " << i;
        }
    }
    // Every class occurs.
    EXPECT_GT(classes[0], 0);
    EXPECT_GT(classes[1], 0);
    EXPECT_GT(classes[2], 0);
}
