// Binding routines every path script class shares: the argument rules (integers, vectors, numbers,
// flags), the part and change-list pushes and arrays, the required-argument errors, and the __gc
// of the boxes that hold one counted reference each. Script thread only.
#pragma once

#include "Src/Game/Paths/PathChangeList.h"
#include "script/host/binding/LuaAPI.h"

#include <vector>

namespace Game::LuaScript::API::PathsScript
{
// The integer rule of the path methods: integers as they are, integral floats and numeric strings
// converted, anything else (and an absent argument) 0.
int64_t IntegerArgument(const ::LuaScript::ArgumentContext& ctx, int i);
// A vector3, else (0, 0, 0).
fVector3 PositionArgument(const ::LuaScript::ArgumentContext& ctx, int i);
// A number or a numeric string, else 0.
float NumberArgument(const ::LuaScript::ArgumentContext& ctx, int i);
// True only for the boolean true.
bool FlagArgument(const ::LuaScript::ArgumentContext& ctx, int i);

// The part's box, or nil; the box takes its own reference.
void PushPart(Kestro::Lua::lua_State* L, PathsLib::IPathPart* part);
void PushList(Kestro::Lua::lua_State* L, PathsLib::PathChangeList* list);
void PushVector(Kestro::Lua::lua_State* L, const fVector3* v);
// A 1-based array of the parts.
void PushPartArray(Kestro::Lua::lua_State* L, const std::vector<PathsLib::PathPartRef>& parts);
// table[key] = part (nil for none) on the table at the top.
void SetPartField(Kestro::Lua::lua_State* L, const char* key, PathsLib::IPathPart* part);
void SetListField(Kestro::Lua::lua_State* L, const char* key, PathsLib::PathChangeList* list);

// The path parts among the values of the table argument, in the order of `next`; values of other
// types are skipped, a non-table argument gives none.
std::vector<PathsLib::PathPartRef> PartsOfTable(const ::LuaScript::ArgumentContext& ctx, int i);

// A script error with the message alone.
[[noreturn]] void Raise(Kestro::Lua::lua_State* L, const char* message);
// "<method>: Null nEntityID (<i>) specified" for an id that is absent, not an integer or 0.
EntityID RequireEntity(const ::LuaScript::ArgumentContext& ctx, int i);
// The object of argument i, or "<method>: Not provided <what> (<i>)" when it is missing or of
// another type: raised before the method changes anything.
PathsLib::IPathPart* RequirePart(const ::LuaScript::ArgumentContext& ctx, int i);
PathsLib::PathChangeList* RequireList(const ::LuaScript::ArgumentContext& ctx, int i);
[[noreturn]] void RaiseMissing(const ::LuaScript::ArgumentContext& ctx, const char* what, int i);

// __gc of the part and change-list boxes: each drops its box's reference.
int CollectPart(Kestro::Lua::lua_State* L);
int CollectChangeList(Kestro::Lua::lua_State* L);
} // namespace Game::LuaScript::API::PathsScript

KESTRO_LUA_CLASS(Game::PathsLib::IPathPart, "Game::PathsLib::IPathPart", &Game::LuaScript::API::PathsScript::CollectPart);
KESTRO_LUA_CLASS(Game::PathsLib::PathChangeList, "Game::PathsLib::PathChangeList",
                 &Game::LuaScript::API::PathsScript::CollectChangeList);
