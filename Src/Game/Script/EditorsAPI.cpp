// The editors script class and the script types of hierarchies, move objects, building group edit
// objects and local grids.
#include "Src/Game/Script/EditorsAPI.h"

#include "Src/Game/Editors/CompositeMoveObject.h"
#include "Src/Game/Editors/SceneryNameManager.h"
#include "Src/Game/World/GameEditorServices.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/UndoAPI.h"
#include "scripting/game/PlacementMaths.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

using namespace Kestro::Lua;
using Game::Editors::EditBuildingGroup;
using Game::Editors::MoveObjectBase;
using Game::Editors::UndoOperationsHierarchy;
using Game::PlacementLib::LocalGrid;
using LuaScript::ArgumentContext;
using EditorsAPI = Game::LuaScript::API::Editors;
namespace M = Game::PlacementLib::Maths;
namespace ES = Game::LuaScript::API::EditorsScript;

namespace
{
// Ids arrive through OptUInt32 (not a number: 0) and are placement ids.
int32_t ArgumentID(const ArgumentContext& ctx, int i) { return int32_t(::LuaScript::OptUInt32(ctx, i, 0)); }

fVector3 ArgumentVector(const ArgumentContext& ctx, int i)
{
    const ::LuaScript::Float4 v = ::LuaScript::OptVector3(ctx, i, ::LuaScript::Float4{0.0f, 0.0f, 0.0f, 0.0f});
    return fVector3(v.x, v.y, v.z, 0.0f);
}

// Only the boolean true counts as true.
bool ArgumentFlag(const ArgumentContext& ctx, int i)
{
    const int index = ::LuaScript::ArgumentIndex(ctx, i);
    return index && lua_type(ctx.state, index) == LUA_TBOOLEAN && lua_toboolean(ctx.state, index);
}

int PushVector(lua_State* L, const fVector3& v)
{
    lua_pushvector3(L, v[0], v[1], v[2]);
    return 1;
}

void PushGroup(lua_State* L, EditBuildingGroup* group)
{
    if (group)
        ::LuaScript::PushObject(L, group);
    else
        lua_pushnil(L);
}

int PushMoveObjectResult(lua_State* L, MoveObjectBase* object)
{
    ES::PushMoveObject(L, object);
    return 1;
}

// ---- api.editors ----

int EditorsCreateUndoOperationsHierarchy(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(EditorsAPI, "Game::LuaScript::API::Editors", "CreateUndoOperationsHierarchy");
    GameEditorServices* services = self->Services();
    if (!services)
        return 0;
    fRefHandle<UndoOperationsHierarchy> hierarchy(new (std::nothrow) UndoOperationsHierarchy(services->Services()));
    if (!hierarchy)
        return 0;
    ::LuaScript::PushObject(L, hierarchy.Get());
    return 1;
}

const ::LuaScript::MethodEntry kEditorsMethods[] = {
    {"CreateUndoOperationsHierarchy", &EditorsCreateUndoOperationsHierarchy},
};

// ---- Game::Editors::UndoOperationsHierarchy ----

// Self is read as the box's object; a value that holds none of the type answers nothing.
#define TYPE_METHOD(T, label, method)                                                              \
    ::LuaScript::CallFrame frame;                                                                  \
    ArgumentContext ctx;                                                                           \
    ::LuaScript::BeginMethod(L, frame, ctx, label, method);                                        \
    T* self = ::LuaScript::IsType<T>(L, 1) ? static_cast<T*>(::LuaScript::ToObjectPointer(L, 1)) : nullptr; \
    if (!self)                                                                                     \
    return 0

#define HIERARCHY_METHOD(method) TYPE_METHOD(UndoOperationsHierarchy, "Game::Editors::UndoOperationsHierarchy", method)

int HierarchyGetFullUndoChangeList(lua_State* L)
{
    HIERARCHY_METHOD("GetFullUndoChangeList");
    Kestro::Undo::UndoChangeList* list = self->GetFullUndoChangeList();
    if (!list)
        return 0;
    ::LuaScript::PushObject(L, list);
    return 1;
}

int HierarchyGetCashDelta(lua_State* L)
{
    HIERARCHY_METHOD("GetCashDelta");
    lua_pushinteger(L, self->GetCashDelta());
    return 1;
}

int HierarchyAddCashDelta(lua_State* L)
{
    HIERARCHY_METHOD("AddCashDelta");
    // A signed 32-bit amount, widened.
    self->AddCashDelta(int64_t(int32_t(::LuaScript::OptUInt32(ctx, 1, 0))));
    return 0;
}

int HierarchyCreateNewSceneryPart(lua_State* L)
{
    HIERARCHY_METHOD("CreateNewSceneryPart");
    const char* name = ::LuaScript::OptString(ctx, 1, nullptr);
    if (!name)
        return 0;
    return PushMoveObjectResult(L, self->CreateNewSceneryPart(fStringA(name)).Get());
}

int HierarchyCloneSceneryPart(lua_State* L)
{
    HIERARCHY_METHOD("CloneSceneryPart");
    return PushMoveObjectResult(L, self->CloneSceneryPart(ArgumentID(ctx, 1)).Get());
}

int HierarchyEditSceneryPart(lua_State* L)
{
    HIERARCHY_METHOD("EditSceneryPart");
    return PushMoveObjectResult(L, self->EditSceneryPart(ArgumentID(ctx, 1)).Get());
}

int HierarchyCreateNewGroupContainer(lua_State* L)
{
    HIERARCHY_METHOD("CreateNewGroupContainer");
    PushGroup(L, self->CreateNewGroupContainer().Get());
    return 1;
}

int HierarchyEditGroupContainer(lua_State* L)
{
    HIERARCHY_METHOD("EditGroupContainer");
    PushGroup(L, self->EditGroupContainer(ArgumentID(ctx, 1)).Get());
    return 1;
}

int HierarchyDestroyEmptyGroupContainers(lua_State* L)
{
    HIERARCHY_METHOD("DestroyEmptyGroupContainers");
    self->DestroyEmptyGroupContainers();
    return 0;
}

int HierarchyIsEditingSceneryPart(lua_State* L)
{
    HIERARCHY_METHOD("IsEditingSceneryPart");
    lua_pushboolean(L, self->IsEditingSceneryPart(ArgumentID(ctx, 1)));
    return 1;
}

int HierarchyIsEditingGroupContainer(lua_State* L)
{
    HIERARCHY_METHOD("IsEditingGroupContainer");
    lua_pushboolean(L, self->IsEditingGroupContainer(ArgumentID(ctx, 1)));
    return 1;
}

const ::LuaScript::MethodEntry kHierarchyMethods[] = {
    {"GetFullUndoChangeList", &HierarchyGetFullUndoChangeList},
    {"GetCashDelta", &HierarchyGetCashDelta},
    {"AddCashDelta", &HierarchyAddCashDelta},
    {"CreateNewSceneryPart", &HierarchyCreateNewSceneryPart},
    {"CloneSceneryPart", &HierarchyCloneSceneryPart},
    {"EditSceneryPart", &HierarchyEditSceneryPart},
    {"CreateNewGroupContainer", &HierarchyCreateNewGroupContainer},
    {"EditGroupContainer", &HierarchyEditGroupContainer},
    {"DestroyEmptyGroupContainers", &HierarchyDestroyEmptyGroupContainers},
    {"IsEditingSceneryPart", &HierarchyIsEditingSceneryPart},
    {"IsEditingGroupContainer", &HierarchyIsEditingGroupContainer},
};

// ---- Game::Editors::MoveObjectBase ----

#define MOVE_METHOD(method) TYPE_METHOD(MoveObjectBase, "MoveObjectBase", method)

int MoveGetPosition(lua_State* L)
{
    MOVE_METHOD("GetPosition");
    return PushVector(L, self->GetTransform().position);
}

int MoveGetYRotation(lua_State* L)
{
    MOVE_METHOD("GetYRotation");
    lua_pushnumber(L, M::YawOf(self->GetTransform().orientation));
    return 1;
}

int MoveGetQuaternion(lua_State* L)
{
    MOVE_METHOD("GetQuaternion");
    ::LuaScript::PushQuaternion(L, self->GetTransform().orientation);
    return 1;
}

int MoveGetTransform(lua_State* L)
{
    MOVE_METHOD("GetTransform");
    ::LuaScript::PushTransformQ(L, self->GetTransform());
    return 1;
}

int MoveSetPosition(lua_State* L)
{
    MOVE_METHOD("SetPosition");
    fTransformQ t = self->GetTransform();
    t.position = ArgumentVector(ctx, 1);
    self->SetTransform(t);
    return 0;
}

int MoveSetYRotation(lua_State* L)
{
    MOVE_METHOD("SetYRotation");
    fTransformQ t = self->GetTransform();
    const float angle = ::LuaScript::OptNumber(ctx, 1, 0.0f);
    t.orientation = fQuaternion(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f));
    self->SetTransform(t);
    return 0;
}

int MoveSetQuaternion(lua_State* L)
{
    MOVE_METHOD("SetQuaternion");
    const fQuaternion* q = ::LuaScript::OptObject<fQuaternion>(ctx, 1);
    if (!q)
        return luaL_error(L, "%s", "SetQuaternion: Expected argument of type Quaternion");
    fTransformQ t = self->GetTransform();
    t.orientation = *q;
    self->SetTransform(t);
    return 0;
}

int MoveSetTransform(lua_State* L)
{
    MOVE_METHOD("SetTransform");
    const fTransformQ* t = ::LuaScript::OptObject<fTransformQ>(ctx, 1);
    if (!t)
        return luaL_error(L, "%s", "SetTransform: Expected argument of type TransformQ");
    self->SetTransform(*t);
    return 0;
}

int MoveSetIsGrounded(lua_State* L)
{
    MOVE_METHOD("SetIsGrounded");
    self->SetIsGrounded(ArgumentFlag(ctx, 1));
    return 0;
}

int MoveGetBuildingGroup(lua_State* L)
{
    MOVE_METHOD("GetBuildingGroup");
    const int32_t group = self->GetBuildingGroup();
    if (group == -1)
        return 0;
    lua_pushinteger(L, group);
    return 1;
}

int MoveGetControlPoint(lua_State* L)
{
    MOVE_METHOD("GetControlPoint");
    return PushVector(L, self->GetControlPoint(ArgumentVector(ctx, 1)));
}

int MoveGetSurfacePlacementStyle(lua_State* L)
{
    MOVE_METHOD("GetSurfacePlacementStyle");
    lua_pushinteger(L, self->GetSurfacePlacementStyle());
    return 1;
}

int MoveGetGridAlignmentStyle(lua_State* L)
{
    MOVE_METHOD("GetGridAlignmentStyle");
    lua_pushinteger(L, self->GetGridAlignmentStyle());
    return 1;
}

int MoveIsGridObject(lua_State* L)
{
    MOVE_METHOD("IsGridObject");
    lua_pushboolean(L, self->GetGridAlignmentStyle() != 3 && self->GetSurfacePlacementStyle() == 2);
    return 1;
}

int MoveIsAttachmentObject(lua_State* L)
{
    MOVE_METHOD("IsAttachmentObject");
    lua_pushboolean(L, self->GetGridAlignmentStyle() == 3 && self->GetSurfacePlacementStyle() != 2);
    return 1;
}

int MoveIsCompositeObject(lua_State* L)
{
    MOVE_METHOD("IsCompositeObject");
    lua_pushboolean(L, self->AsComposite() != nullptr);
    return 1;
}

// Not one of the type's own methods: the park script's edit reads the parts it made with it.
int MoveGetPlacementPartID(lua_State* L)
{
    MOVE_METHOD("GetPlacementPartID");
    lua_pushinteger(L, self->GetPlacementID());
    return 1;
}

int MoveDestroy(lua_State* L)
{
    MOVE_METHOD("Destroy");
    self->Destroy();
    return 0;
}

const ::LuaScript::MethodEntry kMoveObjectMethods[] = {
    {"GetPosition", &MoveGetPosition},
    {"GetYRotation", &MoveGetYRotation},
    {"GetQuaternion", &MoveGetQuaternion},
    {"GetTransform", &MoveGetTransform},
    {"SetPosition", &MoveSetPosition},
    {"SetYRotation", &MoveSetYRotation},
    {"SetQuaternion", &MoveSetQuaternion},
    {"SetTransform", &MoveSetTransform},
    {"SetIsGrounded", &MoveSetIsGrounded},
    {"GetBuildingGroup", &MoveGetBuildingGroup},
    {"GetControlPoint", &MoveGetControlPoint},
    {"GetSurfacePlacementStyle", &MoveGetSurfacePlacementStyle},
    {"GetGridAlignmentStyle", &MoveGetGridAlignmentStyle},
    {"IsGridObject", &MoveIsGridObject},
    {"IsAttachmentObject", &MoveIsAttachmentObject},
    {"IsCompositeObject", &MoveIsCompositeObject},
    {"Destroy", &MoveDestroy},
    {"GetPlacementPartID", &MoveGetPlacementPartID},
};

// ---- Game::SceneryLib::Editor::EditBuildingGroup ----

#define GROUP_METHOD(method) TYPE_METHOD(EditBuildingGroup, "EditBuildingGroup", method)

int GroupGetNameToken(lua_State* L)
{
    GROUP_METHOD("GetNameToken");
    const Game::Editors::SceneryNameManager* names = self->Names();
    char id[16];
    snprintf(id, sizeof(id), ".%u", uint32_t(self->GetPlacementID()));
    const fStringA& prefix = names ? names->EventName() : fStringA();
    const fStringA token = fStringA::Concat(prefix.CStr(), prefix.Length(), id, strlen(id));
    lua_pushstring(L, token.CStr());
    return 1;
}

int GroupGetPlacementPartID(lua_State* L)
{
    GROUP_METHOD("GetPlacementPartID");
    lua_pushinteger(L, uint32_t(self->GetPlacementID()));
    return 1;
}

int GroupAddMember(lua_State* L)
{
    GROUP_METHOD("AddMember");
    if (MoveObjectBase* object = ::LuaScript::OptObject<MoveObjectBase>(ctx, 1))
        self->AddMember(object);
    return 0;
}

int GroupRemoveMember(lua_State* L)
{
    GROUP_METHOD("RemoveMember");
    if (MoveObjectBase* object = ::LuaScript::OptObject<MoveObjectBase>(ctx, 1))
        self->RemoveMember(object);
    return 0;
}

int GroupClearMembers(lua_State* L)
{
    GROUP_METHOD("ClearMembers");
    self->ClearMembers();
    return 0;
}

int GroupCountGridMembers(lua_State* L)
{
    GROUP_METHOD("CountGridMembers");
    lua_pushinteger(L, self->CountGridMembers());
    return 1;
}

int GroupCountNonGridMembers(lua_State* L)
{
    GROUP_METHOD("CountNonGridMembers");
    lua_pushinteger(L, self->CountNonGridMembers());
    return 1;
}

int GroupCountMembers(lua_State* L)
{
    GROUP_METHOD("CountMembers");
    lua_pushinteger(L, self->CountGridMembers() + self->CountNonGridMembers());
    return 1;
}

int GroupGetLocalGrid(lua_State* L)
{
    GROUP_METHOD("GetLocalGrid");
    // Without group data (after Destroy) the grid of a new group.
    ES::PushLocalGrid(L, self->Data() ? self->Data()->grid : LocalGrid());
    return 1;
}

int GroupSetLocalGrid(lua_State* L)
{
    GROUP_METHOD("SetLocalGrid");
    const LocalGrid* grid = ::LuaScript::OptObject<LocalGrid>(ctx, 1);
    if (grid && self->Data())
    {
        self->Data()->grid = *grid;
        self->ApplyGroupData();
    }
    return 0;
}

int GroupDestroy(lua_State* L)
{
    GROUP_METHOD("Destroy");
    self->Destroy();
    return 0;
}

const ::LuaScript::MethodEntry kGroupMethods[] = {
    {"GetNameToken", &GroupGetNameToken},
    {"GetPlacementPartID", &GroupGetPlacementPartID},
    {"AddMember", &GroupAddMember},
    {"RemoveMember", &GroupRemoveMember},
    {"ClearMembers", &GroupClearMembers},
    {"CountGridMembers", &GroupCountGridMembers},
    {"CountNonGridMembers", &GroupCountNonGridMembers},
    {"CountMembers", &GroupCountMembers},
    {"GetLocalGrid", &GroupGetLocalGrid},
    {"SetLocalGrid", &GroupSetLocalGrid},
    {"Destroy", &GroupDestroy},
};
} // namespace

namespace Game::LuaScript::API
{
void Editors::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Editors>(stateHandle->State());
    ::LuaScript::PreloadModule<UndoOperationsHierarchy>(stateHandle->State());
    ::LuaScript::PreloadModule<MoveObjectBase>(stateHandle->State());
    ::LuaScript::PreloadModule<EditBuildingGroup>(stateHandle->State());
    ::LuaScript::PreloadModule<LocalGrid>(stateHandle->State());
}

void Editors::BindModule(lua_State* L, LuaRef table, const char* name) { BindAs<Editors>(L, table, name); }

void Editors::Initialise(ScriptContext* context) { LuaAPI::Initialise(context); }

GameEditorServices* Editors::Services()
{
    return GameEditorServices::Of(m_context);
}

namespace EditorsScript
{
int CollectHierarchy(lua_State* L)
{
    if (auto* hierarchy = static_cast<UndoOperationsHierarchy*>(::LuaScript::ToObjectPointer(L, 1)))
        hierarchy->Release();
    return 0;
}

int CollectGroup(lua_State* L)
{
    if (auto* group = static_cast<EditBuildingGroup*>(::LuaScript::ToObjectPointer(L, 1)))
        group->Release();
    return 0;
}

void PushMoveObject(lua_State* L, MoveObjectBase* object)
{
    if (!object)
    {
        lua_pushnil(L);
        return;
    }
    ::LuaScript::PushBoxOf<MoveObjectBase>(L, static_cast<void*>(object));
}

void PushLocalGrid(lua_State* L, const LocalGrid& grid)
{
    ::LuaScript::RequireType<LocalGrid>(L);
    void* ud;
    lua_Alloc alloc = lua_getallocf(L, &ud);
    void* block = alloc(ud, nullptr, 0, sizeof(LocalGrid));
    if (block)
        new (block) LocalGrid(grid);
    *static_cast<void**>(lua_newuserdatamt(L, sizeof(void*))) = block;
}
} // namespace EditorsScript
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<EditorsAPI>::Register(lua_State* L)
{
    CreateClassTable<EditorsAPI>(L);
    SetMethods(L, kEditorsMethods);
}

void LuaScript::ClassInfo<UndoOperationsHierarchy>::Register(lua_State* L)
{
    CreateClassTable<UndoOperationsHierarchy>(L);
    SetMethods(L, kHierarchyMethods);
}

void LuaScript::ClassInfo<MoveObjectBase>::Register(lua_State* L)
{
    CreateClassTable<MoveObjectBase>(L);
    SetMethods(L, kMoveObjectMethods);
}

void LuaScript::ClassInfo<EditBuildingGroup>::Register(lua_State* L)
{
    CreateClassTable<EditBuildingGroup>(L);
    SetMethods(L, kGroupMethods);
}

// Local grids are plain values here; the placement script class gives them their methods.
void LuaScript::ClassInfo<LocalGrid>::Register(lua_State* L) { CreateClassTable<LocalGrid>(L); }
