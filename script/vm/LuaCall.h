// Calls between script and native code, errors with non-local unwinding, protected calls,
// coroutines and the value stack. Invariant: every pointer into the stack is fixed up when it moves.
#pragma once
#include "script/vm/LuaStream.h"

namespace Kestro::Lua {

using Pfunc = void (*)(lua_State* L, void* ud);

// Text chunks go to the compiler, which registers itself here when it is linked in.
using luaD_TextParser = LClosure* (*)(lua_State* L, ZIO* z, Mbuffer* buff, const char* name, int firstchar);
void luaD_settextparser(luaD_TextParser parser);

int luaD_protectedparser(lua_State* L, ZIO* z, const char* name, const char* mode);
void luaD_hook(lua_State* L, int event, int line);
int luaD_precall(lua_State* L, StkId func, int nresults);
void luaD_call(lua_State* L, StkId func, int nResults);
void luaD_callnoyield(lua_State* L, StkId func, int nResults);
int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t oldtop, ptrdiff_t ef);
int luaD_poscall(lua_State* L, CallInfo* ci, StkId firstResult, int nres);
void luaD_reallocstack(lua_State* L, int newsize);
void luaD_growstack(lua_State* L, int n);
void luaD_shrinkstack(lua_State* L);
void luaD_inctop(lua_State* L);
[[noreturn]] void luaD_throw(lua_State* L, int errcode);
int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud);
void seterrorobj(lua_State* L, int errcode, StkId oldtop);

inline void luaD_checkstack(lua_State* L, int n) {
  if (L->stack_last - L->top <= n) luaD_growstack(L, n);
}
inline ptrdiff_t savestack(lua_State* L, const TValue* p) {
  return reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(L->stack);
}
inline StkId restorestack(lua_State* L, ptrdiff_t n) {
  return reinterpret_cast<StkId>(reinterpret_cast<char*>(L->stack) + n);
}
inline void api_incr_top(lua_State* L) { L->top++; }

}  // namespace Kestro::Lua
