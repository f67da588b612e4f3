// api.gameterrain: the vertical ground search in its two forms, the null-entity error, entities
// without a terrain, and the result constants.
#include "Src/Game/Script/TerrainAPI.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class TerrainScript : public ParkScriptWorld
{
};

// A 64-voxel grid of flat ground at 0.4 for entity 77.
void AddFlatTerrain(Game::Terrain::VoxelTerrainComponentManager& terrains)
{
    using namespace Game::Terrain;
    VoxelGrid* grid = VoxelGrid::Create(VoxelGridDesc{1, 1, 1, 64, 1.0f}, &terrains.CornerTable());
    ASSERT_NE(grid, nullptr);
    std::vector<float> heights(64 * 64, 0.4f);
    grid->FillFromHeights(heights.data(), nullptr, 127.0);
    terrains.StorePendingLoad(77, grid, 5);
    VoxelTerrainSpec spec{};
    spec.initialFill = -1;
    ASSERT_TRUE(terrains.AddTerrain(77, &spec, nullptr));
}
} // namespace

TEST_F(TerrainScript, FindGroundInVerticalLocalitySearchesTheCellColumnOrARange)
{
    WithPark([&](GameWorld& world) {
        ASSERT_NE(world.Managers().voxelTerrain, nullptr);
        AddFlatTerrain(*world.Managers().voxelTerrain);
        EXPECT_EQ(Run("local t = apis.gameterrain\n"
                      "local function near(a, b) return a and math.abs(a - b) < 1e-5 end\n"
                      "local h = t:FindGroundInVerticalLocality(77, vector3(1.5, 0.9, -2.5))\n"
                      "assert(h and math.abs(h - 0.4) < 0.02, tostring(h))\n"
                      "assert(t:FindGroundInVerticalLocality(77, vector3(1.5, 0.9, -2.5), nil) == h)\n"
                      // The cell column holds the point's cell and one below and above: 3 up is too far.
                      "assert(select('#', t:FindGroundInVerticalLocality(77, vector3(1.5, 3.5, -2.5))) == 0)\n"
                      "assert(near(t:FindGroundInVerticalLocality(77, vector3(1.5, 3.5, -2.5), 3.5), h))\n"
                      "assert(select('#', t:FindGroundInVerticalLocality(77, vector3(1.5, 3.5, -2.5), 3)) == 0)\n"
                      // A range that is no number counts as 0; '5.0' is a number.
                      "assert(select('#', t:FindGroundInVerticalLocality(77, vector3(1.5, 0.9, -2.5), 'x')) == 0)\n"
                      "assert(near(t:FindGroundInVerticalLocality('77', vector3(1.5, 0.9, -2.5), '5.0'), h))\n"
                      "assert(select('#', t:FindGroundInVerticalLocality(78, vector3(1.5, 0.9, -2.5), 3)) == 0)\n"
                      "assert(t.GroundOk == 0 and t.Failed_GroundNotOk == 1 and t.Failed_NoGround == 2)\n"
                      "assert(t.NotEmbedded == 0 and t.FoundUnembed == 1 and t.Failed_NoUnembed == 2)"),
                  "");
        for (const char* call : {"FindGroundInVerticalLocality()", "FindGroundInVerticalLocality(0, vector3(0, 0, 0))",
                                 "FindGroundInVerticalLocality(1.5, vector3(0, 0, 0), 2)"})
        {
            const std::string code = std::string("local ok, e = pcall(function() return apis.gameterrain:") + call +
                                     " end)\nassert(not ok and string.find(e, "
                                     "'FindGroundInVerticalLocality: Null entityID (0) specified', 1, true), e)";
            EXPECT_EQ(Run(code.c_str()), "") << call;
        }
    });
}

// The flat-ground tests and unembedding: their codes and result counts on flat ground at 0.4, and
// the answers for an entity without a terrain.
TEST_F(TerrainScript, GroundTestsAndUnembeddingAnswerCodesAndTheirResults)
{
    WithPark([&](GameWorld& world) {
        AddFlatTerrain(*world.Managers().voxelTerrain);
        RunCases(
            {
                // Without a terrain: no value, Failed_NoGround, NotEmbedded alone.
                "select('#', apis.gameterrain:FindFlatGroundNearPoint(78, vector3(1.5, 0.4, -2.5), 1)) == 0",
                "apis.gameterrain:TestSphereForFlatGround(78, vector3(1.5, 0.4, -2.5), 1, 0.4, 1) == 2",
                "select('#', apis.gameterrain:TryUnembed(78, vector3(1.5, 0.4, -2.5), 1, 3)) == 1",
                "apis.gameterrain:TryUnembed(78, vector3(1.5, 0.4, -2.5), 1, 3) == 0",
                // Flat ground: found near its height, and the shapes across it are level.
                "math.abs(apis.gameterrain:FindFlatGroundNearPoint(77, vector3(10.5, 0.4, 10.5), 0.25) - 0.4) < 0.05",
                "apis.gameterrain:TestAABBForFlatGround(77, vector3(8, -1, 8), vector3(12, 2, 12), 0.4, 0.25) == 0",
                "apis.gameterrain:TestAABBForFlatGround(77, vector3(8, -1, 8), vector3(12, 2, 12), 3, 0.25) == 1",
                "apis.gameterrain:TestAABBForFlatGround(77, vector3(8, 5, 8), vector3(12, 9, 12)) == 2",
                "apis.gameterrain:TestSphereForFlatGround(77, vector3(10, 0.4, 10), 2, 0.4, 0.25) == 0",
                "apis.gameterrain:TestCapsuleForFlatGround(77, vector3(9, 0.4, 10), vector3(11, 0.4, 10), 1, 0.4, 0.25) == 0",
                "math.type(apis.gameterrain:TestCapsuleForFlatGround(77)) == 'integer'",
                // Unembedding: open air alone, a half-buried sphere with a unit direction and a distance.
                "select('#', apis.gameterrain:TryUnembed(77, vector3(10.5, 8, 10.5), 1, 3)) == 1",
                "(function() local r, d, n = apis.gameterrain:TryUnembed(77, vector3(10.5, 0.6, 10.5), 1, 3)\n"
                "  local V = Vector3 or require('Vector3')\n"
                "  return r == 1 and math.abs(V.Length(d) - 1) < 1e-4 and n >= 1.1920929e-7 end)()",
            },
            {
                {"apis.gameterrain:TryUnembed(0, vector3(0, 0, 0), 1, 1)", "TryUnembed: Null entityID (0) specified"},
                {"apis.gameterrain:TestSphereForFlatGround()", "TestSphereForFlatGround: Null entityID (0) specified"},
                {"apis.gameterrain:FindFlatGroundNearPoint(1.5)", "FindFlatGroundNearPoint: Null entityID (0) specified"},
            });
    });
}
