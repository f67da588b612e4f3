/*
 * Checks how a polygon footprint becomes a mask of covered columns, and how the ground under those
 * columns is judged. The rasteriser is first compared with point-in-polygon and distance tests on
 * random polygons. It then supplies the coverage for a brute-force verdict, computed from a dense
 * copy of the terrain, which the real query must match code for code. Fixed cases follow for slope
 * limits, stacked surfaces, absent ground, extreme coordinates and a large footprint on a task
 * fiber. The generators use fixed seeds, so a failing round number can be run again with the same
 * build.
 */
#include "Src/Game/TerrainEditor/TerrainGroundQueries.h"

#include "kestro/src/core/kestromath/fMathApprox.h"
#include "tests/Src/Game/TerrainEditor/AllocationCounter.h"
#include "tests/Src/Game/TerrainEditor/GroundTestSupport.h"
#include "tests/core/tasks/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace GroundTest;
using Game::Terrain::ColumnMask;
using Game::Terrain::TerrainGroundQueries;

namespace
{
// A random simple polygon: corners at increasing angles around a centre, radii varying (often
// concave).
std::vector<fVector4> RandomFootprint(std::mt19937& rng, float cx, float cy, float cz, float radius)
{
    // Three corners are the least that enclose an area. Each corner gets its own fraction of the
    // radius, so a radius of 10 puts corners between 3.5 and 10 from the centre.
    std::uniform_int_distribution<int> un(3, 9);
    std::uniform_real_distribution<float> ua(0.0f, 1.0f), ur(0.35f, 1.0f);
    const int n = un(rng);
    std::vector<float> angles(static_cast<size_t>(n));
    for (float& a : angles)
        a = ua(rng) * 6.2831853f;
    // Corners have to be joined in angular order. Left in the order drawn, the outline would jump
    // back and forth across the centre and cross itself.
    std::sort(angles.begin(), angles.end());
    std::vector<fVector4> out;
    for (float a : angles)
    {
        const float r = radius * ur(rng);
        // Every corner gets the same height cy, so the footprint starts out level. A caller that
        // wants vertical extent raises corners afterwards.
        out.emplace_back(cx + r * std::cos(a), cy, cz + r * std::sin(a), 0.0f);
    }
    return out;
}

// Even-odd test: it counts the edges that a ray from the point towards +x crosses, and an odd
// count means inside. Points within 0.0001 of an edge are reported as not inside, so the
// rasteriser is free to decide them either way.
bool StrictlyInside(const std::vector<fVector4>& poly, double px, double pz)
{
    bool inside = false;
    const size_t n = poly.size();
    // Starting j at the last corner makes the first pass handle the closing edge, from the last
    // corner back to the first.
    for (size_t i = 0, j = n - 1; i < n; j = i++)
    {
        const double xi = poly[i].X(), zi = poly[i].Z(), xj = poly[j].X(), zj = poly[j].Z();
        // On (or all but on) an edge: neither inside nor outside for this test.
        const double ex = xj - xi, ez = zj - zi, len2 = ex * ex + ez * ez;
        // The point is projected onto the edge and clamped to its ends. Two coinciding corners
        // give a length of 0; t then stays 0 and the corner itself is measured, which avoids a
        // division by zero.
        const double t = len2 > 0 ? std::clamp(((px - xi) * ex + (pz - zi) * ez) / len2, 0.0, 1.0) : 0.0;
        const double dx = px - (xi + t * ex), dz = pz - (zi + t * ez);
        if (dx * dx + dz * dz < 1e-8)
            return false;
        // The two strict comparisons treat a corner lying exactly at pz as being on one fixed
        // side, so a ray through a shared corner isn't counted twice. They also ensure that zi and
        // zj differ before the division.
        if ((zi > pz) != (zj > pz) && px < (xj - xi) * (pz - zi) / (zj - zi) + xi)
            inside = !inside;
    }
    return inside;
}

// Takes the smallest point-to-segment distance over all edges, the closing one included. It is
// unsigned, so a point inside the polygon gets a positive distance too.
double DistanceToOutline(const std::vector<fVector4>& poly, double px, double pz)
{
    double best = 1e30;
    const size_t n = poly.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++)
    {
        const double xi = poly[i].X(), zi = poly[i].Z(), ex = poly[j].X() - xi, ez = poly[j].Z() - zi;
        const double len2 = ex * ex + ez * ez;
        const double t = len2 > 0 ? std::clamp(((px - xi) * ex + (pz - zi) * ez) / len2, 0.0, 1.0) : 0.0;
        const double dx = px - (xi + t * ex), dz = pz - (zi + t * ez);
        best = std::min(best, std::sqrt(dx * dx + dz * dz));
    }
    return best;
}

// Owns the bits that a ColumnMask refers to. The mask holds a pointer into words, so words must be
// declared first, because members are initialised in declaration order, and must not be resized
// afterwards. A copied store would have a mask that still points at the source's words. The words
// start at zero, so no column is covered before rasterising.
struct MaskStore
{
    std::vector<uint32_t> words;
    ColumnMask mask;
    MaskStore(uint32_t w, uint32_t h) : words(size_t(ColumnMask::WordCount(w, h))), mask{w, h, words.data()} {}
};

// Bounds the coverage from both sides: a column strictly inside must be set, and a set column must
// be inside or at most 3 columns from the outline. The slack allows a conservative rasteriser but
// not one that spills over the grid.
TEST(FootprintRasterisation, CoverageHoldsEveryColumnInsideThePolygonAndStaysNearIt)
{
    std::mt19937 rng(11);
    // Centres are drawn from 20 % before the grid to 20 % past it, so footprints that are clipped
    // by the border or miss the grid altogether occur as well.
    std::uniform_real_distribution<float> u(-0.2f, 1.2f), ur(0.2f, 14.0f);
    // The grid's world box gives the scale: at least two columns and rows.
    std::uniform_int_distribution<uint32_t> us(2, 40);
    std::vector<unsigned char> scratch;
    for (int round = 0; round < 3000; ++round)
    {
        // The box passed below runs from 0 to W − 1 and H − 1, which makes the spacing exactly 1.
        // Column indices can therefore be used directly as world coordinates in the two reference
        // functions.
        const uint32_t W = us(rng), H = us(rng);
        const std::vector<fVector4> poly =
            RandomFootprint(rng, u(rng) * float(W), 0.0f, u(rng) * float(H), round % 5 == 0 ? 0.3f : ur(rng));
        MaskStore m(W, H);
        // The scratch need depends on the number of corners, so the buffer is sized again for each
        // polygon before the call.
        scratch.resize(size_t(TerrainGroundQueries::RasteriseScratchBytes(uint32_t(poly.size()))));
        const bool any = TerrainGroundQueries::RasteriseFootprint(poly.data(), uint32_t(poly.size()),
                                                                  fVector4(0, 0, 0, 0),
                                                                  fVector4(float(W - 1), 0, float(H - 1), 0), m.mask,
                                                                  scratch.data());
        bool anySet = false;
        for (uint32_t j = 0; j < H; ++j)
            for (uint32_t i = 0; i < W; ++i)
            {
                const bool set = m.mask.Test(i, j);
                anySet |= set;
                if (StrictlyInside(poly, i, j))
                {
                    ASSERT_TRUE(set) << "round " << round << " column " << i << "," << j << " is inside";
                }
                if (set)
                {
                    ASSERT_TRUE(StrictlyInside(poly, i, j) || DistanceToOutline(poly, i, j) <= 3.0)
                        << "round " << round << " column " << i << "," << j << " is far from the footprint";
                }
            }
        // The return value has to agree with the mask: true exactly when at least one bit was set,
        // also for polygons that miss the grid.
        ASSERT_EQ(any, anySet);
    }
    // Smaller than a column and between lattice lines: still covers one.
    MaskStore m(8, 8);
    // The triangle spans x 3.2 to 3.4 and z 4.2 to 4.4, so no whole-numbered column lies in it.
    // Sampling at lattice points alone would cover nothing and the footprint would go untested.
    const fVector4 tiny[3] = {fVector4(3.2f, 0, 4.2f, 0), fVector4(3.4f, 0, 4.2f, 0), fVector4(3.3f, 0, 4.4f, 0)};
    scratch.resize(size_t(TerrainGroundQueries::RasteriseScratchBytes(3)));
    EXPECT_TRUE(TerrainGroundQueries::RasteriseFootprint(tiny, 3, fVector4(0, 0, 0, 0), fVector4(7, 0, 7, 0), m.mask,
                                                         scratch.data()));
}

// The brute-force footprint test: the coverage from the rasteriser, then for every column a walk
// of the dense copy's vertical edges and a comparison of every pair of neighbouring covered
// columns.
int32_t DenseFootprint(const Dense& d, const std::vector<fVector4>& poly, float slope)
{
    // From here on, lo and hi are metres, while rmin and rmax are voxel indices.
    const float s = d.size;
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const fVector4& p : poly)
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::fmin(lo[k], p[k]);
            hi[k] = std::fmax(hi[k], p[k]);
        }
    int64_t rmin[3], rmax[3];
    for (int k = 0; k < 3; ++k)
    {
        // Widens the box outwards to whole voxels plus a margin, as a half-open range. With a
        // voxel size of 0.5, corners from 1.3 to 2.2 give floor(2.6) − 1 = 1 and ceil(4.4) + 2 =
        // 7, which is the six columns 1 to 6.
        rmin[k] = int64_t(std::floor(lo[k] / s)) - 1;
        rmax[k] = int64_t(std::ceil(hi[k] / s)) + 2;
    }
    const uint32_t W = uint32_t(rmax[0] - rmin[0]), H = uint32_t(rmax[2] - rmin[2]);
    MaskStore cover(W, H);
    std::vector<unsigned char> scratch(size_t(TerrainGroundQueries::RasteriseScratchBytes(uint32_t(poly.size()))));
    // The box names the positions of the first and the last column, hence rmax − 1. Passing rmax
    // would stretch the spacing and shift the mask against the samples. Because the coverage comes
    // from the rasteriser itself, this reference checks the ground logic and leaves coverage to
    // the test above.
    TerrainGroundQueries::RasteriseFootprint(poly.data(), uint32_t(poly.size()),
                                             fVector4(float(rmin[0]) * s, 0, float(rmin[2]) * s, 0),
                                             fVector4(float(rmax[0] - 1) * s, 0, float(rmax[2] - 1) * s, 0), cover.mask,
                                             scratch.data());
    const int64_t qy0 = std::max<int64_t>(rmin[1] - 2, d.bounds.min[1]), qy1 = std::min<int64_t>(rmax[1] + 1, d.bounds.max[1]);
    // Vertical edges from y in [yFrom, yEnd): their lower ends are in the query's range and their
    // upper ends in the grid.
    const int64_t yFrom = std::max(rmin[1] - 1, qy0), yEnd = std::min({rmax[1] + 1, qy1, int64_t(d.bounds.max[1]) - 1});
    const ptrdiff_t sy = d.StrideY();
    bool any = false;
    // Per column: crossings, the last crossing's height, whether one has air below it, coverage.
    const size_t columns = size_t(W) * H;
    std::vector<int> countStore(columns, 0);
    std::vector<float> heightStore(columns, 0.0f);
    std::vector<uint8_t> overhangStore(columns, 0), coveredStore(columns, 0);
    int* const count = countStore.data();
    float* const height = heightStore.data();
    uint8_t* const overhang = overhangStore.data();
    uint8_t* const covered = coveredStore.data();
    for (uint32_t j = 0; j < H; ++j)
        for (uint32_t i = 0; i < W; ++i)
            covered[size_t(j) * W + i] = cover.mask.Test(i, j);
    // The columns inside the grid, as bits of the dense copy's x rows: a row of crossings between
    // layers y and y + 1 comes from their two sign rows.
    const int64_t bx = d.bounds.min[0], by = d.bounds.min[1], bz = d.bounds.min[2];
    // x1 is inclusive, unlike rmax. When the footprint lies wholly beside the grid x0 exceeds x1,
    // the mask becomes 0 and the scan below is skipped.
    const int64_t x0 = std::max<int64_t>(rmin[0], bx), x1 = std::min<int64_t>(rmax[0] - 1, int64_t(d.bounds.max[0]) - 1);
    // Keeps bits x0 − bx to x1 − bx. For offsets 3 and 5 the right shift by 58 leaves 111111, the
    // left shift by 3 clears the low three bits, and 111000 remains. One 64-bit word stands for a
    // whole x row, so this works for grids of at most 64 samples along x.
    const uint64_t inColumns =
        x0 > x1 ? 0 : (~uint64_t(0) >> (63 - (x1 - bx))) & (~uint64_t(0) << (x0 - bx));
    const uint64_t* const sides = d.positive.data();
    const int8_t* const values = d.values.data();
    const size_t ny = size_t(d.Ext(1));
    for (uint32_t j = 0; j < H && inColumns; ++j)
    {
        const int64_t z = rmin[2] + j;
        if (z < bz || z >= d.bounds.max[2])
            continue;
        for (int64_t y = yFrom; y < yEnd; ++y)
        {
            // Rows are ordered by y first and then by z, so row + 1 is the layer directly above in
            // the same z slice.
            const size_t row = size_t(y - by) + ny * size_t(z - bz);
            const int8_t* const v = values + row * size_t(d.Ext(0));
            // The exclusive or leaves a bit where the two layers differ in sign, that is, where
            // the surface crosses the vertical edge. Rows 1100 and 1010 give 0110, so columns 1
            // and 2 are visited. Clearing the lowest set bit moves on to the next crossing.
            for (uint64_t bits = (sides[row] ^ sides[row + 1]) & inColumns; bits; bits &= bits - 1)
            {
                const int xi = __builtin_ctzll(bits);
                const size_t c = size_t(j) * W + size_t(bx + xi - rmin[0]);
                const int8_t a = v[xi], b = v[xi + sy];
                // Set for crossings in uncovered columns of the box too. If the only ground is
                // beside the footprint, the result is therefore Failed_GroundNotOk and not
                // Failed_NoGround.
                any = true;
                // t is the fraction of the edge below the surface, interpolated from the two
                // samples. For a = −51 and b = 76 it is 51 / 127, about 0.40, so an edge starting
                // at y = 2 crosses at 2.40 voxels.
                const float fa = std::fabs(float(a) / 127.0f), fb = std::fabs(float(b) / 127.0f), t = fa / (fa + fb);
                ++count[c];
                // Positive samples are air. A positive lower end means air below and ground above,
                // which is a ceiling, and one of these is enough to spoil the column.
                overhang[c] = overhang[c] || a > 0;
                height[c] = (float(y) * (1.0f - t) + float(y + 1) * t) * s;
            }
        }
    }
    // This must come before the per-column check. With no crossings at all, every covered column
    // would have a count of 0 and the answer would wrongly become Failed_GroundNotOk.
    if (!any)
        return Game::Terrain::Failed_NoGround;
    // A covered column needs exactly one crossing with ground beneath it. A count of 0 is a hole
    // or a column outside the grid, and more than one means stacked surfaces. Once this has
    // passed, the stored height of a covered column is its only one.
    for (size_t c = 0; c < columns; ++c)
        if (covered[c] && (count[c] != 1 || overhang[c]))
            return Game::Terrain::Failed_GroundNotOk;
    // The limits are height differences in metres. A tangent of 0.3 with 1 m voxels allows 0.3
    // between direct neighbours and about 0.424 between diagonal ones, whose distance is √2 times
    // as long.
    const float straight = fTan(fVector1(slope)).X() * s, diagonal = straight * std::sqrt(2.0f);
    // Four of the eight directions are enough: the height difference is symmetric, so the other
    // four would compare the same pairs again.
    const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (uint32_t j = 0; j < H; ++j)
        for (uint32_t i = 0; i < W; ++i)
        {
            if (!covered[size_t(j) * W + i])
                continue;
            for (const auto& st : steps)
            {
                // Signed arithmetic lets the step of −1 from row 0 become −1 and be rejected. In
                // uint32_t it would wrap to a huge index.
                const int64_t i2 = int64_t(i) + st[0], j2 = int64_t(j) + st[1];
                // Uncovered neighbours have to be skipped, since their height may still be the
                // initial 0, which would look like a cliff next to real ground.
                if (i2 < 0 || j2 < 0 || i2 >= W || j2 >= H || !covered[size_t(j2) * W + size_t(i2)])
                    continue;
                const float limit = st[0] && st[1] ? diagonal : straight;
                if (std::fabs(height[j * W + i] - height[size_t(j2) * W + size_t(i2)]) > limit)
                    return Game::Terrain::Failed_GroundNotOk;
            }
        }
    return Game::Terrain::GroundOk;
}

// Demands the same result code as the brute force for 1500 footprints on each of five terrains,
// from level ground to a shelf above lower ground.
TEST(FootprintGround, RandomFootprintsOnProjectTerrainsMatchABruteForceSlopeCheck)
{
    const struct
    {
        const char* name;
        float size;
        Shape shape;
    } terrains[] = {
        {"flat", 1.0f, [](float, float y, float) { return y - 1.37f; }},
        {"waves", 0.5f, [](float x, float y, float z) { return y - (std::sin(x * 0.4f) + 0.5f * std::cos(z * 0.3f)); }},
        {"slope", 1.0f, [](float x, float y, float z) { return (y - (0.45f * x + 0.2f * z)) / 1.12f; }},
        {"cliff", 0.5f, [](float x, float y, float) { return (y - std::clamp(4.0f * (x - 0.6f), -3.0f, 3.5f)) / 4.1f; }},
        {"overhang", 1.0f,
         [](float x, float y, float) { return std::fmin(y + 6.0f, Box3(1.5f - y, y - 4.5f, 2.2f - x)); }},
    };
    std::mt19937 rng(21);
    // Indexed by the result code itself, so the codes have to stay within 0 to 2.
    int outcomes[3] = {};
    for (const auto& t : terrains)
    {
        GroundTerrain g;
        MakeGroundTerrain(g, t.shape, 2, 1, 2, 32, t.size);
        // The grid is 64 voxels wide, so half of it is 32. Centres reach 90 % of that and radii up
        // to 10 voxels: at 28.8 + 10 voxels a footprint hangs well over the border.
        const float half = 32.0f * t.size;
        std::uniform_real_distribution<float> uc(-half * 0.9f, half * 0.9f), uy(-2.0f, 2.0f), ur(0.2f, 10.0f * t.size),
            us(0.0f, 1.3f);
        for (int i = 0; i < 1500; ++i)
        {
            const float cx = uc(rng), cz = uc(rng);
            fVector4 ground;
            float cy = uy(rng);
            // Moves the footprint to within 2 m of the ground in its centre column. Without this,
            // many footprints on steep terrain would miss the surface and only Failed_NoGround
            // would be exercised. The finder returns the height in X.
            if (TerrainGroundQueries::FindGroundInVerticalLocality(*g.manager, GroundTerrain::kEntity,
                                                                   fVector4(cx, 0.0f, cz, 0), fVector4(30.0f, 0, 0, 0),
                                                                   ground))
                cy += ground.X();
            std::vector<fVector4> poly = RandomFootprint(rng, cx, cy, cz, ur(rng));
            // Some footprints carry a little height of their own.
            if (i % 3 == 0)
                for (size_t k = 0; k < poly.size(); ++k)
                    poly[k] = fVector4(poly[k].X(), poly[k].Y() + float(k % 2) * 1.5f, poly[k].Z(), 0.0f);
            // A slope of 0 accepts only equal heights. The others go up to 1.3 radians, whose
            // tangent of about 3.6 lets even steep ground pass.
            const float slope = i % 17 == 0 ? 0.0f : us(rng);
            const int32_t expected = DenseFootprint(g.dense, poly, slope);
            const int32_t got = TerrainGroundQueries::TestFootprintGround(*g.manager, GroundTerrain::kEntity, poly.data(),
                                                                          uint32_t(poly.size()), fVector4(slope, 0, 0, 0));
            ASSERT_EQ(got, expected) << t.name << " footprint " << i << " at " << cx << "," << cy << "," << cz;
            ++outcomes[got];
        }
    }
    // Guards against a comparison that agrees only because one outcome never came up.
    EXPECT_GT(outcomes[0], 0);
    EXPECT_GT(outcomes[1], 0);
    EXPECT_GT(outcomes[2], 0);
}

TEST(FootprintGround, SlopeLimitsTwoLevelsAndMissingTerrain)
{
    // Ground rising 0.25 per metre along x: a rise of exactly tan(angle)·size between neighbours.
    GroundTerrain g;
    // The height is 0.25 x + 0.1. Dividing by 1.0308, about √(1 + 0.25²), turns the height
    // difference into the distance from the plane.
    MakeGroundTerrain(g, [](float x, float y, float) { return (y - 0.25f * x - 0.1f) / 1.0308f; }, 2, 1, 2, 32, 1.0f);
    const fVector4 square[4] = {fVector4(-3.3f, 0, -2.2f, 0), fVector4(4.1f, 0, -2.2f, 0), fVector4(4.1f, 0, 3.7f, 0),
                                fVector4(-3.3f, 0, 3.7f, 0)};
    // The columns' heights differ by the interpolated rise: allowed just above it, refused below.
    fVector4 a, b;
    ASSERT_TRUE(TerrainGroundQueries::FindGroundInCellColumn(*g.manager, GroundTerrain::kEntity, fVector4(0, 0.1f, 0.0f, 0), a));
    ASSERT_TRUE(TerrainGroundQueries::FindGroundInCellColumn(*g.manager, GroundTerrain::kEntity, fVector4(1, 0.35f, 0.0f, 0), b));
    const float rise = b.X() - a.X();
    EXPECT_NEAR(rise, 0.25f, 0.01f);
    // The rise of 0.25 per metre is below the limit of 0.3 here and above the limit of 0.2 in the
    // next check, so the two calls bracket the threshold from either side.
    EXPECT_EQ(TerrainGroundQueries::TestFootprintGround(*g.manager, GroundTerrain::kEntity, square, 4,
                                                        fVector4(std::atan(0.3f), 0, 0, 0)),
              Game::Terrain::GroundOk);
    EXPECT_EQ(TerrainGroundQueries::TestFootprintGround(*g.manager, GroundTerrain::kEntity, square, 4,
                                                        fVector4(std::atan(0.2f), 0, 0, 0)),
              Game::Terrain::Failed_GroundNotOk);

    // Equal heights pass a limit of 0.
    GroundTerrain flat;
    MakeGroundTerrain(flat, [](float, float y, float) { return y - 0.4f; }, 2, 1, 2, 32, 1.0f);
    EXPECT_EQ(TerrainGroundQueries::TestFootprintGround(*flat.manager, GroundTerrain::kEntity, square, 4,
                                                        fVector4(0.0f, 0, 0, 0)),
              Game::Terrain::GroundOk);

    // Ground under a platform: two crossings in the covered columns, even though the lower ground
    // is flat; beside the platform the same footprint stands.
    GroundTerrain two;
    MakeGroundTerrain(two, [](float x, float y, float z) {
        return std::fmin(y + 2.0f, std::fmax(Box3(3.0f - y, y - 4.0f, std::fabs(x) - 5.0f), std::fabs(z) - 5.0f));
    }, 2, 1, 2, 32, 1.0f);
    // The corner heights from −2 to 4 make the searched layers take in both the ground at −2 and
    // the platform between 3 and 4.
    const fVector4 under[4] = {fVector4(-1, -2, -1, 0), fVector4(1, -2, -1, 0), fVector4(1, 4, 1, 0), fVector4(-1, 4, 1, 0)};
    EXPECT_EQ(TerrainGroundQueries::TestFootprintGround(*two.manager, GroundTerrain::kEntity, under, 4,
                                                        fVector4(0.5f, 0, 0, 0)),
              Game::Terrain::Failed_GroundNotOk);
    // At x 12 to 14 the footprint is clear of the platform, which ends at 5. The heights are the
    // same as before, so only the position changes the answer.
    const fVector4 beside[4] = {fVector4(12, -2, -1, 0), fVector4(14, -2, -1, 0), fVector4(14, 4, 1, 0), fVector4(12, 4, 1, 0)};
    EXPECT_EQ(TerrainGroundQueries::TestFootprintGround(*two.manager, GroundTerrain::kEntity, beside, 4,
                                                        fVector4(0.5f, 0, 0, 0)),
              Game::Terrain::GroundOk);

    // No corners, no terrain, wholly in the air, wider than the grid.
    EXPECT_EQ(TerrainGroundQueries::TestFootprintGround(*flat.manager, GroundTerrain::kEntity, square, 0,
                                                        fVector4(0.5f, 0, 0, 0)),
              Game::Terrain::Failed_NoGround);
    EXPECT_EQ(TerrainGroundQueries::TestFootprintGround(*flat.manager, 12345, square, 4, fVector4(0.5f, 0, 0, 0)),
              Game::Terrain::Failed_NoGround);
    // At height 10 the searched layers stay far above the ground at 0.4. Ground that exists but is
    // out of vertical reach counts as no ground.
    const fVector4 high[3] = {fVector4(0, 10, 0, 0), fVector4(2, 10, 0, 0), fVector4(1, 10, 2, 0)};
    EXPECT_EQ(TerrainGroundQueries::TestFootprintGround(*flat.manager, GroundTerrain::kEntity, high, 3,
                                                        fVector4(0.5f, 0, 0, 0)),
              Game::Terrain::Failed_NoGround);
    // Coordinates of 1e30 don't fit a 64-bit voxel index, so the query has to answer without
    // converting them. The brute force does convert them, which is why the expected code is
    // written out here.
    const fVector4 huge[3] = {fVector4(-1e30f, 0, -1e30f, 0), fVector4(1e30f, 0, -1e30f, 0), fVector4(0, 0, 1e30f, 0)};
    EXPECT_EQ(TerrainGroundQueries::TestFootprintGround(*flat.manager, GroundTerrain::kEntity, huge, 3,
                                                        fVector4(0.5f, 0, 0, 0)),
              Game::Terrain::Failed_NoGround);
    const fVector4 hugeAndHigh[3] = {fVector4(-1e30f, 500, -1e30f, 0), fVector4(1e30f, 500, -1e30f, 0),
                                     fVector4(0, 500, 1e30f, 0)};
    EXPECT_EQ(TerrainGroundQueries::TestFootprintGround(*flat.manager, GroundTerrain::kEntity, hugeAndHigh, 3,
                                                        fVector4(0.5f, 0, 0, 0)),
              Game::Terrain::Failed_NoGround);
}

// A 400 m footprint: its heights and masks are far larger than a task fiber's stack. It runs on a
// fiber and gives the same answer as the brute force.
TEST(FootprintGround, AFootprintOfFourHundredMetresRunsOnATaskFiber)
{
    GroundTerrain g;
    // Two blocks of 256 voxels make 512 m along x and z, enough to hold the 400 m square with room
    // to spare.
    VoxelGrid* grid = VoxelGrid::Create(VoxelGridDesc{2, 1, 2, 256, 1.0f}, &g.manager->CornerTable());
    ASSERT_NE(grid, nullptr);
    const VoxelBox b = grid->Bounds();
    const uint32_t w = uint32_t(b.max[0] - b.min[0]), dz = uint32_t(b.max[2] - b.min[2]);
    std::vector<float> heights(size_t(w) * dz);
    for (uint32_t z = 0; z < dz; ++z)
        for (uint32_t x = 0; x < w; ++x)
            heights[size_t(z) * w + x] = 3.0f + 0.02f * float(x) + 2.0f * std::sin(float(z) * 0.01f);
    grid->FillFromHeights(heights.data(), nullptr, 127.0);
    // The filled grid is stored under the entity's id before the terrain is added for the same id,
    // so that the terrain carries these heights. The GroundOk below depends on it.
    g.manager->StorePendingLoad(GroundTerrain::kEntity, grid, 5);
    VoxelTerrainSpec spec{};
    spec.initialFill = -1;
    ASSERT_TRUE(g.manager->AddTerrain(GroundTerrain::kEntity, &spec, nullptr));

    // Corner heights of 0 and 30 make the vertical range enclose all of the terrain's heights. By
    // the brute force's rounding this is 404 × 404 columns, or about 650 KB for one float each.
    const fVector4 square[4] = {fVector4(-200.5f, 0, -199.7f, 0), fVector4(199.6f, 0, -199.7f, 0),
                                fVector4(199.6f, 30, 200.2f, 0), fVector4(-200.5f, 30, 200.2f, 0)};
    // −1 is none of the result codes, so a task that never ran can't pass for an answer.
    int32_t onFiber = -1;
    uint32_t allocations = 0;
    RunAsMainTask(1, false, [&] {
        // Counting starts inside the task and is read before the scope ends, so setting up the
        // fiber isn't charged to the query.
        AllocationCountingScope counting;
        onFiber = TerrainGroundQueries::TestFootprintGround(*g.manager, GroundTerrain::kEntity, square, 4,
                                                            fVector4(0.3f, 0, 0, 0));
        allocations = counting.Allocations();
    });
    EXPECT_EQ(onFiber, Game::Terrain::GroundOk);
    EXPECT_EQ(allocations, 1u) << "one scratch block from the heap";
    // A slope of 0.01 allows 0.01 m between neighbours, half of the rise along x, so the same
    // footprint is now refused.
    EXPECT_EQ(TerrainGroundQueries::TestFootprintGround(*g.manager, GroundTerrain::kEntity, square, 4,
                                                        fVector4(0.01f, 0, 0, 0)),
              Game::Terrain::Failed_GroundNotOk);
}
} // namespace
