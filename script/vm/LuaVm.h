// The interpreter loop and the operator semantics it shares with the host interface.
#pragma once
#include "script/vm/LuaState.h"

namespace Kestro::Lua {

constexpr int MAXTAGLOOP = 2000;

int luaV_equalobj(lua_State* L, const TValue* t1, const TValue* t2);
inline int luaV_rawequalobj(const TValue* t1, const TValue* t2) { return luaV_equalobj(nullptr, t1, t2); }
int luaV_lessthan(lua_State* L, const TValue* l, const TValue* r);
int luaV_lessequal(lua_State* L, const TValue* l, const TValue* r);
int luaV_tonumber_(lua_State* L, const TValue* obj, lua_Number* n);
int luaV_tointeger(const TValue* obj, lua_Integer* p, int mode);
void luaV_gettable(lua_State* L, const TValue* t, TValue* key, StkId val);
void luaV_settable(lua_State* L, const TValue* t, TValue* key, StkId val);
void luaV_finishOp(lua_State* L);
void luaV_execute(lua_State* L);
void luaV_concat(lua_State* L, int total);
lua_Integer luaV_div(lua_State* L, lua_Integer x, lua_Integer y);
lua_Integer luaV_mod(lua_State* L, lua_Integer x, lua_Integer y);
lua_Integer luaV_shiftl(lua_Integer x, lua_Integer y);
void luaV_objlen(lua_State* L, StkId ra, const TValue* rb);

inline bool tonumber(lua_State* L, const TValue* o, lua_Number* n) {
  if (ttisfloat(o)) { *n = fltvalue(o); return true; }
  if (ttisinteger(o)) { *n = static_cast<lua_Number>(ivalue(o)); return true; }
  return luaV_tonumber_(L, o, n) != 0;
}
inline bool tointeger(const TValue* o, lua_Integer* i) {
  if (ttisinteger(o)) { *i = ivalue(o); return true; }
  return luaV_tointeger(o, i, 0) != 0;
}
inline bool cvt2str(const TValue* o) { return ttisnumber(o); }
inline bool cvt2num(const TValue* o) { return ttisstring(o); }

}  // namespace Kestro::Lua
