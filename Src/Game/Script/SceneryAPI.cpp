// The scenery script class. Ids read by the exact integer rule (anything else is 0); an id that
// names no part, or a part of another kind, gives no value, the identity grid or size 0.
#include "Src/Game/Script/SceneryAPI.h"

#include "Src/Game/Editors/GridStacking.h"
#include "Src/Game/Editors/MoveObjectBase.h"
#include "Src/Game/Script/EditorScriptBinding.h"
#include "Src/Game/Placement/PlacementPartManager.h"
#include "Src/Game/Scenery/PlacementPartData.h"
#include "Src/Game/Scenery/PropNeighbourComponentManager.h"
#include "Src/Game/Script/GroupNameTokenScriptType.h"
#include "Src/Game/Script/PathScriptBinding.h"
#include "Src/Game/Script/SceneryPlacementQueries.h"
#include "render/views/CameraComponentManager.h"
#include "scripting/game/LocalGrid.h"
#include "scripting/game/PlacementMaths.h"
#include "Src/Game/World/GameEditorServices.h"
#include "Src/Game/World/GameWorld.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "render/views/SceneGraphObjectComponentManager.h"

#include <new>
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using Game::Editors::MoveObjectBase;
using Game::PlacementLib::LocalGrid;
using LuaScript::ArgumentContext;
using SceneryAPI = Game::LuaScript::API::Scenery;
namespace ES = Game::LuaScript::API::EditorsScript;
namespace PB = Game::LuaScript::API::PathsScript;
namespace M = Game::PlacementLib::Maths;

namespace
{
// Lets Lua scripts work with building groups, grid stacking, surface snaps and grid regions
// through the world's editor services. A script call reaches its function through kSceneryMethods;
// the function reads its arguments, looks up what it needs through the class, pushes its results
// and returns their count. Queries by part id go through SceneryPartData, which fetches the part's
// data, and SceneryDataAs, which checks its kind. The shared state is partSetWorld: Initialise
// clears it, ResolvePartSetWorld fills it, and building part sets are handed pointers to it.
const char kSceneryModule[] = "Game::LuaScript::API::Scenery";

// Argument i as a vector, with zero as the fallback; w is set to 0 whatever the reader returned.
fVector3 SceneryVector(const ArgumentContext& ctx, int i)
{
    const ::LuaScript::Float4 v = ::LuaScript::OptVector3(ctx, i, ::LuaScript::Float4{0.0f, 0.0f, 0.0f, 0.0f});
    return fVector3(v.x, v.y, v.z, 0.0f);
}

// The services record by value. Without a world it is a default-built record, so the callers here
// can pass it on with no null test of their own.
Game::Editors::EditorServices ServicesOf(SceneryAPI* self)
{
    GameEditorServices* services = self->Services();
    return services ? services->Services() : Game::Editors::EditorServices();
}

// Arguments 3 and 4 are an optional target part and a hint vector; the hint is read only when a
// target is given. Both refusals come before the editor call, so a refused object never reaches
// the stacking.
int SceneryTryStackGridObjectVertically(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "TryStackGridObjectVertically");
    MoveObjectBase* object = ES::RequireMoveObject(ctx, 1);
    const LocalGrid* grid = ES::RequireLocalGrid(ctx, 2);
    // Style 3 is the value scripts know as LGAS_NoAlign. luaL_error does not return, so the code
    // below can rely on an object with some other alignment.
    if (object->GetGridAlignmentStyle() == 3)
        return luaL_error(L, "%s", "TryStackGridObjectVertically: Trying to stack object which is not a grid object");
    if (object->AsComposite())
        return luaL_error(L, "%s", "TryStackGridObjectVertically: Trying to stack a composite object");
    // -1 stands for no target and is distinct from the 0 of a non-integral number: nil leaves -1,
    // 7 gives 7 and 7.5 gives 0.
    int32_t target = -1;
    fVector3 hint(0.0f, 0.0f, 0.0f, 0.0f);
    const int targetIndex = ::LuaScript::ArgumentIndex(ctx, 3);
    if (targetIndex && !lua_isnil(L, targetIndex))
    {
        // A number that is not integral counts as 0.
        int isInteger = 0;
        const lua_Integer value = lua_tointegerx(L, targetIndex, &isInteger);
        target = isInteger ? int32_t(value) : 0;
        hint = SceneryVector(ctx, 4);
    }
    Game::Editors::TryStackGridObjectVertically(ServicesOf(self), *object, *grid, target, hint);
    return 0;
}

// Returns one table. Its fields are filled on a miss as well, so a script must look at bHit before
// it uses the others.
int SceneryRaycastForVerticalStack(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "RaycastForVerticalStack");
    MoveObjectBase* object = ES::RequireMoveObject(ctx, 1);
    const EntityID world = EntityID(::LuaScript::OptInt64(ctx, 2, 0));
    const Game::Editors::VerticalStackRay ray = Game::Editors::RaycastForVerticalStack(
        ServicesOf(self), *object, world, SceneryVector(ctx, 3), SceneryVector(ctx, 4), ::LuaScript::OptUInt32(ctx, 5, 0));
    lua_newtable(L);
    // Each value is pushed above the table and lua_setfield pops it again, so the table is at
    // index -2 for each store and on top at the return.
    lua_pushboolean(L, ray.hit);
    lua_setfield(L, -2, "bHit");
    lua_pushnumber(L, ray.distance);
    lua_setfield(L, -2, "nDistance");
    lua_pushinteger(L, ray.partID);
    lua_setfield(L, -2, "partID");
    lua_pushvector3(L, ray.position[0], ray.position[1], ray.position[2]);
    lua_setfield(L, -2, "vPosition");
    lua_pushboolean(L, ray.firstHitStackable);
    lua_setfield(L, -2, "bIsFirstHitStackable");
    return 1;
}

// Returns the snapped position of the object in argument 1, or no value when the snap fails.
// SnapToSurfaceCentre differs in returning the bare offset.
int ScenerySnapToSurfaceBoundingBox(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "SnapToSurfaceBoundingBox");
    MoveObjectBase* object = ES::RequireMoveObject(ctx, 1);
    fVector3 offset;
    if (!Game::Editors::SnapToSurfaceBoundingBox(ServicesOf(self), *object, EntityID(PB::IntegerArgument(ctx, 2)),
                                                 SceneryVector(ctx, 3), SceneryVector(ctx, 4), offset))
        return 0;
    // The snap moves the object's box by the offset: the snapped position is where that puts it.
    const fVector3 position = M::Add(object->GetTransform().position, offset);
    lua_pushvector3(L, position[0], position[1], position[2]);
    return 1;
}

// No move object is passed, so there is no position to add the offset to: the script gets the
// offset and the normal as two results, or none when the snap fails.
int ScenerySnapToSurfaceCentre(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "SnapToSurfaceCentre");
    fVector3 offset, normal;
    if (!Game::Editors::SnapToSurfaceCentre(ServicesOf(self), EntityID(::LuaScript::OptInt64(ctx, 1, 0)), SceneryVector(ctx, 2),
                                            SceneryVector(ctx, 3), offset, normal))
        return 0;
    lua_pushvector3(L, offset[0], offset[1], offset[2]);
    lua_pushvector3(L, normal[0], normal[1], normal[2]);
    return 2;
}

// Part ids are 32-bit, so the script's integer is narrowed here for the methods that look parts
// up.
int32_t SceneryID(const ArgumentContext& ctx, int i) { return int32_t(PB::IntegerArgument(ctx, i)); }

// The part's data as the park shows it (a preview's when one is shown), or null.
Game::PlacementLib::PlacementPartDataRef SceneryPartData(SceneryAPI* self, int32_t id)
{
    // Any link may be missing: no services, no parts manager and no such part all end in an empty
    // reference, which the callers treat as an unknown id.
    GameEditorServices* services = self->Services();
    Game::PlacementLib::PlacementPartManager* parts = services ? services->Services().parts : nullptr;
    Game::PlacementLib::PlacementPartRef part = parts ? parts->GetPart(id) : Game::PlacementLib::PlacementPartRef();
    if (!part)
        return Game::PlacementLib::PlacementPartDataRef();
    // Current data wins and committed data is the fallback. The result is empty when the part has
    // neither.
    Game::PlacementLib::PlacementPartDataRef data = part->GetCurrentData();
    return data ? data : part->GetCommittedData();
}

// The kind is tested first because static_cast checks nothing itself. The result is a raw pointer
// that holds no reference, so keep the PlacementPartDataRef in a local for as long as the pointer
// is used, as the callers here do.
template <class Data>
Data* SceneryDataAs(const Game::PlacementLib::PlacementPartDataRef& data)
{
    return data && data->IsA(Data::kTypeId) ? static_cast<Data*>(data.Get()) : nullptr;
}

int SceneryTryGetBuildingGroupForPart(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "TryGetBuildingGroupForPart");
    const Game::PlacementLib::PlacementPartDataRef data = SceneryPartData(self, SceneryID(ctx, 1));
    const auto* piece = SceneryDataAs<Game::PlacementLib::ModularSceneryPartData>(data);
    // -1 marks a piece that is in no building group. Returning no results, which a script reads as
    // nil, keeps that marker out of scripts.
    if (!piece || piece->buildingGroupPartID == -1)
        return 0;
    lua_pushinteger(L, piece->buildingGroupPartID);
    return 1;
}

// Unknown ids and parts that are no group: the identity grid, size 0, no first piece.
int SceneryGetGroupGrid(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "GetGroupGrid");
    const Game::PlacementLib::PlacementPartDataRef data = SceneryPartData(self, SceneryID(ctx, 1));
    const auto* group = SceneryDataAs<Game::PlacementLib::BuildingGroupPartData>(data);
    ES::PushLocalGrid(L, group ? group->grid : LocalGrid());
    return 1;
}

int SceneryGetGroupSize(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "GetGroupSize");
    const Game::PlacementLib::PlacementPartDataRef data = SceneryPartData(self, SceneryID(ctx, 1));
    const auto* group = SceneryDataAs<Game::PlacementLib::BuildingGroupPartData>(data);
    // Both kinds of member count: 3 grid members and 2 others give 5.
    lua_pushinteger(L, group ? lua_Integer(group->gridMembers.Count() + group->nonGridMembers.Count()) : 0);
    return 1;
}

int SceneryGroupExists(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "GroupExists");
    // The answer comes from the data lookup, so an id counts as present when its part has current
    // or committed data.
    lua_pushboolean(L, SceneryPartData(self, SceneryID(ctx, 1)) != nullptr);
    return 1;
}

int SceneryGetGroupNameToken(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "GetGroupNameToken");
    GameEditorServices* services = self->Services();
    // The token takes the id as given, with null for the names when there are no services. With
    // nothrow a failed allocation becomes nil for the script instead of an exception.
    fRefHandle<Game::LuaScript::API::GroupNameToken> token(new (std::nothrow) Game::LuaScript::API::GroupNameToken(
        services ? services->Services().names : nullptr, SceneryID(ctx, 1)));
    if (token)
        ::LuaScript::PushObject(L, token.Get());
    else
        lua_pushnil(L);
    return 1;
}

int SceneryGetFirstGridPropFromGroup(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "GetFirstGridPropFromGroup");
    const Game::PlacementLib::PlacementPartDataRef data = SceneryPartData(self, SceneryID(ctx, 1));
    const auto* group = SceneryDataAs<Game::PlacementLib::BuildingGroupPartData>(data);
    // A group may hold only non-grid members, so its size can be above 0 while element 0 of
    // gridMembers does not exist.
    if (!group || group->gridMembers.Count() == 0)
        return 0;
    lua_pushinteger(L, group->gridMembers[0]);
    return 1;
}

// The offset from the axis origin to the point of the axis line nearest the ray under the screen
// point moved onto the axis's screen image; nothing when no ray is found or another camera is hit.
int SceneryCalculatePointOnAxisNearScreenPoint(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "CalculatePointOnAxisNearScreenPoint");
    const EntityID camera = EntityID(PB::IntegerArgument(ctx, 1));
    const fVector3 origin = SceneryVector(ctx, 2);
    const fVector3 axis = SceneryVector(ctx, 3);
    float screen[2] = {0.0f, 0.0f};
    const int index = ::LuaScript::ArgumentIndex(ctx, 4);
    // A value that is not a vector counts as (0, 0), the same as an absent argument; the reset
    // drops whatever the failed read may have left.
    if (index && !lua_tovector2(L, index, screen))
        screen[0] = screen[1] = 0.0f;
    CameraComponentManager* cameras = self->Cameras();
    if (!cameras)
        return 0;
    fVector3 point;
    if (!Game::LuaScript::API::SceneryAxisPoint(*cameras, camera, origin, axis, screen, point))
        return 0;
    lua_pushvector3(L, point[0], point[1], point[2]);
    return 1;
}

int ScenerySetGridPropBoxPhysicsWorld(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "SetGridPropBoxPhysicsWorld");
    GameEditorServices* services = self->Services();
    // Without services or this manager the call does nothing and its argument goes unread.
    Game::SceneryLib::PropNeighbourComponentManager* neighbours = services ? services->Services().propNeighbours : nullptr;
    if (neighbours)
        neighbours->SetPhysicsWorldEntity(EntityID(PB::IntegerArgument(ctx, 1)));
    return 0;
}

// Pushes the size, then the transform, and returns their count so that both region methods can
// return this call directly. Scripts depend on the order.
int SceneryPushRegion(lua_State* L, const Game::LuaScript::API::SceneryGridRegion& region)
{
    lua_pushvector3(L, region.size[0], region.size[1], region.size[2]);
    ::LuaScript::PushTransformQ(L, region.transform);
    return 2;
}

int SceneryCalculateGridRegionForGroup(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "CalculateGridRegionForGroup");
    const int32_t id = SceneryID(ctx, 1);
    const LocalGrid* grid = ES::RequireLocalGrid(ctx, 2);
    // The region is measured along the axes of the grid passed in, which need not be the group's
    // own grid.
    Game::LuaScript::API::SceneryGridRegionBuilder region(*grid);
    const Game::PlacementLib::PlacementPartDataRef data = SceneryPartData(self, id);
    // An unknown id or a part of another kind adds no box, and Result then gives the default
    // region.
    if (const auto* group = SceneryDataAs<Game::PlacementLib::BuildingGroupPartData>(data))
        for (uint64_t i = 0; i < group->gridMembers.Count(); ++i)
        {
            const Game::PlacementLib::PlacementPartDataRef member = SceneryPartData(self, group->gridMembers[i]);
            // Members whose data is missing or is not a grid prop are passed over. AddBox takes
            // half extents, so a bounding size of (4, 3, 2) goes in as (2, 1.5, 1).
            if (const auto* piece = SceneryDataAs<Game::PlacementLib::GridPropPartData>(member))
                region.AddBox(fTransformQ{piece->rotation, piece->position}, M::Scale(piece->boundingSize, 0.5f));
        }
    return SceneryPushRegion(L, region.Result());
}

// Measures as CalculateGridRegionForGroup does, but over a single box made of the object's
// transform and half its size. No services are needed, hence the unused self.
int SceneryCalculateGridRegionForMoveObject(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "CalculateGridRegionForMoveObject");
    (void)self;
    MoveObjectBase* object = ES::RequireMoveObject(ctx, 1);
    const LocalGrid* grid = ES::RequireLocalGrid(ctx, 2);
    Game::LuaScript::API::SceneryGridRegionBuilder region(*grid);
    region.AddBox(object->GetTransform(), M::Scale(object->GetSize(), 0.5f));
    return SceneryPushRegion(L, region.Result());
}

int SceneryCreateBuildingPartSet(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "CreateBuildingPartSet");
    GameEditorServices* services = self->Services();
    // The set is given the address of partSetWorld, not the managers themselves, so filling it
    // here also serves sets made earlier, while a manager was still lacking.
    self->ResolvePartSetWorld();
    // partSetWorld is passed twice because it implements both interfaces, the render flags and the
    // world transforms. It is a member of self, so the address is valid only while self lives.
    fRefHandle<Game::SceneryLib::Editor::BuildingPartSet> set(new (std::nothrow) Game::SceneryLib::Editor::BuildingPartSet(
        services ? services->Services().parts : nullptr, &self->partSetWorld, &self->partSetWorld));
    Game::LuaScript::API::EditorsScript::PushPartSet(L, set.Get());
    return 1;
}

// Nothing in the game changes the process-wide vertical grid: enabled, one metre.
int SceneryGetGlobalVerticalGridEnabledAndSize(lua_State* L)
{
    lua_pushboolean(L, 1);
    lua_pushnumber(L, 1.0f);
    return 2;
}

// A method needs an entry here to be callable, and changing a name breaks the scripts that use it.
const ::LuaScript::MethodEntry kSceneryMethods[] = {
    {"TryGetBuildingGroupForPart", &SceneryTryGetBuildingGroupForPart},
    {"GetGroupGrid", &SceneryGetGroupGrid},
    {"GetGroupSize", &SceneryGetGroupSize},
    {"GroupExists", &SceneryGroupExists},
    {"GetGroupNameToken", &SceneryGetGroupNameToken},
    {"GetFirstGridPropFromGroup", &SceneryGetFirstGridPropFromGroup},
    {"CreateBuildingPartSet", &SceneryCreateBuildingPartSet},
    {"CalculatePointOnAxisNearScreenPoint", &SceneryCalculatePointOnAxisNearScreenPoint},
    {"SetGridPropBoxPhysicsWorld", &ScenerySetGridPropBoxPhysicsWorld},
    {"SnapToSurfaceBoundingBox", &ScenerySnapToSurfaceBoundingBox},
    {"SnapToSurfaceCentre", &ScenerySnapToSurfaceCentre},
    {"TryStackGridObjectVertically", &SceneryTryStackGridObjectVertically},
    {"RaycastForVerticalStack", &SceneryRaycastForVerticalStack},
    {"CalculateGridRegionForGroup", &SceneryCalculateGridRegionForGroup},
    {"CalculateGridRegionForMoveObject", &SceneryCalculateGridRegionForMoveObject},
    {"GetGlobalVerticalGridEnabledAndSize", &SceneryGetGlobalVerticalGridEnabledAndSize},
};

// Two separate series, each starting at 0, so values repeat between LGAS_ and SPS_. LGAS_NoAlign
// must stay equal to the 3 tested in TryStackGridObjectVertically.
const ::LuaScript::IntegerConstant kSceneryConstants[] = {
    {"LGAS_EdgesNESW", 0},      {"LGAS_Corners", 1},         {"LGAS_Middle", 2},
    {"LGAS_NoAlign", 3},        {"SPS_AlignFToSurface", 0},  {"SPS_AlignUToVertical", 1},
    {"SPS_IgnoreSurfaceNormal", 2},
};
} // namespace

namespace Game::LuaScript::API
{
void Scenery::RegisterModule(LuaStateHandle stateHandle) { ::LuaScript::PreloadModule<Scenery>(stateHandle->State()); }

void Scenery::BindModule(lua_State* L, LuaRef table, const char* name) { BindAs<Scenery>(L, table, name); }

// Forgets the managers of an earlier context, so the next ResolvePartSetWorld looks them up again
// instead of keeping pointers into another world. Until then ModifyFlags does nothing and
// GetWorldTransform returns false.
void Scenery::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    partSetWorld.sceneGraph = nullptr;
    partSetWorld.transforms = nullptr;
}

// On first use: the world makes its managers after the script set is attached.
void Scenery::ResolvePartSetWorld()
{
    // Stops only when both are known. While one is missing, both are looked up again on the next
    // call, so a manager created later is still picked up.
    if (partSetWorld.sceneGraph && partSetWorld.transforms)
        return;
    GameEditorServices* services = Services();
    ComponentManagerSet* managers = services && services->World() ? services->World()->GetComponentManagers() : nullptr;
    if (!managers)
        return;
    // dynamic_cast turns a null pointer or a manager of another type into null, so the two
    // callbacks below need only a null test.
    partSetWorld.sceneGraph = dynamic_cast<SceneGraphObjectComponentManager*>(FindComponentManagerByName(*managers, "SceneGraphObject"));
    partSetWorld.transforms = dynamic_cast<TransformManager*>(FindComponentManagerByName(*managers, "Transform"));
}

// Without the scene graph manager the change is dropped, not queued for when the manager turns up.
void Scenery::PartSetWorld::ModifyFlags(EntityID entity, uint32_t kind, bool set, bool includeDescendants)
{
    if (sceneGraph)
        sceneGraph->ModifyFlags(entity, kind, set, includeDescendants);
}

// On false, out is left untouched, so test the result before reading it.
bool Scenery::PartSetWorld::GetWorldTransform(EntityID entity, fTransformQ& out)
{
    // The index is tested first because an entity may have no transform to read.
    if (!transforms || transforms->GetTransformIndex(entity) == kNoTransform)
        return false;
    out = transforms->GetWorldTransform(entity);
    return true;
}

// Looked up on each call and not kept, so unlike partSetWorld it needs no clearing in Initialise.
CameraComponentManager* Scenery::Cameras()
{
    GameEditorServices* services = Services();
    ComponentManagerSet* managers = services && services->World() ? services->World()->GetComponentManagers() : nullptr;
    return managers ? dynamic_cast<CameraComponentManager*>(FindComponentManagerByName(*managers, "Camera")) : nullptr;
}

GameEditorServices* Scenery::Services()
{
    // Derived from the current context on each call, so a new context takes effect at once.
    return GameEditorServices::Of(m_context);
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<SceneryAPI>::Register(lua_State* L)
{
    // The class table has to exist before the methods and constants are put into it.
    CreateClassTable<SceneryAPI>(L);
    SetMethods(L, kSceneryMethods);
    SetIntegerConstants(L, kSceneryConstants);
}
