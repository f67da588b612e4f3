// The shared routines of the editor script types. Every counted box made here holds one
// reference of its object, dropped by the type's __gc; nothing here keeps a reference past its call.
#include "Src/Game/Script/EditorScriptBinding.h"

#include "Src/Game/Editors/EditBuildingGroup.h"
#include "Src/Game/Editors/MoveObjectBase.h"
#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "Src/Game/Scenery/BuildingPartSet.h"
#include "Src/Game/Script/PathScriptBinding.h"
#include "script/vm/LuaAux.h"
#include "scripting/game/LocalGrid.h"

#include <new>

using namespace Kestro::Lua;
using Game::Editors::EditBuildingGroup;
using Game::Editors::MoveObjectBase;
using Game::Editors::UndoOperationsHierarchy;
using Game::PlacementLib::LocalGrid;
using Game::SceneryLib::Editor::BuildingPartSet;

namespace Game::LuaScript::API::EditorsScript
{
void PushHierarchy(lua_State* L, UndoOperationsHierarchy* hierarchy)
{
    if (hierarchy)
        ::LuaScript::PushObject(L, hierarchy);
    else
        lua_pushnil(L);
}

// The box has no count on the object, so it does not keep the object alive. A script may use it
// only as long as the hierarchy that holds the object does.
void PushMoveObject(lua_State* L, MoveObjectBase* object)
{
    if (object)
        ::LuaScript::PushBoxOf<MoveObjectBase>(L, static_cast<void*>(object));
    else
        lua_pushnil(L);
}

void PushGroup(lua_State* L, EditBuildingGroup* group)
{
    if (group)
        ::LuaScript::PushObject(L, group);
    else
        lua_pushnil(L);
}

void PushPartSet(lua_State* L, BuildingPartSet* set)
{
    if (set)
        ::LuaScript::PushObject(L, set);
    else
        lua_pushnil(L);
}

// The userdata holds just a pointer; the grid itself lies in a separate block. Later changes to
// the caller's grid therefore do not reach the script's copy, and a temporary may be passed in.
void PushLocalGrid(lua_State* L, const LocalGrid& grid)
{
    ::LuaScript::RequireType<LocalGrid>(L);
    void* ud;
    // The allocator function and its ud belong together and are fetched as a pair. The block must
    // come from this allocator because the type's __gc, FreeBoxedValue, is what gives it back.
    lua_Alloc alloc = lua_getallocf(L, &ud);
    // By Lua's allocator convention, a null pointer with a new size asks for a fresh block.
    void* block = alloc(ud, nullptr, 0, sizeof(LocalGrid));
    if (block)
        new (block) LocalGrid(grid);
    *static_cast<void**>(lua_newuserdatamt(L, sizeof(void*))) = block;
}

namespace
{
// OptObject, or the missing-object error naming `what`.
template <class T>
T* RequireEditorObject(const ::LuaScript::ArgumentContext& ctx, int i, const char* what)
{
    T* object = ::LuaScript::OptObject<T>(ctx, i);
    if (!object)
        PathsScript::RaiseMissing(ctx, what, i);
    return object;
}
} // namespace

MoveObjectBase* RequireMoveObject(const ::LuaScript::ArgumentContext& ctx, int i)
{
    return RequireEditorObject<MoveObjectBase>(ctx, i, "a move object");
}

const LocalGrid* RequireLocalGrid(const ::LuaScript::ArgumentContext& ctx, int i)
{
    return RequireEditorObject<LocalGrid>(ctx, i, "a local grid");
}

BuildingPartSet* RequirePartSet(const ::LuaScript::ArgumentContext& ctx, int i)
{
    return RequireEditorObject<BuildingPartSet>(ctx, i, "a building part set");
}

// Points into the script's own value, hence const: callers read the transform and leave the
// script's copy as it is.
const fTransformQ* RequireTransform(const ::LuaScript::ArgumentContext& ctx, int i)
{
    return RequireEditorObject<fTransformQ>(ctx, i, "a TransformQ");
}

// Runs as __gc, with the box in slot 1. ToObjectPointer's result is cast without a check, so this
// may be registered only for the hierarchy type. A box holding null has no reference to drop.
int CollectHierarchy(lua_State* L)
{
    if (auto* hierarchy = static_cast<UndoOperationsHierarchy*>(::LuaScript::ToObjectPointer(L, 1)))
        hierarchy->Release();
    return 0;
}

// Bound to the group type alone, for the same unchecked cast. It drops the box's reference only;
// the group lives on while others hold one, and its Destroy is not called here.
int CollectGroup(lua_State* L)
{
    if (auto* group = static_cast<EditBuildingGroup*>(::LuaScript::ToObjectPointer(L, 1)))
        group->Release();
    return 0;
}

// Drops one reference and does not clear the set, so other holders keep its members.
int CollectPartSet(lua_State* L)
{
    if (auto* set = static_cast<BuildingPartSet*>(::LuaScript::ToObjectPointer(L, 1)))
        set->Release();
    return 0;
}
} // namespace Game::LuaScript::API::EditorsScript
