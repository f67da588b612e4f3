// Debug library: introspection of stacks, locals, upvalues and hooks for hosts that open it
// (engine states do not). Lua hooks live in a weak-keyed registry table indexed by thread.
#include <cstdio>
#include <cstring>

#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"

namespace Kestro::Lua {

namespace {
const int kHookKey = 0;

void CheckStack(lua_State* L, lua_State* L1, int n) {
  if (L != L1 && !lua_checkstack(L1, n)) luaL_error(L, "stack overflow");
}

// The target thread (argument 1 when it is a thread) and the offset of the other arguments.
lua_State* GetThread(lua_State* L, int* arg) {
  if (lua_isthread(L, 1)) {
    *arg = 1;
    return lua_tothread(L, 1);
  }
  *arg = 0;
  return L;
}

int db_getregistry(lua_State* L) {
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  return 1;
}

int db_getmetatable(lua_State* L) {
  luaL_checkany(L, 1);
  if (!lua_getmetatable(L, 1)) lua_pushnil(L);
  return 1;
}

int db_setmetatable(lua_State* L) {
  int t = lua_type(L, 2);
  luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

int db_getuservalue(lua_State* L) {
  if (lua_type(L, 1) != LUA_TUSERDATA)
    lua_pushnil(L);
  else
    lua_getuservalue(L, 1);
  return 1;
}

int db_setuservalue(lua_State* L) {
  luaL_checktype(L, 1, LUA_TUSERDATA);
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  lua_setuservalue(L, 1);
  return 1;
}

void SetTabS(lua_State* L, const char* k, const char* v) {
  lua_pushstring(L, v);
  lua_setfield(L, -2, k);
}
void SetTabI(lua_State* L, const char* k, int v) {
  lua_pushinteger(L, v);
  lua_setfield(L, -2, k);
}
void SetTabB(lua_State* L, const char* k, int v) {
  lua_pushboolean(L, v);
  lua_setfield(L, -2, k);
}

// Moves the value on L1's top into the result table on L's top under field k.
void TreatStackOption(lua_State* L, lua_State* L1, const char* k) {
  if (L == L1)
    lua_rotate(L, -2, 1);
  else
    lua_xmove(L1, L, 1);
  lua_setfield(L, -2, k);
}

int db_getinfo(lua_State* L) {
  lua_Debug ar;
  int arg;
  lua_State* L1 = GetThread(L, &arg);
  const char* options = luaL_optstring(L, arg + 2, "flnStu");
  CheckStack(L, L1, 3);
  if (lua_isfunction(L, arg + 1)) {
    options = lua_pushfstring(L, ">%s", options);
    lua_pushvalue(L, arg + 1);
    lua_xmove(L, L1, 1);
  } else {
    if (!lua_getstack(L1, static_cast<int>(luaL_checkinteger(L, arg + 1)), &ar)) {
      lua_pushnil(L);
      return 1;
    }
  }
  if (!lua_getinfo(L1, options, &ar)) return luaL_argerror(L, arg + 2, "invalid option");
  lua_newtable(L);
  if (std::strchr(options, 'S')) {
    SetTabS(L, "source", ar.source);
    SetTabS(L, "short_src", ar.short_src);
    SetTabI(L, "linedefined", ar.linedefined);
    SetTabI(L, "lastlinedefined", ar.lastlinedefined);
    SetTabS(L, "what", ar.what);
  }
  if (std::strchr(options, 'l')) SetTabI(L, "currentline", ar.currentline);
  if (std::strchr(options, 'u')) {
    SetTabI(L, "nups", ar.nups);
    SetTabI(L, "nparams", ar.nparams);
    SetTabB(L, "isvararg", ar.isvararg);
  }
  if (std::strchr(options, 'n')) {
    SetTabS(L, "name", ar.name);
    SetTabS(L, "namewhat", ar.namewhat);
  }
  if (std::strchr(options, 't')) SetTabB(L, "istailcall", ar.istailcall);
  if (std::strchr(options, 'L')) TreatStackOption(L, L1, "activelines");
  if (std::strchr(options, 'f')) TreatStackOption(L, L1, "func");
  return 1;
}

int db_getlocal(lua_State* L) {
  int arg;
  lua_State* L1 = GetThread(L, &arg);
  lua_Debug ar;
  int nvar = static_cast<int>(luaL_checkinteger(L, arg + 2));
  if (lua_isfunction(L, arg + 1)) {
    lua_pushvalue(L, arg + 1);
    lua_pushstring(L, lua_getlocal(L, nullptr, nvar));
    return 1;
  }
  int level = static_cast<int>(luaL_checkinteger(L, arg + 1));
  if (!lua_getstack(L1, level, &ar)) return luaL_argerror(L, arg + 1, "level out of range");
  CheckStack(L, L1, 1);
  const char* name = lua_getlocal(L1, &ar, nvar);
  if (name != nullptr) {
    lua_xmove(L1, L, 1);
    lua_pushstring(L, name);
    lua_rotate(L, -2, 1);
    return 2;
  }
  lua_pushnil(L);
  return 1;
}

int db_setlocal(lua_State* L) {
  int arg;
  lua_State* L1 = GetThread(L, &arg);
  lua_Debug ar;
  int level = static_cast<int>(luaL_checkinteger(L, arg + 1));
  int nvar = static_cast<int>(luaL_checkinteger(L, arg + 2));
  if (!lua_getstack(L1, level, &ar)) return luaL_argerror(L, arg + 1, "level out of range");
  luaL_checkany(L, arg + 3);
  lua_settop(L, arg + 3);
  CheckStack(L, L1, 1);
  lua_xmove(L, L1, 1);
  const char* name = lua_setlocal(L1, &ar, nvar);
  if (name == nullptr) lua_pop(L1, 1);
  lua_pushstring(L, name);
  return 1;
}

int AuxUpvalue(lua_State* L, bool get) {
  int n = static_cast<int>(luaL_checkinteger(L, 2));
  luaL_checktype(L, 1, LUA_TFUNCTION);
  const char* name = get ? lua_getupvalue(L, 1, n) : lua_setupvalue(L, 1, n);
  if (name == nullptr) return 0;
  lua_pushstring(L, name);
  lua_insert(L, -(get ? 2 : 1));
  return get ? 2 : 1;
}
int db_getupvalue(lua_State* L) { return AuxUpvalue(L, true); }
int db_setupvalue(lua_State* L) {
  luaL_checkany(L, 3);
  return AuxUpvalue(L, false);
}

int CheckUpval(lua_State* L, int argf, int argnup) {
  int nup = static_cast<int>(luaL_checkinteger(L, argnup));
  luaL_checktype(L, argf, LUA_TFUNCTION);
  luaL_argcheck(L, lua_getupvalue(L, argf, nup) != nullptr, argnup, "invalid upvalue index");
  lua_pop(L, 1);
  return nup;
}

int db_upvalueid(lua_State* L) {
  int n = CheckUpval(L, 1, 2);
  lua_pushlightuserdata(L, lua_upvalueid(L, 1, n));
  return 1;
}

int db_upvaluejoin(lua_State* L) {
  int n1 = CheckUpval(L, 1, 2);
  int n2 = CheckUpval(L, 3, 4);
  luaL_argcheck(L, !lua_iscfunction(L, 1), 1, "Lua function expected");
  luaL_argcheck(L, !lua_iscfunction(L, 3), 3, "Lua function expected");
  lua_upvaluejoin(L, 1, n1, 3, n2);
  return 0;
}

void HookF(lua_State* L, lua_Debug* ar) {
  static const char* const kHookNames[] = {"call", "return", "line", "count", "tail call"};
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kHookKey);
  lua_pushthread(L);
  if (lua_rawget(L, -2) == LUA_TFUNCTION) {
    lua_pushstring(L, kHookNames[ar->event]);
    if (ar->currentline >= 0)
      lua_pushinteger(L, ar->currentline);
    else
      lua_pushnil(L);
    lua_call(L, 2, 0);
  }
}

int MakeMask(const char* smask, int count) {
  int mask = 0;
  if (std::strchr(smask, 'c')) mask |= LUA_MASKCALL;
  if (std::strchr(smask, 'r')) mask |= LUA_MASKRET;
  if (std::strchr(smask, 'l')) mask |= LUA_MASKLINE;
  if (count > 0) mask |= LUA_MASKCOUNT;
  return mask;
}

char* UnmakeMask(int mask, char* smask) {
  int i = 0;
  if (mask & LUA_MASKCALL) smask[i++] = 'c';
  if (mask & LUA_MASKRET) smask[i++] = 'r';
  if (mask & LUA_MASKLINE) smask[i++] = 'l';
  smask[i] = '\0';
  return smask;
}

int db_sethook(lua_State* L) {
  int arg, mask, count;
  lua_Hook func;
  lua_State* L1 = GetThread(L, &arg);
  if (lua_isnoneornil(L, arg + 1)) {
    lua_settop(L, arg + 1);
    func = nullptr;
    mask = 0;
    count = 0;
  } else {
    const char* smask = luaL_checkstring(L, arg + 2);
    luaL_checktype(L, arg + 1, LUA_TFUNCTION);
    count = static_cast<int>(luaL_optinteger(L, arg + 3, 0));
    func = HookF;
    mask = MakeMask(smask, count);
  }
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kHookKey) == LUA_TNIL) {
    lua_createtable(L, 0, 2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kHookKey);
    lua_pushstring(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
  }
  CheckStack(L, L1, 1);
  lua_pushthread(L1);
  lua_xmove(L1, L, 1);
  lua_pushvalue(L, arg + 1);
  lua_rawset(L, -3);
  lua_sethook(L1, func, mask, count);
  return 0;
}

int db_gethook(lua_State* L) {
  int arg;
  lua_State* L1 = GetThread(L, &arg);
  char buff[5];
  int mask = lua_gethookmask(L1);
  lua_Hook hook = lua_gethook(L1);
  if (hook == nullptr) {
    lua_pushnil(L);
  } else if (hook != HookF) {
    lua_pushliteral(L, "external hook");
  } else {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kHookKey);
    CheckStack(L, L1, 1);
    lua_pushthread(L1);
    lua_xmove(L1, L, 1);
    lua_rawget(L, -2);
    lua_remove(L, -2);
  }
  lua_pushstring(L, UnmakeMask(mask, buff));
  lua_pushinteger(L, lua_gethookcount(L1));
  return 3;
}

int db_debug(lua_State* L) {
  for (;;) {
    char buffer[250];
    std::fputs("lua_debug> ", stderr);
    std::fflush(stderr);
    if (std::fgets(buffer, sizeof(buffer), stdin) == nullptr || std::strcmp(buffer, "cont\n") == 0) return 0;
    if (luaL_loadbuffer(L, buffer, std::strlen(buffer), "=(debug command)") || lua_pcall(L, 0, 0, 0)) {
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
      std::fflush(stderr);
    }
    lua_settop(L, 0);
  }
}

int db_traceback(lua_State* L) {
  int arg;
  lua_State* L1 = GetThread(L, &arg);
  const char* msg = lua_tostring(L, arg + 1);
  if (msg == nullptr && !lua_isnoneornil(L, arg + 1)) {
    lua_pushvalue(L, arg + 1);
  } else {
    int level = static_cast<int>(luaL_optinteger(L, arg + 2, (L == L1) ? 1 : 0));
    luaL_traceback(L, L1, msg, level);
  }
  return 1;
}

const luaL_Reg db_funcs[] = {
    {"debug", db_debug},           {"getuservalue", db_getuservalue}, {"gethook", db_gethook},
    {"getinfo", db_getinfo},       {"getlocal", db_getlocal},         {"getregistry", db_getregistry},
    {"getmetatable", db_getmetatable}, {"getupvalue", db_getupvalue}, {"upvaluejoin", db_upvaluejoin},
    {"upvalueid", db_upvalueid},   {"setuservalue", db_setuservalue}, {"sethook", db_sethook},
    {"setlocal", db_setlocal},     {"setmetatable", db_setmetatable}, {"setupvalue", db_setupvalue},
    {"traceback", db_traceback},   {nullptr, nullptr}};
}  // namespace

int luaopen_debug(lua_State* L) {
  luaL_newlib(L, db_funcs);
  return 1;
}

}  // namespace Kestro::Lua
