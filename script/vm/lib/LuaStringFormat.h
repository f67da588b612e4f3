// The string library's formatting and binary packing functions (string.format, pack, packsize,
// unpack); registered by the string library's opener.
#pragma once
#include "script/vm/Lua.h"

namespace Kestro::Lua {

int str_format(lua_State* L);
int str_pack(lua_State* L);
int str_packsize(lua_State* L);
int str_unpack(lua_State* L);

}  // namespace Kestro::Lua
