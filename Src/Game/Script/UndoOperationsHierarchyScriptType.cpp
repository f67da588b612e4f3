// The methods of the undo operations hierarchy script type. Each reads its hierarchy from the box
// in slot 1 (a value of another type raises). Ids are placement part ids read as unsigned 32-bit
// integers (a value that is not a number is 0).
#include "Src/Game/Script/UndoOperationsHierarchyScriptType.h"

#include "Src/Game/Editors/CompositeMoveObject.h"
#include "Src/Game/Editors/EditBuildingGroup.h"
#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "Src/Game/Scenery/BuildingPartSet.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/UndoAPI.h"
#include "scripting/game/LocalGrid.h"

using namespace Kestro::Lua;
using Game::Editors::UndoOperationsHierarchy;
using Game::PlacementLib::LocalGrid;
using Game::SceneryLib::Editor::BuildingPartSet;
namespace ES = Game::LuaScript::API::EditorsScript;

namespace
{
// Gives Lua scripts the methods of an undo operations hierarchy, and all of them follow one path:
// the HIERARCHY_METHOD macro opens the call and yields the native object, the other arguments are
// read through ctx, at most one call goes to the hierarchy, and its answer is pushed. Nothing is
// kept here between calls, so lasting state belongs to the hierarchy. The int each function
// returns is the number of values Lua takes from the stack and must match the pushes. Register
// puts the method table on the script class.
const char kHierarchyLabel[] = "UndoOperationsHierarchy";

// Declares frame, ctx and self in the caller's scope, so it can stand only once in a function,
// must come before any use of those names, and needs the Lua state parameter to be called L. The
// frame is a local and lasts until the function returns.
#define HIERARCHY_METHOD(method)                                                                              \
    ::LuaScript::CallFrame frame;                                                                             \
    ::LuaScript::ArgumentContext ctx;                                                                         \
    UndoOperationsHierarchy* self = static_cast<UndoOperationsHierarchy*>(::LuaScript::EnterMethodOfType(    \
        L, frame, ctx, kHierarchyLabel, method, &::LuaScript::ClassInfo<UndoOperationsHierarchy>::kName))

// Reads the first argument after self. The cast keeps the low 32 bits, so an id read as 4294967295
// reaches the hierarchy as -1.
int32_t HierarchyPartID(const ::LuaScript::ArgumentContext& ctx) { return int32_t(::LuaScript::OptUInt32(ctx, 1, 0)); }

int HierarchyGetFullUndoChangeList(lua_State* L)
{
    HIERARCHY_METHOD("GetFullUndoChangeList");
    // A null list becomes nil, so the script gets exactly one value either way.
    if (Kestro::Undo::UndoChangeList* list = self->GetFullUndoChangeList())
        ::LuaScript::PushObject(L, list);
    else
        lua_pushnil(L);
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
    // The inner cast restores the sign before widening: -100 read as 4294967196 turns back into
    // -100, whereas widening the unsigned value directly would add over four billion.
    HIERARCHY_METHOD("AddCashDelta");
    // A signed 32-bit amount, widened.
    self->AddCashDelta(int64_t(int32_t(::LuaScript::OptUInt32(ctx, 1, 0))));
    return 0;
}

int HierarchyCreateNewSceneryPart(lua_State* L)
{
    HIERARCHY_METHOD("CreateNewSceneryPart");
    const char* name = ::LuaScript::OptString(ctx, 1, nullptr);
    // Without a name the hierarchy is not called and a null move object is pushed. The reference
    // returned by CreateNewSceneryPart is a temporary that lives until the end of this statement,
    // so the raw pointer from Get is still held while PushMoveObject works on it.
    ES::PushMoveObject(L, name ? self->CreateNewSceneryPart(fStringA(name)).Get() : nullptr);
    return 1;
}

int HierarchyCloneSceneryPart(lua_State* L)
{
    HIERARCHY_METHOD("CloneSceneryPart");
    ES::PushMoveObject(L, self->CloneSceneryPart(HierarchyPartID(ctx)).Get());
    return 1;
}

int HierarchyEditSceneryPart(lua_State* L)
{
    HIERARCHY_METHOD("EditSceneryPart");
    ES::PushMoveObject(L, self->EditSceneryPart(HierarchyPartID(ctx)).Get());
    return 1;
}

// The composite over the set's parts in the set's order; the grid argument is optional and the
// set required, and an empty set raises `emptyError` before anything is made.
int HierarchyCompositeForBuildingParts(lua_State* L, const char* method, bool clone, const char* emptyError)
{
    HIERARCHY_METHOD(method);
    BuildingPartSet* set = ES::RequirePartSet(ctx, 1);
    // Checked before the grid and id list are built, so the hierarchy never sees a request from an
    // empty set.
    if (set->Count() == 0)
        ::LuaScript::RaiseAt(L, emptyError);
    // Stays default-constructed when the script passes no grid; a given one is copied, leaving the
    // script's own object untouched.
    LocalGrid grid;
    if (const LocalGrid* given = ::LuaScript::OptObject<LocalGrid>(ctx, 2))
        grid = *given;
    fArray<int32_t> ids;
    // The set counts its entries from 1, hence the inclusive upper bound. An entry whose Get fails
    // is skipped, so ids can end up shorter than Count while keeping the order.
    for (uint32_t i = 1; i <= set->Count(); ++i)
    {
        uint32_t id = 0;
        if (set->Get(i, id, nullptr))
            ids.PushBack(int32_t(id));
    }
    ES::PushMoveObject(L, self->CreateCompositeForBuildingParts(ids, grid, clone));
    return 1;
}

int HierarchyCreateCompositeEditForBuildingParts(lua_State* L)
{
    // Shares its body with the clone variant; false asks for an edit of the existing parts, and
    // the method name is passed on so the call is entered under the name the script used.
    return HierarchyCompositeForBuildingParts(L, "CreateCompositeEditForBuildingParts", false,
                                              "Cannot create a composite object for a part set with no items in it.");
}

int HierarchyCreateCompositeCloneForBuildingParts(lua_State* L)
{
    return HierarchyCompositeForBuildingParts(L, "CreateCompositeCloneForBuildingParts", true,
                                              "Cannot create a composite object for a partSet with no items in it.");
}

int HierarchyCreateNewGroupContainer(lua_State* L)
{
    HIERARCHY_METHOD("CreateNewGroupContainer");
    // As with move objects, the temporary reference outlives the push because both are in one
    // statement.
    ES::PushGroup(L, self->CreateNewGroupContainer().Get());
    return 1;
}

int HierarchyEditGroupContainer(lua_State* L)
{
    HIERARCHY_METHOD("EditGroupContainer");
    ES::PushGroup(L, self->EditGroupContainer(HierarchyPartID(ctx)).Get());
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
    lua_pushboolean(L, self->IsEditingSceneryPart(HierarchyPartID(ctx)));
    return 1;
}

int HierarchyIsEditingGroupContainer(lua_State* L)
{
    HIERARCHY_METHOD("IsEditingGroupContainer");
    lua_pushboolean(L, self->IsEditingGroupContainer(HierarchyPartID(ctx)));
    return 1;
}

// The names scripts call. Each should equal the string its function gives to HIERARCHY_METHOD, and
// a new function stays out of scripts' reach until it has an entry here.
const ::LuaScript::MethodEntry kHierarchyMethods[] = {
    {"GetFullUndoChangeList", &HierarchyGetFullUndoChangeList},
    {"GetCashDelta", &HierarchyGetCashDelta},
    {"AddCashDelta", &HierarchyAddCashDelta},
    {"CreateNewSceneryPart", &HierarchyCreateNewSceneryPart},
    {"CloneSceneryPart", &HierarchyCloneSceneryPart},
    {"EditSceneryPart", &HierarchyEditSceneryPart},
    {"CreateCompositeEditForBuildingParts", &HierarchyCreateCompositeEditForBuildingParts},
    {"CreateCompositeCloneForBuildingParts", &HierarchyCreateCompositeCloneForBuildingParts},
    {"CreateNewGroupContainer", &HierarchyCreateNewGroupContainer},
    {"EditGroupContainer", &HierarchyEditGroupContainer},
    {"DestroyEmptyGroupContainers", &HierarchyDestroyEmptyGroupContainers},
    {"IsEditingSceneryPart", &HierarchyIsEditingSceneryPart},
    {"IsEditingGroupContainer", &HierarchyIsEditingGroupContainer},
};
} // namespace

// The class table is created first, since the methods are then set on it.
void LuaScript::ClassInfo<UndoOperationsHierarchy>::Register(lua_State* L)
{
    CreateClassTable<UndoOperationsHierarchy>(L);
    SetMethods(L, kHierarchyMethods);
}
