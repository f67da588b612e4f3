// The scenery world's overlap test: a piece is free unless its shapes meet a flat ride, track or
// the park boundary in the spatial database.
#include "Src/Game/World/GameSceneryWorld.h"

#include "simulation/SimulationTestWorld.h"

#include <gtest/gtest.h>

TEST(GameSceneryWorld, APieceOverlapsOnlyFlatRidesTrackAndTheParkBoundary)
{
    SimulationTestWorld world;
    auto add = [&](EntityID e, float x, uint16_t mask) {
        ASSERT_TRUE(world.AddTransform(e, {fQuaternion::Identity(), fVector3(x, 0.0f, 0.0f, 0.0f)}));
        ASSERT_TRUE(world.Add(world.spheres, e, SpatialSphereSpec{1.0f}));
        ASSERT_TRUE(world.Add(world.database, e, SpatialDatabaseSpec{5, mask}));
    };
    add(1, 0.0f, Flag_Scenery);     // the piece
    add(2, 1.5f, Flag_Scenery);     // another piece: outside the filter
    add(3, 1.5f, Flag_Path);        // a path: outside the filter
    add(4, 20.0f, Flag_Scenery);    // the second piece, far away
    add(5, 21.5f, Flag_Track);      // track through it
    add(6, 40.0f, Flag_Scenery);    // the third, by the boundary
    add(7, 41.5f, Flag_ParkBoundary);
    add(8, 60.0f, Flag_Scenery);    // the fourth, on a flat ride
    add(9, 61.0f, Flag_FlatRide);
    GameSceneryWorld scenery(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(scenery.IsFreeOfOverlaps(1)) << "without a database nothing overlaps";
    scenery.SetSpatialDatabase(&world.database);
    EXPECT_TRUE(scenery.IsFreeOfOverlaps(1));
    EXPECT_FALSE(scenery.IsFreeOfOverlaps(4));
    EXPECT_FALSE(scenery.IsFreeOfOverlaps(6));
    EXPECT_FALSE(scenery.IsFreeOfOverlaps(8));
    EXPECT_TRUE(scenery.IsFreeOfOverlaps(99)) << "an entity without shapes meets nothing";
}
