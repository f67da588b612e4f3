// The exact queries against flat ground's documented numbers and against brute force over the
// extracted mesh of a ball; the broad phases' deliveries; smooth gradients against a dense copy.
#include "MeshTestSupport.h"

#include "Src/Game/Terrain/VoxelTerrainQueries.h"
#include "kestro/src/core/kestromath/fShapes.h"
#include "simulation/physics/fTriangleClosestPoint.h"

#include <cmath>
#include <random>

using namespace TerrainTest;

namespace
{
// Samples -127 below y = 0, 0 at y = 0 and +127 above, over a 32 x 16 x 32 grid.
GridPtr FlatField()
{
    GridPtr g = MakeGrid(2, 1, 2, 16);
    WriteField(*g, VoxelBox::Make(-16, -3, -16, 16, 3, 16), [](float, float y, float) { return y * 2.0f; });
    return g;
}

const VoxelCellCaseTable& Regular() { return *MeshTables().regular; }

struct BallFixture
{
    GridPtr grid = MakeGrid(4, 4, 4, 16);
    std::vector<std::array<std::array<float, 3>, 3>> triangles;
    // Each triangle's box, grown by far more than the rounding of a closest point computed on it,
    // and the box around each run of kRun of them in mesh order.
    static constexpr size_t kRun = 16;
    std::vector<std::array<double, 6>> grownBoxes, runBoxes;
    float r = 12.0f, c[3] = {0.3f, 0.2f, 0.1f};

    BallFixture()
    {
        WriteField(*grid, VoxelBox::Make(-16, -16, -16, 17, 17, 17), [&](float x, float y, float z) {
            return std::sqrt((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2])) - r;
        });
        MeshStore m(20000, 120000, 0);  // every chunk's output, emptied before each extraction
        for (int32_t z = -32; z < 32; z += 16)
            for (int32_t y = -32; y < 32; y += 16)
                for (int32_t x = -32; x < 32; x += 16)
                {
                    m.Clear();
                    grid->ExtractSurface(MeshTables(), m.out, VoxelBox::Make(x, y, z, x + 16, y + 16, z + 16), 1);
                    for (uint64_t i = 0; i < m.out.indexCount; i += 3)
                        triangles.push_back({m.Position(m.indices[i]), m.Position(m.indices[i + 1]), m.Position(m.indices[i + 2])});
                }
        for (const auto& t : triangles)
        {
            std::array<double, 6> b;
            for (int a = 0; a < 3; ++a)
            {
                b[a] = double(std::fmin(t[0][a], std::fmin(t[1][a], t[2][a]))) - 1e-3;
                b[3 + a] = double(std::fmax(t[0][a], std::fmax(t[1][a], t[2][a]))) + 1e-3;
            }
            grownBoxes.push_back(b);
        }
        for (size_t i = 0; i < grownBoxes.size(); ++i)
        {
            const std::array<double, 6>& b = grownBoxes[i];
            if (i % kRun == 0)
                runBoxes.push_back(b);
            std::array<double, 6>& run = runBoxes.back();
            for (int a = 0; a < 3; ++a)
            {
                run[a] = std::fmin(run[a], b[a]);
                run[3 + a] = std::fmax(run[3 + a], b[3 + a]);
            }
        }
    }

    // True when o + t·d for t in [0, length] stays outside the box grown by a further 0.05: far
    // more than the rounding of a hit that BruteRay accepts (its point lies on the triangle).
    static bool SegmentMissesBox(const std::array<double, 6>& b, const double o[3], const double d[3], double length)
    {
        constexpr double kRayMargin = 0.05;
        double lo = 0.0, hi = length;
        for (int a = 0; a < 3; ++a)
        {
            const double mn = b[a] - kRayMargin, mx = b[3 + a] + kRayMargin;
            if (d[a] == 0.0)
            {
                if (o[a] < mn || o[a] > mx)
                    return true;
                continue;
            }
            const double t1 = (mn - o[a]) / d[a], t2 = (mx - o[a]) / d[a];
            lo = std::fmax(lo, std::fmin(t1, t2));
            hi = std::fmin(hi, std::fmax(t1, t2));
        }
        return lo > hi;
    }
    // Double-precision ray against every triangle; nearest t in [0, length), or -1. Triangles whose
    // grown box, or whose run's box, the segment misses cannot be hit and are not tested.
    double BruteRay(const double o[3], const double d[3], double length) const
    {
        double best = -1.0;
        for (size_t i = 0; i < triangles.size(); ++i)
        {
            if (i % kRun == 0 && SegmentMissesBox(runBoxes[i / kRun], o, d, length))
            {
                i += kRun - 1;
                continue;
            }
            if (SegmentMissesBox(grownBoxes[i], o, d, length))
                continue;
            const auto& t = triangles[i];
            const double e1[3] = {t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
            const double e2[3] = {t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
            const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
            const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
            if (std::fabs(det) < 1e-12)
                continue;
            const double s[3] = {o[0] - t[0][0], o[1] - t[0][1], o[2] - t[0][2]};
            const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
            const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
            const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
            const double at = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
            if (u < -1e-6 || v < -1e-6 || u + v > 1 + 1e-6 || at < 0 || at >= length)
                continue;
            if (best < 0 || at < best)
                best = at;
        }
        return best;
    }
    // The distance from p to triangle i's closest point.
    double TriangleDistance(size_t i, const fVector3& p, fVector3& q) const
    {
        const auto& t = triangles[i];
        q = fTriangleClosestPoint(p, fVector3(t[0][0], t[0][1], t[0][2]), fVector3(t[1][0], t[1][1], t[1][2]),
                                  fVector3(t[2][0], t[2][1], t[2][2]));
        const double dx = q.X() - p.X(), dy = q.Y() - p.Y(), dz = q.Z() - p.Z();
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // The squared distance from p to a grown box: no closest point on a triangle inside is nearer.
    static double BoxDistanceSq(const std::array<double, 6>& b, const fVector3& p)
    {
        double sum = 0.0;
        for (int a = 0; a < 3; ++a)
        {
            const double v = p[a];
            const double d = v < b[a] ? b[a] - v : (v > b[3 + a] ? v - b[3 + a] : 0.0);
            sum += d * d;
        }
        return sum;
    }
    // The nearest mesh point to p and its distance: the first triangle, in mesh order, at the least
    // distance. Any triangle's distance bounds the least one (here the one whose box is nearest in
    // the run whose box is nearest), so triangles whose grown box, or whose run's box, lies beyond
    // that bound cannot be it and are not measured.
    double Nearest(const fVector3& p, fVector3& point) const
    {
        if (triangles.empty())
            return 1e30;
        size_t seed = 0;
        double seedBoxSq = 1e300;
        for (size_t r = 0; r < runBoxes.size(); ++r)
        {
            const double boxSq = BoxDistanceSq(runBoxes[r], p);
            if (boxSq < seedBoxSq)
            {
                seedBoxSq = boxSq;
                seed = r * kRun;
            }
        }
        seedBoxSq = 1e300;
        for (size_t i = seed, end = std::min(seed + kRun, triangles.size()); i < end; ++i)
        {
            const double boxSq = BoxDistanceSq(grownBoxes[i], p);
            if (boxSq < seedBoxSq)
            {
                seedBoxSq = boxSq;
                seed = i;
            }
        }
        fVector3 q;
        const double bound = TriangleDistance(seed, p, q), boundSq = bound * bound;
        double best = 1e30;
        for (size_t i = 0; i < triangles.size(); ++i)
        {
            if (i % kRun == 0 && BoxDistanceSq(runBoxes[i / kRun], p) > boundSq)
            {
                i += kRun - 1;
                continue;
            }
            if (BoxDistanceSq(grownBoxes[i], p) > boundSq)
                continue;
            const double d = TriangleDistance(i, p, q);
            if (d < best)
            {
                best = d;
                point = q;
            }
        }
        return best;
    }
};

BallFixture& Ball()
{
    static BallFixture ball;
    return ball;
}
} // namespace

TEST(VoxelTerrainRayCast, FlatGroundDistancesAndLimits)
{
    GridPtr g = FlatField();
    float d = -1.0f;
    EXPECT_TRUE(VoxelTerrain::RayCast(d, *g, Regular(), fVector3(0, 10, 0), fVector3(0, -1, 0), 20.0f));
    EXPECT_NEAR(d, 10.0f, 1e-5f);
    d = -1.0f;
    EXPECT_FALSE(VoxelTerrain::RayCast(d, *g, Regular(), fVector3(0, 10, 0), fVector3(0, -1, 0), 5.0f));
    EXPECT_FALSE(VoxelTerrain::RayCast(d, *g, Regular(), fVector3(0, 10, 0), fVector3(0, -1, 0), 10.0f));
    EXPECT_EQ(d, -1.0f);
    // From inside the ground upwards: no culling by orientation.
    EXPECT_TRUE(VoxelTerrain::RayCast(d, *g, Regular(), fVector3(0.5f, -2.0f, 0.5f), fVector3(0, 1, 0), 5.0f));
    EXPECT_NEAR(d, 2.0f, 1e-5f);
    // A slanted ray with an unnormalised direction answers in units of its length.
    EXPECT_TRUE(VoxelTerrain::RayCast(d, *g, Regular(), fVector3(1.25f, 4.0f, -2.5f), fVector3(0.5f, -2.0f, 0.25f), 10.0f));
    EXPECT_NEAR(d, 2.0f, 1e-4f);
    // Outside the grid, or not finite: no hit.
    EXPECT_FALSE(VoxelTerrain::RayCast(d, *g, Regular(), fVector3(100, 10, 0), fVector3(0, -1, 0), 20.0f));
    EXPECT_FALSE(VoxelTerrain::RayCast(d, *g, Regular(), fVector3(NAN, 10, 0), fVector3(0, -1, 0), 20.0f));
}

TEST(VoxelTerrainRayCast, EqualsTheNearestExtractedTriangleOnRandomRays)
{
    const BallFixture& ball = Ball();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int hits = 0;
    for (int i = 0; i < 300; ++i)
    {
        // Aimed near the ball, unnormalised: distances count in lengths of the direction.
        const float o[3] = {u(rng) * 30.0f, u(rng) * 30.0f, u(rng) * 30.0f};
        const float d[3] = {u(rng) * 14.0f - o[0], u(rng) * 14.0f - o[1], u(rng) * 14.0f - o[2]};
        const float length = 1.5f;
        float got = -1.0f;
        const bool hit = VoxelTerrain::RayCast(got, *ball.grid, Regular(), fVector3(o[0], o[1], o[2]), fVector3(d[0], d[1], d[2]),
                                               length);
        const double od[3] = {o[0], o[1], o[2]}, dd[3] = {d[0], d[1], d[2]};
        const double want = ball.BruteRay(od, dd, length);
        ASSERT_EQ(hit, want >= 0.0) << "ray " << i << " want " << want;
        if (hit)
        {
            EXPECT_NEAR(got, want, 1e-3) << "ray " << i;
            ++hits;
        }
    }
    EXPECT_GT(hits, 50);
}

TEST(VoxelTerrainSphereSweep, FlatGroundFaceContactAndOverlapAtTheStart)
{
    GridPtr g = FlatField();
    struct Case
    {
        float y, distance;
        bool hit;
        float want;
    };
    for (const Case& c : {Case{10, 20, true, 9}, Case{10, 8, false, 0}, Case{1, 5, true, 0}, Case{0.5f, 5, true, 0}})
    {
        float d = -1.0f;
        EXPECT_EQ(VoxelTerrain::SphereSweep(d, *g, Regular(), fVector3(0.25f, c.y, 0.5f), fVector3(0, -1, 0), c.distance, 1.0f),
                  c.hit)
            << c.y << " " << c.distance;
        if (c.hit)
        {
            EXPECT_NEAR(d, c.want, 1e-4f) << c.y;
        }
    }
}

TEST(VoxelTerrainSphereSweep, StopsWhereTheSphereFirstTouchesTheMesh)
{
    const BallFixture& ball = Ball();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int hits = 0;
    for (int i = 0; i < 60; ++i)
    {
        const float o[3] = {u(rng) * 25.0f, u(rng) * 25.0f, u(rng) * 25.0f};
        float dir[3] = {u(rng) * 12.0f - o[0], u(rng) * 12.0f - o[1], u(rng) * 12.0f - o[2]};
        const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        for (float& k : dir)
            k /= len;
        const float radius = 0.5f + (u(rng) + 1.0f);
        fVector3 unused;
        if (ball.Nearest(fVector3(o[0], o[1], o[2]), unused) <= radius)
            continue;
        float got = -1.0f;
        const float distance = 30.0f;
        const bool hit = VoxelTerrain::SphereSweep(got, *ball.grid, Regular(), fVector3(o[0], o[1], o[2]),
                                                   fVector3(dir[0], dir[1], dir[2]), distance, radius);
        auto at = [&](float t) { return fVector3(o[0] + dir[0] * t, o[1] + dir[1] * t, o[2] + dir[2] * t); };
        // Nothing is touched before the answer (or along the whole sweep without a hit).
        const float clear = hit ? got : distance;
        for (int s = 0; s < 40; ++s)
            EXPECT_GT(ball.Nearest(at(clear * float(s) / 40.0f), unused), radius - 2e-3) << "sweep " << i;
        if (hit)
        {
            EXPECT_NEAR(ball.Nearest(at(got), unused), radius, 2e-3) << "sweep " << i;
            ++hits;
        }
    }
    EXPECT_GT(hits, 10);
}

TEST(VoxelTerrainPointTest, FlatGroundAndTheBallsInside)
{
    GridPtr g = FlatField();
    int32_t cls = 0;
    ASSERT_TRUE(VoxelTerrain::PointTest(cls, *g, Regular(), fVector3(0.5f, 6.5f, 0.5f)));
    EXPECT_EQ(cls, -1);
    ASSERT_TRUE(VoxelTerrain::PointTest(cls, *g, Regular(), fVector3(0.5f, -1.0f, 0.5f)));
    EXPECT_EQ(cls, 1);
    ASSERT_TRUE(VoxelTerrain::PointTest(cls, *g, Regular(), fVector3(0.5f, 0.25f, 0.5f)));
    EXPECT_EQ(cls, -1);
    ASSERT_TRUE(VoxelTerrain::PointTest(cls, *g, Regular(), fVector3(0.5f, -0.25f, 0.5f)));
    EXPECT_EQ(cls, 1);
    EXPECT_FALSE(VoxelTerrain::PointTest(cls, *g, Regular(), fVector3(500.0f, 0.0f, 0.0f)));

    // Against the ball's mesh: points clear of the surface are inside exactly when a ray from them
    // crosses the closed mesh an odd number of times.
    const BallFixture& ball = Ball();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int inside = 0;
    for (int i = 0; i < 200; ++i)
    {
        const fVector3 p(u(rng) * 16.0f, u(rng) * 16.0f, u(rng) * 16.0f);
        fVector3 unused;
        if (ball.Nearest(p, unused) < 0.02)
            continue;
        const double o[3] = {p.X(), p.Y(), p.Z()}, d[3] = {0.5773, 0.5774, 0.5775};
        int crossings = 0;
        double from = 0.0;
        for (double t; (t = [&] {
                 const double oo[3] = {o[0] + d[0] * from, o[1] + d[1] * from, o[2] + d[2] * from};
                 const double h = ball.BruteRay(oo, d, 200.0);
                 return h < 0 ? -1.0 : from + h;
             }()) >= 0;)
        {
            ++crossings;
            from = t + 1e-4;
        }
        ASSERT_TRUE(VoxelTerrain::PointTest(cls, *ball.grid, Regular(), p));
        EXPECT_EQ(cls, crossings % 2 ? 1 : -1) << p.X() << " " << p.Y() << " " << p.Z();
        inside += cls == 1;
    }
    EXPECT_GT(inside, 20);
}

TEST(VoxelTerrainSphereTest, TouchingAtTheRadiusAndTheNearestPoint)
{
    GridPtr g = FlatField();
    VoxelSphereTestResult r{};
    ASSERT_TRUE(VoxelTerrain::SphereTest(r, *g, Regular(), fVector3(0.3f, 3.0f, 0.2f), 3.0f));
    EXPECT_EQ(r.shapeClass, 0);
    EXPECT_EQ(r.centreClass, -1);
    EXPECT_NEAR(r.point[0], 0.3f, 1e-5f);
    EXPECT_NEAR(r.point[1], 0.0f, 1e-5f);
    EXPECT_NEAR(r.point[2], 0.2f, 1e-5f);
    ASSERT_TRUE(VoxelTerrain::SphereTest(r, *g, Regular(), fVector3(0.3f, 3.001f, 0.2f), 3.0f));
    EXPECT_EQ(r.shapeClass, -1);
    EXPECT_EQ(r.point[1], 3.001f);

    const BallFixture& ball = Ball();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 40; ++i)
    {
        const fVector3 c(u(rng) * 18.0f, u(rng) * 18.0f, u(rng) * 18.0f);
        fVector3 want;
        const double d = ball.Nearest(c, want);
        const float radius = float(d) + 0.5f;
        ASSERT_TRUE(VoxelTerrain::SphereTest(r, *ball.grid, Regular(), c, radius));
        ASSERT_EQ(r.shapeClass, 0);
        EXPECT_NEAR(r.point[0], want.X(), 1e-3f);
        EXPECT_NEAR(r.point[1], want.Y(), 1e-3f);
        EXPECT_NEAR(r.point[2], want.Z(), 1e-3f);
    }
}

TEST(VoxelShapeWalks, RaysAndCapsulesDeliverTheCellsTheyPass)
{
    GridPtr g = FlatField();
    CollectingConsumer<VoxelCellRecord> column;
    g->CollectCellsAlongRay(column, VoxelBox::Make(0, -12, 0, 2, 12, 2), fVector3(0.5f, 10, 0.5f), fVector3(0, -1, 0), 20.0f);
    ASSERT_FALSE(column.records.empty());
    bool surface = false;
    for (const VoxelCellRecord& rec : column.records)
    {
        EXPECT_TRUE(rec.min[0] == 0 && rec.min[2] == 0) << rec.min[0] << " " << rec.min[2];
        surface |= rec.min[1] == 0 && rec.caseBits != 0 && rec.caseBits != 255;
    }
    EXPECT_TRUE(surface);

    // A ray along an axis through the stored layer: the zero components do not divide by zero,
    // and more than 256 cells arrive in several deliveries.
    CollectingConsumer<VoxelCellRecord> row;
    g->CollectCellsAlongRay(row, g->Bounds(), fVector3(-16, 0.5f, 0.5f), fVector3(1, 0, 0), 32.0f);
    EXPECT_GE(row.records.size(), 31u);
    for (const VoxelCellRecord& rec : row.records)
        EXPECT_TRUE(rec.min[1] >= -1 && rec.min[1] <= 0 && rec.min[2] >= -1 && rec.min[2] <= 1);
    CollectingConsumer<VoxelCellRecord> slab;
    g->CollectCellsAlongCapsule(slab, g->Bounds(), fCapsule{fVector3(-14, 0, 0), fVector3(14, 0, 0), 6.0f});
    EXPECT_GT(slab.records.size(), 256u);
    EXPECT_GT(slab.batches.size(), 1u);
    for (const VoxelCellRecord& rec : slab.records)
        EXPECT_LE(std::fabs(float(rec.min[2]) + 0.5f), 7.5f);
    CollectingConsumer<VoxelCellRecord> nothing;
    EXPECT_EQ(g->CollectCellsAlongCapsule(nothing, g->Bounds(), fCapsule{fVector3(0, 100, 0), fVector3(1, 100, 0), 0.0f}), 0u);
    EXPECT_TRUE(nothing.records.empty());
}

TEST(VoxelSmoothGradient, FlatGroundAndADenseTrilinearField)
{
    GridPtr g = FlatField();
    for (float fy : {0.0f, 0.25f, 1.0f})
    {
        const int32_t cell[3] = {0, 0, 0};
        const float f[3] = {0.5f, fy, 0.5f};
        const fVector4 d = VoxelTerrain::GetSmoothIsoValuePartialDerivatives(*g, cell, f);
        EXPECT_NEAR(d.X(), 0.0f, 1e-6f);
        EXPECT_NEAR(d.Y(), 1.0f - fy / 2.0f, 1e-6f);
        EXPECT_NEAR(d.Z(), 0.0f, 1e-6f);
        EXPECT_EQ(d.W(), 0.0f);
    }
    // The grid's far corner: the cell is not wholly inside, while the world-point form clamps.
    const int32_t corner[3] = {15, 0, 15};
    const float half[3] = {0.5f, 0.5f, 0.5f};
    const fVector4 none = VoxelTerrain::GetSmoothIsoValuePartialDerivatives(*g, corner, half);
    EXPECT_EQ(none.X(), 0.0f);
    EXPECT_EQ(none.Y(), 0.0f);
    EXPECT_GT(VoxelTerrain::GetSmoothIsoGradientAt(*g, fVector3(15.5f, 0.5f, 15.5f)).Y(), 0.0f);
    // At the min face in x the -x set is missing: half the forward difference.
    const int32_t edge[3] = {-16, 0, 0};
    EXPECT_NEAR(VoxelTerrain::GetSmoothIsoValuePartialDerivatives(*g, edge, half).Y(), 0.75f, 1e-6f);

    const BallFixture& ball = Ball();
    const DenseGrid dense = DenseCopy(*ball.grid);
    auto tri = [&](float x, float y, float z) {
        const int32_t ix = int32_t(std::floor(x)), iy = int32_t(std::floor(y)), iz = int32_t(std::floor(z));
        const float fx = x - float(ix), fy = y - float(iy), fz = z - float(iz);
        double v = 0.0;
        for (int j = 0; j < 8; ++j)
        {
            const int bx = (j >> 2) & 1, by = (j >> 1) & 1, bz = j & 1;
            v += (bx ? fx : 1 - fx) * (by ? fy : 1 - fy) * (bz ? fz : 1 - fz) * dense.At(ix + bx, iy + by, iz + bz) / 127.0;
        }
        return v;
    };
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i)
    {
        const float p[3] = {u(rng) * 14.0f, u(rng) * 14.0f, u(rng) * 14.0f};
        const int32_t cell[3] = {int32_t(std::floor(p[0])), int32_t(std::floor(p[1])), int32_t(std::floor(p[2]))};
        const float f[3] = {p[0] - float(cell[0]), p[1] - float(cell[1]), p[2] - float(cell[2])};
        const fVector4 d = VoxelTerrain::GetSmoothIsoValuePartialDerivatives(*ball.grid, cell, f);
        for (int a = 0; a < 3; ++a)
        {
            float plus[3] = {float(cell[0]) + f[0], float(cell[1]) + f[1], float(cell[2]) + f[2]};
            float minus[3] = {plus[0], plus[1], plus[2]};
            plus[a] += 1.0f;
            minus[a] -= 1.0f;
            const double want = 0.5 * (tri(plus[0], plus[1], plus[2]) - tri(minus[0], minus[1], minus[2]));
            EXPECT_NEAR(d[a], want, 1e-4) << "point " << i << " axis " << a;
        }
    }
}
