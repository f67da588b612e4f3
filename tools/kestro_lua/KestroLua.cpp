// kestro_lua: runs one script file in a state opened the way the engine opens its states, with
// the rest of the command line as the global table `arg`; errors go to stderr with a traceback.
#include <cstdio>
#include <cstdlib>

#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"

using namespace Kestro::Lua;

namespace {
void* Alloc(void*, void* ptr, size_t, size_t nsize) {
  if (nsize == 0) {
    std::free(ptr);
    return nullptr;
  }
  return std::realloc(ptr, nsize);
}

int Panic(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  std::fprintf(stderr, "kestro_lua: unprotected error: %s\n", msg ? msg : "(error object is not a string)");
  return 0;
}

// Message handler: turns any error object into text and appends the traceback.
int MessageHandler(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  if (msg == nullptr) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
    msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  luaL_traceback(L, L, msg, 1);
  return 1;
}

void OpenLibraries(lua_State* L) {
  luaL_openengine(L);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kestro_lua script.lua [args...]\n");
    return 2;
  }
  lua_State* L = lua_newstate(Alloc, nullptr);
  if (L == nullptr) {
    std::fprintf(stderr, "kestro_lua: cannot create state: not enough memory\n");
    return 1;
  }
  lua_atpanic(L, Panic);
  OpenLibraries(L);
  lua_createtable(L, argc, 0);
  for (int i = 0; i < argc; i++) {
    lua_pushstring(L, argv[i]);
    lua_rawseti(L, -2, i - 1);
  }
  lua_setglobal(L, "arg");
  lua_pushcfunction(L, MessageHandler);
  int status = luaL_loadfile(L, argv[1]);
  if (status == LUA_OK) {
    for (int i = 2; i < argc; i++) lua_pushstring(L, argv[i]);
    status = lua_pcall(L, argc - 2, 0, 1);
  }
  if (status != LUA_OK) {
    const char* msg = lua_tostring(L, -1);
    std::fprintf(stderr, "kestro_lua: %s\n", msg ? msg : "(error object is not a string)");
  }
  std::fflush(stdout);
  lua_close(L);
  return status == LUA_OK ? 0 : 1;
}
