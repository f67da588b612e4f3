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
// Marks a prototype whose whole body forwards its variable arguments to a function held in an
// upvalue with another upvalue put first (`function(...) return f(o, ...) end`, any number of
// fixed parameters before the dots): the interpreter may run such a call without dispatching its
// instructions. Set once when the prototype is complete (compiled or loaded); never changes after.
void luaF_classifyforwarder(Proto* f);
const char* luaF_getlocalname(const Proto* func, int local_number, int pc);

}  // namespace Kestro::Lua
