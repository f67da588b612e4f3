// Openers of the standard libraries (each is called through luaL_requiref).
#pragma once
#include "script/vm/Lua.h"

namespace Kestro::Lua {

int luaopen_base(lua_State* L);

}  // namespace Kestro::Lua
