// Reader of precompiled chunks (format 2: 64-bit integers, 32-bit floats, vector constants).
#pragma once
#include "script/vm/LuaStream.h"

namespace Kestro::Lua {

constexpr char LUA_SIGNATURE[] = "\x1bLua";
constexpr int LUAC_VERSION = 0x53;
constexpr int LUAC_FORMAT = 2;
constexpr char LUAC_DATA[] = "\x19\x93\r\n\x1a\n";
constexpr lua_Integer LUAC_INT = 0x5678;
constexpr lua_Number LUAC_NUM = 370.5f;

LClosure* luaU_undump(lua_State* L, ZIO* Z, Mbuffer* buff, const char* name);

}  // namespace Kestro::Lua
