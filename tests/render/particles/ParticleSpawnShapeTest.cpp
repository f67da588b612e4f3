// Spawn shapes: the common blend frame, the rows' points and directions, and the polygon rules.
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleSpawnShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Sets up the inputs for one spawn shape and runs the function that ForType returns for it,
// leaving the samples in out. The inputs hold pointers to def, current and previous inside the
// same object, so tests may change those after construction and before Run, but a copied fixture
// would still point at the original. Run takes at most 32 samples, the size of out. The two
// origins differ by 8 in y to make blending visible; tests that measure a shape's own offset set
// them equal or take a single sample, which sits at the current origin.
struct ShapeFixture
{
    ParticleEmitterDef def{};
    float current[8] = {0.5f, 0, 0, 2.0f, 4.0f, 2.0f, 0.0f, 0.0f};
    float previous[8] = {0.5f, 0, 0, 2.0f, 4.0f, 2.0f, 0.0f, 0.0f};
    ParticleSpawnInputs in{};
    SpawnSample out[32];

    ShapeFixture(uint32_t shape, uint32_t positionMode, uint32_t directionMode)
    {
        def.shapeType = shape;
        def.positionMode = positionMode;
        def.directionMode = directionMode;
        in.def = &def;
        in.previousShape = previous;
        in.currentShape = current;
        in.currentOrigin = fVector4(10, 0, 0, 0);
        in.previousOrigin = fVector4(10, 8, 0, 0);
        in.rotation = fQuaternion::Identity();
        in.scale = fVector4(1, 1, 1, 0);
    }
    void Run(uint32_t n) { ParticleSpawnShape::ForType(def.shapeType)(out, n, in); }
};

float Len(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(ParticleSpawnShapes, SamplesBlendFromTheCurrentToThePreviousOrigin)
{
    ShapeFixture one(0, 0, 0);
    one.Run(1);
    EXPECT_FLOAT_EQ(one.out[0].position[1], 0.0f);
    ShapeFixture four(13, 0, 0);
    four.Run(4);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(four.out[k].position[0], 10.0f);
        // Sample k of n lies k/n of the way to the previous origin: with n = 4 and 8 units between
        // them, y is 0, 2, 4 and 6. The first sample is exactly the current origin and the
        // previous one is not reached.
        EXPECT_FLOAT_EQ(four.out[k].position[1], 2.0f * k);
    }
}

TEST(ParticleSpawnShapes, EveryShapeAndModeGivesFiniteUnitDirections)
{
    for (uint32_t shape = 0; shape <= 13; ++shape)
        for (uint32_t m = 0; m <= 2; ++m)
            for (uint32_t d = 0; d <= 3; ++d)
            {
                SCOPED_TRACE(::testing::Message() << shape << " " << m << " " << d);
                ShapeFixture fx(shape, m, d);
                // Every shape gets the polygon, so the loop needs no special case for the one that
                // reads it. It must stay alive until Run returns, as the definition only points to
                // it.
                EmitterPolygon poly{};
                const EmitterPolygonVertex v[3] = {{0, 0}, {1, 0}, {0, 1}};
                const EmitterPolygonTriangle t[1] = {{{0, 1, 2}, 0}};
                const EmitterPolygonEdge e[1] = {{{0, 1}, 0}};
                poly = {v, t, e, 3, 1, 1, {}};
                fx.def.polygon = &poly;
                // Sine and cosine of the same angle make a unit quaternion, so the rotation itself
                // cannot change a direction's length.
                fx.in.rotation = fQuaternion(0, std::sin(0.3f), 0, std::cos(0.3f));
                // Makes the previous shape differ from the current one, so the samples are not all
                // taken from identical parameters.
                fx.previous[1] = 1.0f;
                fx.Run(32);
                for (const SpawnSample& s : fx.out)
                {
                    for (float p : s.position)
                        ASSERT_TRUE(std::isfinite(p));
                    ASSERT_NEAR(Len(s.direction), 1.0f, 1e-3f);
                }
            }
}

// Spawning draws from the particles' own generator: the process's, which the park's scripts draw
// from, steps the same whatever the render side spawned in between (it spawns at the machine's
// pace).
TEST(ParticleSpawnShapes, SpawningLeavesTheProcesssGeneratorAlone)
{
    auto processState = [] {
        return std::vector<uint32_t>{g_fRandomState.z.load(), g_fRandomState.w.load(), g_fRandomState.jcong.load(),
                                     g_fRandomState.jsr.load()};
    };
    const std::vector<uint32_t> process = processState();
    // One word of the particle generator is enough to show that it moved, while all four words of
    // the process's generator are compared.
    const uint32_t particles = g_particleRandom.jcong.load();
    for (uint32_t shape = 0; shape <= 13; ++shape)
    {
        ShapeFixture fx(shape, 1, 1);
        EmitterPolygon poly{};
        const EmitterPolygonVertex v[3] = {{0, 0}, {1, 0}, {0, 1}};
        const EmitterPolygonTriangle t[1] = {{{0, 1, 2}, 0}};
        const EmitterPolygonEdge e[1] = {{{0, 1}, 0}};
        poly = {v, t, e, 3, 1, 1, {}};
        fx.def.polygon = &poly;
        fx.Run(32);
    }
    // Without this check the test would also pass if no shape drew a random number at all.
    EXPECT_NE(g_particleRandom.jcong.load(), particles) << "no shape drew a face, edge or coin";
    EXPECT_EQ(processState(), process);
}

TEST(ParticleSpawnShapes, SurfaceModesPlaceSamplesOnTheSurface)
{
    ShapeFixture sphere(4, 1, 0);
    sphere.Run(1);
    const float* p = sphere.out[0].position;
    // The centre is the current origin (10, 0, 0). Dividing the offset by the radius 2 gives the
    // outward normal, which the direction must equal.
    const float rel[3] = {p[0] - 10.0f, p[1], p[2]};
    EXPECT_NEAR(Len(rel), 2.0f, 1e-4f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(sphere.out[0].direction[i], rel[i] / 2.0f, 1e-4f);

    ShapeFixture box(3, 1, 0);  // half sizes 1, 2, 1
    box.Run(1);
    const float h[3] = {1.0f, 2.0f, 1.0f};
    const float local[3] = {box.out[0].position[0] - 10.0f, box.out[0].position[1], box.out[0].position[2]};
    // A face normal has exactly one component of ±1: for direction (0, -1, 0) the sample must have
    // local y = -2. The count of one rules out a sample that matches no axis and would skip the
    // position check.
    int faces = 0;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(box.out[0].direction[i]) == 1.0f)
        {
            ++faces;
            EXPECT_FLOAT_EQ(local[i], box.out[0].direction[i] * h[i]);
        }
    EXPECT_EQ(faces, 1);

    for (uint32_t shape : {2u, 11u})
    {
        ShapeFixture origin(shape, 2, 0);
        origin.Run(1);
        EXPECT_FLOAT_EQ(origin.out[0].position[0], 10.0f);
        EXPECT_FLOAT_EQ(origin.out[0].position[1], 0.0f);
    }
}

TEST(ParticleSpawnShapes, GridSnapsToCellCentresAndZeroCellsStay)
{
    ShapeFixture grid(6, 0, 0);  // cell size 0 in the definition: 0.01 × scale
    grid.in.previousOrigin = grid.in.currentOrigin;
    grid.Run(16);
    for (int k = 0; k < 16; ++k)
    {
        // Cell centres lie at (n + 0.5) × 0.01 from the origin, so an offset of 0.025 gives 2.5 -
        // 0.5 = 2, a whole number. The tolerance of a hundredth of a cell covers float rounding
        // near 10.
        const float cells = std::fabs(grid.out[k].position[0] - 10.0f) / 0.01f - 0.5f;
        EXPECT_NEAR(cells, std::round(cells), 1e-2f);
    }
    ShapeFixture flat(6, 0, 0);
    // The cell width becomes 0.01 × 0 = 0, and dividing by it would give no finite cell, so x must
    // stay exactly at the origin's 10.
    flat.in.scale = fVector4(0, 1, 1, 0);  // no cells along x
    flat.in.previousOrigin = flat.in.currentOrigin;
    flat.Run(4);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(flat.out[k].position[0], 10.0f);
}

TEST(ParticleSpawnShapes, PolygonRulesPickTrianglesOrEdges)
{
    const EmitterPolygonVertex v[3] = {{0, 0}, {1, 0}, {0, 1}};
    const EmitterPolygonTriangle t[1] = {{{0, 1, 2}, 0}};
    const EmitterPolygonEdge e[1] = {{{0, 1}, 0}};
    EmitterPolygon poly{v, t, e, 3, 1, 1, {}};
    ShapeFixture tri(12, 0, 0);
    // Unit sizes keep the polygon's own coordinates, so its triangle is simply x ≥ 0, y ≥ 0 and x
    // + y ≤ 1 around the origin.
    tri.current[4] = tri.current[5] = 1.0f;
    tri.def.polygon = &poly;
    tri.in.previousOrigin = tri.in.currentOrigin;
    tri.Run(8);
    for (int k = 0; k < 8; ++k)
    {
        const float x = tri.out[k].position[0] - 10.0f, y = tri.out[k].position[1];
        EXPECT_GE(x, -1e-6f);
        EXPECT_GE(y, -1e-6f);
        EXPECT_LE(x + y, 1.0f + 1e-6f);
        EXPECT_FLOAT_EQ(tri.out[k].direction[2], 1.0f);
    }
    // Position mode 0 with direction mode 1 samples edges: along the one edge on y = 0.
    ShapeFixture edge(12, 0, 1);
    edge.current[4] = edge.current[5] = 1.0f;
    edge.def.polygon = &poly;
    edge.in.previousOrigin = edge.in.currentOrigin;
    edge.Run(8);
    for (int k = 0; k < 8; ++k)
    {
        // The edge runs from (0, 0) to (1, 0), so y stays 0 and the direction is expected along
        // the edge, +X.
        EXPECT_FLOAT_EQ(edge.out[k].position[1], 0.0f);
        EXPECT_FLOAT_EQ(edge.out[k].direction[0], 1.0f);
    }
    // Without edges every sample sits at the base, pointing +Z.
    poly.edgeCount = 0;
    edge.Run(4);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(edge.out[k].position[0], 10.0f);
        EXPECT_FLOAT_EQ(edge.out[k].direction[2], 1.0f);
    }
}
} // namespace
