// Buffered input stream over a host reader function.
#pragma once
#include "script/vm/LuaState.h"

namespace Kestro::Lua {

// Hands out bytes from the host reader's current chunk; zgetc takes them inline and calls
// luaZ_fill for the next chunk once n has reached zero.
constexpr int EOZ = -1;

struct ZIO {
  size_t n;
  const char* p;
  lua_Reader reader;
  void* data;
  lua_State* L;
};

void luaZ_init(lua_State* L, ZIO* z, lua_Reader reader, void* data);
int luaZ_fill(ZIO* z);
size_t luaZ_read(ZIO* z, void* b, size_t n);
inline int zgetc(ZIO* z) { return (z->n--) > 0 ? static_cast<unsigned char>(*z->p++) : luaZ_fill(z); }
char* luaZ_openspace(lua_State* L, Mbuffer* buff, size_t n);

}  // namespace Kestro::Lua
