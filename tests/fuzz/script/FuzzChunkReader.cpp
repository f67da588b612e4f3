// Fuzzes the precompiled-chunk reader: any input must load or fail with a status, and never touch
// memory outside the reader's arrays. The allocator sets no cap of its own: a small chunk that
// makes the reader ask for a huge block is a finding (libFuzzer's -malloc_limit_mb reports it).
#include <cstdlib>
#include <string>

#include "script/vm/Lua.h"

using namespace Kestro::Lua;

namespace {
void* Alloc(void*, void* ptr, size_t, size_t nsize) {
  if (nsize == 0) {
    std::free(ptr);
    return nullptr;
  }
  return std::realloc(ptr, nsize);
}
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t chunk;
};
const char* Read(lua_State*, void* ud, size_t* size) {
  auto* r = static_cast<Reader*>(ud);
  if (r->size == 0) return nullptr;
  size_t n = r->size < r->chunk ? r->size : r->chunk;  // small blocks exercise refills
  const char* p = reinterpret_cast<const char*>(r->data);
  r->data += n;
  r->size -= n;
  *size = n;
  return p;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = lua_newstate(Alloc, nullptr);
  if (L == nullptr) return 0;
  Reader r{data, size, 7};
  int status = lua_load(L, Read, &r, "=fuzz", "b");
  (void)status;
  lua_close(L);
  return 0;
}
