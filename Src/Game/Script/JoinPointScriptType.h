// The track join point script type: a join point as a value, each push a private copy in a block
// of the script allocator that the box's __gc frees. `==` compares boxes, never field values.
#pragma once

#include "script/host/binding/LuaAPI.h"
#include "scripting/game/JoinPointData.h"

namespace Game::LuaScript::API::TrackScript
{
// A new box holding a copy of the point.
void PushJoinPoint(Kestro::Lua::lua_State* L, const Game::TrackLib::JoinPointData& point);
// Nil for null, else PushJoinPoint.
void PushJoinPointOrNil(Kestro::Lua::lua_State* L, const Game::TrackLib::JoinPointData* point);
// The join point of argument i: a join point box or a light userdata pointing at a record; null
// when absent or of another type.
const Game::TrackLib::JoinPointData* OptJoinPoint(const ::LuaScript::ArgumentContext& ctx, int i);
} // namespace Game::LuaScript::API::TrackScript

KESTRO_LUA_CLASS(Game::TrackLib::JoinPointData, "Game::TrackLib::JoinPointData", &LuaScript::FreeBoxedValue);
