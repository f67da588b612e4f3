// The signed angle between vectors, local grid equality and yaw, and the component-id lookups.
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "scripting/game/GameComponentLookups.h"
#include "scripting/game/LocalGrid.h"
#include "scripting/game/fSignedAngleBetween.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using Game::PlacementLib::LocalGrid;

TEST(fSignedAngleBetween, SignFollowsTheSideAxis)
{
    const fVector3 a(0.0f, 0.0f, 1.0f), side(1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(fSignedAngleBetween(a, side, fVector3(0.5f, 0.0f, 0.8660254f)).X(), 0.5235988f, 1e-6f);
    EXPECT_NEAR(fSignedAngleBetween(a, side, fVector3(-0.5f, 0.0f, 0.8660254f)).X(), -0.5235988f, 1e-6f);
    EXPECT_EQ(fSignedAngleBetween(a, side, a).X(), 0.0f);
    // Opposite vectors: pi; b on the side plane (dot -0) counts as negative.
    EXPECT_NEAR(std::fabs(fSignedAngleBetween(a, side, fVector3(0.0f, 0.0f, -2.0f)).X()), 3.1415927f, 1e-6f);
    EXPECT_NEAR(fSignedAngleBetween(a, side, fVector3(-0.0f, -1.0f, -0.0f)).X(), -1.5707964f, 1e-6f);
    EXPECT_TRUE(std::isnan(fSignedAngleBetween(fVector3(0.0f, 0.0f, 0.0f), side, a).X()));
    EXPECT_TRUE(std::isnan(fSignedAngleBetween(a, side, fVector3(0.0f, 0.0f, 0.0f)).X()));
}

// Four at a time, every lane is the one-at-a-time angle bit for bit (a NaN as a NaN): random directions (some far
// from unit length), level and not, b along a and against it (the clamp), b on the side plane (a
// -0 dot), lengths that overflow, and zero-length and NaN vectors.
TEST(fSignedAngleBetween, FourAtATimeGivesEachAngleBitForBit)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> c(-10.0f, 10.0f), tiny(-1e-3f, 1e-3f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 3000; ++i)
    {
        // Every third a level (y +0 or -0), which takes the four-wide form's shorter dot product.
        const float ay = i % 3 == 1 ? (i % 2 == 0 ? 0.0f : -0.0f) : c(rng) * 0.1f;
        const fVector3 a = i % 7 == 0 ? fVector3(0.0f, 0.0f, 0.0f, 0.0f) : fVector3(c(rng), ay, c(rng), 0.0f);
        const fVector3 side(a.Z(), 0.0f, -a.X(), 0.0f);
        fVector3 b[4];
        for (int l = 0; l < 4; ++l)
        {
            switch ((i + l) % 8)
            {
            case 0: b[l] = fVector3(a.m * fLane::Splat(2.5f)); break;
            case 1: b[l] = fVector3(a.m * fLane::Splat(-0.5f)); break;
            case 2: b[l] = fVector3(-0.0f, c(rng), -0.0f, 0.0f); break;
            case 3: b[l] = fVector3(0.0f, 0.0f, 0.0f, 0.0f); break;
            case 4: b[l] = fVector3(nan, c(rng), c(rng), 0.0f); break;
            case 5: b[l] = fVector3(a.X() + tiny(rng), a.Y(), a.Z() + tiny(rng), 0.0f); break;
            // Lengths that overflow: y's quotient is NaN where y is infinite, 0 where finite.
            case 6: b[l] = fVector3(c(rng), i % 2 ? INFINITY : 3e38f, c(rng) * 3e37f, 0.0f); break;
            default: b[l] = fVector3(c(rng), c(rng), c(rng), 0.0f); break;
            }
        }
        alignas(16) float x[4], y[4], z[4], got[4];
        for (int l = 0; l < 4; ++l)
        {
            x[l] = b[l].X();
            y[l] = b[l].Y();
            z[l] = b[l].Z();
        }
        _mm_store_ps(got, fSignedAnglesBetween4(a, side, _mm_load_ps(x), _mm_load_ps(y), _mm_load_ps(z)));
        for (int l = 0; l < 4; ++l)
        {
            const float expected = fSignedAngleBetween(a, side, b[l]).X();
            // A NaN's sign and payload follow operand order, which compilers choose: NaN is NaN.
            if (std::isnan(expected))
            {
                ASSERT_TRUE(std::isnan(got[l])) << "pair " << i << " lane " << l;
            }
            else
            {
                ASSERT_EQ(std::memcmp(&got[l], &expected, sizeof(float)), 0) << "pair " << i << " lane " << l;
            }
        }
    }
}

TEST(fSignedAngleBetween, AgreesWithAtan2OnRandomPairs)
{
    std::mt19937 rng(23123);
    std::uniform_real_distribution<float> c(-10.0f, 10.0f);
    for (int i = 0; i < 5000; ++i)
    {
        const fVector3 a(c(rng), c(rng), c(rng)), b(c(rng), c(rng), c(rng)), side(c(rng), c(rng), c(rng));
        const double ax = a.X(), ay = a.Y(), az = a.Z(), bx = b.X(), by = b.Y(), bz = b.Z();
        const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
        double expected = std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), ax * bx + ay * by + az * bz);
        if (bx * side.X() + by * side.Y() + bz * side.Z() < 0.0)
            expected = -expected;
        ASSERT_NEAR(fSignedAngleBetween(a, side, b).X(), expected, 1e-4) << i;
    }
}

TEST(ScriptLocalGrid, EqualityComparesOrientationOriginAndCellSizeButNotTheirFourthLanes)
{
    LocalGrid a;
    a.origin = fVector4(1.0f, 2.0f, 3.0f, 0.0f);
    a.cellSize = fVector4(2.0f, 1.0f, 2.0f, 0.0f);
    LocalGrid b = a;
    EXPECT_TRUE(LocalGrid::Equals(a, b));
    b.origin[3] = 5.0f;
    b.cellSize[3] = 7.0f;
    EXPECT_TRUE(LocalGrid::Equals(a, b));
    for (int field = 0; field < 3; ++field)
    {
        LocalGrid c = a;
        (field == 0 ? c.orientation[3] : field == 1 ? c.origin[1] : c.cellSize[2]) += 0.001f;
        EXPECT_FALSE(LocalGrid::Equals(a, c)) << field;
    }
    // Floating-point equality: -0 equals 0; a NaN never equals itself.
    LocalGrid z = a;
    z.origin[0] = 0.0f;
    LocalGrid nz = z;
    nz.origin[0] = -0.0f;
    EXPECT_TRUE(LocalGrid::Equals(z, nz));
    nz.origin[0] = std::nanf("");
    EXPECT_FALSE(LocalGrid::Equals(nz, nz));
}

TEST(ScriptLocalGrid, YRotationReadsBackWrappedIntoMinusPiToPi)
{
    struct Case
    {
        float set, expected;
    } cases[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {-2.5f, -2.5f}, {4.0f, 4.0f - 6.2831853f}, {-4.0f, 6.2831853f - 4.0f}};
    for (const Case& c : cases)
    {
        LocalGrid g;
        g.SetYRotation(c.set);
        EXPECT_NEAR(LocalGrid::GetYRotation(g.orientation), c.expected, 2e-6f) << c.set;
    }
    // A grid tilted so that its forward axis is vertical has yaw 0.
    const float h = std::sqrt(0.5f);
    EXPECT_EQ(LocalGrid::GetYRotation(fQuaternion(h, 0.0f, 0.0f, h)), 0.0f);
}

TEST(GameComponentLookups, EachLookupAnswersTheRegisteredIdOrMinusOne)
{
    using Lookup = int32_t (*)(const ComponentRegistry&);
    struct Case
    {
        const char* name;
        Lookup lookup;
    } cases[] = {{"PathSystem", FindComponentId_PathSystem},         {"PathJoinPart", FindComponentId_PathJoinPart},
                 {"CrowdGoal", FindComponentId_CrowdGoal},           {"Ride", FindComponentId_Ride},
                 {"FlatRide", FindComponentId_FlatRide},             {"StationGuestList", FindComponentId_StationGuestList},
                 {"GuestOnNavSpline", FindComponentId_GuestOnNavSpline}, {"RideStation", FindComponentId_RideStation},
                 {"TrackSection", FindComponentId_TrackSection},     {"TrackedRide", FindComponentId_TrackedRide},
                 {"TrackedRideCar", FindComponentId_TrackedRideCar}, {"TrackedRideTrain", FindComponentId_TrackedRideTrain},
                 {"TerrainEditor", FindComponentId_TerrainEditor},   {"PropNeighbour", FindComponentId_PropNeighbour}};
    ComponentRegistries empty;
    ComponentRegistries registries;
    registries.components.Register(fStringA("Transform"));
    registries.components.Register(fStringA("Track"));
    // Registered under another letter case: the lookups ignore it.
    for (const Case& c : cases)
        registries.components.Register(fStringA(c.name).ToLower());
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.lookup(empty.components), -1) << c.name;
        EXPECT_EQ(c.lookup(registries.components), registries.components.FindIdByName(c.name)) << c.name;
        EXPECT_GE(c.lookup(registries.components), 2) << c.name;
    }
    EXPECT_EQ(registries.components.FindTrackID(), 1);
    EXPECT_EQ(empty.components.FindTrackID(), -1);
}
