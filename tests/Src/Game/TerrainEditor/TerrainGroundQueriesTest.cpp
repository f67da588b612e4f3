/*
 * Compares the point, column and shape queries with answers read from a dense copy of the same
 * voxel samples. A parameterised fixture builds one terrain per entry of a shape table. Its tests
 * fire seeded random queries, derive the expected result from dense columns or edges and require
 * the same verdict, while counters make sure that the interesting outcomes really occur. Separate
 * tests build their own terrain for known planes, ceilings, tall columns, zero ranges, absent
 * terrain and heap use, mostly picking shapes from the table by index.
 */
#include "Src/Game/TerrainEditor/TerrainGroundQueries.h"

#include "kestro/src/core/kestromath/fShapes.h"
#include "tests/Src/Game/TerrainEditor/AllocationCounter.h"
#include "tests/Src/Game/TerrainEditor/GroundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using namespace GroundTest;
using Game::Terrain::TerrainGroundQueries;

namespace
{
// One terrain recipe. make receives the voxel size and returns a function of a position in metres
// that is negative in ground and positive in air. Scaling the offsets by that size keeps a shape
// at the same place relative to the voxels whatever the size.
struct NamedShape
{
    const char* name;
    float size;
    std::function<Shape(float)> make;
};

// The project's test terrains, in metres of a grid of 64 × 32 × 64 voxels centred on the origin.
const NamedShape kShapes[] = {
    {"flat", 1.0f, [](float s) { return Shape([s](float, float y, float) { return y - 1.37f * s; }); }},
    {"step", 0.5f,
     [](float s) { return Shape([s](float x, float y, float) { return y - (x < 0.4f * s ? -3.2f * s : 2.6f * s); }); }},
    {"slope", 1.0f,
     [](float s) {
         // The divisor is the length of the gradient of y − 0.45 x − 0.2 z, so the value is the
         // true distance to the plane and not the vertical one.
         return Shape([s](float x, float y, float z) {
             return (y - (0.45f * x + 0.2f * z + 0.5f * s)) / std::sqrt(1.0f + 0.45f * 0.45f + 0.2f * 0.2f);
         });
     }},
    {"cliff", 0.5f,
     [](float s) {
         // The wall climbs 4 per unit of x, from −6 voxels at x = −0.2 to 7 voxels at x = 3.05.
         // √17 is the gradient length on that wall; on the level parts it merely scales the values
         // down.
         return Shape([s](float x, float y, float) {
             return (y - std::clamp(4.0f * (x - 1.3f * s), -6.0f * s, 7.0f * s)) / std::sqrt(17.0f);
         });
     }},
    {"overhang", 1.0f,
     [](float s) {
         // The minimum joins two solids: ground up to −6 voxels, and a shelf from 1.5 to 4.5
         // voxels where x exceeds 2.2. The shelf's underside is a ceiling above open air.
         return Shape([s](float x, float y, float) {
             return std::fmin(y + 6.0f * s, Box3(1.5f * s - y, y - 4.5f * s, 2.2f * s - x));
         });
     }},
    {"twolevels", 0.5f,
     [](float s) {
         // Like the overhang, but the upper slab ends 10 voxels from the centre in x and z, so
         // columns with one and with two levels exist side by side.
         return Shape([s](float x, float y, float z) {
             return std::fmin(y + 7.3f * s,
                              std::fmax(Box3(0.6f * s - y, y - 3.1f * s, std::fabs(x) - 10.0f * s), std::fabs(z) - 10.0f * s));
         });
     }},
    {"sphere", 1.0f,
     [](float s) {
         // A ball of radius 11 voxels, with its top at 10.3 voxels. Its upper half offers ground
         // of every steepness, its lower half is all ceiling, and columns beside it have no
         // surface.
         return Shape([s](float x, float y, float z) {
             const float dx = x - 0.3f * s, dy = y + 0.7f * s, dz = z - 0.4f * s;
             return std::sqrt(dx * dx + dy * dy + dz * dz) - 11.0f * s;
         });
     }},
};

// Holds the terrain of one table entry; the test parameter is the index into kShapes. The terrain
// is built anew for each test, and its dense copy and its manager describe the same samples, so
// one can serve as reference for the other.
class GroundQueries : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        const NamedShape& s = kShapes[GetParam()];
        MakeGroundTerrain(terrain, s.make(s.size), 2, 1, 2, 32, s.size);
        size = s.size;
    }
    // A random point of the grid's world box.
    fVector4 RandomPoint(std::mt19937& rng) const
    {
        // The dense copy's bounds are in voxels and are scaled to metres here. The three
        // coordinates are drawn in separate statements, because the order in which function
        // arguments are evaluated isn't fixed and the sequence would vary between compilers.
        const VoxelBox& b = terrain.dense.bounds;
        std::uniform_real_distribution<float> ux(float(b.min[0]) * size, float(b.max[0]) * size),
            uy(float(b.min[1]) * size, float(b.max[1]) * size), uz(float(b.min[2]) * size, float(b.max[2]) * size);
        const float x = ux(rng), y = uy(rng), z = uz(rng);
        return fVector4(x, y, z, 1.0f);
    }
    const VoxelTerrainComponentManager& Manager() const { return *terrain.manager; }

    GroundTerrain terrain;
    float size = 1.0f;
};

// The minimum hit counts in the tests below are fractions of this number, so they scale along when
// it changes.
constexpr int kPoints = 10000;

// The reference scans the whole height of the column and reports the offset of the nearest upward
// surface from the point. The query must succeed exactly when that offset is within the range, the
// limit included, whether the surface lies above or below.
TEST_P(GroundQueries, VerticalLocalityFindsTheNearestUpwardSurfaceOfADenseColumnWithinRange)
{
    std::mt19937 rng(100 + GetParam());
    std::uniform_real_distribution<float> ur(0.0f, 4.0f * size);
    int found = 0;
    for (int i = 0; i < kPoints; ++i)
    {
        const fVector4 p = RandomPoint(rng);
        // Mostly short ranges; some reaching past the grid's top and bottom.
        const float r = i % 10 == 0 ? 3.0f : (i % 10 == 1 ? 90.0f * size : ur(rng));
        const ColumnAnswer ref = DenseColumn(terrain.dense, terrain.Regular(), p.X(), p.Y(), p.Z(),
                                             terrain.dense.bounds.min[1], terrain.dense.bounds.max[1]);
        const bool expected = ref.any && std::fabs(ref.nearest) <= r;
        // Recognisable values, so that a failed query which writes to out anyway is noticed.
        fVector4 out(-1.0f, -2.0f, -3.0f, -4.0f);
        const bool got = TerrainGroundQueries::FindGroundInVerticalLocality(Manager(), GroundTerrain::kEntity, p,
                                                                            fVector4(r, 0, 0, 0), out);
        ASSERT_EQ(got, expected) << kShapes[GetParam()].name << " point " << p.X() << "," << p.Y() << "," << p.Z()
                                 << " range " << r << " nearest " << ref.nearest;
        if (got)
        {
            ++found;
            // The reference gives an offset from the point, so p.Y() is added to compare world
            // heights. Y and W of the result both carry the height that was asked about.
            ASSERT_NEAR(out.X(), p.Y() + ref.nearest, 1e-5f * size);
            EXPECT_EQ(out.Y(), p.Y());
            EXPECT_EQ(out.W(), p.Y());
        }
        else
            ASSERT_EQ(out.X(), -1.0f) << "out is left alone when no ground is found";
    }
    // At least 51 of the 10000 points must find ground. Otherwise the agreement would rest almost
    // entirely on misses.
    EXPECT_GT(found, kPoints / 200) << kShapes[GetParam()].name;
}

// This query has no range argument. It looks at the cell that holds the point and at the cells
// directly above and below it.
TEST_P(GroundQueries, CellColumnFindsTheNearestUpwardSurfaceOfItsThreeCells)
{
    std::mt19937 rng(200 + GetParam());
    int found = 0;
    for (int i = 0; i < kPoints; ++i)
    {
        fVector4 p = RandomPoint(rng);
        // Half the points near the ground, so that the three cells often hold it.
        if (i % 2)
        {
            // The range of 40 voxels exceeds the grid's height of 32, so ground anywhere in the
            // column is found. The point is then put between 1.2 voxels below and 1.2 above it,
            // which is about the reach of three cells.
            fVector4 g;
            if (TerrainGroundQueries::FindGroundInVerticalLocality(Manager(), GroundTerrain::kEntity, p,
                                                                   fVector4(40.0f * size, 0, 0, 0), g))
                p = fVector4(p.X(), g.X() + (float(i % 7) - 3.0f) * 0.4f * size, p.Z(), 1.0f);
        }
        // Rounding down picks the cell that contains the point, also for negative heights. For y =
        // 2.7 and a size of 0.5 the cell is 5, and the layers 4 to 7 bound the three cells from
        // 2.0 to 3.5 m.
        const int64_t vy = int64_t(std::floor(p.Y() / size));
        const ColumnAnswer ref = DenseColumn(terrain.dense, terrain.Regular(), p.X(), p.Y(), p.Z(), vy - 1, vy + 2);
        fVector4 out(-1.0f, 0, 0, 0);
        const bool got = TerrainGroundQueries::FindGroundInCellColumn(Manager(), GroundTerrain::kEntity, p, out);
        ASSERT_EQ(got, ref.any) << kShapes[GetParam()].name << " point " << p.X() << "," << p.Y() << "," << p.Z();
        if (got)
        {
            ++found;
            ASSERT_NEAR(out.X(), p.Y() + ref.nearest, 1e-5f * size);
        }
        else
            ASSERT_EQ(out.X(), -1.0f);
    }
    EXPECT_GT(found, kPoints / 40) << kShapes[GetParam()].name;
}

// Rebuilds the expected answer from all surface crossings in a small box of samples around the
// point: they must exist, include no ceiling, lie close together and centre near the point's
// height.
TEST_P(GroundQueries, FlatGroundNearAPointMatchesEveryEdgeOfTheDenseCopy)
{
    std::mt19937 rng(300 + GetParam());
    std::uniform_real_distribution<float> ut(0.0f, 1.5f * size);
    const VoxelBox& b = terrain.dense.bounds;
    int found = 0, refusedOverhang = 0;
    for (int i = 0; i < kPoints; ++i)
    {
        fVector4 p = RandomPoint(rng);
        fVector4 g;
        // Three of four points are moved to within 0.6 voxels of the ground; the rest stay where
        // they fell. That mix produces hits as well as each kind of refusal.
        if (i % 4 && TerrainGroundQueries::FindGroundInVerticalLocality(Manager(), GroundTerrain::kEntity, p,
                                                                        fVector4(40.0f * size, 0, 0, 0), g))
            p = fVector4(p.X(), g.X() + (float(i % 5) - 2.0f) * 0.3f * size, p.Z(), 1.0f);
        const float tol = ut(rng);
        bool expected = false;
        float expectedMid = 0.0f;
        int64_t v[3], lo[3], hi[3];
        // The box reaches one voxel sideways and two up and down, which makes 3 × 5 × 3 samples.
        const int64_t reach[3] = {1, 2, 1};
        bool inside = true;
        for (int k = 0; k < 3; ++k)
        {
            // Rounds to the nearest sample, and a tie goes to the even one: 2.5 becomes 2 and 3.5
            // becomes 4. Another rounding rule would pick a different box at ties.
            v[k] = int64_t(std::nearbyint(p[k] / size));
            lo[k] = v[k] - reach[k];
            hi[k] = v[k] + reach[k];
            // A box that sticks out of the grid by even one sample gives no answer. It isn't
            // clipped to what is left.
            inside &= lo[k] >= b.min[k] && hi[k] <= b.max[k];
        }
        if (inside)
        {
            float mn = FLT_MAX, mx = -FLT_MAX;
            bool overhang = false;
            const std::vector<DenseEdge> edges = DenseEdges(terrain.dense, lo, hi);
            for (const DenseEdge& e : edges)
            {
                mn = std::fmin(mn, e.height);
                mx = std::fmax(mx, e.height);
                // Axis 1 is vertical, and kind 1 marks a crossing with air below it. One such edge
                // rules the place out, however level the heights are.
                overhang |= e.axis == 1 && e.kind == 1;
            }
            refusedOverhang += overhang;
            const float mid = (mn + mx) * 0.5f;
            // The middle of the heights must be within one voxel of the point, and their spread at
            // most twice the tolerance. Heights from 1.2 to 1.8 have a spread of 0.6, so a
            // tolerance of 0.4 accepts them with the answer 1.5, while 0.25 refuses them.
            expected = !edges.empty() && !overhang && mid >= p.Y() - size && mid <= p.Y() + size && mx - mn <= 2.0f * tol;
            expectedMid = mid;
        }
        fVector4 out(0, 0, 0, 0);
        const bool got = TerrainGroundQueries::FindFlatGroundNearPoint(Manager(), GroundTerrain::kEntity, p,
                                                                       fVector4(tol, 0, 0, 0), out);
        ASSERT_EQ(got, expected) << kShapes[GetParam()].name << " point " << p.X() << "," << p.Y() << "," << p.Z()
                                 << " tolerance " << tol;
        if (got)
        {
            ++found;
            // Compared for equality, without a tolerance, so the query has to arrive at the very
            // same float as (mn + mx) * 0.5.
            ASSERT_EQ(out.X(), expectedMid);
            ASSERT_EQ(out.Y(), FLT_MAX);
        }
        else
            ASSERT_TRUE(std::isnan(out.X()) && std::isnan(out.W()));
    }
    EXPECT_GT(found, 0) << kShapes[GetParam()].name;
    // The overhang terrain has to produce boxes that contain a ceiling, otherwise the refusal
    // above would go unexercised.
    if (std::string(kShapes[GetParam()].name) == "overhang")
    {
        EXPECT_GT(refusedOverhang, 0);
    }
}

// The reference of the three flat tests: every edge of the closed voxel range that the filter
// passes. Once an edge has passed, the filter only matters for edges out of tolerance, and the
// first of those that passes settles the answer.
template <typename Filter>
int32_t DenseFlatTest(const Dense& d, const int64_t lo[3], const int64_t hi[3], float height, float tol, Filter filter)
{
    // The whole range has to lie in the grid. A range that sticks out, or is inverted, counts as
    // no ground even if its inner part holds crossings.
    for (int k = 0; k < 3; ++k)
        if (lo[k] < d.bounds.min[k] || hi[k] > d.bounds.max[k] || lo[k] > hi[k])
            return Game::Terrain::Failed_NoGround;
    // crossing tells whether an edge has passed the filter, bad whether the latest one that passed
    // was out of tolerance or a ceiling. Together they give the three result codes.
    bool crossing = false, bad = false;
    ForEachDenseEdge(d, lo, hi, [&](const DenseEdge& e) {
        // An edge is bad when its height is off by more than the tolerance or when it is a
        // ceiling. With a height of 2 and a tolerance of 0.5, a crossing at 2.4 is good and one at
        // 2.6 is bad.
        const bool edgeBad = std::fabs(e.height - height) > tol || (e.axis == 1 && e.kind == 1);
        // Returning true moves on to the next edge. The filter is evaluated last, so it isn't
        // called for good edges once a crossing is known, as they can't change the result.
        if ((crossing && !edgeBad) || !filter(e))
            return true;
        crossing = true;
        bad = edgeBad;
        // Returns false at the first bad edge, which ends the walk, because no later edge can make
        // the answer good again.
        return !bad;
    });
    return !crossing ? Game::Terrain::Failed_NoGround : (bad ? Game::Terrain::Failed_GroundNotOk : Game::Terrain::GroundOk);
}

// Runs the box, sphere and capsule tests in turn against the same edge walk. The three differ only
// in the voxel range and in the filter that decides which edges count.
TEST_P(GroundQueries, FlatGroundShapesMatchEveryEdgeOfTheDenseCopy)
{
    std::mt19937 rng(400 + GetParam());
    std::uniform_real_distribution<float> ur(0.0f, 3.0f * size), ut(0.0f, 2.0f * size), un(-1.0f, 1.0f);
    int outcomes[3][3] = {};
    for (int i = 0; i < kPoints; ++i)
    {
        fVector4 c = RandomPoint(rng);
        fVector4 g;
        float height = c.Y();
        if (i % 4 && TerrainGroundQueries::FindGroundInVerticalLocality(Manager(), GroundTerrain::kEntity, c,
                                                                        fVector4(40.0f * size, 0, 0, 0), g))
        {
            // The shape's centre and the height asked about get separate offsets from the ground,
            // so a shape can touch the surface while the height is wrong, and the other way round.
            c = fVector4(c.X(), g.X() + un(rng) * size, c.Z(), 1.0f);
            height = g.X() + un(rng) * 0.5f * size;
        }
        // An index divisible by 9 is divisible by 3 as well, so the zero size goes to the box,
        // which then shrinks to a single point.
        const float r = i % 9 == 0 ? 0.0f : ur(rng), tol = ut(rng);
        const float s = size;
        const int shape = i % 3;
        int64_t lo[3], hi[3];
        int32_t expected = 0, got = 0;
        if (shape == 0)
        {
            // The extents differ on each side, so mixing up an axis or the two corners would
            // change the answer.
            const fVector3 mn(c.X() - r, c.Y() - 0.5f * r, c.Z() - r * 0.7f, 0.0f), mx(c.X() + r, c.Y() + r, c.Z() + r, 0.0f);
            for (int k = 0; k < 3; ++k)
            {
                // Rounds outwards to whole samples: with a size of 0.5, a box from 1.3 to 2.2
                // covers the samples 2 to 5.
                lo[k] = int64_t(std::floor(mn[k] / s));
                hi[k] = int64_t(std::ceil(mx[k] / s));
            }
            // The box needs no further filter: every edge in the rounded range counts, also one
            // just outside the exact box.
            expected = DenseFlatTest(terrain.dense, lo, hi, height, tol, [](const DenseEdge&) { return true; });
            got = TerrainGroundQueries::TestAABBForFlatGround(Manager(), GroundTerrain::kEntity, fAABB{mn, mx},
                                                              fVector4(height, 0, 0, 0), fVector4(tol, 0, 0, 0));
        }
        else if (shape == 1)
        {
            // An edge counts when a ball of 2.6 voxels around its midpoint touches the sphere,
            // which is the same as the midpoint being within the sum of the radii. With r = 1 and
            // a size of 0.5 that sum is 2.3.
            const float reach = r + 2.6f * s;
            for (int k = 0; k < 3; ++k)
            {
                lo[k] = int64_t(std::floor((c[k] - reach) / s));
                hi[k] = int64_t(std::ceil((c[k] + reach) / s));
            }
            // The filter compares squared distances, which needs no square root, and a midpoint
            // exactly at the limit still counts.
            const float cx = c.X(), cy = c.Y(), cz = c.Z(), reach2 = reach * reach;
            expected = DenseFlatTest(terrain.dense, lo, hi, height, tol, [=](const DenseEdge& e) {
                const float dx = e.mid[0] - cx, dy = e.mid[1] - cy, dz = e.mid[2] - cz;
                return dx * dx + dy * dy + dz * dz <= reach2;
            });
            got = TerrainGroundQueries::TestSphereForFlatGround(Manager(), GroundTerrain::kEntity,
                                                                fSphere{fVector3(c.X(), c.Y(), c.Z(), 0.0f), r},
                                                                fVector4(height, 0, 0, 0), fVector4(tol, 0, 0, 0));
        }
        else
        {
            const fVector3 a(c.X() - 0.8f * r, c.Y(), c.Z() + 0.3f * r, 0.0f), b(c.X() + r, c.Y() + 0.2f * r, c.Z(), 0.0f);
            const float reach = r + 2.6f * s;
            for (int k = 0; k < 3; ++k)
            {
                // The range encloses both end points, each widened by the full reach. Taking the
                // smaller and larger coordinate per axis makes the order of a and b irrelevant.
                lo[k] = int64_t(std::floor((std::fmin(a[k], b[k]) - reach) / s));
                hi[k] = int64_t(std::ceil((std::fmax(a[k], b[k]) + reach) / s));
            }
            const fCapsule capsule{a, b, r};
            // Nearest point of the segment to the midpoint, within the two radii.
            const float ax = a.X(), ay = a.Y(), az = a.Z();
            const float d[3] = {b.X() - ax, b.Y() - ay, b.Z() - az};
            const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            // The squared sum of the edge ball's radius and the capsule's radius, the counterpart
            // of reach2 in the sphere case.
            const float reach2 = (2.6f * s + r) * (2.6f * s + r);
            expected = DenseFlatTest(terrain.dense, lo, hi, height, tol, [&](const DenseEdge& e) {
                const float m[3] = {e.mid[0] - ax, e.mid[1] - ay, e.mid[2] - az};
                // Projects the midpoint onto the segment and clamps it to the ends. When both ends
                // all but coincide, dd is near 0 and the capsule is treated as a sphere around a.
                const float t = dd > 1e-12f ? std::clamp((m[0] * d[0] + m[1] * d[1] + m[2] * d[2]) / dd, 0.0f, 1.0f) : 0.0f;
                const float o[3] = {m[0] - t * d[0], m[1] - t * d[1], m[2] - t * d[2]};
                const float dist2 = o[0] * o[0] + o[1] * o[1] + o[2] * o[2];
                // Both sides of the float boundary are the library's to decide.
                if (std::fabs(dist2 - reach2) <= 1e-4f * reach2)
                    return fSphere::IntersectsCapsule(fSphere{fVector3(e.mid[0], e.mid[1], e.mid[2], 0.0f), 2.6f * s}, capsule);
                // Further than one part in ten thousand from the limit, rounding can't tip the
                // comparison, so the formula above decides by itself.
                return dist2 <= reach2;
            });
            got = TerrainGroundQueries::TestCapsuleForFlatGround(Manager(), GroundTerrain::kEntity, capsule,
                                                                 fVector4(height, 0, 0, 0), fVector4(tol, 0, 0, 0));
        }
        ASSERT_EQ(got, expected) << kShapes[GetParam()].name << " shape " << shape << " at " << c.X() << "," << c.Y()
                                 << "," << c.Z() << " r " << r << " h " << height << " tol " << tol;
        ++outcomes[shape][got];
    }
    // All nine pairs of shape and result must turn up on each terrain. A new table entry or other
    // random ranges can fail here without any wrong answer from a query.
    for (int shape = 0; shape < 3; ++shape)
        for (int result = 0; result < 3; ++result)
            EXPECT_GT(outcomes[shape][result], 0) << kShapes[GetParam()].name << " shape " << shape << " result " << result;
}

// Range excludes its upper end, so the indices are exactly those of the table and a new entry is
// picked up by itself. GoogleTest uses the names in test names, so they must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(ProjectTerrains, GroundQueries, ::testing::Range(0, int(std::size(kShapes))),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kShapes[info.param].name); });

// Closed-form heights: on flat ground and on a plane the finders land on the plane within the
// samples' rounding.
TEST(GroundQueriesClosedForm, FlatAndSlopedGroundAreFoundAtThePlaneHeight)
{
    // These are the indices of "flat" and "slope" in kShapes, and the height formulas below repeat
    // the ones there. Reordering the table or changing either shape means changing this test too.
    for (int which : {0, 2})
    {
        const NamedShape& s = kShapes[which];
        GroundTerrain t;
        MakeGroundTerrain(t, s.make(s.size), 2, 1, 2, 32, s.size);
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> u(-20.0f, 20.0f), dy(-1.5f, 1.5f);
        for (int i = 0; i < 2000; ++i)
        {
            const float x = u(rng), z = u(rng);
            const float plane = which == 0 ? 1.37f * s.size : 0.45f * x + 0.2f * z + 0.5f * s.size;
            // The grid ends 16 m above and below the origin. Staying within 14 leaves room for the
            // surface's cells and the start offset of up to 1.5.
            if (plane < -14.0f || plane > 14.0f)
                continue;
            // Starts at most 1.5 m from the plane while the range is 3, so each of these queries
            // must succeed.
            const fVector4 p(x, plane + dy(rng), z, 1.0f);
            fVector4 out;
            ASSERT_TRUE(TerrainGroundQueries::FindGroundInVerticalLocality(*t.manager, GroundTerrain::kEntity, p,
                                                                           fVector4(3.0f, 0, 0, 0), out));
            EXPECT_NEAR(out.X(), plane, 0.02f * s.size) << s.name << " at " << x << "," << z;
            // The start is only 0.1 above the plane, so the surface lies in the point's own cell
            // or the one below, within what this query looks at.
            ASSERT_TRUE(TerrainGroundQueries::FindGroundInCellColumn(*t.manager, GroundTerrain::kEntity,
                                                                     fVector4(x, plane + 0.1f, z, 1.0f), out));
            EXPECT_NEAR(out.X(), plane, 0.02f * s.size);
        }
    }
}

// Uses fixed points around the shelf, where the nearest surface and the nearest upward surface are
// different ones.
TEST(GroundQueriesCases, CeilingsNeverCountAndTheNearerOfTwoSurfacesWins)
{
    GroundTerrain t;
    MakeGroundTerrain(t, kShapes[4].make(1.0f), 2, 1, 2, 32, 1.0f);  // ground −6, shelf 1.5 … 4.5 for x > 2.2
    fVector4 out(-1.0f, 0, 0, 0);
    // Just under the shelf: its underside is 0.2 above, the ground 7.3 below.
    const fVector4 under(10.3f, 1.3f, 0.4f, 1.0f);
    // With a range of 1 the underside at 1.5 is the only surface within reach. It is a ceiling, so
    // nothing is found and out keeps its value.
    EXPECT_FALSE(TerrainGroundQueries::FindGroundInVerticalLocality(*t.manager, GroundTerrain::kEntity, under,
                                                                    fVector4(1.0f, 0, 0, 0), out));
    EXPECT_EQ(out.X(), -1.0f);
    // The point is in cell 1, so the layers 0 to 3 are searched. They contain the underside but
    // neither the shelf's top nor the ground.
    EXPECT_FALSE(TerrainGroundQueries::FindGroundInCellColumn(*t.manager, GroundTerrain::kEntity, under, out));
    // With room to reach: the shelf's top (3.2 above) is nearer than the ground (7.3 below).
    ASSERT_TRUE(TerrainGroundQueries::FindGroundInVerticalLocality(*t.manager, GroundTerrain::kEntity, under,
                                                                   fVector4(10.0f, 0, 0, 0), out));
    EXPECT_NEAR(out.X(), 4.5f, 0.02f);
    // Above the shelf's top and below by the same kind of margin: ground above the point counts.
    ASSERT_TRUE(TerrainGroundQueries::FindGroundInVerticalLocality(*t.manager, GroundTerrain::kEntity,
                                                                   fVector4(10.3f, 4.0f, 0.4f, 1.0f),
                                                                   fVector4(1.0f, 0, 0, 0), out));
    EXPECT_NEAR(out.X(), 4.5f, 0.02f);
    // The flat-ground tests refuse the overhang even though its crossings are within tolerance.
    EXPECT_EQ(TerrainGroundQueries::TestSphereForFlatGround(*t.manager, GroundTerrain::kEntity,
                                                            fSphere{fVector3(10.3f, 1.5f, 0.4f, 0.0f), 0.0f},
                                                            fVector4(1.5f, 0, 0, 0), fVector4(100.0f, 0, 0, 0)),
              Game::Terrain::Failed_GroundNotOk);
}

// A column taller than one read chunk (four blocks of 32 stacked, two surfaces far apart): long
// ranges answer as the dense column does, the chunk and block seams included.
TEST(GroundQueriesCases, LongRangesOverATallColumnAnswerAsTheDenseColumn)
{
    // Four blocks of 32 make a column from −64 to 64. The ground lies between about −55 and −45,
    // the slab from 30.5 to around 40, and the slab exists only where |x| is below 12.
    GroundTerrain t;
    const Shape shape([](float x, float y, float z) {
        return std::fmin(y + 50.0f + 0.3f * x, Box3(30.5f - y, y - 40.0f - 0.2f * z, std::fabs(x) - 12.0f));
    });
    MakeGroundTerrain(t, shape, 1, 4, 1, 32, 1.0f);
    std::mt19937 rng(9);
    // Sideways the points stay just inside the 32 m wide grid. Ranges from 20 to 150 include some
    // too short to reach either surface and some longer than the whole column.
    std::uniform_real_distribution<float> uxz(-15.9f, 15.9f), uy(-64.0f, 64.0f), ur(20.0f, 150.0f);
    int found = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const fVector4 p(uxz(rng), uy(rng), uxz(rng), 1.0f);
        const float r = ur(rng);
        const ColumnAnswer ref = DenseColumn(t.dense, t.Regular(), p.X(), p.Y(), p.Z(), t.dense.bounds.min[1],
                                             t.dense.bounds.max[1]);
        fVector4 out(-1.0f, 0, 0, 0);
        const bool got =
            TerrainGroundQueries::FindGroundInVerticalLocality(*t.manager, GroundTerrain::kEntity, p, fVector4(r, 0, 0, 0), out);
        ASSERT_EQ(got, ref.any && std::fabs(ref.nearest) <= r) << p.X() << "," << p.Y() << "," << p.Z() << " range " << r;
        if (got)
        {
            ++found;
            ASSERT_NEAR(out.X(), p.Y() + ref.nearest, 1e-5f);
        }
    }
    // Two thirds of the 3000 queries must find ground, so that most comparisons check a height and
    // not just a miss.
    EXPECT_GT(found, 2000);
}

TEST(GroundQueriesCases, ARangeOfZeroFindsOnlyASurfaceThroughThePoint)
{
    GroundTerrain t;
    MakeGroundTerrain(t, kShapes[0].make(1.0f), 2, 1, 2, 32, 1.0f);
    fVector4 out;
    ASSERT_TRUE(TerrainGroundQueries::FindGroundInVerticalLocality(*t.manager, GroundTerrain::kEntity,
                                                                   fVector4(3.3f, 0.0f, -2.1f, 1.0f),
                                                                   fVector4(3.0f, 0, 0, 0), out));
    // The height found is used instead of the nominal 1.37, because the stored samples are
    // rounded. A range of 0 needs the exact float.
    const float h = out.X();
    EXPECT_TRUE(TerrainGroundQueries::FindGroundInVerticalLocality(*t.manager, GroundTerrain::kEntity,
                                                                   fVector4(3.3f, h, -2.1f, 1.0f), fVector4(0.0f, 0, 0, 0),
                                                                   out));
    EXPECT_EQ(out.X(), h);
    // One millimetre above the surface is already out of reach, so a range of 0 has no hidden
    // tolerance.
    EXPECT_FALSE(TerrainGroundQueries::FindGroundInVerticalLocality(*t.manager, GroundTerrain::kEntity,
                                                                    fVector4(3.3f, h + 0.001f, -2.1f, 1.0f),
                                                                    fVector4(0.0f, 0, 0, 0), out));
}

TEST(GroundQueriesCases, WithoutATerrainOrOutsideTheGridEveryQueryFails)
{
    GroundTerrain t;
    MakeGroundTerrain(t, kShapes[0].make(1.0f), 2, 1, 2, 32, 1.0f);
    const VoxelTerrainComponentManager& m = *t.manager;
    // An entity without terrain, a point far beside the grid, and a coordinate too large for any
    // voxel index. All three have to fail in the same way.
    for (const auto& [entity, at] : {std::pair{EntityID(99), fVector4(0.0f, 1.0f, 0.0f, 1.0f)},
                                     std::pair{GroundTerrain::kEntity, fVector4(500.0f, 1.0f, 0.0f, 1.0f)},
                                     std::pair{GroundTerrain::kEntity, fVector4(0.0f, 1.0f, -1e30f, 1.0f)}})
    {
        fVector4 out(-1.0f, 0, 0, 0);
        EXPECT_FALSE(TerrainGroundQueries::FindGroundInVerticalLocality(m, entity, at, fVector4(3.0f, 0, 0, 0), out));
        EXPECT_FALSE(TerrainGroundQueries::FindGroundInCellColumn(m, entity, at, out));
        // Has to be checked before the flat-ground query, which overwrites out with NaN when it
        // fails.
        EXPECT_EQ(out.X(), -1.0f);
        EXPECT_FALSE(TerrainGroundQueries::FindFlatGroundNearPoint(m, entity, at, fVector4(1.0f, 0, 0, 0), out));
        EXPECT_TRUE(std::isnan(out.X()));
        // The box has no extent and both capsule ends coincide, so these calls also go through the
        // degenerate forms of the shapes.
        const fVector3 c(at.X(), at.Y(), at.Z(), 0.0f);
        EXPECT_EQ(TerrainGroundQueries::TestSphereForFlatGround(m, entity, fSphere{c, 1.0f}, fVector4(1.0f, 0, 0, 0),
                                                                fVector4(1.0f, 0, 0, 0)),
                  Game::Terrain::Failed_NoGround);
        EXPECT_EQ(TerrainGroundQueries::TestAABBForFlatGround(m, entity, fAABB{c, c}, fVector4(1.0f, 0, 0, 0),
                                                              fVector4(1.0f, 0, 0, 0)),
                  Game::Terrain::Failed_NoGround);
        EXPECT_EQ(TerrainGroundQueries::TestCapsuleForFlatGround(m, entity, fCapsule{c, c, 1.0f}, fVector4(1.0f, 0, 0, 0),
                                                                 fVector4(1.0f, 0, 0, 0)),
                  Game::Terrain::Failed_NoGround);
    }
    // Wholly in air and wholly in ground: no crossing.
    for (float y : {12.0f, -12.0f})
        EXPECT_EQ(TerrainGroundQueries::TestSphereForFlatGround(m, GroundTerrain::kEntity,
                                                                fSphere{fVector3(0.0f, y, 0.0f, 0.0f), 0.5f},
                                                                fVector4(0.0f, 0, 0, 0), fVector4(50.0f, 0, 0, 0)),
                  Game::Terrain::Failed_NoGround);
}

// Calls every query of this class that the tests here use, on random points, and looks only at the
// allocation count. The return values are ignored on purpose, as the other tests check them.
TEST(GroundQueriesCases, NoQueryAllocates)
{
    GroundTerrain t;
    MakeGroundTerrain(t, kShapes[4].make(1.0f), 2, 1, 2, 32, 1.0f);
    const VoxelTerrainComponentManager& m = *t.manager;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-30.0f, 30.0f), uy(-14.0f, 14.0f);
    // Starts after the terrain and the generators are built, so their own heap use isn't counted.
    AllocationCountingScope counting;
    const uint32_t before = counting.Allocations();
    for (int i = 0; i < 500; ++i)
    {
        const fVector4 p(u(rng), uy(rng), u(rng), 1.0f);
        const fVector3 c(p.X(), p.Y(), p.Z(), 0.0f);
        fVector4 out;
        TerrainGroundQueries::FindGroundInVerticalLocality(m, GroundTerrain::kEntity, p, fVector4(3.0f, 0, 0, 0), out);
        TerrainGroundQueries::FindGroundInCellColumn(m, GroundTerrain::kEntity, p, out);
        TerrainGroundQueries::FindFlatGroundNearPoint(m, GroundTerrain::kEntity, p, fVector4(1.0f, 0, 0, 0), out);
        TerrainGroundQueries::TestSphereForFlatGround(m, GroundTerrain::kEntity, fSphere{c, 2.0f}, fVector4(p.Y(), 0, 0, 0),
                                                      fVector4(1.0f, 0, 0, 0));
        TerrainGroundQueries::TestCapsuleForFlatGround(m, GroundTerrain::kEntity,
                                                       fCapsule{c, fVector3(c.X() + 3.0f, c.Y(), c.Z(), 0.0f), 1.0f},
                                                       fVector4(p.Y(), 0, 0, 0), fVector4(1.0f, 0, 0, 0));
        TerrainGroundQueries::TestAABBForFlatGround(m, GroundTerrain::kEntity,
                                                    fAABB{c, fVector3(c.X() + 2.0f, c.Y() + 1.0f, c.Z() + 2.0f, 0.0f)},
                                                    fVector4(p.Y(), 0, 0, 0), fVector4(1.0f, 0, 0, 0));
        // A footprint of 4 × 3 m, small enough to be handled without the heap block that the 400 m
        // footprint takes.
        const fVector4 square[4] = {fVector4(p.X(), p.Y(), p.Z(), 0), fVector4(p.X() + 4.0f, p.Y(), p.Z(), 0),
                                    fVector4(p.X() + 4.0f, p.Y(), p.Z() + 3.0f, 0), fVector4(p.X(), p.Y(), p.Z() + 3.0f, 0)};
        TerrainGroundQueries::TestFootprintGround(m, GroundTerrain::kEntity, square, 4, fVector4(0.5f, 0, 0, 0));
        TerrainGroundQueries::TryUnembed(m, GroundTerrain::kEntity, p, fVector4(1.0f, 0, 0, 0), fVector4(3.0f, 0, 0, 0),
                                         out);
    }
    // The count is read and counting stopped before the comparison, so memory that the test
    // framework may take for reporting stays out of it.
    const uint32_t after = counting.Allocations();
    counting.Stop();
    EXPECT_EQ(after, before);
}
} // namespace
