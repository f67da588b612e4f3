// Every block of the machine passes through luaM_realloc_, which keeps the collector's debt.
#include "script/vm/LuaMemory.h"

#include "script/vm/LuaCall.h"
#include "script/vm/LuaCollector.h"
#include "script/vm/LuaDebug.h"

namespace Kestro::Lua {

// Grows, resizes and frees blocks through the host's frealloc. luaM_growaux_ picks array
// capacities and luaM_realloc_ turns a failed request into LUA_ERRMEM; both rest on
// luaM_reallocnothrow_, which retries once after a full collection.
constexpr int MINSIZEARRAY = 4;

void* luaM_growaux_(lua_State* L, void* block, int* size, size_t size_elems, int limit, const char* what) {
  int newsize;
  // From half the limit on, doubling could pass it: with limit 100, size 32 grows to 64, then 100,
  // then raises.
  if (*size >= limit / 2) {
    if (*size >= limit) luaG_runerror(L, "too many %s (limit is %d)", what, limit);
    newsize = limit;
  } else {
    newsize = (*size) * 2;
    if (newsize < MINSIZEARRAY) newsize = MINSIZEARRAY;
  }
  if (static_cast<size_t>(newsize) + 1 > SIZE_MAX / size_elems) luaM_toobig(L);
  // An error leaves from here before *size changes, so the caller's size still matches its old
  // block.
  void* newblock = luaM_realloc_(L, block, static_cast<size_t>(*size) * size_elems,
                                 static_cast<size_t>(newsize) * size_elems);
  *size = newsize;
  return newblock;
}

void luaM_toobig(lua_State* L) { luaG_runerror(L, "memory allocation error: block too big"); }

void* luaM_reallocnothrow_(lua_State* L, void* block, size_t osize, size_t nsize) {
  global_State* g = G(L);
  size_t realosize = block ? osize : 0;
  void* newblock = g->frealloc(g->ud, block, osize, nsize);
  if (newblock == nullptr && nsize > 0) {
    if (g->version == nullptr) return nullptr;  // the state is not built yet: nothing to collect
    luaC_fullgc(L, 1);
    newblock = g->frealloc(g->ud, block, osize, nsize);
    if (newblock == nullptr) return nullptr;
  }
  // Unsigned arithmetic lets a shrink wrap to the right negative step: freeing 64 bytes lowers the
  // debt by 64.
  g->GCdebt = static_cast<l_mem>(static_cast<lu_mem>(g->GCdebt) + nsize - realosize);
  return newblock;
}

void* luaM_realloc_(lua_State* L, void* block, size_t osize, size_t nsize) {
  void* newblock = luaM_reallocnothrow_(L, block, osize, nsize);
  if (newblock == nullptr && nsize > 0) luaD_throw(L, LUA_ERRMEM);
  return newblock;
}

}  // namespace Kestro::Lua
