// The water surfaces without a device: the ocean simulator's initial spectrum and release queue,
// a surface's fixed-step time, scroll layers and globals, and the patch mesh's pieces, levels and
// instances, with neighbouring tiles of different levels meeting vertex for vertex.
#include "render/views/system/WaterNoise.h"
#include "render/views/system/WaterSimulator.h"
#include "render/views/system/fRenderWaterNode.h"
#include "render/views/system/frWaterSurfaceRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace
{
WaterSimulatorParameters SmallOcean()
{
    WaterSimulatorParameters p;
    p.dimension = 64;
    return p;
}
} // namespace

TEST(WaterSimulator, TheInitialSpectrumIsFiniteWithNoDcTermAndRepeatsFromRunToRun)
{
    const WaterSimulator a(WaterSimulatorParameters{});
    const WaterSimulator b(WaterSimulatorParameters{});
    const int32_t n = a.Dimension();
    ASSERT_EQ(n, 512);
    ASSERT_EQ(a.H0().Count(), uint64_t(n + 4) * uint64_t(n + 1));
    // The DC term: k = 0 at row and column N / 2.
    const uint64_t dc = uint64_t(n / 2) * uint64_t(n + 4) + uint64_t(n / 2);
    EXPECT_EQ(a.H0()[dc].re, 0.0f);
    EXPECT_EQ(a.H0()[dc].im, 0.0f);
    uint64_t nonZero = 0;
    for (uint64_t i = 0; i < a.H0().Count(); ++i)
    {
        ASSERT_TRUE(std::isfinite(a.H0()[i].re) && std::isfinite(a.H0()[i].im)) << i;
        ASSERT_TRUE(std::isfinite(a.Omega()[i])) << i;
        ASSERT_EQ(a.H0()[i].re, b.H0()[i].re) << i;
        ASSERT_EQ(a.H0()[i].im, b.H0()[i].im) << i;
        nonZero += a.H0()[i].re != 0.0f;
    }
    // Most of the field carries waves (a generator drawing above 1 would leave it NaN or empty).
    EXPECT_GT(nonZero, uint64_t(n) * uint64_t(n) / 2);
    // omega = sqrt(g |k|) at the corner k = (-N/2, -N/2) 2 pi / L.
    const float k = std::sqrt(2.0f) * float(n / 2) * 2.0f * 3.14159265f / 2000.0f;
    EXPECT_NEAR(a.Omega()[0], std::sqrt(981.0f * k), 1e-3f);
}

TEST(WaterSimulator, TheGeneratorIsFifteenBitsSeededZeroAndWavesAgainstTheWindAreScaled)
{
    WaterSimulator::Random r;
    EXPECT_EQ(r.Next(), 38);
    EXPECT_EQ(r.Next(), 7719);
    for (int i = 0; i < 10000; ++i)
    {
        const int32_t v = r.Next();
        ASSERT_TRUE(v >= 0 && v <= 32767) << v;
    }
    const float wind[2] = {1.0f, 0.0f};
    const float with = WaterSimulator::Phillips(0.01f, 0.002f, wind, 1e-7f, 600.0f, 0.07f);
    const float against = WaterSimulator::Phillips(-0.01f, 0.002f, wind, 1e-7f, 600.0f, 0.07f);
    EXPECT_GT(with, 0.0f);
    EXPECT_NEAR(against, with * 0.07f, with * 1e-5f);
    EXPECT_EQ(WaterSimulator::Phillips(0.0f, 0.0f, wind, 1e-7f, 600.0f, 0.07f), 0.0f);
}

TEST(WaterSimulator, TheSpectrumAtTimeZeroIsHermitianAndItsSlopesFollowTheWaveDirection)
{
    const WaterSimulator s(SmallOcean());
    fArray<WaterComplex> ht;
    s.SpectrumAt(0.0f, ht);
    const int32_t n = 64;
    const uint64_t n2 = uint64_t(n) * n;
    ASSERT_EQ(ht.Count(), 3 * n2);
    // ht(k) = h0(k) + conj(h0(-k)) at t = 0, so ht(-k) = conj(ht(k)) inside the grid.
    for (int32_t y = 1; y < n; ++y)
        for (int32_t x = 1; x < n; ++x)
        {
            const WaterComplex a = ht[uint64_t(y) * n + x], b = ht[uint64_t(n - y) * n + (n - x)];
            ASSERT_NEAR(a.re, b.re, 1e-12f + std::fabs(a.re) * 1e-5f);
            ASSERT_NEAR(a.im, -b.im, 1e-12f + std::fabs(a.im) * 1e-5f);
        }
    // The x slope of a wave along x: (kx ht.im, -kx ht.re) with unit kx.
    const uint64_t at = uint64_t(n / 2) * n + (n / 2 + 5);
    EXPECT_FLOAT_EQ(ht[at + n2].re, ht[at].im);
    EXPECT_FLOAT_EQ(ht[at + n2].im, -ht[at].re);
    EXPECT_EQ(ht[at + 2 * n2].re, 0.0f);
}

TEST(WaterSimulatorReleaseQueue, AReleasedSimulatorDiesInTheFifthAgeingAndAFullQueueOverflows)
{
    WaterSimulatorReleaseQueue queue;
    for (int i = 0; i < 18; ++i)
        queue.Push(new WaterSimulator(SmallOcean()));
    EXPECT_EQ(queue.Waiting(), 18u);
    for (int i = 0; i < 4; ++i)
        queue.Age();
    EXPECT_EQ(queue.Destroyed(), 0u);
    queue.Push(new WaterSimulator(SmallOcean()));
    queue.Age();
    EXPECT_EQ(queue.Destroyed(), 18u);
    EXPECT_EQ(queue.Waiting(), 1u);
    for (int i = 0; i < 4; ++i)
        queue.Age();
    EXPECT_EQ(queue.Destroyed(), 19u);
    EXPECT_EQ(queue.Waiting(), 0u);
}

TEST(WaterSurface, TheFirstUpdateIsAtOneSixtiethAndScrollsStayBelowOne)
{
    fRenderWaterNode node;
    fRenderWaterSurface* s = node.CreateSurface(0, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    s->simulation.dimension = 64;
    s->scroll[0] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    s->scroll[1] = {0.0f, 0.0f, 225.0f, 3.0f, 0.5f};
    node.Execute(nullptr);
    EXPECT_FLOAT_EQ(s->Time(), 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(s->Simulator()->LastTime(), 1.0f / 60.0f);
    // Angle 0, speed 1, scale 1: x moves back by 1/60 a frame and wraps into [0, 1).
    EXPECT_NEAR(s->scroll[0].offsetX, 1.0f - 1.0f / 60.0f, 1e-6f);
    EXPECT_EQ(s->scroll[0].offsetY, 0.0f);
    for (int i = 0; i < 2000; ++i)
    {
        node.Execute(nullptr);
        for (const WaterScrollLayer& k : s->scroll)
        {
            ASSERT_GE(k.offsetX, 0.0f);
            ASSERT_LT(k.offsetX, 1.0f);
            ASSERT_GE(k.offsetY, 0.0f);
            ASSERT_LT(k.offsetY, 1.0f);
        }
    }
    EXPECT_NEAR(s->Time(), 2001.0f / 60.0f, 1e-3f);
    EXPECT_EQ(s->Simulator()->Updates(), 2001u);

    // The globals with the defaults.
    const WaterSurfaceGlobals& g = s->Globals();
    EXPECT_NEAR(g.seaStaticMeshStart, 126.5858f, 1e-4f);
    EXPECT_FLOAT_EQ(g.perlinMovement[1][0], -s->Time() * 0.03f * 0.8f);
    EXPECT_FLOAT_EQ(g.seaFoamUVScroll[1], -s->Time() * 0.1f * 0.6f);
    EXPECT_FLOAT_EQ(g.seaUVScaleOffsets[4], 2.0f);
    EXPECT_EQ(g.seaUVScaleOffsets[6], s->scroll[1].offsetX);
    EXPECT_FLOAT_EQ(g.waveHeightAndVel[0], 0.02f);
    EXPECT_EQ(g.enableSeaFoam, 0.0f);
}

TEST(WaterSurface, ADestroyedSurfacesSimulatorOutlivesFiveMoreFrames)
{
    fRenderWaterNode node;
    fRenderWaterSurface* a = node.CreateSurface(0, nullptr, nullptr);
    fRenderWaterSurface* b = node.CreateSurface(0, nullptr, nullptr);
    fRenderWaterSurface* c = node.CreateSurface(0, nullptr, nullptr);
    node.DestroySurface(b);
    ASSERT_EQ(node.SurfaceCount(), 2u);
    EXPECT_EQ(node.Surface(0), a);
    EXPECT_EQ(node.Surface(1), c);
    EXPECT_EQ(node.ReleaseQueue().Waiting(), 1u);
    node.DestroySurface(b);  // no longer held: nothing happens
    EXPECT_EQ(node.ReleaseQueue().Waiting(), 1u);
    for (int i = 0; i < 4; ++i)
        node.AgeReleaseQueue();
    EXPECT_EQ(node.ReleaseQueue().Destroyed(), 0u);
    node.AgeReleaseQueue();
    EXPECT_EQ(node.ReleaseQueue().Destroyed(), 1u);
}

TEST(WaterSurfaceMesh, TheDefaultsGiveTheirTilesInstancesAndPieces)
{
    frWaterSurfaceRenderer r(nullptr, WaterSurfaceMeshSettings{});
    EXPECT_EQ(r.TilesX(), 17u);
    EXPECT_EQ(r.TilesZ(), 25u);
    EXPECT_EQ(r.InstanceCount(), 1275u);
    EXPECT_EQ(r.CellsPerSide(0), 32u);
    EXPECT_EQ(r.CellsPerSide(5), 1u);
    uint64_t vertices = 0;
    for (uint32_t i = 0; i < 6; ++i)
    {
        const uint64_t h = r.CellsPerSide(i);
        vertices += 6 * h * h + 6;
        for (uint32_t j = 0; j < 6; ++j)
            vertices += 6 * (h + r.CellsPerSide(j));
    }
    EXPECT_EQ(r.Mesh().Count(), vertices);
    EXPECT_EQ(r.XStripStart(0, 0) - r.InteriorStart(0), 3u * (2 * 32 * 32 + 2));
    EXPECT_EQ(r.ZStripStart(2, 4) - r.XStripStart(2, 4), 3u * (8 + 2));
    EXPECT_NEAR(r.StaticMeshStart(), 126.5858f, 1e-4f);

    // A camera beyond the last distance puts every vertex at the last level: one interior draw
    // and one strip draw each way, each over all 425 tiles.
    const float far[3] = {1e5f, 0.0f, 0.0f};
    r.PrepareView(far);
    for (uint32_t iz = 0; iz <= r.TilesZ(); ++iz)
        for (uint32_t ix = 0; ix <= r.TilesX(); ++ix)
            ASSERT_EQ(r.VertexLod(ix, iz), 5u);
    ASSERT_EQ(r.Draws().Count(), 3u);
    for (const WaterPieceDraw& d : r.Draws())
        EXPECT_EQ(d.instances, 425u);
    EXPECT_EQ(r.Draws()[0].triangles, 4u);
    EXPECT_EQ(r.Draws()[1].firstInstance, 425u);
    EXPECT_EQ(r.Instances().Count(), 1275u * 4);

    // Only the position changed: no rebuild.
    WaterSurfaceMeshSettings moved;
    moved.position[0] = -40.0f;
    r.SetSettings(moved);
    EXPECT_EQ(r.MeshBuilds(), 1u);
    moved.lodDistances[7] = 600.0f;
    r.SetSettings(moved);
    EXPECT_EQ(r.MeshBuilds(), 2u);
}

// The tiles are laid again only for another camera, a moved area or a rebuilt mesh; the same
// view keeps the last ones (and counts as prepared).
TEST(WaterSurfaceMesh, TheTilesAreLaidAgainOnlyForAnotherCameraAreaOrMesh)
{
    frWaterSurfaceRenderer r(nullptr, WaterSurfaceMeshSettings{});
    const float far[3] = {1e5f, 0.0f, 0.0f}, near[3] = {100.0f, 1.0f, 0.0f};
    r.PrepareView(far);
    const std::vector<float> first(r.Instances().begin(), r.Instances().end());
    r.PrepareView(far);
    EXPECT_EQ(r.ViewsPrepared(), 2u);
    EXPECT_EQ(std::vector<float>(r.Instances().begin(), r.Instances().end()), first);
    ASSERT_EQ(r.Draws().Count(), 3u);

    r.PrepareView(near);
    EXPECT_GT(r.Draws().Count(), 3u) << "a near camera puts the centre's tiles at finer levels";
    EXPECT_EQ(r.VertexLod(r.TilesX() / 2, r.TilesZ() / 2), 0u);

    r.PrepareView(far);
    ASSERT_EQ(r.Draws().Count(), 3u);
    const float moved[4] = {-40.0f, 0.0f, 0.0f, 0.0f};
    r.SetPosition(moved);
    r.PrepareView(far);
    ASSERT_EQ(r.Instances().Count(), first.size());
    EXPECT_FLOAT_EQ(r.Instances()[0], first[0] - 140.0f) << "the moved area's tile origins";

    WaterSurfaceMeshSettings rebuilt;
    rebuilt.position[0] = -40.0f;
    rebuilt.lodDistances[7] = 600.0f;
    r.SetSettings(rebuilt);
    ASSERT_EQ(r.MeshBuilds(), 2u);
    r.PrepareView(far);
    EXPECT_EQ(r.Instances().Count(), first.size()) << "the rebuilt mesh's tiles are laid for the same camera";
    EXPECT_EQ(r.VertexLod(0, 0), 5u);
    EXPECT_EQ(r.ViewsPrepared(), 6u);
}

TEST(WaterSurfaceMesh, OneLevelHasOnlyTheCornerCellCoveringTheWholeTile)
{
    WaterSurfaceMeshSettings s;
    s.lodCount = 1;
    frWaterSurfaceRenderer r(nullptr, s);
    // Interior of one zero-area cell and its corner cell, one strip each way of two triangles.
    ASSERT_EQ(r.Mesh().Count(), 6u + 6u + 6u + 6u);
    const WaterMeshVertex* corner = r.Mesh().Data() + 6;
    EXPECT_EQ(corner[0].x, 0.0f);
    EXPECT_EQ(corner[0].z, 0.0f);
    EXPECT_EQ(corner[5].x, 2.0f);
    EXPECT_EQ(corner[5].z, 2.0f);
}

// For cameras moving across the area, every shared edge between a tile and its +x or +z
// neighbour holds the same vertices from both sides: the tile's strip steps to the neighbour's
// level, and the corner cell's outer edges meet the neighbours' strips.
TEST(WaterSurfaceMesh, NeighbouringTilesOfDifferentLevelsMeetVertexForVertex)
{
    WaterSurfaceMeshSettings s;
    s.position[0] = 0.0f;
    s.lodDistances[0] = 3.0f, s.lodDistances[1] = 5.0f, s.lodDistances[2] = 7.0f, s.lodDistances[3] = 11.0f;
    frWaterSurfaceRenderer r(nullptr, s);
    const uint32_t tx = r.TilesX(), tz = r.TilesZ();
    // Every vertex a tile's pieces put on a line x = X (axis 0) or z = Z (axis 2), in world units
    // scaled to integers (all coordinates are multiples of 2 / 64).
    using Point = std::pair<int64_t, int64_t>;
    auto key = [](float v) { return int64_t(std::llround(double(v) * 1024.0)); };
    auto onLine = [&](uint32_t ix, uint32_t iz, int axis, float at, std::set<Point>& out) {
        const float ox = s.position[0] - s.areaSizeX * 0.5f + float(ix) * s.patchSize;
        const float oz = s.position[2] - s.areaSizeZ * 0.5f + float(iz) * s.patchSize;
        const uint32_t l = r.VertexLod(ix, iz), lx = r.VertexLod(ix + 1, iz), lz = r.VertexLod(ix, iz + 1);
        const uint32_t h = r.CellsPerSide(l);
        struct Range
        {
            uint32_t first, count;
        };
        const Range pieces[] = {{r.InteriorStart(l), 3 * (2 * h * h + 2)},
                                {r.XStripStart(l, lx), 3 * (h + r.CellsPerSide(lx))},
                                {r.ZStripStart(l, lz), 3 * (h + r.CellsPerSide(lz))}};
        for (const Range& p : pieces)
            for (uint32_t v = p.first; v < p.first + p.count; ++v)
            {
                const WaterMeshVertex& m = r.Mesh()[v];
                const float x = ox + m.x, z = oz + m.z;
                if (key(axis == 0 ? x : z) == key(at))
                    out.insert({key(x), key(z)});
            }
    };
    const float g = s.patchSize * (1.0f - 1.0f / 32.0f) * 0.5f;
    uint32_t mixed = 0;
    for (float cx : {-14.0f, -3.3f, 0.0f, 5.7f, 13.1f})
    {
        const float camera[3] = {cx, 0.5f, cx * 1.5f};
        r.PrepareView(camera);
        for (uint32_t iz = 0; iz + 1 < tz; ++iz)
            for (uint32_t ix = 0; ix + 1 < tx; ++ix)
                for (int axis : {0, 2})
                {
                    const uint32_t nx = axis == 0 ? ix + 1 : ix, nz = axis == 0 ? iz : iz + 1;
                    const float edge = (axis == 0 ? s.position[0] - s.areaSizeX * 0.5f + float(nx) * s.patchSize
                                                  : s.position[2] - s.areaSizeZ * 0.5f + float(nz) * s.patchSize) - g;
                    std::set<Point> mine, theirs;
                    onLine(ix, iz, axis, edge, mine);
                    onLine(nx, nz, axis, edge, theirs);
                    ASSERT_FALSE(mine.empty());
                    ASSERT_EQ(mine, theirs) << "tile " << ix << "," << iz << " axis " << axis << " camera " << cx;
                    mixed += r.VertexLod(ix, iz) != r.VertexLod(nx, nz);
                }
    }
    EXPECT_GT(mixed, 100u) << "edges between tiles of different levels";
}

// The ocean's noise texture wraps without a seam: across the last column to the first and the last
// row to the first its height steps no more than between any two neighbours inside, its slopes are
// the height's own (the step between neighbours is about the mean of their slopes over a texel), it
// is finite, and it is the same at every make.
TEST(WaterNoise, TheNoiseWrapsWithoutASeamAndItsSlopesAreTheHeightsOwn)
{
    std::vector<float> t, again;
    WaterNoiseTexels(&t);
    WaterNoiseTexels(&again);
    ASSERT_EQ(t.size(), size_t(kWaterNoiseSide) * kWaterNoiseSide * 4);
    EXPECT_EQ(t, again);
    constexpr uint32_t S = kWaterNoiseSide;
    const float texel = float(kWaterNoiseCells) / float(S);  // lattice cells per texel
    auto at = [&](uint32_t x, uint32_t y, uint32_t c) { return t[(size_t(y % S) * S + x % S) * 4 + c]; };
    float worstInside = 0.0f, worstSeam = 0.0f, worstSlope = 0.0f;
    for (uint32_t y = 0; y < S; ++y)
        for (uint32_t x = 0; x < S; ++x)
        {
            for (uint32_t c = 0; c < 3; ++c)
                ASSERT_TRUE(std::isfinite(at(x, y, c)));
            const float stepX = at(x + 1, y, 2) - at(x, y, 2), stepY = at(x, y + 1, 2) - at(x, y, 2);
            const float step = std::max(std::fabs(stepX), std::fabs(stepY));
            float& worst = x == S - 1 || y == S - 1 ? worstSeam : worstInside;
            worst = std::max(worst, step);
            worstSlope = std::max(worstSlope, std::fabs(stepX - 0.5f * (at(x, y, 0) + at(x + 1, y, 0)) * texel));
            worstSlope = std::max(worstSlope, std::fabs(stepY - 0.5f * (at(x, y, 1) + at(x, y + 1, 1)) * texel));
        }
    EXPECT_GT(worstInside, 0.0f);
    EXPECT_LE(worstSeam, worstInside);
    EXPECT_LT(worstSlope, 0.01f);
}
