// Buffered input over the host's reader; every return from the reader stamps the thread.
#include "script/vm/LuaStream.h"

#include "script/vm/LuaMemory.h"

namespace Kestro::Lua {

int luaZ_fill(ZIO* z) {
  size_t size;
  lua_State* L = z->L;
  lua_unlock(L);
  const char* buff = z->reader(L, z->data, &size);
  lua_lock(L);
  if (buff == nullptr || size == 0) return EOZ;
  z->n = size - 1;
  z->p = buff;
  return static_cast<unsigned char>(*(z->p++));
}

void luaZ_init(lua_State* L, ZIO* z, lua_Reader reader, void* data) {
  z->L = L;
  z->reader = reader;
  z->data = data;
  z->n = 0;
  z->p = nullptr;
}

size_t luaZ_read(ZIO* z, void* b, size_t n) {
  while (n) {
    if (z->n == 0) {
      if (luaZ_fill(z) == EOZ) return n;
      z->n++;  // luaZ_fill consumed the first byte: put it back
      z->p--;
    }
    size_t m = (n <= z->n) ? n : z->n;
    std::memcpy(b, z->p, m);
    z->n -= m;
    z->p += m;
    b = static_cast<char*>(b) + m;
    n -= m;
  }
  return 0;
}

void luaZ_resizebuffer(lua_State* L, Mbuffer* b, size_t size) {
  luaM_reallocvector(L, b->buffer, b->buffsize, size);
  b->buffsize = size;
}

char* luaZ_openspace(lua_State* L, Mbuffer* buff, size_t n) {
  if (n > buff->buffsize) {
    if (n < LUA_MINBUFFER) n = LUA_MINBUFFER;
    luaZ_resizebuffer(L, buff, n);
  }
  return buff->buffer;
}

}  // namespace Kestro::Lua
