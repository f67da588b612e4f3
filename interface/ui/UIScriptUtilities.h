// Script utilities the interface's script classes share: calling an object's method with one
// argument (all results kept), calling a module's "new", setting an integer field, and telling
// or requiring a "UIStringToken" argument. Main script state, game thread.
#pragma once

#include "script/host/LuaRef.h"

#include <cstdint>

class UIStringToken;

namespace Kestro::Lua
{
struct lua_State;
}

namespace Kestro::UserInterface
{
// object[name](object, argument), every result left on the stack; returns how many.
int CallMethod(Kestro::Lua::lua_State* L, int object, const char* name, int argument);
// module.new(module, argument): a reference to its first result, popped.
LuaRef CallNew(Kestro::Lua::lua_State* L, int module, int argument);
// table[name] = value, a script integer.
void SetIntegerField(Kestro::Lua::lua_State* L, int table, const char* name, int32_t value);
// A "UIStringToken" with a token behind it.
bool IsStringToken(Kestro::Lua::lua_State* L, int index);
// The token at the position; otherwise the script's argument error ("UIStringToken" expected).
UIStringToken* CheckStringToken(Kestro::Lua::lua_State* L, int index);
}  // namespace Kestro::UserInterface
