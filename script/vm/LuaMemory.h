// Allocation through the host allocator with collector accounting; failures raise LUA_ERRMEM
// after one emergency collection. Invariant: GCdebt grows by exactly the bytes handed out.
#pragma once
#include "script/vm/LuaState.h"

namespace Kestro::Lua {

void* luaM_realloc_(lua_State* L, void* block, size_t oldsize, size_t size);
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
