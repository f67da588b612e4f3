// Openers of the standard libraries (each is called through luaL_requiref).
#pragma once
#include "script/vm/Lua.h"

namespace Kestro::Lua {

int luaopen_base(lua_State* L);
int luaopen_coroutine(lua_State* L);
// The coroutine library's own create function, whatever scripts did to the library's table.
lua_CFunction luaL_coroutinecreate();
int luaopen_table(lua_State* L);
int luaopen_math(lua_State* L);
int luaopen_string(lua_State* L);
int luaopen_utf8(lua_State* L);
int luaopen_package(lua_State* L);
int luaopen_debug(lua_State* L);

// Opens the libraries every engine state gets (all of the above but debug) as globals.
void luaL_openengine(lua_State* L);

}  // namespace Kestro::Lua
