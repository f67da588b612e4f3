/*
 * Builds one terrain with flat ground at y = 0.6 and questions its path ground adapter through the
 * PathTerrainServices reference, first for ground heights, then for footprints.
 */
#include "Src/Game/TerrainEditor/TerrainPathGround.h"
#include "Src/Game/TerrainEditor/TerrainGroundQueries.h"

#include "tests/Src/Game/TerrainEditor/GroundTestSupport.h"

#include <gtest/gtest.h>

using namespace GroundTest;

// The path network grounds its parts through this adapter exactly as through its ground fake:
// out written only with an answer, empty outlines without ground.
TEST(TerrainPathGround, AnswersThePathNetworksGroundQuestionsFromTheTerrain)
{
    GroundTerrain t;
    MakeGroundTerrain(t, [](float, float y, float) { return y - 0.6f; }, 2, 1, 2, 32, 1.0f);
    const Game::Terrain::TerrainPathGround ground(*t.manager);
    const Game::PathsLib::PathTerrainServices& services = ground;

    // Filled with -1 so that a height left unwritten could not pass for an answer.
    fVector4 out(-1.0f, -1.0f, -1.0f, -1.0f);
    ASSERT_TRUE(services.FindGroundInVerticalLocality(GroundTerrain::kEntity, fVector3(2.5f, 2.0f, -3.5f, 0.0f),
                                                      fVector4(Game::PathsLib::kPathGroundSearchHalfRange, 0, 0, 0), out));
    EXPECT_NEAR(out.X(), 0.6f, 0.02f);
    EXPECT_EQ(out.Y(), 2.0f);
    fVector4 untouched(-1.0f, -1.0f, -1.0f, -1.0f);
    // From y = 9 a half range of 3 reaches down to 6, well short of the ground at 0.6, so the
    // search misses.
    EXPECT_FALSE(services.FindGroundInVerticalLocality(GroundTerrain::kEntity, fVector3(2.5f, 9.0f, -3.5f, 0.0f),
                                                       fVector4(3.0f, 0, 0, 0), untouched));
    EXPECT_EQ(untouched.X(), -1.0f);

    Game::PathsLib::PathOutline outline;
    EXPECT_EQ(services.TestFootprint(GroundTerrain::kEntity, outline, Game::PathsLib::kPathMaxFootprintSlope),
              Game::Terrain::Failed_NoGround);
    // Turns the empty outline into a 4 by 2 rectangle lying level at the ground's height.
    for (const fVector3& p : {fVector3(0, 0.6f, 0, 0), fVector3(4, 0.6f, 0, 0), fVector3(4, 0.6f, 2, 0), fVector3(0, 0.6f, 2, 0)})
        outline.PushBack(p);
    EXPECT_EQ(services.TestFootprint(GroundTerrain::kEntity, outline, Game::PathsLib::kPathMaxFootprintSlope),
              Game::Terrain::GroundOk);
    // Reuses the outline that just passed, so only the entity can cause this failure.
    EXPECT_EQ(services.TestFootprint(99, outline, Game::PathsLib::kPathMaxFootprintSlope), Game::Terrain::Failed_NoGround);
}
