// The voxelterrain field of a park world's script table against the terrain manager and the
// terrain queries on two project-made terrains: every method's answers (classes with the sign
// flipped, the nearest hit whichever terrain the map visits first, halves to even, a zero gradient
// kept at zero), its errors, the primary terrain, bodies in physics worlds and the load token.
#include "Src/Game/Terrain/VoxelTerrainQueries.h"
#include "Src/Game/Terrain/World/TerrainWorldTestSupport.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainSerialisationComponentManager.h"
#include "data/serialisation/SerialisationReader.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/worlds/PhysicsWorldRecorder.h"
#include "tests/Src/Game/Park/ParkTestSupport.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

using namespace TerrainWorldTest;

namespace
{
// Each check asks the same question twice, once through a script call on apis.voxelterrain and
// once directly of the terrain manager or grid, and compares the answers. Call clears the Lua
// stack, runs the script and leaves its results there, and the small readers then pick them up by
// position, counted from 1. The number of results is part of the contract, since a miss or an
// unknown terrain shows as fewer values. Results must be read before the next Call, which discards
// them.
class VoxelTerrainScript : public ParkScriptWorld
{
protected:
    // Runs `return apis.voxelterrain:<call>`; the number of results left on the stack, -1 after
    // an error (kept in `error`).
    int Call(const std::string& call)
    {
        // Without this, results of the previous call would still be counted by lua_gettop and
        // shift the positions.
        Kestro::Lua::lua_settop(L, 0);
        error = Run(("return apis.voxelterrain:" + call).c_str());
        return error.empty() ? Kestro::Lua::lua_gettop(L) : -1;
    }
    // Lua holds numbers as doubles. Narrowing back to float restores exactly the float that was
    // widened, so tests may compare with plain equality. A value that is no number reads 0, hence
    // the result count is checked first.
    float At(int i) { return float(Kestro::Lua::lua_tonumber(L, i)); }
    int64_t IntAt(int i) { return int64_t(Kestro::Lua::lua_tointeger(L, i)); }
    fVector3 VectorAt(int i)
    {
        // NaN equals nothing, so a result that is not a vector and leaves the array untouched
        // fails the comparison.
        float v[3] = {NAN, NAN, NAN};
        Kestro::Lua::lua_tovector3(L, i, v);
        return fVector3(v[0], v[1], v[2]);
    }
    // Text of the latest Call only; empty after one that succeeded.
    std::string error;
};

template <class T>
T* Manager(GameWorld& world, const char* name)
{
    // Null when the manager is of another type, so callers assert on the result before using it.
    return dynamic_cast<T*>(world.GetComponentManagers()->FindManager(fStringA(name)));
}
} // namespace

TEST_F(VoxelTerrainScript, EveryMethodAnswersAsTheManagerAndTheTerrainDo)
{
    RunFolder run;
    // The image has to be written before the terrain that names it is added.
    run.WriteGrey("black.pgm", 4, 4, [](uint32_t, uint32_t) { return 0; });
    WithPark([&](GameWorld& world) {
        auto* terrains = Manager<VoxelTerrainComponentManager>(world, "VoxelTerrain");
        ASSERT_NE(terrains, nullptr);
        // The flat ground (y = 0) is nearer from above than the black one (-128), whose entity id
        // is lower.
        const VoxelTerrainSpec flat = Spec(0, 0), low = Spec(0, 2, "black.pgm");
        ASSERT_TRUE(terrains->AddTerrain(2, &flat, nullptr));
        ASSERT_TRUE(terrains->AddTerrain(1, &low, nullptr));
        // Belongs to terrain 2, so it must not be used once that terrain is removed near the end
        // of the test. The distances kept in plain variables stay usable.
        const VoxelGrid& grid = *terrains->GetVoxelTerrain(2)->Grid();
        const VoxelCellCaseTable& regular = *terrains->MeshTables().regular;
        // With a voxel size of 1 the half coordinates send the ray down between voxel columns
        // rather than along one. The text in ray repeats these numbers for the script and has to
        // be changed together with them.
        const fVector3 origin(-100.5f, 50.0f, -100.5f), down(0.0f, -1.0f, 0.0f);
        const std::string ray = "vector3(-100.5, 50, -100.5), vector3(0, -1, 0)";

        VoxelTerrainRayHit hit{};
        ASSERT_TRUE(terrains->RayCastAll(origin, down, 1000.0f, hit));
        // From y = 50 the flat ground is about 50 away and the black one about 178, so entity 2
        // must win although entity 1 has the lower id.
        ASSERT_EQ(Call("RayCastAll(" + ray + ", 1000)"), 2) << error;
        EXPECT_EQ(IntAt(1), 2);
        EXPECT_EQ(At(2), hit.distance);

        VoxelTerrainCoarseRayHit coarse{};
        ASSERT_TRUE(terrains->CoarseRayCastAll(origin, down, 1000.0f, coarse));
        // Five results: the entity, the distance and the three coordinates of the cell that was
        // hit.
        ASSERT_EQ(Call("CoarseRayCastAll(" + ray + ", 1000)"), 5);
        EXPECT_EQ(IntAt(1), int64_t(coarse.entity));
        EXPECT_EQ(At(2), coarse.distance);
        EXPECT_EQ(IntAt(3), coarse.cell[0]);
        EXPECT_EQ(IntAt(4), coarse.cell[1]);
        EXPECT_EQ(IntAt(5), coarse.cell[2]);

        float sweep = 0.0f;
        ASSERT_TRUE(VoxelTerrain::SphereSweep(sweep, grid, regular, origin, down, 1000.0f, 2.0f));
        ASSERT_EQ(Call("SphereSweepAll(" + ray + ", 1000, 2)"), 2);
        EXPECT_EQ(IntAt(1), 2);
        EXPECT_EQ(At(2), sweep);
        // The form for one terrain returns the distance alone, since the caller already named the
        // entity.
        ASSERT_EQ(Call("SphereSweep(2, " + ray + ", 1000, 2)"), 1);
        EXPECT_EQ(At(1), sweep);

        float d = 0.0f;
        ASSERT_TRUE(VoxelTerrain::RayCast(d, grid, regular, origin, down, 1000.0f));
        ASSERT_EQ(Call("RayCast(2, " + ray + ", 1000)"), 1);
        EXPECT_EQ(At(1), d);
        EXPECT_EQ(Call("RayCast(2, " + ray + ")"), 0) << "an omitted limit casts with 0";
        // An id without a terrain is a miss with no results, not an error; only the null id raises
        // one.
        EXPECT_EQ(Call("RayCast(99, " + ray + ", 1000)"), 0);
        VoxelCoarseHit coarseOne{};
        ASSERT_TRUE(grid.CoarseRayCast(origin, down, 1000.0f, coarseOne));
        // The id is passed as 2.0 to show that a float with an exact integral value is accepted.
        ASSERT_EQ(Call("CoarseRayCast(2.0, " + ray + ", 1000)"), 1);
        EXPECT_EQ(At(1), coarseOne.distance);

        // Classes: the queries' -1 (air) reads as Outside (1).
        const struct
        {
            float y, radius;
            int64_t scriptClass;
        } spheres[] = {{40.0f, 5.0f, 1}, {-60.0f, 5.0f, -1}, {0.0f, 5.0f, 0}};
        for (const auto& s : spheres)
        {
            // 7 is no class, so for the first two spheres a value the test leaves unwritten shows
            // up as a mismatch.
            int32_t raw = 7;
            ASSERT_TRUE(grid.CoarseSphereTest(fVector3(0.0f, s.y, 0.0f), s.radius, raw));
            const std::string centre = "vector3(0, " + std::to_string(s.y) + ", 0), " + std::to_string(s.radius);
            ASSERT_EQ(Call("CoarseSphereTest(2, " + centre + ")"), 1);
            EXPECT_EQ(IntAt(1), s.scriptClass) << s.y;
            EXPECT_EQ(IntAt(1), raw == -1 ? 1 : (raw == 1 ? -1 : 0));
            // The capsule is horizontal with the same radius, so it covers the same heights as the
            // sphere and must get the same class.
            ASSERT_TRUE(grid.CoarseCapsuleTest(fVector3(0.0f, s.y, 0.0f), fVector3(4.0f, s.y, 0.0f), s.radius, raw));
            ASSERT_EQ(Call("CoarseCapsuleTest(2, vector3(0, " + std::to_string(s.y) + ", 0), vector3(4, " +
                           std::to_string(s.y) + ", 0), " + std::to_string(s.radius) + ")"),
                      1);
            EXPECT_EQ(IntAt(1), s.scriptClass) << s.y;
        }
        // The sphere at -60 is still above the black terrain at -128 but inside the flat one, and
        // being inside one terrain is enough to make the all-terrains test false.
        EXPECT_EQ(Run("assert(apis.voxelterrain.Outside == 1 and apis.voxelterrain.Inside == -1)\n"
                      "assert(apis.voxelterrain.Intersecting == 0)\n"
                      "assert(apis.voxelterrain:CoarseSphereOutsideAllTerrainsTest(vector3(0, 40, 0), 5))\n"
                      "assert(not apis.voxelterrain:CoarseSphereOutsideAllTerrainsTest(vector3(0, -60, 0), 5))\n"
                      "assert(apis.voxelterrain:PointTest(2, vector3(0, 10, 0)) == 1)\n"
                      "assert(apis.voxelterrain:PointTest(2, vector3(0, -10, 0)) == -1)\n"),
                  "");

        VoxelSphereTestResult sphere{};
        // A sphere clear of the ground (heights 8 to 12) gives its own class and its centre's
        // class, without a point.
        ASSERT_EQ(Call("SphereTest(2, vector3(0, 10, 0), 2)"), 2);
        EXPECT_EQ(IntAt(1), 1);
        EXPECT_EQ(IntAt(2), 1);
        // This one spans -1.5 to 2.5 and crosses the surface, so a third result, the point, is
        // returned as well.
        ASSERT_TRUE(VoxelTerrain::SphereTest(sphere, grid, regular, fVector3(0.25f, 0.5f, 0.25f), 2.0f));
        ASSERT_EQ(sphere.shapeClass, 0);
        ASSERT_EQ(Call("SphereTest(2, vector3(0.25, 0.5, 0.25), 2)"), 3);
        EXPECT_EQ(IntAt(1), 0);
        // The centre's class has its sign flipped in the same way as the shape's.
        EXPECT_EQ(IntAt(2), sphere.centreClass == -1 ? 1 : -1);
        EXPECT_EQ(VectorAt(3).X(), sphere.point[0]);
        EXPECT_EQ(VectorAt(3).Y(), sphere.point[1]);

        fVector4 lo, hi;
        terrains->GetWorldBounds(2, lo, hi);
        ASSERT_EQ(Call("GetWorldBounds(2)"), 2);
        EXPECT_EQ(VectorAt(1).X(), lo.X());
        EXPECT_EQ(VectorAt(2).Y(), hi.Y());
        // An unknown terrain still gives two vectors, but as an inverted box with its minimum
        // above its maximum, which contains no point.
        ASSERT_EQ(Call("GetWorldBounds(99)"), 2);
        EXPECT_EQ(VectorAt(1).Z(), FLT_MAX);
        EXPECT_EQ(VectorAt(2).X(), -FLT_MAX);

        // Halves to even, per axis (voxel size 1).
        ASSERT_EQ(grid.VoxelSize(), 1.0f);
        // 2.5 goes to 2, 3.5 to 4 and -2.5 to -2. Rounding halves upwards would give 3 for the
        // first, and rounding away from zero would give -3 for the last.
        ASSERT_EQ(Call("GetClosestVoxelCoordToWorldPoint(2, vector3(2.5, 3.5, -2.5))"), 3);
        EXPECT_EQ(IntAt(1), 2);
        EXPECT_EQ(IntAt(2), 4);
        EXPECT_EQ(IntAt(3), -2);
        ASSERT_EQ(Call("GetClosestVoxelCoordToWorldPoint(99, vector3(2.5, 3.5, -2.5))"), 3);
        // The bitwise or is 0 only when all three coordinates are 0.
        EXPECT_EQ(IntAt(1) | IntAt(2) | IntAt(3), 0);

        // The gradient at a surface point, raw and normalised; in open air it is zero and stays so.
        const int32_t cell[3] = {3, -1, 5};
        const float fraction[3] = {0.25f, 0.5f, 0.75f};
        const fVector4 g = VoxelTerrain::GetSmoothIsoValuePartialDerivatives(grid, cell, fraction);
        // Guards the division by the length below, and keeps the comparison from passing on a
        // gradient that is zero anyway.
        ASSERT_GT(std::fabs(g.Y()), 0.0f);
        ASSERT_EQ(Call("GetSmoothIsoValuePartialDerivatives(2, vector3(3.25, -0.5, 5.75))"), 1);
        EXPECT_EQ(VectorAt(1).X(), g.X());
        EXPECT_EQ(VectorAt(1).Y(), g.Y());
        ASSERT_EQ(Call("GetSmoothIsoValuePartialDerivatives(2, vector3(3.25, -0.5, 5.75), true)"), 1);
        const float length = std::sqrt(g.X() * g.X() + g.Y() * g.Y() + g.Z() * g.Z());
        // Compared within a few units in the last place, since the two normalisations may round
        // differently.
        EXPECT_FLOAT_EQ(VectorAt(1).Y(), g.Y() / length);
        // Dividing a zero gradient by its length would give NaN, which would fail these
        // comparisons with 0.
        ASSERT_EQ(Call("GetSmoothIsoValuePartialDerivatives(2, vector3(3.25, 90.5, 5.75), true)"), 1);
        EXPECT_EQ(VectorAt(1).X(), 0.0f);
        EXPECT_EQ(VectorAt(1).Y(), 0.0f);
        EXPECT_EQ(VectorAt(1).Z(), 0.0f);
        // Coordinates far past the 32-bit voxel range saturate to cells outside the grid (zero),
        // and a point a hair below a voxel boundary keeps its fraction below 1.
        ASSERT_EQ(Call("GetSmoothIsoValuePartialDerivatives(2, vector3(1e30, -1e30, 5.75))"), 1);
        EXPECT_EQ(VectorAt(1).X(), 0.0f);
        EXPECT_EQ(VectorAt(1).Y(), 0.0f);
        EXPECT_EQ(VectorAt(1).Z(), 0.0f);
        // -1e-9 floors to -1, and its fraction 0.999999999 would round to 1 as a float. The
        // expected fraction is the largest float below 1.
        const int32_t belowCell[3] = {3, -1, -1};
        const float belowFraction[3] = {0.25f, 0.5f, 0.99999994f};
        const fVector4 below = VoxelTerrain::GetSmoothIsoValuePartialDerivatives(grid, belowCell, belowFraction);
        ASSERT_GT(std::fabs(below.Y()), 0.0f);
        ASSERT_EQ(Call("GetSmoothIsoValuePartialDerivatives(2, vector3(3.25, -0.5, -1e-9))"), 1);
        EXPECT_EQ(VectorAt(1).X(), below.X());
        EXPECT_EQ(VectorAt(1).Y(), below.Y());
        EXPECT_EQ(VectorAt(1).Z(), below.Z());

        // The nearest hit whichever terrain the map visits first: the same terrains, ids swapped.
        fLiteArray<EntityID> both;
        both.PushBack(1);
        both.PushBack(2);
        // Both terrains go before either id is used again. The nearer ground now has the lower id,
        // so a search that merely kept the first or the last hit would fail in one of the two
        // arrangements.
        terrains->RemoveComponentFromEntities(both);
        ASSERT_TRUE(terrains->AddTerrain(1, &flat, nullptr));
        ASSERT_TRUE(terrains->AddTerrain(2, &low, nullptr));
        ASSERT_EQ(Call("SphereSweepAll(" + ray + ", 1000, 2)"), 2);
        EXPECT_EQ(IntAt(1), 1);
        EXPECT_EQ(At(2), sweep);
        ASSERT_EQ(Call("RayCastAll(" + ray + ", 1000)"), 2);
        EXPECT_EQ(IntAt(1), 1);
        EXPECT_EQ(At(2), hit.distance);
    });
}

TEST_F(VoxelTerrainScript, ErrorsPrimaryTerrainPhysicsWorldsAndTheLoadToken)
{
    WithPark([&](GameWorld& world) {
        auto* terrains = Manager<VoxelTerrainComponentManager>(world, "VoxelTerrain");
        auto* physics = Manager<PhysicsWorldRecorder>(world, "PhysicsWorld");
        auto* saves = Manager<VoxelTerrainSerialisationComponentManager>(world, "VoxelTerrainSerialisation");
        // One check for all three managers, as everything below dereferences them.
        ASSERT_TRUE(terrains && physics && saves);
        const VoxelTerrainSpec flat = Spec(0, 0);
        ASSERT_TRUE(terrains->AddTerrain(2, &flat, nullptr));
        // The expected texts are matched as they are raised, and some do not start with the script
        // method's name. For the two-entity methods, null ids in both places report the physics
        // world, while a valid first id lets the terrain's own message through.
        const struct
        {
            const char* call;
            const char* error;
        } errors[] = {
            {"RayCast()", "RayCast: Null entityID (0) specified"},
            // Numbers that are no exact 64-bit integer read as the null id.
            {"RayCast(2.5)", "RayCast: Null entityID (0) specified"},
            {"RayCast(1e19)", "RayCast: Null entityID (0) specified"},
            {"RayCast(-1e30)", "RayCast: Null entityID (0) specified"},
            {"SphereTest(0.5, vector3(0, 0, 0), 1)", "SphereTest: Null entityID (0) specified"},
            {"GetClosestVoxelCoordToWorldPoint('2')", "ClosestVoxelCoordsToWorldPoint: Null entityID (0) specified"},
            {"SetupCollisionTest(nil)", "SetupCollisionTest: Null entityID (0) specified"},
            {"AddTerrainToPhysicsWorld(0, 0)", "PhysicsWorld: Null entityID (0) specified"},
            {"RemoveTerrainFromPhysicsWorld(50, 0.5)", "Terrain: Null entityID (1) specified"},
        };
        for (const auto& e : errors)
        {
            // Call stores the text in error, so it has to run before the search on the next line.
            EXPECT_EQ(Call(e.call), -1) << e.call;
            EXPECT_NE(error.find(e.error), std::string::npos) << e.call << ": " << error;
        }
        // 99 is not null, merely unknown, so the call ends without an error and without results.
        EXPECT_EQ(Call("SetupCollisionTest(99)"), 0);

        ASSERT_EQ(Run("assert(apis.voxelterrain:GetPrimaryVoxelTerrainEntityID() == 0)\n"
                      "apis.voxelterrain:SetPrimaryVoxelTerrainEntityID(2)\n"
                      "assert(apis.voxelterrain:GetPrimaryVoxelTerrainEntityID() == 2)"),
                  "");
        EXPECT_EQ(terrains->PrimaryTerrainEntity(), 2u);
        // Unlike the methods in the table, this one takes a missing id as 0 and so clears the
        // primary terrain without raising.
        ASSERT_EQ(Run("apis.voxelterrain:SetPrimaryVoxelTerrainEntityID()"), "");
        EXPECT_EQ(terrains->PrimaryTerrainEntity(), 0u);

        // Entity 50 carries a physics world, 51 does not.
        ASSERT_TRUE(AddOne(*physics, 50, nullptr));
        // Three calls and no error: entity 51 has no physics world and entity 3 has no terrain, so
        // only the first call adds a body.
        ASSERT_EQ(Run("apis.voxelterrain:AddTerrainToPhysicsWorld(50, 2) apis.voxelterrain:AddTerrainToPhysicsWorld(51, 2)\n"
                      "apis.voxelterrain:AddTerrainToPhysicsWorld(50, 3)"),
                  "");
        // Null means that the entity has no physics world, which differs from a world with an
        // empty list, so it is tested before the count.
        ASSERT_NE(physics->Bodies(50), nullptr);
        ASSERT_EQ(physics->Bodies(50)->Count(), 1u);
        EXPECT_EQ((*physics->Bodies(50))[0], terrains->GetVoxelTerrain(2)->Body());
        EXPECT_EQ(physics->Bodies(51), nullptr);
        ASSERT_EQ(Run("apis.voxelterrain:RemoveTerrainFromPhysicsWorld(50, 2)"), "");
        EXPECT_EQ(physics->Bodies(50)->Count(), 0u);
        // A terrain that goes takes its body out of the worlds that hold it.
        ASSERT_EQ(Run("apis.voxelterrain:AddTerrainToPhysicsWorld(50, 2)"), "");
        fLiteArray<EntityID> gone;
        gone.PushBack(2);
        terrains->RemoveComponentFromEntities(gone);
        EXPECT_EQ(physics->Bodies(50)->Count(), 0u);

        // The token of a load from a save is handed out once.
        EXPECT_EQ(Call("CompleteWorldSerialisationLoad()"), 0);
        const uint8_t noEntries[4] = {0, 0, 0, 0};
        Serialisation::BinaryReader reader(noEntries, sizeof noEntries);
        saves->Load(reader, VoxelTerrainSerialisationComponentManager::kVersion);
        ASSERT_EQ(Call("CompleteWorldSerialisationLoad()"), 1) << error;
        // The token's value is not fixed by the test; it only has to be non-negative.
        EXPECT_GE(IntAt(1), 0);
        // The call above used the token up, so asking again is like asking before the load.
        EXPECT_EQ(Call("CompleteWorldSerialisationLoad()"), 0);
    });
}
