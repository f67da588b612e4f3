// Closures, upvalues and prototypes. Invariant: the open-upvalue list of a thread is sorted by
// decreasing stack level and holds at most one upvalue per slot.
#pragma once
#include "script/vm/LuaState.h"

namespace Kestro::Lua {

constexpr int MAXUPVAL = 255;

Proto* luaF_newproto(lua_State* L);
CClosure* luaF_newCclosure(lua_State* L, int nelems);
LClosure* luaF_newLclosure(lua_State* L, int nelems);
void luaF_initupvals(lua_State* L, LClosure* cl);
UpVal* luaF_findupval(lua_State* L, StkId level);
void luaF_close(lua_State* L, StkId level);
void luaF_freeproto(lua_State* L, Proto* f);
const char* luaF_getlocalname(const Proto* func, int local_number, int pc);

}  // namespace Kestro::Lua
