// Metamethod lookup (own metatable for tables and full userdata, per-type otherwise) and calls.
#include "script/vm/LuaTagMethods.h"

#include "script/vm/LuaCall.h"
#include "script/vm/LuaCollector.h"
#include "script/vm/LuaDebug.h"
#include "script/vm/LuaString.h"
#include "script/vm/LuaTable.h"
#include "script/vm/LuaVm.h"

namespace Kestro::Lua {

// Interns the event names, then finds and runs the metamethods behind operators. A lookup goes
// from a value to its governing metatable and on to the event's name there; binary events try the
// first operand, then the second. The call copies function and operands to the stack top and moves
// the result to its slot. Name setup must come first, since lookups read those strings.
void luaT_init(lua_State* L) {
  // Order must match TMS, because the index is the event: "__eq" sits at 5, as TM_EQ does.
  static const char* const names[TM_N] = {"__index", "__newindex", "__gc",  "__mode", "__len",  "__eq",
                                          "__add",   "__sub",      "__mul", "__mod",  "__pow",  "__div",
                                          "__idiv",  "__band",     "__bor", "__bxor", "__shl",  "__shr",
                                          "__unm",   "__bnot",     "__lt",  "__le",   "__concat", "__call"};
  for (int i = 0; i < TM_N; i++) {
    G(L)->tmname[i] = luaS_new(L, names[i]);
    luaC_fix(L, obj2gco(G(L)->tmname[i]));
  }
}

// Only for events 0-5: TM_EQ sets bit 0x20, while event 7 would set kMarkKeyValid and later ones
// fall outside the byte.
const TValue* luaT_gettm(Table* events, TMS event, TString* ename) {
  const TValue* tm = luaH_getshortstr(events, ename);
  if (ttisnil(tm)) {
    events->flags |= static_cast<lu_byte>(1u << event);  // cache the absence
    return nullptr;
  }
  return tm;
}

Table* luaT_metatableof(lua_State* L, const TValue* o) {
  switch (ttnov(o)) {
    case LUA_TTABLE: return hvalue(o)->metatable;
    case LUA_TUSERDATA: return uvalue(o)->metatable;
    default: return G(L)->mt[ttnov(o)];
  }
}

const TValue* luaT_gettmbyobj(lua_State* L, const TValue* o, TMS event) {
  Table* mt = luaT_metatableof(L, o);
  return mt ? luaH_getshortstr(mt, G(L)->tmname[event]) : luaO_nilobject();
}

const char* luaT_objtypename(lua_State*, const TValue* o) { return ttypename(ttnov(o)); }

void luaT_callTM(lua_State* L, const TValue* f, const TValue* p1, const TValue* p2, TValue* p3, int hasres) {
  // Kept as an offset, since the call may reallocate the stack and leave p3 dangling.
  ptrdiff_t result = savestack(L, p3);
  StkId func = L->top;
  setobj(func, f);
  setobj(func + 1, p1);
  setobj(func + 2, p2);
  L->top += 3;
  // Without a result, p3 is a third argument, such as the value being stored.
  if (!hasres) setobj(L->top++, p3);
  // Only a call from a script frame may yield: the interpreter can complete the instruction later.
  if (isLua(L->ci)) luaD_call(L, func, hasres);
  else luaD_callnoyield(L, func, hasres);
  if (hasres) {
    p3 = restorestack(L, result);
    setobj(p3, --L->top);
  }
}

int luaT_callbinTM(lua_State* L, const TValue* p1, const TValue* p2, StkId res, TMS event) {
  const TValue* tm = luaT_gettmbyobj(L, p1, event);
  if (ttisnil(tm)) tm = luaT_gettmbyobj(L, p2, event);
  if (ttisnil(tm)) return 0;
  luaT_callTM(L, tm, p1, p2, res, 1);
  return 1;
}

void luaT_trybinTM(lua_State* L, const TValue* p1, const TValue* p2, StkId res, TMS event) {
  if (luaT_callbinTM(L, p1, p2, res, event)) return;
  switch (event) {
    case TM_CONCAT: luaG_concaterror(L, p1, p2);
    case TM_BAND: case TM_BOR: case TM_BXOR: case TM_SHL: case TM_SHR: case TM_BNOT: {
      lua_Number dummy;
      // If both operands convert to numbers, the fault is a missing integer form, as in 1.5 & 1.
      if (tonumber(L, p1, &dummy) && tonumber(L, p2, &dummy)) luaG_tointerror(L, p1, p2);
      luaG_opinterror(L, p1, p2, "perform bitwise operation on");
    }
    default: luaG_opinterror(L, p1, p2, "perform arithmetic on");
  }
}

int luaT_callorderTM(lua_State* L, const TValue* p1, const TValue* p2, TMS event) {
  // The result lands just above the live stack, at the restored L->top; -1 means no metamethod.
  if (!luaT_callbinTM(L, p1, p2, L->top, event)) return -1;
  return !l_isfalse(L->top);
}

}  // namespace Kestro::Lua
