// libFuzzer target of the lexer, parser and code generator, and of the machine that runs what
// they make: any text must compile or fail with a syntax or memory status and a message; a chunk
// that compiles then runs under a count hook that ends it after a bounded number of instructions,
// with the engine's libraries minus those that reach files or native code. Nothing may crash or
// leak. Seeds: the conformance scripts, and the scripts the seed writer (built with
// KESTRO_FUZZ_SEED_WRITER) adds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSeeds.h"
#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"

using namespace Kestro::Lua;

#ifndef KESTRO_FUZZ_SEED_WRITER
namespace {
// A script may ask for any amount of memory; the state's budget turns a large request into the
// script's own memory error, which is the path under test here (the machine's, not the host's).
constexpr size_t kBudget = 64u << 20;
// What a chunk may allocate in all, freed blocks included: a loop that appends to a string makes
// the square of its length (35,000 appends within the instruction limit: 2.4 GB), and the
// sanitizer's quarantine and size classes keep much of that resident, past the run's memory limit.
// Bounded, such a loop ends in the script's memory error as a large request does.
constexpr size_t kAllocatedLimit = 256u << 20;
constexpr int kHookEvery = 1000;
constexpr int kHookLimit = 200;  // 200,000 instructions per chunk

struct Budget {
  size_t used = 0;
  size_t allocated = 0;  // growth requested in all
};

void* Alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* budget = static_cast<Budget*>(ud);
  const size_t old = ptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    budget->used -= old;
    return nullptr;
  }
  if (nsize > old &&
      (budget->used - old + nsize > kBudget || budget->allocated + (nsize - old) > kAllocatedLimit))
    return nullptr;
  void* block = std::realloc(ptr, nsize);
  if (block) {
    budget->used = budget->used - old + nsize;
    if (nsize > old) budget->allocated += nsize - old;
  }
  return block;
}

int Panic(lua_State*) { std::abort(); }
int Ignore(lua_State*) { return 0; }

int g_hookCalls = 0;
void CountHook(lua_State* L, lua_Debug*) {
  if (++g_hookCalls < kHookLimit) return;
  // From here on every instruction raises the error, so a script that catches it with pcall
  // meets it again at its next instruction outside the protected call.
  lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
  luaL_error(L, "instruction limit");
}

// Library functions that loop in native code, where the count hook cannot end them, get bounded
// arguments: repetitions and moves by their size, pattern matching (which backtracks) by the
// lengths of subject and pattern. What they do within the bounds is fuzzed as it stands.
enum Guard : lua_Integer { kRep, kMove, kPattern };

size_t Length(lua_State* L, int arg) {
  size_t length = 0;
  if (lua_type(L, arg) == LUA_TSTRING || lua_type(L, arg) == LUA_TNUMBER) lua_tolstring(L, arg, &length);
  return length;
}

int Guarded(lua_State* L) {
  constexpr lua_Integer kMaxBytes = 1 << 20, kMaxMove = 1 << 16;
  int isInteger = 0;
  switch (lua_tointegerx(L, lua_upvalueindex(2), nullptr)) {
    case kRep: {
      const lua_Integer n = lua_tointegerx(L, 2, &isInteger);
      const size_t unit = Length(L, 1) + Length(L, 3) + 1;
      if (isInteger && n > 0 && (n > kMaxBytes || unit * size_t(n) > size_t(kMaxBytes)))
        return luaL_error(L, "repetition refused by the fuzz sandbox");
      break;
    }
    case kMove: {
      const lua_Integer f = lua_tointegerx(L, 2, &isInteger);
      int eIsInteger = 0;
      const lua_Integer e = lua_tointegerx(L, 3, &eIsInteger);
      if (isInteger && eIsInteger && e >= f && lua_Unsigned(e) - lua_Unsigned(f) > lua_Unsigned(kMaxMove))
        return luaL_error(L, "move refused by the fuzz sandbox");
      break;
    }
    default:
      if (Length(L, 1) > 32 || Length(L, 2) > 8) return luaL_error(L, "match refused by the fuzz sandbox");
      break;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

void GuardFunction(lua_State* L, const char* library, const char* name, Guard guard) {
  lua_getglobal(L, library);
  lua_getfield(L, -1, name);
  lua_pushinteger(L, guard);
  lua_pushcclosure(L, Guarded, 2);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
}

void OpenLibraries(lua_State* L) {
  static const luaL_Reg libs[] = {{"_G", luaopen_base},         {"coroutine", luaopen_coroutine},
                                  {"table", luaopen_table},     {"string", luaopen_string},
                                  {"math", luaopen_math},       {"utf8", luaopen_utf8},
                                  {nullptr, nullptr}};
  for (const luaL_Reg* lib = libs; lib->func; lib++) {
    luaL_requiref(L, lib->name, lib->func, 1);
    lua_pop(L, 1);
  }
  for (const char* name : {"dofile", "loadfile"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_register(L, "print", Ignore);
  GuardFunction(L, "string", "rep", kRep);
  GuardFunction(L, "table", "move", kMove);
  for (const char* name : {"find", "match", "gmatch", "gsub"}) GuardFunction(L, "string", name, kPattern);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Budget budget;
  lua_State* L = lua_newstate(Alloc, &budget);
  if (L == nullptr) return 0;
  lua_atpanic(L, Panic);
  OpenLibraries(L);
  int status = luaL_loadbufferx(L, reinterpret_cast<const char*>(data), size, "=fuzz", "t");
  if (status != LUA_OK && (status != LUA_ERRSYNTAX && status != LUA_ERRMEM)) std::abort();
  if (lua_type(L, -1) != (status == LUA_OK ? LUA_TFUNCTION : LUA_TSTRING)) std::abort();
  if (status == LUA_OK) {
    g_hookCalls = 0;
    lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookEvery);
    lua_pcall(L, 0, 0, 0);
  }
  lua_close(L);
  if (budget.used != 0) std::abort();  // the closed state gave everything back
  return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv) {
  if (argc < 2) return 1;
  const char* scripts[] = {
      "while true do end",
      "while true do pcall(function() while true do end end) end",
      "local co = coroutine.wrap(function() while true do coroutine.yield(1) end end)\n"
      "for i = 1, 10 do co() end",
      "local t = {} for i = 1, 1000 do t[i] = tostring(i) .. string.rep('x', i % 7) end\n"
      "table.sort(t, function(a, b) return #a < #b end) return table.concat(t, ',')",
      "local s = string.format('%5.2f %s %d %q', 1.5, 'a\\0b', 3, 'q') return s:gsub('%d', '#')",
      "return pcall(error, setmetatable({}, {__tostring = function() return 'e' end}))",
      "for i = math.maxinteger - 2, math.maxinteger do end for i = 1, 3, 0.5 do end",
      "local v = utf8.char(72, 228, 8364, 128512) for p, c in utf8.codes(v) do end return #v",
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* script : scripts) seeds.push_back(FuzzBytes(script));
  return FuzzWriteSeeds(argv[1], seeds);
}
#endif
