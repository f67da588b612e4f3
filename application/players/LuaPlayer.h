// A player as scripts see it: the userdata type "Kestro::LuaScript::LuaPlayer". The object cache
// gives one box per player while any script value refers to it, so two pushes of a player compare
// equal and key the same table entry; each box holds one reference on the player, given back when
// the box is collected. The type has no fields or methods. Game thread only (plain counts).
#pragma once

#include "application/players/Player.h"
#include "script/host/binding/LuaBinding.h"

namespace LuaPlayer
{
inline constexpr const char* kClassName = "Kestro::LuaScript::LuaPlayer";
// Pushes exactly one value: nil for no player, else the player's box.
void Push(Kestro::Lua::lua_State* L, Player* player);
// The player held by the value at the index; null when it is absent, not a player or empty.
Player* Opt(Kestro::Lua::lua_State* L, int index);
// The type's __gc: releases the box's reference.
int Release(Kestro::Lua::lua_State* L);
} // namespace LuaPlayer

KESTRO_LUA_CLASS(Player, "Kestro::LuaScript::LuaPlayer", &LuaPlayer::Release);
