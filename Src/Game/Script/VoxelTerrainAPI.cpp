// The voxel terrain script class: argument reading, the terrain lookup and the conversions of the
// terrain queries' answers.
#include "Src/Game/Script/VoxelTerrainAPI.h"

#include "Src/Game/Terrain/VoxelTerrainQueries.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainSerialisationComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/EngineScriptServices.h"

#include <cfloat>
#include <cmath>

using namespace Kestro::Lua;
using ::Game::Terrain::VoxelTerrainComponentManager;
using Game::Terrain::VoxelTerrainObject;
using VoxelTerrainClassAPI = Kestro::LuaScript::API::VoxelTerrain;
using TerrainQueries = Game::Terrain::VoxelTerrain;

namespace
{
// Answers Lua queries about voxel terrains by reading script arguments, finding the terrain,
// running the query and pushing the converted result. Calls on one terrain take its entity id
// first and raise on 0, then go through FindTerrain, while the calls over all terrains ask the
// manager directly. Both managers are looked up lazily by Resolve and cached in the API object
// until Initialise clears them, so the bindings must reach them through Terrains() and
// Serialisation(). A miss or an absent terrain is mostly reported by returning no values rather
// than by an error.
const char kVoxelTerrainClass[] = "Kestro::LuaScript::API::VoxelTerrain";

// Supplies the self and ctx names the bodies below rely on, so it has to be the first statement of
// each bound function.
#define VOXEL_TERRAIN_METHOD(method) KESTRO_SCRIPT_METHOD(VoxelTerrainClassAPI, kVoxelTerrainClass, method)

// An entity argument: an integer, or a float with an exact integral value; anything else is 0.
EntityID EntityArgument(const LuaScript::ArgumentContext& ctx, int i)
{
    // Index 0 means the argument is not there, and is treated like an invalid id.
    const int index = LuaScript::ArgumentIndex(ctx, i);
    if (!index)
        return 0;
    // Integers are taken directly, because a detour through a double would lose the low bits of
    // ids above 2^53.
    if (lua_isinteger(ctx.state, index))
        return EntityID(lua_tointeger(ctx.state, index));
    // Needed because lua_tonumber also converts numeric strings, which would otherwise pass as
    // ids.
    if (lua_type(ctx.state, index) != LUA_TNUMBER)
        return 0;
    const lua_Number n = lua_tonumber(ctx.state, index);
    // Keeps the cast below defined. The bounds are -2^63, which fits a signed 64-bit integer, and
    // 2^63, which does not, hence >= and <. The negated form also rejects NaN. So 42.0 gives 42,
    // while 42.5 and infinity give 0.
    if (!(n >= -9.2233720368547758e18 && n < 9.2233720368547758e18) || std::floor(n) != n)
        return 0;
    return EntityID(int64_t(n));
}

// Guards the single-terrain calls: an absent, malformed or zero id raises the given text. An id
// that is not zero but names no terrain passes, and is dealt with by FindTerrain returning null.
EntityID RequireTerrain(const LuaScript::ArgumentContext& ctx, int i, const char* error)
{
    const EntityID entity = EntityArgument(ctx, i);
    if (!entity)
        LuaScript::RaiseAt(ctx.state, error);
    return entity;
}

// A vector that is left out reads as the origin, so a forgotten direction becomes zero length
// instead of raising.
fVector3 Vector(const LuaScript::ArgumentContext& ctx, int i)
{
    const LuaScript::Float4 v = LuaScript::OptVector3(ctx, i, LuaScript::Float4{0.0f, 0.0f, 0.0f, 0.0f});
    return fVector3(v.x, v.y, v.z);
}

float Number(const LuaScript::ArgumentContext& ctx, int i)
{
    return LuaScript::OptNumber(ctx, i, 0.0f);
}

// The terrain queries say -1 outside and 1 inside; scripts read the opposite.
int32_t ScriptClass(int32_t shapeClass)
{
    // Any class other than -1 and 1 becomes 0, which scripts know as Intersecting.
    return shapeClass == -1 ? 1 : (shapeClass == 1 ? -1 : 0);
}

// Returns a terrain only when it also has a grid, which is what lets callers dereference Grid()
// after a single null check. Null covers a missing manager, an unknown entity and a terrain
// without a grid.
const VoxelTerrainObject* FindTerrain(VoxelTerrainClassAPI* self, EntityID entity)
{
    VoxelTerrainComponentManager* terrains = self->Terrains();
    const VoxelTerrainObject* terrain = terrains ? terrains->GetVoxelTerrain(entity) : nullptr;
    return terrain && terrain->Grid() ? terrain : nullptr;
}

// Dereferences the manager without a check, so call it only after Terrains() or FindTerrain has
// given a non-null result. Callers that pass it as a query argument rely on the short-circuit of
// || or && to skip it otherwise.
const Game::Terrain::VoxelCellCaseTable& Regular(VoxelTerrainClassAPI* self)
{
    return *self->Terrains()->MeshTables().regular;
}

void PushVector(lua_State* L, float x, float y, float z)
{
    lua_pushvector3(L, x, y, z);
}

int GetPrimaryVoxelTerrainEntityID(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("GetPrimaryVoxelTerrainEntityID");
    // Without a manager the script reads 0, the same value that stands for no entity elsewhere in
    // this class.
    lua_pushinteger(L, lua_Integer(self->Terrains() ? self->Terrains()->PrimaryTerrainEntity() : 0));
    return 1;
}

int SetPrimaryVoxelTerrainEntityID(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("SetPrimaryVoxelTerrainEntityID");
    // An argument that is not a valid id is passed on as 0 instead of raising, unlike in the
    // single-terrain calls.
    if (self->Terrains())
        self->Terrains()->SetPrimaryTerrainEntity(EntityArgument(ctx, 1));
    return 0;
}

int RayCastAll(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("RayCastAll");
    Game::Terrain::VoxelTerrainRayHit hit{};
    // The vectors and the number are read only if the manager exists. A miss returns no values, so
    // the script sees nil for both the entity and the distance.
    if (!self->Terrains() || !self->Terrains()->RayCastAll(Vector(ctx, 1), Vector(ctx, 2), Number(ctx, 3), hit))
        return 0;
    lua_pushinteger(L, lua_Integer(hit.entity));
    lua_pushnumber(L, hit.distance);
    return 2;
}

int CoarseRayCastAll(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("CoarseRayCastAll");
    Game::Terrain::VoxelTerrainCoarseRayHit hit{};
    if (!self->Terrains() ||
        !self->Terrains()->CoarseRayCastAll(Vector(ctx, 1), Vector(ctx, 2), Number(ctx, 3), hit))
        return 0;
    lua_pushinteger(L, lua_Integer(hit.entity));
    lua_pushnumber(L, hit.distance);
    // Three cell coordinates follow the entity and the distance, which makes up the five results
    // returned.
    for (int32_t c : hit.cell)
        lua_pushinteger(L, c);
    return 5;
}

int SphereSweepAll(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("SphereSweepAll");
    VoxelTerrainComponentManager* terrains = self->Terrains();
    if (!terrains)
        return 0;
    const fVector3 origin = Vector(ctx, 1), direction = Vector(ctx, 2);
    // Script order is origin, direction, distance, radius; the distance is argument 3 and is read
    // next because the loop changes it.
    const float radius = Number(ctx, 4);
    float limit = Number(ctx, 3);
    EntityID hitEntity = 0;
    bool any = false;
    const auto& regular = Regular(self);
    // Each hit shortens the limit handed to the next terrain, so later terrains are swept only up
    // to the closest hit so far. With a limit of 100, a hit at 40 on the first terrain means the
    // second is swept to 40, and a hit there at 25 replaces both entity and distance. Terrains
    // without a grid are skipped.
    terrains->ForEachTerrain([&](const VoxelTerrainObject& t) {
        float d;
        if (t.Grid() && TerrainQueries::SphereSweep(d, *t.Grid(), regular, origin, direction, limit, radius))
        {
            hitEntity = t.Entity();
            limit = d;
            any = true;
        }
    });
    // A separate flag is needed because limit holds the script's own distance when nothing was
    // hit, which would look like a result.
    if (!any)
        return 0;
    lua_pushinteger(L, lua_Integer(hitEntity));
    lua_pushnumber(L, limit);
    return 2;
}

int RayCast(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("RayCast");
    const EntityID entity = RequireTerrain(ctx, 1, "RayCast: Null entityID (0) specified");
    const VoxelTerrainObject* t = FindTerrain(self, entity);
    float d;
    // The null test must stay first: it protects both the grid dereference and Regular. The id was
    // argument 1, so the ray's values start at 2.
    if (!t || !TerrainQueries::RayCast(d, *t->Grid(), Regular(self), Vector(ctx, 2), Vector(ctx, 3), Number(ctx, 4)))
        return 0;
    lua_pushnumber(L, d);
    return 1;
}

int CoarseRayCast(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("CoarseRayCast");
    const EntityID entity = RequireTerrain(ctx, 1, "CoarseRayCast: Null entityID (0) specified");
    const VoxelTerrainObject* t = FindTerrain(self, entity);
    Game::Terrain::VoxelCoarseHit hit{};
    // Uses the grid's own coarse cast, so unlike RayCast it needs no case table. The cell in the
    // hit is not passed on; CoarseRayCastAll does return one.
    if (!t || !t->Grid()->CoarseRayCast(Vector(ctx, 2), Vector(ctx, 3), Number(ctx, 4), hit))
        return 0;
    lua_pushnumber(L, hit.distance);
    return 1;
}

int SphereSweep(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("SphereSweep");
    const EntityID entity = RequireTerrain(ctx, 1, "SphereSweep: Null entityID (0) specified");
    const VoxelTerrainObject* t = FindTerrain(self, entity);
    float d;
    // Distance is argument 4 and radius argument 5, one later than in SphereSweepAll because of
    // the leading entity id.
    if (!t || !TerrainQueries::SphereSweep(d, *t->Grid(), Regular(self), Vector(ctx, 2), Vector(ctx, 3),
                                           Number(ctx, 4), Number(ctx, 5)))
        return 0;
    lua_pushnumber(L, d);
    return 1;
}

// `found` and the class come from one query made before this call.
int PushClass(lua_State* L, bool found, int32_t shapeClass)
{
    // Pushing nothing keeps "no answer" apart from 0, which would tell the script that the shape
    // intersects the terrain.
    if (!found)
        return 0;
    lua_pushinteger(L, ScriptClass(shapeClass));
    return 1;
}

int CoarseSphereTest(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("CoarseSphereTest");
    const EntityID entity = RequireTerrain(ctx, 1, "CoarseSphereTest: Null entityID (0) specified");
    const VoxelTerrainObject* t = FindTerrain(self, entity);
    int32_t shapeClass = 0;
    // The query must run before PushClass is called, as it fills shapeClass. Written inside that
    // call's argument list, the class could be read before it was set.
    const bool found = t && t->Grid()->CoarseSphereTest(Vector(ctx, 2), Number(ctx, 3), shapeClass);
    return PushClass(L, found, shapeClass);
}

int CoarseCapsuleTest(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("CoarseCapsuleTest");
    const EntityID entity = RequireTerrain(ctx, 1, "CoarseCapsuleTest: Null entityID (0) specified");
    const VoxelTerrainObject* t = FindTerrain(self, entity);
    int32_t shapeClass = 0;
    const bool found = t && t->Grid()->CoarseCapsuleTest(Vector(ctx, 2), Vector(ctx, 3), Number(ctx, 4), shapeClass);
    return PushClass(L, found, shapeClass);
}

int CoarseSphereOutsideAllTerrainsTest(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("CoarseSphereOutsideAllTerrainsTest");
    // With no manager there is no terrain to touch, so the answer is true and the arguments are
    // not read.
    lua_pushboolean(L, !self->Terrains() ||
                           self->Terrains()->CoarseSphereOutsideAllTerrainsTest(Vector(ctx, 1), Number(ctx, 2)));
    return 1;
}

int PointTest(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("PointTest");
    const EntityID entity = RequireTerrain(ctx, 1, "PointTest: Null entityID (0) specified");
    const VoxelTerrainObject* t = FindTerrain(self, entity);
    int32_t shapeClass = 0;
    // The check on t comes first so that neither the grid nor the case table is reached for a
    // missing terrain.
    const bool found = t && TerrainQueries::PointTest(shapeClass, *t->Grid(), Regular(self), Vector(ctx, 2));
    return PushClass(L, found, shapeClass);
}

int SphereTest(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("SphereTest");
    const EntityID entity = RequireTerrain(ctx, 1, "SphereTest: Null entityID (0) specified");
    const VoxelTerrainObject* t = FindTerrain(self, entity);
    Game::Terrain::VoxelSphereTestResult result{};
    if (!t || !TerrainQueries::SphereTest(result, *t->Grid(), Regular(self), Vector(ctx, 2), Number(ctx, 3)))
        return 0;
    // Two classes are returned, the sphere's and then its centre's, both with the script's sign.
    lua_pushinteger(L, ScriptClass(result.shapeClass));
    lua_pushinteger(L, ScriptClass(result.centreClass));
    // The point is given only when the sphere intersects the surface, so scripts must expect two
    // or three values. The raw class can be tested here because 0 is unchanged by ScriptClass.
    if (result.shapeClass != 0)
        return 2;
    PushVector(L, result.point[0], result.point[1], result.point[2]);
    return 3;
}

int GetWorldBounds(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("GetWorldBounds");
    const EntityID entity = RequireTerrain(ctx, 1, "GetWorldBounds: Null entityID (0) specified");
    // Starts as an inverted box, minimum above maximum. If there is no manager it reaches the
    // script like this, which can be told from real bounds by comparing the two corners.
    fVector4 lo(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
    if (self->Terrains())
        self->Terrains()->GetWorldBounds(entity, lo, hi);
    PushVector(L, lo.X(), lo.Y(), lo.Z());
    PushVector(L, hi.X(), hi.Y(), hi.Z());
    return 2;
}

int GetClosestVoxelCoordToWorldPoint(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("GetClosestVoxelCoordToWorldPoint");
    const EntityID entity = RequireTerrain(ctx, 1, "ClosestVoxelCoordsToWorldPoint: Null entityID (0) specified");
    // The script gets cell 0, 0, 0 when there is no manager, which looks the same as a real answer
    // of that cell.
    int32_t cell[3] = {0, 0, 0};
    if (self->Terrains())
        self->Terrains()->GetClosestVoxelCoordToWorldPoint(entity, Vector(ctx, 2), cell);
    for (int32_t c : cell)
        lua_pushinteger(L, c);
    return 3;
}

// floor(p) as a voxel coordinate, saturated to the 32-bit range, and the rest in [0, 1).
void SplitCoordinate(float p, int32_t& cell, float& fraction)
{
    // Rounds down rather than towards zero, so negative positions keep a fraction in range: -2.25
    // gives cell -3 and fraction 0.75.
    const float whole = std::floor(p);
    // Converting an out-of-range float to int32_t is undefined, so both ends are handled before
    // the cast. Because the comparison is negated, NaN also lands here and becomes the lowest
    // cell.
    if (!(whole > -2147483648.0f))
    {
        cell = INT32_MIN;
        fraction = 0.0f;
        return;
    }
    if (!(whole < 2147483648.0f))
    {
        cell = INT32_MAX;
        fraction = 0.0f;
        return;
    }
    cell = int32_t(whole);
    fraction = p - whole;
    // Rounding can lift the difference to exactly 1: for p = -1e-10 the floor is -1 and p + 1
    // rounds to 1.0f. The largest float below 1 is used instead to keep the half-open range.
    if (fraction >= 1.0f)
        fraction = 0.99999994f;
}

int GetSmoothIsoValuePartialDerivatives(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("GetSmoothIsoValuePartialDerivatives");
    const EntityID entity = RequireTerrain(ctx, 1, "GetSmoothIsoValuePartialDerivatives: Null entityID (0) specified");
    const VoxelTerrainObject* t = FindTerrain(self, entity);
    const fVector3 point = Vector(ctx, 2);
    const int normaliseIndex = LuaScript::ArgumentIndex(ctx, 3);
    // Only a real boolean true turns normalising on; a number such as 1 or a string leaves the
    // gradient's length as it is.
    const bool normalise =
        normaliseIndex && lua_type(L, normaliseIndex) == LUA_TBOOLEAN && lua_toboolean(L, normaliseIndex);
    // Unlike the casts and tests, a missing terrain still yields one value here, a zero vector.
    if (!t)
    {
        PushVector(L, 0.0f, 0.0f, 0.0f);
        return 1;
    }
    const float size = t->Grid()->VoxelSize();
    int32_t cell[3];
    float fraction[3];
    // Dividing by the voxel size turns world units into voxels before the split: with a size of 4,
    // a coordinate of 10 becomes 2.5, so cell 2 and fraction 0.5.
    for (int a = 0; a < 3; ++a)
        SplitCoordinate(point[a] / size, cell[a], fraction[a]);
    fVector4 g = TerrainQueries::GetSmoothIsoValuePartialDerivatives(*t->Grid(), cell, fraction);
    float x = g.X(), y = g.Y(), z = g.Z();
    if (normalise)
    {
        const float length = std::sqrt(x * x + y * y + z * z);
        // Avoids dividing by zero where the field is flat, and a NaN length fails the test too, so
        // both give the zero vector. Otherwise a gradient of (0, 3, 4) has length 5 and becomes
        // (0, 0.6, 0.8).
        if (length > 0.0f)
        {
            x /= length;
            y /= length;
            z /= length;
        }
        else
            x = y = z = 0.0f;
    }
    PushVector(L, x, y, z);
    return 1;
}

// Both ids are read before either is checked; then the terrain's body goes into (out of) the
// physics world the first entity carries.
int PhysicsWorldBody(lua_State* L, const char* method, bool add)
{
    VOXEL_TERRAIN_METHOD(method);
    const EntityID world = EntityArgument(ctx, 1), terrain = EntityArgument(ctx, 2);
    if (!world)
        LuaScript::RaiseAt(L, "PhysicsWorld: Null entityID (0) specified");
    if (!terrain)
        LuaScript::RaiseAt(L, "Terrain: Null entityID (1) specified");
    // A missing manager makes the call do nothing, but bad ids have already raised by then, so
    // script mistakes show up in either case.
    if (VoxelTerrainComponentManager* terrains = self->Terrains())
    {
        if (add)
            terrains->AddTerrainToPhysicsWorld(world, terrain);
        else
            terrains->RemoveTerrainFromPhysicsWorld(world, terrain);
    }
    return 0;
}

int AddTerrainToPhysicsWorld(lua_State* L)
{
    return PhysicsWorldBody(L, "AddTerrainToPhysicsWorld", true);
}

int RemoveTerrainFromPhysicsWorld(lua_State* L)
{
    return PhysicsWorldBody(L, "RemoveTerrainFromPhysicsWorld", false);
}

int CompleteWorldSerialisationLoad(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("CompleteWorldSerialisationLoad");
    // A token of -1 stands for none, and a missing serialisation manager is folded into the same
    // value, so the script gets no result in both cases.
    const int64_t token = self->Serialisation() ? self->Serialisation()->TakeLoadToken() : -1;
    if (token == -1)
        return 0;
    lua_pushinteger(L, lua_Integer(token));
    return 1;
}

int SetupCollisionTest(lua_State* L)
{
    VOXEL_TERRAIN_METHOD("SetupCollisionTest");
    const EntityID entity = RequireTerrain(ctx, 1, "SetupCollisionTest: Null entityID (0) specified");
    (void)FindTerrain(self, entity);
    return 0;
}

// Binds script names to the functions above; a function without an entry cannot be called by
// scripts through this class.
const LuaScript::MethodEntry kVoxelTerrainMethods[] = {
    {"GetPrimaryVoxelTerrainEntityID", &GetPrimaryVoxelTerrainEntityID},
    {"SetPrimaryVoxelTerrainEntityID", &SetPrimaryVoxelTerrainEntityID},
    {"RayCastAll", &RayCastAll},
    {"CoarseRayCastAll", &CoarseRayCastAll},
    {"SphereSweepAll", &SphereSweepAll},
    {"RayCast", &RayCast},
    {"CoarseRayCast", &CoarseRayCast},
    {"SphereSweep", &SphereSweep},
    {"CoarseSphereTest", &CoarseSphereTest},
    {"CoarseCapsuleTest", &CoarseCapsuleTest},
    {"CoarseSphereOutsideAllTerrainsTest", &CoarseSphereOutsideAllTerrainsTest},
    {"PointTest", &PointTest},
    {"SphereTest", &SphereTest},
    {"GetWorldBounds", &GetWorldBounds},
    {"GetClosestVoxelCoordToWorldPoint", &GetClosestVoxelCoordToWorldPoint},
    {"GetSmoothIsoValuePartialDerivatives", &GetSmoothIsoValuePartialDerivatives},
    {"AddTerrainToPhysicsWorld", &AddTerrainToPhysicsWorld},
    {"RemoveTerrainFromPhysicsWorld", &RemoveTerrainFromPhysicsWorld},
    {"CompleteWorldSerialisationLoad", &CompleteWorldSerialisationLoad},
    {"SetupCollisionTest", &SetupCollisionTest},
};

// These values must agree with what ScriptClass returns, since scripts compare the test results
// with them.
const LuaScript::IntegerConstant kVoxelTerrainClassifications[] = {{"Outside", 1}, {"Intersecting", 0}, {"Inside", -1}};
} // namespace

namespace Kestro::LuaScript::API
{
void VoxelTerrain::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<VoxelTerrain>(stateHandle->State());
}

void VoxelTerrain::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<VoxelTerrain>(L, table, name);
}

// Drops both cached managers along with the flag, so pointers found through an earlier context are
// not used under the new one. The next call to Terrains() or Serialisation() looks them up again.
void VoxelTerrain::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_resolved = false;
    m_terrains = nullptr;
    m_serialisation = nullptr;
}

// Runs at the start of both accessors and returns at once after a successful lookup. Until then
// each call tries again, which covers calls made before the terrain manager exists.
void VoxelTerrain::Resolve()
{
    if (m_resolved || !m_context)
        return;
    ComponentManagerSet* managers = EngineScript::FindService<ComponentManagerSet>(m_context);
    ComponentManagerBase* terrains = managers ? managers->FindManager(fStringA("VoxelTerrain")) : nullptr;
    // Leaves m_resolved false, so the absence of the terrain manager is not cached.
    if (!terrains)
        return;
    // The manager is found by name, so its type is checked here: an object of another type gives
    // null. The lookup still counts as done, and null stays until the next Initialise.
    m_terrains = dynamic_cast<::Game::Terrain::VoxelTerrainComponentManager*>(terrains);
    // A null from FindManager passes through dynamic_cast as null. Only the terrain manager
    // decides whether the lookup is repeated, so this result is kept whatever it is.
    m_serialisation = dynamic_cast<::Game::Terrain::VoxelTerrainSerialisationComponentManager*>(
        managers->FindManager(fStringA("VoxelTerrainSerialisation")));
    m_resolved = true;
}

::Game::Terrain::VoxelTerrainComponentManager* VoxelTerrain::Terrains()
{
    Resolve();
    return m_terrains;
}

::Game::Terrain::VoxelTerrainSerialisationComponentManager* VoxelTerrain::Serialisation()
{
    Resolve();
    return m_serialisation;
}
} // namespace Kestro::LuaScript::API

// Creates the class table before filling it with the methods and then the classification
// constants, which scripts read from the class itself.
void LuaScript::ClassInfo<VoxelTerrainClassAPI>::Register(lua_State* L)
{
    CreateClassTable<VoxelTerrainClassAPI>(L);
    SetMethods(L, kVoxelTerrainMethods);
    SetIntegerConstants(L, kVoxelTerrainClassifications);
}
