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
const TValue* luaH_getstr(Table* t, TString* key);
const TValue* luaH_get(Table* t, const TValue* key);
TValue* luaH_newkey(lua_State* L, Table* t, const TValue* key);
TValue* luaH_set(lua_State* L, Table* t, const TValue* key);
Table* luaH_new(lua_State* L);
void luaH_resize(lua_State* L, Table* t, unsigned int nasize, unsigned int nhsize);
void luaH_resizearray(lua_State* L, Table* t, unsigned int nasize);
void luaH_free(lua_State* L, Table* t);
int luaH_next(lua_State* L, Table* t, StkId key);
lua_Unsigned luaH_getn(Table* t);
bool luaH_isdummy(const Table* t);
inline void invalidateTMcache(Table* t) { t->flags = 0; }

}  // namespace Kestro::Lua
