// The script boxes of the track code's counted objects: selections, sections and holders. Each
// box holds one atomic reference that its __gc drops; one object has one live box, so boxes of the
// same object compare equal. Only selections have methods; sections and holders go back to the
// Track class as arguments.
#pragma once

#include "Src/Game/Track/TrackSelection.h"
#include "script/host/binding/LuaAPI.h"

namespace Game::LuaScript::API::TrackScript
{
// Each pushes nil for null.
void PushSelection(Kestro::Lua::lua_State* L, Game::TrackLib::TrackSelection* selection);
void PushSection(Kestro::Lua::lua_State* L, Game::TrackLib::TrackSectionBase* section);
void PushHolder(Kestro::Lua::lua_State* L, Game::TrackLib::TrackHolderImpl* holder);

int CollectSelection(Kestro::Lua::lua_State* L);
int CollectSection(Kestro::Lua::lua_State* L);
int CollectHolder(Kestro::Lua::lua_State* L);
} // namespace Game::LuaScript::API::TrackScript

KESTRO_LUA_CLASS(Game::TrackLib::TrackSelection, "Game::TrackLib::TrackSelection",
                 &Game::LuaScript::API::TrackScript::CollectSelection);
KESTRO_LUA_CLASS(Game::TrackLib::TrackSectionBase, "Game::TrackLib::TrackSection",
                 &Game::LuaScript::API::TrackScript::CollectSection);
KESTRO_LUA_CLASS(Game::TrackLib::TrackHolderImpl, "Game::TrackLib::TrackHolder",
                 &Game::LuaScript::API::TrackScript::CollectHolder);
