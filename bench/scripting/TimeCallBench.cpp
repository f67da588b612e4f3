// The time, random and undo classes called through `api` (wrapper, typed entry, readers) against
// the reference Lua 5.3 library calling plain C functions that do the same work; and one frame
// firing 10,000 due timers whose callbacks return (true, delay), against the same timers in a
// std::multimap whose callbacks liblua5.3 calls.
#include "bench/common/PairedRatio.h"
#include "bench/scripting/TimePeer.h"

#include "kestro/src/core/debug/ShellServices.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/RandomAPI.h"
#include "scripting/engine/TimeAPI.h"
#include "scripting/engine/UndoAPI.h"

namespace
{
using namespace Kestro::Lua;

const char kCalls[] = R"(local time, random, undo = api.time, api.random, api.undo
local n = 0
for i = 1, 5000 do
  n = n + time.GetTotalTime()
  n = n + random.Get(0, 1, 6)
  if undo.IsOperationComplete(nil) then n = n + 1 end
end
return n)";

struct BenchApplication final : ScriptAPIOwner
{
    void AddContentListener(ScriptAPIs*) override {}
    void RemoveContentListener(ScriptAPIs*) override {}
    ResourceSet* GetResourceSet() override { return nullptr; }
    const Kestro::Shell::ShellServices& ConsoleServices() override { return services; }
    const char* Name() override { return "Bench"; }
    Kestro::Shell::ShellServices services;
};

struct BenchWorld final : ScriptContext
{
    void* FindService(uint32_t) override { return nullptr; }
};

class TimeBenchSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        AddModule("time", &time);
        AddModule("random", &random);
        AddModule("undo", &undo);
    }
    Kestro::LuaScript::API::Time time;
    Kestro::LuaScript::API::Random random;
    Kestro::LuaScript::API::Undo undo;
};

constexpr uint32_t kTimers = 10000;
constexpr int64_t kSecond = 1000000000;
} // namespace

KESTRO_BENCH_GROUP(TimeRandomUndoCalls)
{
    LuaManagerSettings settings;
    Kestro::LuaManager::Start(0x4000000, settings);
    LuaStateHolder* holder = Kestro::LuaManager::MainStateHolder();
    lua_State* L = holder->State();
    {
        BenchApplication application;
        BenchWorld world;
        TimeBenchSet set;
        set.Attach(&application);
        set.AttachToState(LuaStateHandle(holder));
        set.SetContext(&world);
        set.Advance(kSecond, kSecond / 2);

        int64_t peerTotal = set.time.ScaledTotal();
        TimePeer::State* peer = TimePeer::Open(kCalls, &peerTotal);
        Bench::Check(peer != nullptr, "the peer compiled the loop");
        set.random.Seed(set.random.Create(), 7);
        TimePeer::AddGenerator(peer, 0, 7);

        luaL_loadstring(L, kCalls);
        LuaRef loop(LuaRef::FromStack(L, -1));
        lua_pop(L, 1);
        // Cross-checked once, outside the timing: seeded alike and drawn as often, the sums agree.
        double ours = 0, theirs = 0;
        loop.Push(L);
        lua_call(L, 0, 1);
        ours = double(lua_tonumber(L, -1));
        lua_pop(L, 1);
        TimePeer::Run(peer, &theirs);
        Bench::Check(ours == theirs && ours > 5000.0, "both loops summed the same draws and clocks");
        auto runOurs = [&] {
            return Bench::Time([&] {
                loop.Push(L);
                lua_call(L, 0, 1);
                lua_pop(L, 1);
            });
        };
        auto runPeer = [&] { return Bench::Time([&] { TimePeer::Run(peer, nullptr); }); };
        Bench::Pair("api.time.GetTotalTime, api.random.Get(id, 1, 6), api.undo.IsOperationComplete vs C "
                    "functions on liblua5.3",
                    1.2, runOurs, runPeer);
        loop.Release();

        // Timers: 10,000 on each side; every frame moves the clock a second, so all are due and
        // each re-arms. Each timer has a closure of its own, as a running game's do; the shape
        // where all share one closure runs beside it.
        luaL_loadstring(L, "local d = ... return function(now) return true, d end");
        LuaRef factory(LuaRef::FromStack(L, -1));
        lua_pop(L, 1);
        auto addOurs = [&](bool ownCallbacks) {
            LuaRef callback;
            for (uint32_t i = 0; i < kTimers; ++i)
            {
                if (ownCallbacks || i == 0)
                {
                    factory.Push(L);
                    lua_pushnumber(L, 0.001);
                    lua_call(L, 1, 1);
                    LuaRef::Pop(callback, L);
                }
                uint32_t id = 0;
                set.time.SetTimer(callback, 0.001f, false, true, id);
            }
        };
        auto timerPair = [&](const char* name, double target, TimePeer::FireShape shape) {
            uint64_t ourFrames = 0, peerFrames = 0, peerFired = 0;
            auto frameOurs = [&] {
                return Bench::Time([&] {
                    set.Advance(kSecond, kSecond);
                    ++ourFrames;
                });
            };
            auto framePeer = [&] {
                return Bench::Time([&] {
                    peerTotal += kSecond;
                    peerFired += TimePeer::FireDue(peer, shape);
                    ++peerFrames;
                });
            };
            if (Bench::Pair(name, target, frameOurs, framePeer))
            {
                const Kestro::LuaScript::API::Time::ContextTimers* timers = set.time.CurrentTimers();
                Bench::Check(peerFired == peerFrames * kTimers && timers && timers->unthrottled.Size() == kTimers &&
                                 peer && TimePeer::TimerCount(peer) == kTimers,
                             "every frame fired every timer and each re-armed");
            }
        };
        addOurs(true);
        TimePeer::AddTimers(peer, kTimers, 0.001f, true);
        // The peer's best form is the engine pass's shape: each due node taken out of the multimap
        // and linked back (node handles), as ours re-arms a timer in its own node, and the pass's
        // callbacks under one protected call. A protected call per timer, and copies re-inserted
        // in new nodes, beside it.
        timerPair("a frame firing 10,000 due timers, each its own callback returning (true, delay), vs "
                  "std::multimap re-linking its nodes, one protected call a pass, called on liblua5.3",
                  1.2, TimePeer::FireShape::SpliceOnePass);
        timerPair("a frame firing 10,000 due timers, each its own callback returning (true, delay), vs "
                  "std::multimap re-linking its nodes, a protected call a timer, called on liblua5.3",
                  0.0, TimePeer::FireShape::Splice);
        timerPair("a frame firing 10,000 due timers, each its own callback returning (true, delay), vs "
                  "std::multimap re-inserting copies, a protected call a timer, called on liblua5.3",
                  0.0, TimePeer::FireShape::Copy);
        // One closure shared by every timer, in a second world so the first one's timers rest.
        BenchWorld sharedWorld;
        set.SetContext(&sharedWorld);
        addOurs(false);
        TimePeer::ClearTimers(peer);
        TimePeer::AddTimers(peer, kTimers, 0.001f, false);
        timerPair("a frame firing 10,000 due timers sharing one callback returning (true, delay), vs "
                  "std::multimap re-linking its nodes, one protected call a pass, called on liblua5.3",
                  0.0, TimePeer::FireShape::SpliceOnePass);
        factory.Release();
        TimePeer::Close(peer);
        set.SetContext(nullptr);
        set.DetachFromState(LuaStateHandle(holder));
        set.Detach();
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    Kestro::LuaManager::Shutdown();
}
