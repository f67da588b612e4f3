// Base library: the global functions every script sees (types, raw access, iteration,
// metatables, errors, protected calls, loading, printing and collector control).
#include <cctype>
#include <cstdio>
#include <cstring>

#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"

namespace Kestro::Lua {

namespace {
int luaB_print(lua_State* L) {
  int n = lua_gettop(L);
  lua_getglobal(L, "tostring");
  for (int i = 1; i <= n; i++) {
    lua_pushvalue(L, -1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    size_t l;
    const char* s = lua_tolstring(L, -1, &l);
    if (s == nullptr) return luaL_error(L, "'tostring' must return a string to 'print'");
    if (i > 1) std::fwrite("\t", 1, 1, stdout);
    std::fwrite(s, 1, l, stdout);
    lua_pop(L, 1);
  }
  std::fwrite("\n", 1, 1, stdout);
  std::fflush(stdout);
  return 0;
}


// Whole-text integer in the given base with optional sign and surrounding white space;
// wraps around on overflow.
const char* b_str2int(const char* s, int base, lua_Integer* pn) {
  lua_Unsigned n = 0;
  bool neg = false;
  s += std::strspn(s, " \f\n\r\t\v");
  if (*s == '-') {
    s++;
    neg = true;
  } else if (*s == '+') {
    s++;
  }
  if (!std::isalnum(static_cast<unsigned char>(*s))) return nullptr;
  do {
    int c = static_cast<unsigned char>(*s);
    int digit = std::isdigit(c) ? c - '0' : (std::toupper(c) - 'A') + 10;
    if (digit >= base) return nullptr;
    n = n * static_cast<lua_Unsigned>(base) + static_cast<lua_Unsigned>(digit);
    s++;
  } while (std::isalnum(static_cast<unsigned char>(*s)));
  s += std::strspn(s, " \f\n\r\t\v");
  *pn = static_cast<lua_Integer>(neg ? (0u - n) : n);
  return s;
}

int luaB_tonumber(lua_State* L) {
  if (lua_isnoneornil(L, 2)) {
    if (lua_type(L, 1) == LUA_TNUMBER) {
      lua_settop(L, 1);
      return 1;
    }
    size_t l;
    const char* s = lua_tolstring(L, 1, &l);
    if (s != nullptr && lua_stringtonumber(L, s) == l + 1) return 1;
    luaL_checkany(L, 1);
  } else {
    lua_Integer base = luaL_checkinteger(L, 2);
    luaL_checktype(L, 1, LUA_TSTRING);
    size_t l;
    const char* s = lua_tolstring(L, 1, &l);
    luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
    lua_Integer n;
    if (b_str2int(s, static_cast<int>(base), &n) == s + l) {
      lua_pushinteger(L, n);
      return 1;
    }
  }
  lua_pushnil(L);
  return 1;
}

int luaB_error(lua_State* L) {
  int level = static_cast<int>(luaL_optinteger(L, 2, 1));
  lua_settop(L, 1);
  if (lua_type(L, 1) == LUA_TSTRING && level > 0) {
    luaL_where(L, level);
    lua_pushvalue(L, 1);
    lua_concat(L, 2);
  } else if (lua_type(L, 1) == LUA_TNUMBER && level > 0) {
    luaL_where(L, level);
    lua_pushvalue(L, 1);
    lua_concat(L, 2);
  }
  return lua_error(L);
}

int luaB_getmetatable(lua_State* L) {
  luaL_checkany(L, 1);
  if (!lua_getmetatable(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  luaL_getmetafield(L, 1, "__metatable");
  return 1;
}

int luaB_setmetatable(lua_State* L) {
  int t = lua_type(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
  if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL) return luaL_error(L, "cannot change a protected metatable");
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

int luaB_rawequal(lua_State* L) {
  luaL_checkany(L, 1);
  luaL_checkany(L, 2);
  lua_pushboolean(L, lua_rawequal(L, 1, 2));
  return 1;
}

int luaB_rawlen(lua_State* L) {
  int t = lua_type(L, 1);
  luaL_argcheck(L, t == LUA_TTABLE || t == LUA_TSTRING, 1, "table or string expected");
  lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, 1)));
  return 1;
}

int luaB_rawget(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  lua_rawget(L, 1);
  return 1;
}

int luaB_rawset(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  luaL_checkany(L, 3);
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 1;
}

int luaB_collectgarbage(lua_State* L) {
  static const char* const opts[] = {"stop", "restart", "collect", "count", "step", "setpause", "setstepmul",
                                     "isrunning", "sequence", nullptr};
  static const int optsnum[] = {LUA_GCSTOP, LUA_GCRESTART, LUA_GCCOLLECT, LUA_GCCOUNT, LUA_GCSTEP,
                                LUA_GCSETPAUSE, LUA_GCSETSTEPMUL, LUA_GCISRUNNING, LUA_GCSEQUENCE};
  int o = optsnum[luaL_checkoption(L, 1, "collect", opts)];
  int ex = static_cast<int>(luaL_optinteger(L, 2, 0));
  int res = lua_gc(L, o, ex);
  switch (o) {
    case LUA_GCCOUNT: {
      int b = lua_gc(L, LUA_GCCOUNTB, 0);
      lua_pushnumber(L, static_cast<lua_Number>(res) + (static_cast<lua_Number>(b) / 1024));
      return 1;
    }
    case LUA_GCSTEP:
    case LUA_GCISRUNNING: lua_pushboolean(L, res); return 1;
    default: lua_pushinteger(L, res); return 1;
  }
}

int luaB_type(lua_State* L) {
  int t = lua_type(L, 1);
  luaL_argcheck(L, t != LUA_TNONE, 1, "value expected");
  lua_pushvalue(L, lua_upvalueindex(t + 1));
  return 1;
}

int pairsmeta(lua_State* L, const char* method, bool iszero, lua_CFunction iter) {
  luaL_checkany(L, 1);
  if (luaL_getmetafield(L, 1, method) == LUA_TNIL) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushcfunction(L, iter);
    lua_pushvalue(L, 1);
    if (iszero) lua_pushinteger(L, 0);
    else lua_pushnil(L);
  } else {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 3);
  }
  return 3;
}

int luaB_next(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 2);
  if (lua_next(L, 1)) return 2;
  lua_pushnil(L);
  return 1;
}

int luaB_pairs(lua_State* L) { return pairsmeta(L, "__pairs", false, luaB_next); }

// Iterator with metamethods, chosen when the object has an "__index" metafield.
int ipairsaux(lua_State* L) {
  lua_Integer i = luaL_checkinteger(L, 2) + 1;
  lua_pushinteger(L, i);
  return (lua_geti(L, 1, i) == LUA_TNIL) ? 1 : 2;
}

int ipairsaux_raw(lua_State* L) {
  lua_Integer i = luaL_checkinteger(L, 2) + 1;
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_pushinteger(L, i);
  return (lua_rawgeti(L, 1, i) == LUA_TNIL) ? 1 : 2;
}

int luaB_ipairs(lua_State* L) {
  luaL_checkany(L, 1);
  lua_CFunction iter = (luaL_getmetafield(L, 1, "__index") != LUA_TNIL) ? ipairsaux : ipairsaux_raw;
  if (iter == ipairsaux) lua_pop(L, 1);
  lua_pushcfunction(L, iter);
  lua_pushvalue(L, 1);
  lua_pushinteger(L, 0);
  return 3;
}

int load_aux(lua_State* L, int status, int envidx) {
  if (status == LUA_OK) {
    if (envidx != 0) {
      lua_pushvalue(L, envidx);
      if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
  }
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

int luaB_loadfile(lua_State* L) {
  const char* fname = luaL_optstring(L, 1, nullptr);
  const char* mode = luaL_optstring(L, 2, nullptr);
  int env = (!lua_isnone(L, 3) ? 3 : 0);
  int status = luaL_loadfilex(L, fname, mode);
  return load_aux(L, status, env);
}

constexpr int RESERVEDSLOT = 5;  // the reader keeps its piece here so it is not collected

const char* generic_reader(lua_State* L, void*, size_t* size) {
  luaL_checkstack(L, 2, "too many nested functions");
  lua_pushvalue(L, 1);
  lua_call(L, 0, 1);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    *size = 0;
    return nullptr;
  }
  if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
  lua_replace(L, RESERVEDSLOT);
  return lua_tolstring(L, RESERVEDSLOT, size);
}

int luaB_load(lua_State* L) {
  size_t l;
  const char* s = lua_tolstring(L, 1, &l);
  const char* mode = luaL_optstring(L, 3, "bt");
  int env = (!lua_isnone(L, 4) ? 4 : 0);
  int status;
  if (s != nullptr) {
    const char* chunkname = luaL_optstring(L, 2, s);
    status = luaL_loadbufferx(L, s, l, chunkname, mode);
  } else {
    const char* chunkname = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, RESERVEDSLOT);
    status = lua_load(L, generic_reader, nullptr, chunkname, mode);
  }
  return load_aux(L, status, env);
}

int dofilecont(lua_State* L, int, lua_KContext) { return lua_gettop(L) - 1; }

int luaB_dofile(lua_State* L) {
  const char* fname = luaL_optstring(L, 1, nullptr);
  lua_settop(L, 1);
  if (luaL_loadfile(L, fname) != LUA_OK) return lua_error(L);
  lua_callk(L, 0, LUA_MULTRET, 0, dofilecont);
  return dofilecont(L, 0, 0);
}

int luaB_assert(lua_State* L) {
  if (lua_toboolean(L, 1)) return lua_gettop(L);
  luaL_checkany(L, 1);
  lua_remove(L, 1);
  lua_pushliteral(L, "assertion failed!");
  lua_settop(L, 1);  // the message, or the default when there was none
  return luaB_error(L);
}

int luaB_select(lua_State* L) {
  int n = lua_gettop(L);
  if (lua_type(L, 1) == LUA_TSTRING && *lua_tostring(L, 1) == '#') {
    lua_pushinteger(L, n - 1);
    return 1;
  }
  lua_Integer i = luaL_checkinteger(L, 1);
  if (i < 0) i = n + i;
  else if (i > n) i = n;
  luaL_argcheck(L, 1 <= i, 1, "index out of range");
  return n - static_cast<int>(i);
}

// Results of pcall and xpcall: false and the error object, or everything above the base.
int finishpcall(lua_State* L, int status, lua_KContext extra) {
  if (status != LUA_OK && status != LUA_YIELD) {
    lua_pushboolean(L, 0);
    lua_pushvalue(L, -2);
    return 2;
  }
  return lua_gettop(L) - static_cast<int>(extra);
}

int luaB_pcall(lua_State* L) {
  luaL_checkany(L, 1);
  lua_pushboolean(L, 1);
  lua_insert(L, 1);
  int status = lua_pcallk(L, lua_gettop(L) - 2, LUA_MULTRET, 0, 0, finishpcall);
  return finishpcall(L, status, 0);
}

int luaB_xpcall(lua_State* L) {
  int n = lua_gettop(L);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_pushboolean(L, 1);
  lua_pushvalue(L, 1);
  lua_rotate(L, 3, 2);  // true, function, arguments above the handler
  int status = lua_pcallk(L, n - 2, LUA_MULTRET, 2, 2, finishpcall);
  return finishpcall(L, status, 2);
}

int luaB_tostring(lua_State* L) {
  luaL_checkany(L, 1);
  luaL_tolstring(L, 1, nullptr);
  return 1;
}

const luaL_Reg kBaseFuncs[] = {
    {"assert", luaB_assert},   {"collectgarbage", luaB_collectgarbage},
    {"dofile", luaB_dofile},   {"error", luaB_error},
    {"getmetatable", luaB_getmetatable}, {"ipairs", luaB_ipairs},
    {"loadfile", luaB_loadfile}, {"load", luaB_load},
    {"loadstring", luaB_load}, {"next", luaB_next},
    {"pairs", luaB_pairs},     {"pcall", luaB_pcall},
    {"print", luaB_print},     {"rawequal", luaB_rawequal},
    {"rawlen", luaB_rawlen},   {"rawget", luaB_rawget},
    {"rawset", luaB_rawset},   {"select", luaB_select},
    {"setmetatable", luaB_setmetatable}, {"tonumber", luaB_tonumber},
    {"tostring", luaB_tostring}, {"type", nullptr},
    {"xpcall", luaB_xpcall},   {"_G", nullptr},
    {"_VERSION", nullptr},     {nullptr, nullptr}};
}  // namespace

int luaopen_base(lua_State* L) {
  lua_pushglobaltable(L);
  for (const luaL_Reg* r = kBaseFuncs; r->name; r++) {
    if (r->func == nullptr) continue;  // placeholders are filled below
    lua_pushcfunction(L, r->func);
    lua_setfield(L, -2, r->name);
  }
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "_G");
  lua_pushliteral(L, "Lua 5.3");
  lua_setfield(L, -2, "_VERSION");
  for (int t = LUA_TNIL; t < LUA_NUMTAGS; t++) lua_pushstring(L, lua_typename(L, t));
  lua_pushcclosure(L, luaB_type, LUA_NUMTAGS);
  lua_setfield(L, -2, "type");
  return 1;
}

}  // namespace Kestro::Lua
