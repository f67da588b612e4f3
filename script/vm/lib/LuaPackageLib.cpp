// Package library: require with its four searchers, module/seeall, search paths and native
// libraries loaded with dlopen. Every handle loaded through a state is released when it closes,
// last loaded first.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"

namespace Kestro::Lua {

namespace {
constexpr const char* kDirSep = "/";
constexpr const char* kPathSep = ";";
constexpr const char* kPathMark = "?";
constexpr const char* kExecDir = "!";
constexpr const char* kIgMark = "-";
constexpr const char* kPathDefault =
    "!/lua/?.lua;!/lua/?/init.lua;!/?.lua;!/?/init.lua;!/../share/lua/5.3/?.lua;!/../share/lua/5.3/?/init.lua;"
    "./?.lua;./?/init.lua";
constexpr const char* kCPathDefault = "!/?.so;!/../lib/lua/5.3/?.so;!/loadall.so;./?.so";
constexpr int kErrLib = 1;
constexpr int kErrFunc = 2;

// Key of the loaded-native-libraries table in the registry.
const int kClibsKey = 0;

// ---- native libraries ----

void* CheckClib(lua_State* L, const char* path) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kClibsKey);
  lua_getfield(L, -1, path);
  void* plib = lua_touserdata(L, -1);
  lua_pop(L, 2);
  return plib;
}

void AddToClib(lua_State* L, const char* path, void* plib) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kClibsKey);
  lua_pushlightuserdata(L, plib);
  lua_pushvalue(L, -1);
  lua_setfield(L, -3, path);
  lua_rawseti(L, -2, static_cast<lua_Integer>(luaL_len(L, -2)) + 1);
  lua_pop(L, 1);
}

int Gctm(lua_State* L) {
  lua_Integer n = luaL_len(L, 1);
  for (; n >= 1; n--) {
    lua_rawgeti(L, 1, n);
    dlclose(lua_touserdata(L, -1));
    lua_pop(L, 1);
  }
  return 0;
}

void PushDlError(lua_State* L) {
  const char* e = dlerror();
  lua_pushstring(L, e != nullptr ? e : "unknown dynamic-library error");
}

int LookForFunc(lua_State* L, const char* path, const char* sym) {
  void* reg = CheckClib(L, path);
  if (reg == nullptr) {
    reg = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (reg == nullptr) {
      PushDlError(L);
      return kErrLib;
    }
    AddToClib(L, path, reg);
  }
  if (*sym == '*') {
    lua_pushboolean(L, 1);
    return 0;
  }
  void* f = dlsym(reg, sym);
  if (f == nullptr) {
    PushDlError(L);
    return kErrFunc;
  }
  lua_pushcfunction(L, reinterpret_cast<lua_CFunction>(f));
  return 0;
}

int ll_loadlib(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  const char* init = luaL_checkstring(L, 2);
  int stat = LookForFunc(L, path, init);
  if (stat == 0) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  lua_pushstring(L, stat == kErrLib ? "open" : "init");
  return 3;
}

// ---- path search ----

bool Readable(const char* filename) {
  std::FILE* f = std::fopen(filename, "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

const char* PushNextTemplate(lua_State* L, const char* path) {
  while (*path == *kPathSep) path++;
  if (*path == '\0') return nullptr;
  const char* l = std::strchr(path, *kPathSep);
  if (l == nullptr) l = path + std::strlen(path);
  lua_pushlstring(L, path, static_cast<size_t>(l - path));
  return l;
}

const char* SearchPath(lua_State* L, const char* name, const char* path, const char* sep, const char* dirsep) {
  luaL_Buffer msg;
  luaL_buffinit(L, &msg);
  if (*sep != '\0') name = luaL_gsub(L, name, sep, dirsep);
  while ((path = PushNextTemplate(L, path)) != nullptr) {
    const char* filename = luaL_gsub(L, lua_tostring(L, -1), kPathMark, name);
    lua_remove(L, -2);
    if (Readable(filename)) return filename;
    lua_pushfstring(L, "\n\tno file '%s'", filename);
    lua_remove(L, -2);
    luaL_addvalue(&msg);
  }
  luaL_pushresult(&msg);
  return nullptr;
}

int ll_searchpath(lua_State* L) {
  const char* f = SearchPath(L, luaL_checkstring(L, 1), luaL_checkstring(L, 2), luaL_optstring(L, 3, "."),
                             luaL_optstring(L, 4, kDirSep));
  if (f != nullptr) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

const char* FindFile(lua_State* L, const char* name, const char* pname, const char* dirsep) {
  lua_getfield(L, lua_upvalueindex(1), pname);
  const char* path = lua_tostring(L, -1);
  if (path == nullptr) luaL_error(L, "'package.%s' must be a string", pname);
  return SearchPath(L, name, path, ".", dirsep);
}

int CheckLoad(lua_State* L, bool ok, const char* filename) {
  if (ok) {
    lua_pushstring(L, filename);
    return 2;
  }
  return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), filename,
                    lua_tostring(L, -1));
}

int SearcherLua(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const char* filename = FindFile(L, name, "path", kDirSep);
  if (filename == nullptr) return 1;
  return CheckLoad(L, luaL_loadfile(L, filename) == LUA_OK, filename);
}

int LoadFunc(lua_State* L, const char* filename, const char* modname) {
  modname = luaL_gsub(L, modname, ".", "_");
  const char* mark = std::strchr(modname, *kIgMark);
  if (mark != nullptr) {
    const char* openfunc = lua_pushlstring(L, modname, static_cast<size_t>(mark - modname));
    openfunc = lua_pushfstring(L, "luaopen_%s", openfunc);
    int stat = LookForFunc(L, filename, openfunc);
    if (stat != kErrFunc) return stat;
    modname = mark + 1;
  }
  const char* openfunc = lua_pushfstring(L, "luaopen_%s", modname);
  return LookForFunc(L, filename, openfunc);
}

int SearcherC(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const char* filename = FindFile(L, name, "cpath", kDirSep);
  if (filename == nullptr) return 1;
  return CheckLoad(L, LoadFunc(L, filename, name) == 0, filename);
}

int SearcherCroot(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const char* p = std::strchr(name, '.');
  if (p == nullptr) return 0;
  lua_pushlstring(L, name, static_cast<size_t>(p - name));
  const char* filename = FindFile(L, lua_tostring(L, -1), "cpath", kDirSep);
  if (filename == nullptr) return 1;
  int stat = LoadFunc(L, filename, name);
  if (stat != 0) {
    if (stat != kErrFunc) return CheckLoad(L, false, filename);
    lua_pushfstring(L, "\n\tno module '%s' in file '%s'", name, filename);
    return 1;
  }
  lua_pushstring(L, filename);
  return 2;
}

int SearcherPreload(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, "_PRELOAD");
  if (lua_getfield(L, -1, name) == LUA_TNIL) lua_pushfstring(L, "\n\tno field package.preload['%s']", name);
  return 1;
}

void FindLoader(lua_State* L, const char* name) {
  luaL_Buffer msg;
  luaL_buffinit(L, &msg);
  if (lua_getfield(L, lua_upvalueindex(1), "searchers") != LUA_TTABLE)
    luaL_error(L, "'package.searchers' must be a table");
  for (int i = 1;; i++) {
    if (lua_rawgeti(L, 3, i) == LUA_TNIL) {
      lua_pop(L, 1);
      luaL_pushresult(&msg);
      luaL_error(L, "module '%s' not found:%s", name, lua_tostring(L, -1));
    }
    lua_pushstring(L, name);
    lua_call(L, 1, 2);
    if (lua_isfunction(L, -2)) return;
    if (lua_isstring(L, -2)) {
      lua_pop(L, 1);
      luaL_addvalue(&msg);
    } else {
      lua_pop(L, 2);
    }
  }
}

int ll_require(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_getfield(L, 2, name);
  if (lua_toboolean(L, -1)) return 1;
  lua_pop(L, 1);
  FindLoader(L, name);
  lua_pushstring(L, name);
  lua_insert(L, -2);
  lua_call(L, 2, 1);
  if (!lua_isnil(L, -1)) lua_setfield(L, 2, name);
  if (lua_getfield(L, 2, name) == LUA_TNIL) {
    lua_pushboolean(L, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, 2, name);
  }
  return 1;
}

// ---- module / seeall ----

// Makes the module table the environment (first upvalue) of the calling Lua function, if any.
void SetFenv(lua_State* L) {
  lua_Debug ar;
  if (lua_getstack(L, 1, &ar) == 0 || lua_getinfo(L, "f", &ar) == 0) {
    lua_pop(L, 1);
    return;
  }
  if (lua_iscfunction(L, -1)) {
    lua_pop(L, 2);
    return;
  }
  lua_pushvalue(L, -2);
  lua_setupvalue(L, -2, 1);
  lua_pop(L, 2);
}

void DoOptions(lua_State* L, int n) {
  for (int i = 2; i <= n; i++) {
    if (lua_isfunction(L, i)) {
      lua_pushvalue(L, i);
      lua_pushvalue(L, -2);
      lua_call(L, 1, 0);
    }
  }
}

void ModInit(lua_State* L, const char* modname) {
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "_M");
  lua_pushstring(L, modname);
  lua_setfield(L, -2, "_NAME");
  const char* dot = std::strrchr(modname, '.');
  dot = dot == nullptr ? modname : dot + 1;
  lua_pushlstring(L, modname, static_cast<size_t>(dot - modname));
  lua_setfield(L, -2, "_PACKAGE");
}

int ll_module(lua_State* L) {
  const char* modname = luaL_checkstring(L, 1);
  int lastarg = lua_gettop(L);
  luaL_pushmodule(L, modname, 1);
  if (lua_getfield(L, -1, "_NAME") != LUA_TNIL) {
    lua_pop(L, 1);
  } else {
    lua_pop(L, 1);
    ModInit(L, modname);
  }
  lua_pushvalue(L, -1);
  SetFenv(L);
  DoOptions(L, lastarg);
  return 1;
}

int ll_seeall(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  if (!lua_getmetatable(L, 1)) {
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, 1);
  }
  lua_pushglobaltable(L);
  lua_setfield(L, -2, "__index");
  return 0;
}

// ---- opening ----

// Replaces every "!" in the string on the top with the running executable's directory.
void SetProgDir(lua_State* L) {
  char buff[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buff, sizeof(buff) - 1);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof(buff) - 1)) luaL_error(L, "unable to get ModuleFileName");
  buff[n] = '\0';
  char* lb = std::strrchr(buff, '/');
  if (lb == nullptr) luaL_error(L, "unable to get ModuleFileName");
  *lb = '\0';
  luaL_gsub(L, lua_tostring(L, -1), kExecDir, buff);
  lua_remove(L, -2);
}

bool NoEnv(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, "LUA_NOENV");
  bool b = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return b;
}

void SetPath(lua_State* L, const char* fieldname, const char* envname1, const char* envname2, const char* def) {
  const char* path = std::getenv(envname1);
  if (path == nullptr) path = std::getenv(envname2);
  if (path == nullptr || NoEnv(L)) {
    lua_pushstring(L, def);
  } else {
    path = luaL_gsub(L, path, ";;", ";\1;");
    luaL_gsub(L, path, "\1", def);
    lua_remove(L, -2);
  }
  SetProgDir(L);
  lua_setfield(L, -2, fieldname);
}

const luaL_Reg pk_funcs[] = {
    {"loadlib", ll_loadlib}, {"searchpath", ll_searchpath}, {"seeall", ll_seeall}, {nullptr, nullptr}};

const luaL_Reg ll_funcs[] = {{"module", ll_module}, {"require", ll_require}, {nullptr, nullptr}};

void CreateSearchersTable(lua_State* L) {
  static const lua_CFunction searchers[] = {SearcherPreload, SearcherLua, SearcherC, SearcherCroot, nullptr};
  lua_createtable(L, 4, 0);
  for (int i = 0; searchers[i] != nullptr; i++) {
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, searchers[i], 1);
    lua_rawseti(L, -2, i + 1);
  }
  lua_pushvalue(L, -1);
  lua_setfield(L, -3, "loaders");
  lua_setfield(L, -2, "searchers");
}

void CreateClibsTable(lua_State* L) {
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, Gctm);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kClibsKey);
}
}  // namespace

int luaopen_package(lua_State* L) {
  CreateClibsTable(L);
  luaL_checkversion(L);
  lua_createtable(L, 0, 8);
  luaL_setfuncs(L, pk_funcs, 0);
  CreateSearchersTable(L);
  SetPath(L, "path", "LUA_PATH_5_3", "LUA_PATH", kPathDefault);
  SetPath(L, "cpath", "LUA_CPATH_5_3", "LUA_CPATH", kCPathDefault);
  lua_pushfstring(L, "%s\n%s\n%s\n%s\n%s\n", kDirSep, kPathSep, kPathMark, kExecDir, kIgMark);
  lua_setfield(L, -2, "config");
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_setfield(L, -2, "loaded");
  luaL_getsubtable(L, LUA_REGISTRYINDEX, "_PRELOAD");
  lua_setfield(L, -2, "preload");
  lua_pushglobaltable(L);
  lua_pushvalue(L, -2);
  luaL_setfuncs(L, ll_funcs, 1);
  lua_pop(L, 1);
  return 1;
}

}  // namespace Kestro::Lua
