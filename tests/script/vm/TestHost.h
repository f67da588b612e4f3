// Small test host for the script machine: a counting allocator that can fail on demand, a panic
// hook and the thread list the engine keeps; plus helpers that load and run written chunks.
#pragma once
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/vm/Lua.h"
#include "tests/script/vm/ChunkWriter.h"

namespace Kestro::Lua::Test {

struct TestHost {
  size_t liveBytes = 0;
  size_t liveBlocks = 0;
  long long allocations = 0;
  long long failAt = -1;     // the allocation number (1-based) that fails; -1 never
  int failCount = 2;         // how many allocations from failAt on fail (2: the retry fails too)
  size_t limitBytes = 0;     // 0: no limit on a single block
  bool refuseShrinks = false;  // fail every request that shrinks a block (freeing still works)
  long long refusedShrinks = 0;
  // Called on every growing request before it is served; tests observe the machine from inside.
  std::function<void(size_t nsize)> onGrow;
  // Called with every block given back.
  std::function<void(void* ptr)> onFree;
  std::vector<lua_State*> threads;
  lua_State* L = nullptr;

  static void* Alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* h = static_cast<TestHost*>(ud);
    size_t old = ptr ? osize : 0;
    if (nsize == 0) {
      if (ptr) {
        if (h->onFree) h->onFree(ptr);
        h->liveBytes -= old;
        h->liveBlocks--;
      }
      std::free(ptr);
      return nullptr;
    }
    if (nsize < old && h->refuseShrinks) {
      ++h->refusedShrinks;
      return nullptr;
    }
    if (nsize > old) {  // growth fails on demand
      if (h->onGrow) h->onGrow(nsize);
      ++h->allocations;
      if (h->failAt > 0 && h->allocations >= h->failAt && h->allocations < h->failAt + h->failCount) return nullptr;
      if (h->limitBytes != 0 && nsize > h->limitBytes) return nullptr;
    }
    void* p = std::realloc(ptr, nsize);
    if (p == nullptr) return nullptr;
    h->liveBytes += nsize - old;
    if (!ptr) h->liveBlocks++;
    return p;
  }
  static void Register(void* ud, lua_State* L1) { static_cast<TestHost*>(ud)->threads.push_back(L1); }
  static void Unregister(void* ud, lua_State* L1) {
    auto* h = static_cast<TestHost*>(ud);
    for (lua_State* t : h->threads) {
      lua_State* creator;
      std::memcpy(&creator, reinterpret_cast<unsigned char*>(t) - LUA_EXTRASPACE, sizeof creator);
      if (creator == L1) std::memset(reinterpret_cast<unsigned char*>(t) - LUA_EXTRASPACE, 0, sizeof creator);
    }
    for (auto it = h->threads.begin(); it != h->threads.end(); ++it)
      if (*it == L1) {
        h->threads.erase(it);
        break;
      }
  }
  static int Panic(lua_State*) { std::abort(); }

  lua_State* Open() {
    L = lua_newstate(&TestHost::Alloc, this);
    if (L) {
      lua_atpanic(L, &TestHost::Panic);
      lua_setthreadhooks(L, lua_ThreadHooks{&TestHost::Register, &TestHost::Unregister});
    }
    return L;
  }
  void Close() {
    if (L) lua_close(L);
    L = nullptr;
  }
};

struct StringReader {
  const std::string* s;
  bool done = false;
};
inline const char* ReadString(lua_State*, void* ud, size_t* size) {
  auto* r = static_cast<StringReader*>(ud);
  if (r->done) {
    *size = 0;
    return nullptr;
  }
  r->done = true;
  *size = r->s->size();
  return r->s->data();
}

inline int LoadChunk(lua_State* L, const std::string& chunk, const char* name = "=chunk", const char* mode = nullptr) {
  StringReader r{&chunk};
  return lua_load(L, ReadString, &r, name, mode);
}

inline std::string ToString(lua_State* L, int idx) {
  size_t n = 0;
  const char* s = lua_tolstring(L, idx, &n);
  return s ? std::string(s, n) : std::string("<not a string>");
}

}  // namespace Kestro::Lua::Test
