// Tables: an array part for keys 1..n and a chained scatter hash part with Brent's variation.
// Invariant: a colliding node not in its main position is moved, so every chain starts at its main position.
#pragma once
#include "script/vm/LuaState.h"

namespace Kestro::Lua {

constexpr int MAXABITS = 31;
constexpr int MAXHBITS = 30;

const TValue* luaH_getint(Table* t, lua_Integer key);
void luaH_setint(lua_State* L, Table* t, lua_Integer key, TValue* value);
const TValue* luaH_getshortstr(Table* t, TString* key);
// The hash-part half of luaH_getint, for callers that already checked the array part.
const TValue* luaH_getinthash(Table* t, lua_Integer key);
const TValue* luaH_getstr(Table* t, TString* key);
const TValue* luaH_get(Table* t, const TValue* key);
TValue* luaH_newkey(lua_State* L, Table* t, const TValue* key);
TValue* luaH_set(lua_State* L, Table* t, const TValue* key);
// The cell of a key equal only to itself (table, closure, full userdata, thread); when the key is
// missing it is added with a nil value and *added is 1. One main position serves the walk and
// the insertion.
TValue* luaH_getoraddidentity(lua_State* L, Table* t, const TValue* key, int* added);
Table* luaH_new(lua_State* L);
void luaH_resize(lua_State* L, Table* t, unsigned int nasize, unsigned int nhsize);
void luaH_resizearray(lua_State* L, Table* t, unsigned int nasize);
void luaH_free(lua_State* L, Table* t);
int luaH_next(lua_State* L, Table* t, StkId key);
lua_Unsigned luaH_getn(Table* t);
bool luaH_isdummy(const Table* t);
// Every store into a table clears its flags: the metamethod-absence bits (events 0-5) and the
// remembered mark below.
inline void invalidateTMcache(Table* t) { t->flags = 0; }

// Inline forms for the interpreter's hot paths; the results equal those of the calls above.
inline const TValue* luaH_getshortstrinline(Table* t, TString* key) {
  Node* n = &t->node[key->hash & static_cast<unsigned int>(sizenode(t) - 1)];
  for (;;) {
    const TValue* k = gkey(n);
    if (ttisshrstring(k) && tsvalue(k) == key) return gval(n);
    int nx = gnext(n);
    if (nx == 0) return luaO_nilobject();
    n += nx;
  }
}
// Light-userdata keys (the engine's class and registry keys) hash by their mixed address
// (Fibonacci hashing), so a power-of-two mask spreads them without a division.
inline unsigned int luaH_hashpointer(const void* p) {
  return static_cast<unsigned int>((static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull) >> 32);
}
inline const TValue* luaH_getpinline(Table* t, const void* p) {
  Node* n = &t->node[luaH_hashpointer(p) & static_cast<unsigned int>(sizenode(t) - 1)];
  for (;;) {
    const TValue* k = gkey(n);
    if (ttislightuserdata(k) && pvalue(k) == p) return gval(n);
    int nx = gnext(n);
    if (nx == 0) return luaO_nilobject();
    n += nx;
  }
}
// The engine's class-type keys: whether light-userdata 'key' maps to a value other than nil and
// false. A key found mapping to true is remembered in the table until the next store into it,
// which clears kMarkKeyValid with the rest of 'flags'; only true is remembered, the one value no
// collection can clear from a weak table.
constexpr lu_byte kMarkKeyValid = 0x80;
static_assert(kMarkKeyValid > (1u << 5), "the mark bit lies above the metamethod-absence bits");
inline int luaH_marktrue(Table* t, const void* key) {
  if (t->markkey == key && (t->flags & kMarkKeyValid)) return 1;
  const TValue* v = luaH_getpinline(t, key);
  if (ttisboolean(v) && bvalue(v)) {
    t->markkey = key;
    t->flags |= kMarkKeyValid;
    return 1;
  }
  return !l_isfalse(v);
}
inline const TValue* luaH_getintinline(Table* t, lua_Integer key) {
  if (static_cast<lua_Unsigned>(key) - 1u < t->sizearray) return &t->array[key - 1];
  return luaH_getinthash(t, key);
}

}  // namespace Kestro::Lua
