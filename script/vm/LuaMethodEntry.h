// The bound-method entry of lua_methodentrykeyed as an inline for the binding layer's method
// prologue, which every engine method runs: the same reads and the same trim, without a call.
#pragma once
#include "script/vm/LuaTable.h"

namespace Kestro::Lua {

// The method entry's count: trailing nils above index 1 ('first') dropped.
inline int luaE_methodcount(lua_State* L, StkId first, StkId top) {
  if (top - first > 1 && ttisnil(top - 1)) {
    lua_lock(L);
    do --top;
    while (top > first && ttisnil(top - 1));
    L->top = top;
  }
  return static_cast<int>(top - first) - 1;
}

// lua_methodentrykeyed (Lua.h), which is this function called: a full userdata at index 1 is read
// here, anything else goes to lua_methodentry.
__attribute__((always_inline)) inline int lua_methodentrykeyedinline(lua_State* L, const void* key, void** object,
                                                                     int* keyed) {
  StkId first = L->ci->func + 1;
  StkId top = L->top;
  if (__builtin_expect(first < top && ttisfulluserdata(first), 1)) {
    Udata* u = uvalue(first);
    Table* mt = u->metatable;
    *keyed = mt != nullptr && luaH_marktrue(mt, key);
    std::memcpy(object, getudatamem(u), sizeof *object);
    return luaE_methodcount(L, first, top);
  }
  *keyed = 0;
  return lua_methodentry(L, object);
}

}  // namespace Kestro::Lua
