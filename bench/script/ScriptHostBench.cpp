// Script host benchmarks, each a fair pair in one run: the same work with the same precomputed
// inputs on both sides, results cross-checked outside the timing, the first side alternating
// between rounds, and one figure per pair: the median of the per-round ratios (peer time / our
// time, above 1: we are faster) with their min and max.
//   - small-block churn (16 to 64 bytes) through the state's memory function vs glibc malloc,
//     with mimalloc reported beside it;
//   - a table- and string-heavy script on the script allocator vs the same machine on realloc;
//   - engine handles taken and released vs luaL_ref / luaL_unref: one handle on each of 80,000
//     tables, and eight handles on each of 10,000 tables, all held at once and (reported) released
//     table by table.
#include "common/PairedRatio.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "script/host/LuaManager.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"

namespace
{
using namespace Kestro::Lua;
class ManagerScope
{
public:
    ManagerScope()
    {
        LuaManagerSettings settings;
        Kestro::LuaManager::Start(0x4000000, settings);
    }
    ~ManagerScope() { Kestro::LuaManager::Shutdown(); }
    LuaStateHolder* Holder() const { return Kestro::LuaManager::MainStateHolder(); }
};

// A working set of live blocks; each operation frees one slot and allocates a new size there.
struct Churn
{
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> slots;
    static constexpr size_t kLive = 4096;
    static constexpr size_t kOps = 2000000;
    Churn()
    {
        std::mt19937 rng(12345);
        std::uniform_int_distribution<uint32_t> size(16, 64), slot(0, kLive - 1);
        for (size_t i = 0; i < kOps; ++i)
        {
            sizes.push_back(size(rng));
            slots.push_back(slot(rng));
        }
    }
    template <typename A, typename F>
    uint64_t Run(A alloc, F release) const
    {
        std::vector<void*> live(kLive, nullptr);
        uint64_t check = 0;
        for (size_t i = 0; i < kOps; ++i)
        {
            void*& p = live[slots[i]];
            release(p);
            p = alloc(sizes[i]);
            static_cast<unsigned char*>(p)[0] = static_cast<unsigned char>(i);
            check += static_cast<unsigned char*>(p)[0];
        }
        for (void* p : live)
            release(p);
        return check;
    }
};

// mimalloc is opened privately, so glibc's malloc stays the process's malloc.
struct Mimalloc
{
    void* (*malloc)(size_t) = nullptr;
    void (*free)(void*) = nullptr;
    Mimalloc()
    {
        void* lib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        malloc = reinterpret_cast<void* (*)(size_t)>(dlsym(lib, "mi_malloc"));
        free = reinterpret_cast<void (*)(void*)>(dlsym(lib, "mi_free"));
    }
};

KESTRO_BENCH_GROUP(ScriptMemoryFunction)
{
    static const Mimalloc mimalloc;
    Bench::Check(mimalloc.malloc && mimalloc.free, "libmimalloc.so.2 found");
    if (!mimalloc.malloc || !mimalloc.free)
        return;
    ManagerScope manager;
    LuaStateHolder* holder = manager.Holder();
    const Churn churn;
    uint64_t ours = 0, glibc = 0, mi = 0;
    auto runOurs = [&] { return Bench::Time([&] {
        ours = churn.Run([&](size_t n) { return LuaStateHolder::Alloc(holder, nullptr, 0, n); },
                         [&](void* p) {
                             if (p)
                                 LuaStateHolder::Alloc(holder, p, 0, 0);
                         });
    }); };
    auto runMalloc = [&] {
        return Bench::Time([&] { glibc = churn.Run([](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); }); });
    };
    auto runMi = [&] {
        return Bench::Time([&] { mi = churn.Run([](size_t n) { return mimalloc.malloc(n); }, [](void* p) { mimalloc.free(p); }); });
    };
    if (Bench::Pair("script memory function 16-64 B churn vs glibc malloc", 1.5, runOurs, runMalloc))
        Bench::Check(ours == glibc, "script memory function and glibc churn checksums agree");
    if (Bench::Pair("script memory function 16-64 B churn vs mimalloc", 0, runOurs, runMi))
        Bench::Check(ours == mi, "script memory function and mimalloc churn checksums agree");
}

const char* kHeavyScript = R"(
local words = {}
for i = 1, 2000 do words[i] = "w" .. i end
local total = 0
for round = 1, 40 do
  local rows = {}
  for i = 1, 2000 do
    rows[i] = {name = words[i] .. ":" .. round, x = i, y = {i, i + 1}}
  end
  local index = {}
  for i = 1, #rows do index[rows[i].name] = rows[i] end
  for k, v in pairs(index) do total = total + #k + v.y[2] end
end
return total
)";

void* ReallocAlloc(void*, void* block, size_t, size_t n)
{
    if (n == 0)
    {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, n);
}

lua_Integer RunHeavy(lua_State* L)
{
    luaL_loadstring(L, kHeavyScript);
    lua_call(L, 0, 1);
    const lua_Integer v = lua_tointeger(L, -1);
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return v;
}

KESTRO_BENCH_GROUP(ScriptAllocator)
{
    ManagerScope manager;
    lua_State* ours = manager.Holder()->State();
    lua_State* peer = lua_newstate(&ReallocAlloc, nullptr);
    luaL_openengine(peer);
    lua_Integer a = 0, b = 0;
    const bool ran = Bench::Pair("table- and string-heavy script on the script allocator vs on realloc", 1.15,
                                 [&] { return Bench::Time([&] { a = RunHeavy(ours); }); },
                                 [&] { return Bench::Time([&] { b = RunHeavy(peer); }); });
    lua_close(peer);
    if (ran)
        Bench::Check(a == b, "heavy script results agree on both allocators");
}

// Takes `perTable` handles on each of `tables` tables (the same tables for both sides, made
// before the timing) and releases them: with holdAll, every handle is held at once and then all
// are released, as a running game holds its handles; otherwise table by table, so each release
// frees the slot the next take reuses.
void HandlePair(const std::string& pair, int tables, int perTable, bool holdAll, double target)
{
    ManagerScope manager;
    lua_State* L = manager.Holder()->State();
    lua_createtable(L, tables, 0);
    const int list = lua_gettop(L);
    for (int i = 1; i <= tables; ++i)
    {
        lua_newtable(L);
        lua_rawseti(L, list, i);
    }
    uint64_t oursCount = 0, peerCount = 0;
    const size_t live = size_t(perTable) * size_t(holdAll ? tables : 1);
    std::vector<LuaRef> handles(live);
    std::vector<int> refs(live);
    auto ours = [&] { return Bench::Time([&] {
        size_t at = 0;
        for (int i = 1; i <= tables; ++i)
        {
            lua_rawgeti(L, list, i);
            for (int k = 0; k < perTable; ++k)
                handles[at + size_t(k)] = LuaRef(LuaRef::FromStack(L, -1));
            lua_pop(L, 1);
            oursCount += handles[at].Impl()->RefCount();
            if (holdAll)
                at += size_t(perTable);
            else
                for (LuaRef& h : handles)
                    h.Release();
        }
        if (holdAll)
            for (LuaRef& h : handles)
                h.Release();
    }); };
    auto peer = [&] { return Bench::Time([&] {
        size_t at = 0;
        for (int i = 1; i <= tables; ++i)
        {
            lua_rawgeti(L, list, i);
            for (int k = 0; k < perTable; ++k)
            {
                lua_pushvalue(L, -1);
                refs[at + size_t(k)] = luaL_ref(L, LUA_REGISTRYINDEX);
            }
            lua_pop(L, 1);
            peerCount += uint64_t(perTable);
            if (holdAll)
                at += size_t(perTable);
            else
                for (int r : refs)
                    luaL_unref(L, LUA_REGISTRYINDEX, r);
        }
        if (holdAll)
            for (int r : refs)
                luaL_unref(L, LUA_REGISTRYINDEX, r);
    }); };
    const bool ran = Bench::Pair(pair, target, ours, peer);
    lua_pop(L, 1);
    if (ran)
        Bench::Check(oursCount == peerCount, pair + ": handle counts agree");
}

KESTRO_BENCH_GROUP(EngineHandles)
{
    HandlePair("one LuaRef handle on each of 80,000 tables, all held at once, vs luaL_ref/luaL_unref", 80000, 1,
               true, 1.2);
    HandlePair("one LuaRef handle on each of 80,000 tables, released one by one, vs luaL_ref/luaL_unref", 80000, 1,
               false, 0);
    HandlePair("eight LuaRef handles per table over 10,000 tables, all held at once, vs luaL_ref/luaL_unref", 10000,
               8, true, 1.2);
    HandlePair("eight LuaRef handles per table over 10,000 tables, released table by table, vs luaL_ref/luaL_unref",
               10000, 8, false, 0);
}
} // namespace
