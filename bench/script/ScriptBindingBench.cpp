// Binding-layer benchmarks, each a fair pair in one run on the same script machine: the same
// script loop calls a method bound through the engine's entry and readers and one bound with
// luaL_checkudata / luaL_checknumber; engine code finds a class table through RequireType and
// through luaL_getmetatable. Results are cross-checked outside the timing; sides alternate; the
// figure is the median of per-round ratios (peer time / our time, above 1: we are faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

#include "ScriptBenchPair.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/LuaAPI.h"
#include "script/vm/LuaAux.h"

namespace
{
using namespace Kestro::Lua;

struct Target
{
    double sum = 0;
};
} // namespace

KESTRO_LUA_CLASS(Target, "Bench::Target", nullptr);

void LuaScript::ClassInfo<Target>::Register(lua_State* L)
{
    CreateClassTable<Target>(L);
}

namespace
{
constexpr char kPeerClass[] = "Bench::PeerTarget";

// This thread's processor time: neither side waits.
double CpuTime(const std::function<void()>& work)
{
    timespec a, b;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
}

void Report(benchmark::State& state, const char* name, const ScriptBench::PairResult& r, double target)
{
    ScriptBench::Report(state, name, r);
    state.counters[std::string(name) + "_target"] = target;
}

ScriptBench::PairResult Pair(const std::function<void()>& ours, const std::function<void()>& peer)
{
    // A warm-up of each side first.
    ours();
    peer();
    return ScriptBench::Pair(&CpuTime, ours, peer);
}

// obj:Add(other, a, b): the engine's entry, trailing-nil trim, OptObject and two OptNumber.
int OursAdd(lua_State* L)
{
    LuaScript::CallFrame frame;
    LuaScript::ArgumentContext ctx;
    auto* self = static_cast<Target*>(LuaScript::BeginMethod(L, frame, ctx, "Bench::Target", "Add"));
    Target* other = LuaScript::OptObject<Target>(ctx, 1);
    const float a = LuaScript::OptNumber(ctx, 2, 0.0f);
    const float b = LuaScript::OptNumber(ctx, 3, 0.0f);
    if (other)
        self->sum += a + b;
    return 0;
}

// The same work bound the library's way: the object of slot 1 read as it is, the argument
// type-checked by its registry metatable, the numbers checked.
int PeerAdd(lua_State* L)
{
    auto* self = *static_cast<Target**>(lua_touserdata(L, 1));
    Target* other = *static_cast<Target**>(luaL_checkudata(L, 2, kPeerClass));
    const float a = static_cast<float>(luaL_checknumber(L, 3));
    const float b = static_cast<float>(luaL_checknumber(L, 4));
    if (other)
        self->sum += a + b;
    return 0;
}

const char kLoop[] = "local obj, other = ...\nfor i = 1, 200000 do obj:Add(other, 1.5, 2.5) end";

void BM_MethodOnABoxVsCheckUdata(benchmark::State& state)
{
    LuaManagerSettings settings;
    Kestro::LuaManager::Start(0x4000000, settings);
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    Target ours, oursOther, peer, peerOther;

    LuaScript::RequireType<Target>(L);
    lua_pushcfunction(L, &OursAdd);
    lua_setfield(L, -2, "Add");
    lua_pop(L, 1);
    luaL_newmetatable(L, kPeerClass);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &PeerAdd);
    lua_setfield(L, -2, "Add");
    lua_pop(L, 1);

    auto box = [&](Target* t, bool engine) {
        if (engine)
            return LuaScript::PushBoxOf<Target>(L, t);
        *static_cast<Target**>(lua_newuserdata(L, sizeof(Target*))) = t;
        luaL_setmetatable(L, kPeerClass);
    };
    luaL_loadstring(L, kLoop);
    LuaRef loop(LuaRef::FromStack(L, -1));
    lua_pop(L, 1);
    auto run = [&](Target* self, Target* other, bool engine) {
        loop.Push(L);
        box(self, engine);
        box(other, engine);
        lua_call(L, 2, 0);
    };
    auto runOurs = [&] { run(&ours, &oursOther, true); };
    auto runPeer = [&] { run(&peer, &peerOther, false); };

    LuaScript::RequireType<Target>(L);
    LuaRef classTable(LuaRef::FromStack(L, -1));
    lua_pop(L, 1);
    int found = 0, peerFound = 0;
    auto requireOurs = [&] {
        for (int i = 0; i < 1000000; ++i)
        {
            LuaScript::RequireType<Target>(L);
            found += lua_istable(L, -1);
            lua_pop(L, 1);
        }
    };
    auto requirePeer = [&] {
        for (int i = 0; i < 1000000; ++i)
        {
            luaL_getmetatable(L, kPeerClass);
            peerFound += lua_istable(L, -1);
            lua_pop(L, 1);
        }
    };
    for (auto _ : state)
    {
        Report(state, "method", Pair(runOurs, runPeer), 1.1);
        Report(state, "requiretype", Pair(requireOurs, requirePeer), 1.0);
    }
    if (ours.sum != peer.sum || found != peerFound || classTable.Type() != LUA_TTABLE)
        state.SkipWithError("cross-check failed: results differ");
    loop.Release();
    classTable.Release();
    Kestro::LuaManager::Shutdown();
}
BENCHMARK(BM_MethodOnABoxVsCheckUdata)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace
