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
// luaD_precall of the script function at 'func' once its collector check has run.
int luaD_precallscript(lua_State* L, StkId func, int nresults);
void luaD_call(lua_State* L, StkId func, int nResults);
void luaD_callnoyield(lua_State* L, StkId func, int nResults);
int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t oldtop, ptrdiff_t ef);
StkId luaD_rethook(lua_State* L, CallInfo* ci, StkId firstResult);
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

// The call rules below are the only copies: luaD_precall and the interpreter's inline call and
// return paths all go through them, so hooks, checks and result moves change in one place.

// True when luaD_precall's collector check, stack growth for 'room' slots and call hook would all
// do nothing; only then may the interpreter set a frame up itself.
inline bool luaD_precallisplain(lua_State* L, int room) {
  return !(L->hookmask & LUA_MASKCALL) && G(L)->GCdebt <= 0 && L->stack_last - L->top > room;
}

// Call record of a script function whose function slot, arguments and missing parameters (nil)
// are on the stack, with 'base' its first register; the stack has room for its frame.
inline CallInfo* luaD_pushluaframe(lua_State* L, StkId func, StkId base, const Proto* p, int nresults) {
  CallInfo* ci = L->ci->next ? L->ci->next : luaE_extendCI(L);
  L->ci = ci;
  ci->nresults = static_cast<short>(nresults);
  ci->func = func;
  ci->u.l.base = base;
  L->top = ci->top = base + p->maxstacksize;
  ci->u.l.savedpc = p->code;
  ci->callstatus = CIST_LUA;
  return ci;
}

// Results of a finished call into the slots from 'res' on: 'wanted' of them (nil-filled), or all
// with the top after them. Returns 0 for all results (the caller keeps the new top), else 1.
inline int luaD_moveresults(lua_State* L, const TValue* firstResult, StkId res, int nres, int wanted) {
  switch (wanted) {
    case 0: break;
    case 1:
      if (nres == 0) firstResult = luaO_nilobject();
      setobj(res, firstResult);
      break;
    case LUA_MULTRET:
      for (int i = 0; i < nres; i++) setobj(res + i, firstResult + i);
      L->top = res + nres;
      return 0;
    default: {
      int i = 0;
      for (; i < wanted && i < nres; i++) setobj(res + i, firstResult + i);
      for (; i < wanted; i++) setnilvalue(res + i);
      break;
    }
  }
  L->top = res + wanted;
  return 1;
}

// Ends call 'ci': the return hook when hooks ask for it, then its results into place.
inline int luaD_poscall(lua_State* L, CallInfo* ci, StkId firstResult, int nres) {
  if (L->hookmask & (LUA_MASKRET | LUA_MASKLINE)) firstResult = luaD_rethook(L, ci, firstResult);
  StkId res = ci->func;
  int wanted = ci->nresults;
  L->ci = ci->previous;
  return luaD_moveresults(L, firstResult, res, nres, wanted);
}

// Runs native function 'f' at 'func' with the stack already checked: its call record, the call
// hook, the call, the lock hook on the way back, and its results.
inline void luaD_callnative(lua_State* L, StkId func, lua_CFunction f, int nresults) {
  CallInfo* ci = L->ci->next ? L->ci->next : luaE_extendCI(L);
  L->ci = ci;
  ci->nresults = static_cast<short>(nresults);
  ci->func = func;
  ci->top = L->top + LUA_MINSTACK;
  ci->callstatus = 0;
  if (L->hookmask & LUA_MASKCALL) luaD_hook(L, LUA_HOOKCALL, -1);
  lua_unlock(L);
  int n = f(L);
  lua_lock(L);
  luaD_poscall(L, ci, L->top - n, n);
}

}  // namespace Kestro::Lua
