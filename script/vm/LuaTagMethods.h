// Metamethod events, their interned names and the calls that run them.
#pragma once
#include "script/vm/LuaState.h"

namespace Kestro::Lua {

enum TMS {
  TM_INDEX, TM_NEWINDEX, TM_GC, TM_MODE, TM_LEN, TM_EQ, TM_ADD, TM_SUB, TM_MUL, TM_MOD, TM_POW, TM_DIV,
  TM_IDIV, TM_BAND, TM_BOR, TM_BXOR, TM_SHL, TM_SHR, TM_UNM, TM_BNOT, TM_LT, TM_LE, TM_CONCAT, TM_CALL
};

void luaT_init(lua_State* L);
const TValue* luaT_gettm(Table* events, TMS event, TString* ename);
const TValue* luaT_gettmbyobj(lua_State* L, const TValue* o, TMS event);
const char* luaT_objtypename(lua_State* L, const TValue* o);
void luaT_callTM(lua_State* L, const TValue* f, const TValue* p1, const TValue* p2, TValue* p3, int hasres);
int luaT_callbinTM(lua_State* L, const TValue* p1, const TValue* p2, StkId res, TMS event);
void luaT_trybinTM(lua_State* L, const TValue* p1, const TValue* p2, StkId res, TMS event);
int luaT_callorderTM(lua_State* L, const TValue* p1, const TValue* p2, TMS event);
// The metatable that governs a value: its own for tables and full userdata, else the per-type one.
Table* luaT_metatableof(lua_State* L, const TValue* o);

// Fast absence test through the table's cache bits (events 0-5 only).
inline const TValue* fasttm(lua_State* L, Table* et, TMS e) {
  if (et == nullptr || (et->flags & (1u << e))) return nullptr;
  return luaT_gettm(et, e, G(L)->tmname[e]);
}

}  // namespace Kestro::Lua
