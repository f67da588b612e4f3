// Binding routines the editor script types share: the boxes of hierarchies, move objects, group
// containers, building part sets and local grids, their pushes and __gc, and the required-object
// errors. Move objects are boxed without a reference (their hierarchy holds them); the others
// hold one counted reference each, local grids a private copy. Script thread only.
#pragma once

#include "script/host/binding/LuaAPI.h"

namespace Game::Editors
{
class EditBuildingGroup;
class MoveObjectBase;
class UndoOperationsHierarchy;
}
namespace Game::SceneryLib::Editor
{
class BuildingPartSet;
}
namespace Game::PlacementLib
{
struct LocalGrid;
}

namespace Game::LuaScript::API::EditorsScript
{
// Each pushes nil for null.
void PushHierarchy(Kestro::Lua::lua_State* L, Game::Editors::UndoOperationsHierarchy* hierarchy);
void PushMoveObject(Kestro::Lua::lua_State* L, Game::Editors::MoveObjectBase* object);
void PushGroup(Kestro::Lua::lua_State* L, Game::Editors::EditBuildingGroup* group);
void PushPartSet(Kestro::Lua::lua_State* L, Game::SceneryLib::Editor::BuildingPartSet* set);
// A new copy in a block of the script allocator.
void PushLocalGrid(Kestro::Lua::lua_State* L, const Game::PlacementLib::LocalGrid& grid);

// The object of argument i, or "<method>: Not provided <what> (<i>)" before anything changes.
Game::Editors::MoveObjectBase* RequireMoveObject(const ::LuaScript::ArgumentContext& ctx, int i);
const Game::PlacementLib::LocalGrid* RequireLocalGrid(const ::LuaScript::ArgumentContext& ctx, int i);
Game::SceneryLib::Editor::BuildingPartSet* RequirePartSet(const ::LuaScript::ArgumentContext& ctx, int i);
const fTransformQ* RequireTransform(const ::LuaScript::ArgumentContext& ctx, int i);

// __gc of the counted boxes: each drops its box's reference.
int CollectHierarchy(Kestro::Lua::lua_State* L);
int CollectGroup(Kestro::Lua::lua_State* L);
int CollectPartSet(Kestro::Lua::lua_State* L);
} // namespace Game::LuaScript::API::EditorsScript

KESTRO_LUA_CLASS(Game::Editors::UndoOperationsHierarchy, "Game::Editors::UndoOperationsHierarchy",
                 &Game::LuaScript::API::EditorsScript::CollectHierarchy);
KESTRO_LUA_CLASS(Game::Editors::MoveObjectBase, "Game::Editors::MoveObjectBase ", nullptr);
KESTRO_LUA_CLASS(Game::Editors::EditBuildingGroup, "Game::SceneryLib::Editor::EditBuildingGroup ",
                 &Game::LuaScript::API::EditorsScript::CollectGroup);
KESTRO_LUA_CLASS(Game::SceneryLib::Editor::BuildingPartSet, "Game::SceneryLib::Editor::BuildingPartSet",
                 &Game::LuaScript::API::EditorsScript::CollectPartSet);
KESTRO_LUA_CLASS(Game::PlacementLib::LocalGrid, "Game::PlacementLib::LocalGrid::LocalGrid", &LuaScript::FreeBoxedValue);
