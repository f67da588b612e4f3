/*
 * Tests TryUnembed, which seeks a direction and distance that free a sphere from the ground.
 * Terrains come from field functions that are negative in ground and positive in air, so std::fmin
 * joins solids and std::fmax intersects them. A found answer holds a unit direction in its first
 * three components and the distance in the fourth. Random cases have no known answer, so they move
 * the sphere and test it against the grid again.
 */
#include "Src/Game/Terrain/VoxelTerrainQueries.h"
#include "Src/Game/TerrainEditor/TerrainGroundQueries.h"

#include "tests/Src/Game/TerrainEditor/GroundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace GroundTest;
using Game::Terrain::TerrainGroundQueries;

namespace
{
Game::Terrain::UnembedResult Unembed(const GroundTerrain& t, const fVector4& p, float radius, float maxDistance,
                                     fVector4& out)
{
    return TerrainGroundQueries::TryUnembed(*t.manager, GroundTerrain::kEntity, p, fVector4(radius, 0, 0, 0),
                                            fVector4(maxDistance, 0, 0, 0), out);
}

// Classes a sphere straight against the grid, independently of TryUnembed; the tests expect -1 for
// one clear of ground. EXPECT_TRUE is needed because gtest's ASSERT macros cannot be used in a
// function that returns a value.
int32_t SphereClass(const GroundTerrain& t, const fVector4& c, float radius)
{
    Game::Terrain::VoxelSphereTestResult r{};
    EXPECT_TRUE(Game::Terrain::VoxelTerrain::SphereTest(r, t.Grid(), t.Regular(), fVector3(c.X(), c.Y(), c.Z(), 0.0f), radius));
    return r.shapeClass;
}
} // namespace

TEST(TerrainUnembed, AHalfBuriedSphereOnFlatGroundMovesStraightUpToTheSurface)
{
    GroundTerrain t;
    MakeGroundTerrain(t, [](float, float y, float) { return y - 1.37f; }, 2, 1, 2, 32, 1.0f);
    fVector4 out;
    ASSERT_EQ(Unembed(t, fVector4(3.3f, 0.87f, -2.6f, 1.0f), 1.0f, 3.0f, out), Game::Terrain::FoundUnembed);
    EXPECT_NEAR(out.Y(), 1.0f, 1e-3f);
    EXPECT_NEAR(std::sqrt(out.X() * out.X() + out.Y() * out.Y() + out.Z() * out.Z()), 1.0f, 1e-5f);
    // The centre lies 0.5 below the surface at 1.37, so lifting a sphere of radius 1 clear takes
    // 0.5 + 1.0 = 1.5.
    EXPECT_NEAR(out.W(), 1.5f, 0.03f);
}

TEST(TerrainUnembed, SpheresInAirOrWhollyInGroundAndWithoutATerrain)
{
    GroundTerrain t;
    MakeGroundTerrain(t, [](float, float y, float) { return y - 1.37f; }, 2, 1, 2, 32, 1.0f);
    const fVector4 untouched(-1.0f, -2.0f, -3.0f, -4.0f);
    fVector4 out = untouched;
    EXPECT_EQ(Unembed(t, fVector4(0.5f, 9.0f, 0.5f, 1.0f), 1.0f, 3.0f, out), Game::Terrain::NotEmbedded);
    EXPECT_EQ(Unembed(t, fVector4(0.5f, -11.0f, 0.5f, 1.0f), 1.0f, 3.0f, out), Game::Terrain::Failed_NoUnembed);
    // Near the surface but clear of it: the first sweep back meets nothing.
    EXPECT_EQ(Unembed(t, fVector4(0.5f, 2.0f, 0.5f, 1.0f), 0.3f, 2.0f, out), Game::Terrain::NotEmbedded);
    EXPECT_EQ(TerrainGroundQueries::TryUnembed(*t.manager, 99, fVector4(0.5f, 1.0f, 0.5f, 1.0f), fVector4(1.0f, 0, 0, 0),
                                               fVector4(3.0f, 0, 0, 0), out),
              Game::Terrain::NotEmbedded);
    // The calls above share out, so these checks cover all of them.
    EXPECT_EQ(out.X(), untouched.X());
    EXPECT_EQ(out.W(), untouched.W());
}

TEST(TerrainUnembed, EveryDirectionOfTheSpreadBlockedGivesNoUnembed)
{
    // Ground at 1.37 and a slab from 6.5 to 12 above it: every way out, from as far as the
    // maximum distance reaches, starts touching ground (the slab's underside above, the ground
    // itself sideways).
    GroundTerrain t;
    MakeGroundTerrain(t, [](float, float y, float) { return std::fmin(y - 1.37f, std::fmax(6.5f - y, y - 12.0f)); }, 2, 1,
                      2, 32, 1.0f);
    fVector4 out(-1.0f, 0, 0, 0);
    // Straight up, the full 6 m puts the centre at 6.9 and the sphere's top at 7.9, inside the
    // slab that begins at 6.5.
    EXPECT_EQ(Unembed(t, fVector4(0.3f, 0.9f, 0.2f, 1.0f), 1.0f, 6.0f, out), Game::Terrain::Failed_NoUnembed);
    EXPECT_EQ(out.X(), -1.0f);
}

TEST(TerrainUnembed, ABlockedFirstDirectionGivesWayToTheNextThatFrees)
{
    // Ground at 1.37 ending in a cliff at x = 3 (ground at -10 beyond), a slab from 6.5 up: the
    // flattest direction (about straight up) starts in the slab; a later one, tilted well away
    // from the vertical, frees the sphere.
    GroundTerrain t;
    MakeGroundTerrain(t, [](float x, float y, float) {
        const float ground = x < 3.0f ? std::fmax(y - 1.37f, x - 3.0f) : y + 10.0f;
        return std::fmin(std::fmin(ground, y + 10.0f), std::fmax(6.5f - y, y - 12.0f));
    }, 2, 1, 2, 32, 1.0f);
    fVector4 out(0, 0, 0, 0);
    const fVector4 c(0.3f, 0.87f, 0.2f, 1.0f);
    ASSERT_EQ(Unembed(t, c, 1.0f, 6.0f, out), Game::Terrain::FoundUnembed);
    // A unit direction with Y below 0.8 leans more than about 37 degrees from the vertical.
    EXPECT_LT(out.Y(), 0.8f) << out.X() << "," << out.Y() << "," << out.Z();
    EXPECT_NEAR(std::sqrt(out.X() * out.X() + out.Y() * out.Y() + out.Z() * out.Z()), 1.0f, 1e-5f);
    // Goes 0.02 past the reported distance, since at that distance itself the sphere would still
    // rest against the surface.
    const fVector4 moved(c.X() + out.X() * (out.W() + 0.02f), c.Y() + out.Y() * (out.W() + 0.02f),
                         c.Z() + out.Z() * (out.W() + 0.02f), 1.0f);
    EXPECT_EQ(SphereClass(t, moved, 1.0f), -1);

    // Without the slab the flattest direction is taken: about straight up.
    GroundTerrain open;
    MakeGroundTerrain(open, [](float x, float y, float) {
        return std::fmin(x < 3.0f ? std::fmax(y - 1.37f, x - 3.0f) : y + 10.0f, y + 10.0f);
    }, 2, 1, 2, 32, 1.0f);
    ASSERT_EQ(Unembed(open, c, 1.0f, 6.0f, out), Game::Terrain::FoundUnembed);
    EXPECT_GT(out.Y(), 0.8f);
}

TEST(TerrainUnembed, FoundDirectionsMoveRandomEmbeddedSpheresClear)
{
    // The divisors bring the sloped fields close to true distances: the plane's gradient is about
    // 1.11 long, the ramp's sqrt(1 + 16), about 4.12. The ramp climbs from -6 at x = -0.9 to 7 at
    // x = 2.35 and is level on both sides.
    const Shape shapes[] = {
        [](float x, float y, float z) { return (y - (0.45f * x + 0.2f * z)) / 1.12f; },
        [](float x, float y, float z) { return std::sqrt(x * x + (y + 3.0f) * (y + 3.0f) + z * z) - 9.0f; },
        [](float x, float y, float) { return (y - std::clamp(4.0f * (x - 0.6f), -6.0f, 7.0f)) / 4.1f; },
    };
    // One generator with a fixed seed serves all shapes in turn, so an added or reordered draw
    // changes every later sphere.
    std::mt19937 rng(31);
    int found = 0;
    for (const Shape& shape : shapes)
    {
        GroundTerrain t;
        MakeGroundTerrain(t, shape, 2, 1, 2, 32, 1.0f);
        std::uniform_real_distribution<float> u(-20.0f, 20.0f), ur(0.3f, 2.0f), ud(-0.9f, 0.6f);
        for (int i = 0; i < 400; ++i)
        {
            const float x = u(rng), z = u(rng), r = ur(rng);
            // Centre near the surface: its distance to it a fraction of the radius.
            fVector4 g;
            // Skips columns with no ground within 14 of y = 0, such as those that miss the ball of
            // radius 9.
            if (!TerrainGroundQueries::FindGroundInVerticalLocality(*t.manager, GroundTerrain::kEntity,
                                                                   fVector4(x, 0.0f, z, 1.0f), fVector4(14.0f, 0, 0, 0), g))
                continue;
            // The centre stays within 0.9 radii of the ground point in its column, so that point
            // is inside the sphere. With r = 2 it lies between 1.8 below and 1.2 above the ground.
            const fVector4 c(x, g.X() + ud(rng) * r, z, 1.0f);
            const float maxDistance = 3.0f * r + 1.0f;
            fVector4 out(0, 0, 0, 0);
            const Game::Terrain::UnembedResult result = Unembed(t, c, r, maxDistance, out);
            if (result != Game::Terrain::FoundUnembed)
                continue;
            ++found;
            ASSERT_NEAR(std::sqrt(out.X() * out.X() + out.Y() * out.Y() + out.Z() * out.Z()), 1.0f, 1e-4f);
            ASSERT_GE(out.W(), 1.1920929e-7f);
            ASSERT_LE(out.W(), maxDistance);
            // Capped so the check never goes beyond the limit: with r = 1 the limit is 4, and a
            // distance of 3.99 is tested at 4, not 4.01.
            const float step = std::fmin(out.W() + 0.02f, maxDistance);
            const fVector4 moved(c.X() + out.X() * step, c.Y() + out.Y() * step, c.Z() + out.Z() * step, 1.0f);
            ASSERT_EQ(SphereClass(t, moved, r), -1) << "sphere " << i << " at " << c.X() << "," << c.Y() << "," << c.Z()
                                                    << " r " << r << " moved " << out.W();
        }
    }
    // Spheres without a way out are passed over above, so this keeps the test from succeeding on
    // too few of its 1200 tries.
    EXPECT_GT(found, 300);
}
