// Auxiliary library: argument checks with uniform messages, string buffers, chunk loading,
// registration helpers and tracebacks, all built on the host interface alone.
#pragma once
#include <cstdio>

#include "script/vm/Lua.h"

namespace Kestro::Lua {

constexpr size_t LUAL_BUFFERSIZE = 8192;
constexpr int LUA_NOREF = -2, LUA_REFNIL = -1;
constexpr const char* LUA_LOADED_TABLE = "_LOADED";

struct luaL_Reg {
  const char* name;
  lua_CFunction func;
};

// Growable string buffer: in-place storage first, then a userdata kept on the stack top.
struct luaL_Buffer {
  char* b;
  size_t size;
  size_t n;
  lua_State* L;
  char initb[LUAL_BUFFERSIZE];
};

void luaL_checkversion_(lua_State* L, lua_Number ver, size_t sz);
inline void luaL_checkversion(lua_State* L) { luaL_checkversion_(L, 503, 0); }

int luaL_getmetafield(lua_State* L, int obj, const char* e);
int luaL_callmeta(lua_State* L, int obj, const char* e);
const char* luaL_tolstring(lua_State* L, int idx, size_t* len);
int luaL_argerror(lua_State* L, int arg, const char* extramsg);
int luaL_typeerror(lua_State* L, int arg, const char* tname);
const char* luaL_checklstring(lua_State* L, int arg, size_t* l);
const char* luaL_optlstring(lua_State* L, int arg, const char* def, size_t* l);
lua_Number luaL_checknumber(lua_State* L, int arg);
lua_Number luaL_optnumber(lua_State* L, int arg, lua_Number def);
lua_Integer luaL_checkinteger(lua_State* L, int arg);
lua_Integer luaL_optinteger(lua_State* L, int arg, lua_Integer def);
void luaL_checkstack(lua_State* L, int sz, const char* msg);
void luaL_checktype(lua_State* L, int arg, int t);
void luaL_checkany(lua_State* L, int arg);
int luaL_newmetatable(lua_State* L, const char* tname);
void luaL_setmetatable(lua_State* L, const char* tname);
void* luaL_testudata(lua_State* L, int ud, const char* tname);
void* luaL_checkudata(lua_State* L, int ud, const char* tname);
void luaL_where(lua_State* L, int lvl);
int luaL_error(lua_State* L, const char* fmt, ...);
int luaL_checkoption(lua_State* L, int arg, const char* def, const char* const lst[]);
int luaL_fileresult(lua_State* L, int stat, const char* fname);
int luaL_execresult(lua_State* L, int stat);
int luaL_ref(lua_State* L, int t);
void luaL_unref(lua_State* L, int t, int ref);
int luaL_loadfilex(lua_State* L, const char* filename, const char* mode);
inline int luaL_loadfile(lua_State* L, const char* f) { return luaL_loadfilex(L, f, nullptr); }
int luaL_loadbufferx(lua_State* L, const char* buff, size_t sz, const char* name, const char* mode);
inline int luaL_loadbuffer(lua_State* L, const char* s, size_t sz, const char* n) {
  return luaL_loadbufferx(L, s, sz, n, nullptr);
}
int luaL_loadstring(lua_State* L, const char* s);
lua_Integer luaL_len(lua_State* L, int idx);
const char* luaL_gsub(lua_State* L, const char* s, const char* p, const char* r);
void luaL_setfuncs(lua_State* L, const luaL_Reg* l, int nup);
int luaL_getsubtable(lua_State* L, int idx, const char* fname);
void luaL_traceback(lua_State* L, lua_State* L1, const char* msg, int level);
void luaL_requiref(lua_State* L, const char* modname, lua_CFunction openf, int glb);
const char* luaL_findtable(lua_State* L, int idx, const char* fname, int szhint);
void luaL_pushmodule(lua_State* L, const char* modname, int sizehint);

inline void luaL_newlibtable(lua_State* L, const luaL_Reg* l) {
  int n = 0;
  while (l[n].name) n++;
  lua_createtable(L, 0, n);
}
inline void luaL_newlib(lua_State* L, const luaL_Reg* l) {
  luaL_checkversion(L);
  luaL_newlibtable(L, l);
  luaL_setfuncs(L, l, 0);
}
inline void luaL_argcheck(lua_State* L, bool cond, int arg, const char* extramsg) {
  if (!cond) luaL_argerror(L, arg, extramsg);
}
inline const char* luaL_checkstring(lua_State* L, int n) { return luaL_checklstring(L, n, nullptr); }
inline const char* luaL_optstring(lua_State* L, int n, const char* d) { return luaL_optlstring(L, n, d, nullptr); }
inline const char* luaL_typename(lua_State* L, int i) { return lua_typename(L, lua_type(L, i)); }
inline int luaL_dofile(lua_State* L, const char* fn) {
  return luaL_loadfile(L, fn) || lua_pcall(L, 0, LUA_MULTRET, 0);
}
inline int luaL_dostring(lua_State* L, const char* s) {
  return luaL_loadstring(L, s) || lua_pcall(L, 0, LUA_MULTRET, 0);
}
inline int luaL_getmetatable(lua_State* L, const char* n) { return lua_getfield(L, LUA_REGISTRYINDEX, n); }

// Buffers
void luaL_buffinit(lua_State* L, luaL_Buffer* B);
char* luaL_prepbuffsize(luaL_Buffer* B, size_t sz);
void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l);
void luaL_addstring(luaL_Buffer* B, const char* s);
void luaL_addvalue(luaL_Buffer* B);
void luaL_pushresult(luaL_Buffer* B);
void luaL_pushresultsize(luaL_Buffer* B, size_t sz);
char* luaL_buffinitsize(lua_State* L, luaL_Buffer* B, size_t sz);
inline char* luaL_prepbuffer(luaL_Buffer* B) { return luaL_prepbuffsize(B, LUAL_BUFFERSIZE); }
inline void luaL_addchar(luaL_Buffer* B, char c) {
  if (B->n >= B->size) luaL_prepbuffsize(B, 1);
  B->b[B->n++] = c;
}
inline void luaL_addsize(luaL_Buffer* B, size_t s) { B->n += s; }
inline void luaL_buffsub(luaL_Buffer* B, size_t s) { B->n -= s; }

}  // namespace Kestro::Lua
