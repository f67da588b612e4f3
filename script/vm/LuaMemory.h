// Allocation through the host allocator with collector accounting; failures raise LUA_ERRMEM
// after one emergency collection. Invariant: GCdebt grows by exactly the bytes handed out.
#pragma once
#include "script/vm/LuaState.h"

namespace Kestro::Lua {

void* luaM_realloc_(lua_State* L, void* block, size_t oldsize, size_t size);
// luaM_realloc_ without the error: null (the block unchanged) when the request still fails after
// the emergency collection, for callers that must restore their own state before raising.
void* luaM_reallocnothrow_(lua_State* L, void* block, size_t oldsize, size_t size);
// Shrinks a block whose shrinking only saves memory: when the allocator refuses, the block stays
// as it was and false comes back, with no collection and no error. For the shrinks that run inside
// a collector step or error recovery, where collecting again or raising an error is not safe.
template <class T> inline bool luaM_tryshrinkvector(lua_State* L, T*& v, size_t oldn, size_t n) {
  void* p = G(L)->frealloc(G(L)->ud, v, oldn * sizeof(T), n * sizeof(T));
  if (p == nullptr && n > 0) return false;
  G(L)->GCdebt -= static_cast<l_mem>((oldn - n) * sizeof(T));
  v = static_cast<T*>(p);
  return true;
}
[[noreturn]] void luaM_toobig(lua_State* L);
void* luaM_growaux_(lua_State* L, void* block, int* size, size_t size_elem, int limit, const char* what);

template <class T> inline T* luaM_newvector(lua_State* L, size_t n) {
  if (n + 1 > SIZE_MAX / sizeof(T)) luaM_toobig(L);
  return static_cast<T*>(luaM_realloc_(L, nullptr, 0, n * sizeof(T)));
}
template <class T> inline void luaM_freearray(lua_State* L, T* p, size_t n) { luaM_realloc_(L, p, n * sizeof(T), 0); }
template <class T> inline void luaM_reallocvector(lua_State* L, T*& v, size_t oldn, size_t n) {
  if (n + 1 > SIZE_MAX / sizeof(T)) luaM_toobig(L);
  v = static_cast<T*>(luaM_realloc_(L, v, oldn * sizeof(T), n * sizeof(T)));
}
template <class T> inline void luaM_growvector(lua_State* L, T*& v, int nelems, int& size, int limit, const char* what) {
  if (nelems + 1 > size) v = static_cast<T*>(luaM_growaux_(L, v, &size, sizeof(T), limit, what));
}
inline void luaM_free(lua_State* L, void* p, size_t n) { luaM_realloc_(L, p, n, 0); }

}  // namespace Kestro::Lua
