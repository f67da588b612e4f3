// libFuzzer target of the lexer, parser and code generator: any text must compile or fail with a
// syntax or memory status and a message, without crashing and without leaking.
// Seeds: the conformance scripts (tests/script/conformance) as a second corpus folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;

namespace {
void* Alloc(void*, void* ptr, size_t, size_t nsize) {
  if (nsize == 0) {
    std::free(ptr);
    return nullptr;
  }
  return std::realloc(ptr, nsize);
}
int Panic(lua_State*) { std::abort(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = lua_newstate(Alloc, nullptr);
  if (L == nullptr) return 0;
  lua_atpanic(L, Panic);
  int status = luaL_loadbufferx(L, reinterpret_cast<const char*>(data), size, "=fuzz", "t");
  if (status != LUA_OK && (status != LUA_ERRSYNTAX && status != LUA_ERRMEM)) std::abort();
  if (lua_type(L, -1) != (status == LUA_OK ? LUA_TFUNCTION : LUA_TSTRING)) std::abort();
  lua_close(L);
  return 0;
}
