// Interned short strings, long strings, the API string cache and full userdata creation.
// Invariant: equal short strings are one object, so their equality is pointer equality.
#pragma once
#include "script/vm/LuaState.h"

namespace Kestro::Lua {

unsigned int luaS_hash(const char* str, size_t l, unsigned int seed);
unsigned int luaS_hashlongstr(TString* ts);
bool luaS_eqlngstr(TString* a, TString* b);
void luaS_resize(lua_State* L, int newsize);
void luaS_clearcache(global_State* g);
void luaS_init(lua_State* L);
void luaS_remove(lua_State* L, TString* ts);
Udata* luaS_newudata(lua_State* L, size_t s);
TString* luaS_newlstr(lua_State* L, const char* str, size_t l);
TString* luaS_new(lua_State* L, const char* str);
TString* luaS_createlngstrobj(lua_State* L, size_t l);
inline size_t sizelstring(size_t l) { return sizeof(TString) + (l + 1); }
inline bool eqshrstr(const TString* a, const TString* b) { return a == b; }

}  // namespace Kestro::Lua
