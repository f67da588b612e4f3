// api.editors of a world's game script set, and the editors' script types: undo operations
// hierarchies (one counted reference per box), move objects (boxed without a reference: the
// hierarchy that made one holds it, and a script must keep the hierarchy while it uses its move
// objects), building group edit objects (one counted reference per box) and local grid values.
// Script thread only; the binding takes no lock.
#pragma once

#include "Src/Game/Editors/EditBuildingGroup.h"
#include "Src/Game/Editors/MoveObjectBase.h"
#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "script/host/binding/LuaAPI.h"
#include "scripting/game/LocalGrid.h"

class GameEditorServices;

namespace Game::LuaScript::API
{
class Editors final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // The world's editor services; null without a world.
    GameEditorServices* Services();
};

namespace EditorsScript
{
int CollectHierarchy(Kestro::Lua::lua_State* L);
int CollectGroup(Kestro::Lua::lua_State* L);
// A move object boxed without a reference; nil for null.
void PushMoveObject(Kestro::Lua::lua_State* L, Game::Editors::MoveObjectBase* object);
void PushLocalGrid(Kestro::Lua::lua_State* L, const Game::PlacementLib::LocalGrid& grid);
} // namespace EditorsScript
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Editors, "Game::LuaScript::API::Editors", nullptr);
KESTRO_LUA_CLASS(Game::Editors::UndoOperationsHierarchy, "Game::Editors::UndoOperationsHierarchy",
                 &Game::LuaScript::API::EditorsScript::CollectHierarchy);
KESTRO_LUA_CLASS(Game::Editors::MoveObjectBase, "Game::Editors::MoveObjectBase ", nullptr);
KESTRO_LUA_CLASS(Game::Editors::EditBuildingGroup, "Game::SceneryLib::Editor::EditBuildingGroup ",
                 &Game::LuaScript::API::EditorsScript::CollectGroup);
KESTRO_LUA_CLASS(Game::PlacementLib::LocalGrid, "Game::PlacementLib::LocalGrid::LocalGrid", &LuaScript::FreeBoxedValue);
