// The script types of the two placement guides: the local grid draw scope (the cells of a grid
// that cover a region, at a ground level) and the vertical line drawer. A box holds one counted
// reference; a guide still drawing when its last reference goes removes its drawing. The types'
// registrations live with their methods. Script thread only.
#pragma once

#include "script/host/binding/LuaAPI.h"

namespace Game::PlacementLib
{
class LocalGridDrawScope;
class VerticalLineDrawer;
}

namespace Game::LuaScript::API::EditorsScript
{
int CollectDrawScope(Kestro::Lua::lua_State* L);
int CollectLineDrawer(Kestro::Lua::lua_State* L);
} // namespace Game::LuaScript::API::EditorsScript

KESTRO_LUA_CLASS(Game::PlacementLib::LocalGridDrawScope, "Game::PlacementLib::LocalGrid::LocalGridDrawScope",
                 &Game::LuaScript::API::EditorsScript::CollectDrawScope);
KESTRO_LUA_CLASS(Game::PlacementLib::VerticalLineDrawer, "Game::PlacementLib::Editor::VerticalLineDrawer",
                 &Game::LuaScript::API::EditorsScript::CollectLineDrawer);
