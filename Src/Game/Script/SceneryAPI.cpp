// The scenery script class's stacking and snapping methods.
#include "Src/Game/Script/SceneryAPI.h"

#include "Src/Game/Editors/GridStacking.h"
#include "Src/Game/Editors/MoveObjectBase.h"
#include "Src/Game/Script/EditorScriptBinding.h"
#include "scripting/game/LocalGrid.h"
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

namespace
{
const char kSceneryModule[] = "Game::LuaScript::API::Scenery";

fVector3 SceneryVector(const ArgumentContext& ctx, int i)
{
    const ::LuaScript::Float4 v = ::LuaScript::OptVector3(ctx, i, ::LuaScript::Float4{0.0f, 0.0f, 0.0f, 0.0f});
    return fVector3(v.x, v.y, v.z, 0.0f);
}

Game::Editors::EditorServices ServicesOf(SceneryAPI* self)
{
    GameEditorServices* services = self->Services();
    return services ? services->Services() : Game::Editors::EditorServices();
}

int SceneryTryStackGridObjectVertically(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "TryStackGridObjectVertically");
    MoveObjectBase* object = ::LuaScript::OptObject<MoveObjectBase>(ctx, 1);
    const LocalGrid* grid = ::LuaScript::OptObject<LocalGrid>(ctx, 2);
    // Both are required: without them there is nothing to stack.
    if (!object || !grid)
        return luaL_error(L, "%s", "TryStackGridObjectVertically: Expected a move object and a local grid");
    if (object->GetGridAlignmentStyle() == 3)
        return luaL_error(L, "%s", "TryStackGridObjectVertically: Trying to stack object which is not a grid object");
    if (object->AsComposite())
        return luaL_error(L, "%s", "TryStackGridObjectVertically: Trying to stack a composite object");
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

int SceneryRaycastForVerticalStack(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "RaycastForVerticalStack");
    MoveObjectBase* object = ::LuaScript::OptObject<MoveObjectBase>(ctx, 1);
    if (!object)
        return luaL_error(L, "%s", "RaycastForVerticalStack: Expected a move object");
    const EntityID world = EntityID(::LuaScript::OptInt64(ctx, 2, 0));
    const Game::Editors::VerticalStackRay ray = Game::Editors::RaycastForVerticalStack(
        ServicesOf(self), *object, world, SceneryVector(ctx, 3), SceneryVector(ctx, 4), ::LuaScript::OptUInt32(ctx, 5, 0));
    lua_newtable(L);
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

int ScenerySnapToSurfaceBoundingBox(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "SnapToSurfaceBoundingBox");
    MoveObjectBase* object = ::LuaScript::OptObject<MoveObjectBase>(ctx, 1);
    if (!object)
        return 0;
    fVector3 offset;
    if (!Game::Editors::SnapToSurfaceBoundingBox(ServicesOf(self), *object, EntityID(::LuaScript::OptInt64(ctx, 2, 0)),
                                                 SceneryVector(ctx, 3), SceneryVector(ctx, 4), offset))
        return 0;
    lua_pushvector3(L, offset[0], offset[1], offset[2]);
    return 1;
}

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

int SceneryCreateBuildingPartSet(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(SceneryAPI, kSceneryModule, "CreateBuildingPartSet");
    GameEditorServices* services = self->Services();
    self->ResolvePartSetWorld();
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

const ::LuaScript::MethodEntry kSceneryMethods[] = {
    {"CreateBuildingPartSet", &SceneryCreateBuildingPartSet},
    {"SnapToSurfaceBoundingBox", &ScenerySnapToSurfaceBoundingBox},
    {"SnapToSurfaceCentre", &ScenerySnapToSurfaceCentre},
    {"TryStackGridObjectVertically", &SceneryTryStackGridObjectVertically},
    {"RaycastForVerticalStack", &SceneryRaycastForVerticalStack},
    {"GetGlobalVerticalGridEnabledAndSize", &SceneryGetGlobalVerticalGridEnabledAndSize},
};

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

void Scenery::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    partSetWorld.sceneGraph = nullptr;
    partSetWorld.transforms = nullptr;
}

// On first use: the world makes its managers after the script set is attached.
void Scenery::ResolvePartSetWorld()
{
    if (partSetWorld.sceneGraph && partSetWorld.transforms)
        return;
    GameEditorServices* services = Services();
    ComponentManagerSet* managers = services && services->World() ? services->World()->GetComponentManagers() : nullptr;
    if (!managers)
        return;
    partSetWorld.sceneGraph = dynamic_cast<SceneGraphObjectComponentManager*>(FindComponentManagerByName(*managers, "SceneGraphObject"));
    partSetWorld.transforms = dynamic_cast<TransformManager*>(FindComponentManagerByName(*managers, "Transform"));
}

void Scenery::PartSetWorld::ModifyFlags(EntityID entity, uint32_t kind, bool set, bool includeDescendants)
{
    if (sceneGraph)
        sceneGraph->ModifyFlags(entity, kind, set, includeDescendants);
}

bool Scenery::PartSetWorld::GetWorldTransform(EntityID entity, fTransformQ& out)
{
    if (!transforms || transforms->GetTransformIndex(entity) == kNoTransform)
        return false;
    out = transforms->GetWorldTransform(entity);
    return true;
}

GameEditorServices* Scenery::Services()
{
    return GameEditorServices::Of(m_context);
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<SceneryAPI>::Register(lua_State* L)
{
    CreateClassTable<SceneryAPI>(L);
    SetMethods(L, kSceneryMethods);
    SetIntegerConstants(L, kSceneryConstants);
}
