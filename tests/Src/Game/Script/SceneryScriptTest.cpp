// api.scenery as tables of calls: group queries on ids that name nothing, name tokens registered
// while held, grid regions against closed forms, the required objects; and the drag-axis point
// against a double-precision brute force over the axis line.
#include "Src/Game/Editors/SceneryNameManager.h"
#include "Src/Game/Scenery/PropNeighbourComponentManager.h"
#include "Src/Game/Script/SceneryPlacementQueries.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
class SceneryScript : public ParkScriptWorld
{
};

fVector3 SceneryV(float x, float y, float z) { return fVector3(x, y, z, 0.0f); }
} // namespace

TEST_F(SceneryScript, GroupQueriesTokensAndRegionsFollowTheBindingRules)
{
    WithPark([&](GameWorld& world) {
        Game::Editors::SceneryNameManager* names = world.GetSceneryNames();
        ASSERT_NE(names, nullptr);
        const uint64_t records = names->RecordCount();
        EXPECT_EQ(Run("V = Vector3 or require('Vector3')\n"
                      "s = apis.scenery\n"
                      "h = apis.editors:CreateUndoOperationsHierarchy()\n"
                      "o = h:CreateNewSceneryPart('Nothing')\n"
                      "grid = h:CreateNewGroupContainer():GetLocalGrid()\n"
                      "t1, t2 = s:GetGroupNameToken(7), s:GetGroupNameToken(7)"),
                  "");
        // Each held token is registered with the name manager under the group's id.
        EXPECT_EQ(names->RecordCount(), records + 1);
        RunCases(
            {
                "t1:ToString() == 'SceneryNameManager-Park.7' and t1 ~= t2 and t2:ToString() == t1:ToString()",
                // Ids that name nothing: no value, the identity grid, size 0, false.
                "select('#', s:TryGetBuildingGroupForPart(999)) == 0 and select('#', s:GetFirstGridPropFromGroup(999)) == 0",
                "s:GetGroupSize(999) == 0 and s:GetGroupGrid(999) == grid and s:GroupExists(999) == false",
                "s:GroupExists('x') == false and s:GetGroupSize(1.5) == 0",
                // A group id that names nothing covers no region; a move object its box, bottom up.
                "(function() local size, t = s:CalculateGridRegionForGroup(999, grid) local g = grid:Copy() g:SetTransform(t)\n"
                "  return size == vector3(0, 0, 0) and g == grid end)()",
                "(function() o:SetPosition(vector3(10, 1, 0)) local size, t = s:CalculateGridRegionForMoveObject(o, grid)\n"
                "  local g = grid:Copy() g:SetTransform(t) local p = g:GetPosition()\n"
                "  return V.X(p) == 10 and math.abs(V.Y(p) - (1 + V.Y(size) / 2)) < 1e-5 and V.Z(p) == 0 and V.Y(size) <= 0 end)()",
                // Without a camera there is no ray.
                "select('#', s:CalculatePointOnAxisNearScreenPoint(0, vector3(0, 0, 0), vector3(1, 0, 0), vec2_const(0.5, 0.5))) == 0",
                "(function() s:SetGridPropBoxPhysicsWorld(5) return true end)()",
            },
            {
                {"s:CalculateGridRegionForMoveObject(nil, grid)", "CalculateGridRegionForMoveObject: Not provided a move object (1)"},
                {"s:CalculateGridRegionForGroup(1)", "CalculateGridRegionForGroup: Not provided a local grid (2)"},
                {"s:TryStackGridObjectVertically(o)", "TryStackGridObjectVertically: Not provided a local grid (2)"},
                {"s:TryStackGridObjectVertically(o, grid)", "TryStackGridObjectVertically: Trying to stack object which is not a grid object"},
                {"s:RaycastForVerticalStack()", "RaycastForVerticalStack: Not provided a move object (1)"},
                {"s:SnapToSurfaceBoundingBox(grid)", "SnapToSurfaceBoundingBox: Not provided a move object (1)"},
                {"t1.ToString(grid)", "GroupNameToken::ToString - called without its object"},
                {"require('Game::LuaScript::API::Scenery').GroupExists(grid, 1)", "GroupExists - called without its object"},
            });
        EXPECT_EQ(world.Managers().propNeighbour->PhysicsWorldEntity(), EntityID(5));
        EXPECT_EQ(Run("s:SetGridPropBoxPhysicsWorld() t1, t2 = nil collectgarbage() collectgarbage()"), "");
        EXPECT_EQ(world.Managers().propNeighbour->PhysicsWorldEntity(), EntityID(0));
        // Collected tokens unregister.
        EXPECT_EQ(names->RecordCount(), records);
        EXPECT_EQ(Run("V, s, h, o, grid = nil collectgarbage()"), "");
    });
}

// A box of size (2, 4, 6) at (10, 1, 0) on an unturned grid: size (2, -4, 6) from its bottom centre.
TEST(SceneryRegions, ARegionIsTheGridAlignedBoxOfItsBoxesFromTheBottomCentre)
{
    Game::LuaScript::API::SceneryGridRegionBuilder empty{Game::PlacementLib::LocalGrid()};
    const Game::LuaScript::API::SceneryGridRegion none = empty.Result();
    EXPECT_EQ(none.size[0], 0.0f);
    EXPECT_EQ(none.transform.position[1], 0.0f);

    Game::LuaScript::API::SceneryGridRegionBuilder one{Game::PlacementLib::LocalGrid()};
    one.AddBox(fTransformQ{fQuaternion::Identity(), SceneryV(10.0f, 1.0f, 0.0f)}, SceneryV(1.0f, 2.0f, 3.0f));
    const Game::LuaScript::API::SceneryGridRegion r = one.Result();
    EXPECT_FLOAT_EQ(r.size[0], 2.0f);
    EXPECT_FLOAT_EQ(r.size[1], -4.0f);
    EXPECT_FLOAT_EQ(r.size[2], 6.0f);
    EXPECT_FLOAT_EQ(r.transform.position[0], 10.0f);
    EXPECT_FLOAT_EQ(r.transform.position[1], -1.0f);
    EXPECT_FLOAT_EQ(r.transform.position[2], 0.0f);
    EXPECT_EQ(r.transform.orientation[3], 1.0f);
}

// The axis parameter is the point of the axis nearest the ray: a fine double-precision search of
// the distance between the lines finds the same point.
TEST(SceneryRegions, TheAxisPointIsTheNearestPointBetweenTheLines)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int trial = 0; trial < 200; ++trial)
    {
        const fVector3 origin = SceneryV(5 * u(random), 5 * u(random), 5 * u(random));
        const fVector3 axis = SceneryV(u(random), u(random), u(random));
        const fVector3 O = SceneryV(5 * u(random), 5 * u(random), 5 * u(random));
        const fVector3 D = SceneryV(u(random), u(random), u(random));
        const float t = Game::LuaScript::API::NearestAxisParameter(origin, axis, O, D);
        // The distance of axis point t to the ray's line, in double precision.
        auto distance = [&](double t) {
            double p[3], w[3];
            for (int i = 0; i < 3; ++i)
                p[i] = double(origin[i]) + t * double(axis[i]), w[i] = p[i] - double(O[i]);
            const double dd = double(D[0]) * D[0] + double(D[1]) * D[1] + double(D[2]) * D[2];
            const double wd = w[0] * D[0] + w[1] * D[1] + w[2] * D[2];
            double q = 0;
            for (int i = 0; i < 3; ++i)
            {
                const double r = w[i] - wd / dd * D[i];
                q += r * r;
            }
            return q;
        };
        // Golden-section search over a wide bracket (the function is a convex quadratic in t).
        double lo = -1000.0, hi = 1000.0;
        for (int k = 0; k < 200; ++k)
        {
            const double a = lo + (hi - lo) * 0.381966, b = hi - (hi - lo) * 0.381966;
            (distance(a) < distance(b) ? hi : lo) = distance(a) < distance(b) ? b : a;
        }
        EXPECT_NEAR(double(t), (lo + hi) * 0.5, 1e-2 * (1.0 + std::fabs((lo + hi) * 0.5))) << trial;
    }
    // Parallel lines give 0.
    EXPECT_EQ(Game::LuaScript::API::NearestAxisParameter(SceneryV(0, 0, 0), SceneryV(1, 0, 0), SceneryV(0, 1, 0), SceneryV(2, 0, 0)),
              0.0f);
}
