// A native script module for the package library's tests: entry points for the plain, root
// and hyphenated searcher forms, built as a loadable shared object next to the test program.
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;

namespace {
int Add(lua_State* L) {
  lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2));
  return 1;
}

int OpenWithName(lua_State* L, const char* name) {
  lua_createtable(L, 0, 2);
  lua_pushcfunction(L, Add);
  lua_setfield(L, -2, "add");
  lua_pushstring(L, name);
  lua_setfield(L, -2, "name");
  return 1;
}
}  // namespace

extern "C" int luaopen_nativemod(lua_State* L) { return OpenWithName(L, "nativemod"); }
extern "C" int luaopen_nativemod_sub(lua_State* L) { return OpenWithName(L, "nativemod.sub"); }
