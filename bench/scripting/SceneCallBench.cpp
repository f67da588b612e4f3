// The transform, spatial and zone trigger classes called through `api` (wrapper, typed entry,
// readers) against the reference Lua 5.3 library calling plain C functions that make the same
// engine calls; and 10,000 zones in four names pushed and dispatched with their tests on four
// task workers (and the game thread, which runs tasks while it waits), against one thread testing
// and dispatching the same zones itself.
#include "bench/common/PairedRatio.h"
#include "bench/scripting/ScenePeer.h"

#include "core/tasks/TaskTestSupport.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/LuaBinding.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/SceneScriptFixture.h"  // the tests' set and world

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace
{
using namespace Kestro::Lua;
using ZoneTrigger = Kestro::LuaScript::API::ZoneTrigger;

const char kOursGetPosition[] = R"(local e, tq = ...
local t = api.transform
local n = 0
for i = 1, 5000 do
  if t.GetPosition(e) then n = n + 1 end
end
return n)";

const char kOursBoxQuery[] = R"(local e, tq = ...
local s = api.spatial
local he = require('Vector3'):new(2, 2, 2)
local n = 0
for i = 1, 500 do
  n = n + #s.BoxQuery(he, tq, 2)
end
return n)";
const char kPeerBoxQuery[] = R"(local e, tq = ...
local s = api.spatial
local n = 0
for i = 1, 500 do
  n = n + #s.BoxQuery(2, 2, 2, tq, 2)
end
return n)";

const char kOursPush[] = R"(local e, tq = ...
local z = api.zonetrigger
local p = require('Vector3'):new(1, 0, 1)
local names = {'n1', 'n2', 'n3', 'n4', 'n5', 'n6', 'n7', 'n8'}
for i = 1, 2000 do
  z.PushPosition(names[i % 8 + 1], p)
  if i % 8 == 0 then z.DispatchCallbacks() end
end
return 1)";
const char kPeerPush[] = R"(local e, tq = ...
local z = api.zonetrigger
local names = {'n1', 'n2', 'n3', 'n4', 'n5', 'n6', 'n7', 'n8'}
for i = 1, 2000 do
  z.PushPosition(names[i % 8 + 1], 1, 0, 1)
  if i % 8 == 0 then z.DispatchCallbacks() end
end
return 1)";

struct Engine
{
    SceneSet* set;
    SimulationTestWorld* world;
};

bool GetPosition(void* engine, int64_t entity, float* xyz)
{
    const fTransformQ* t = static_cast<Engine*>(engine)->world->transforms.GetLocalTransform(EntityID(entity));
    if (!t)
        return false;
    xyz[0] = t->position.X(), xyz[1] = t->position.Y(), xyz[2] = t->position.Z();
    return true;
}

void BoxQuery(void* engine, const float* half, const float* tq, uint32_t mask, void (*hit)(void*, int64_t), void* user)
{
    const fQuaternion q(tq[0], tq[1], tq[2], tq[3]);
    SpatialBoxQuery query(uint16_t(mask & 0xFFFFu), Kestro::LuaScript::API::Spatial::BoxAxes(q),
                          fVector4(tq[4], tq[5], tq[6], 0.0f), fVector4(half[0], half[1], half[2], 0.0f));
    static_cast<Engine*>(engine)->world->database.Query(query);
    for (const SpatialEntry& h : query.hits)
        hit(user, int64_t(h.entity));
}

void PushPosition(void* engine, const char* name, const float* xyz)
{
    static_cast<Engine*>(engine)->set->zonetrigger.PushPosition(name, fVector3(xyz[0], xyz[1], xyz[2], 0.0f));
}

lua_State* g_dispatchState = nullptr;
void Dispatch(void* engine)
{
    static_cast<Engine*>(engine)->set->zonetrigger.DispatchCallbacks(g_dispatchState);
}

// Runs our compiled loop with (entity, tq); its number result.
double RunOurs(lua_State* L, const LuaRef& loop, int64_t entity, const fTransformQ& tq)
{
    loop.Push(L);
    lua_pushinteger(L, entity);
    LuaScript::PushTransformQ(L, tq);
    lua_call(L, 2, 1);
    const double n = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return n;
}

// The single-threaded peer's zones in their older form: one array in id order, every zone
// tested with its name's place, the dispatch walking a std::map by id.
struct PlainZone
{
    float centre[3], radius;
    bool inside = false, changed = false;
};

// The single-threaded peer in its best form, the same work and data as ours: each name's zones
// packed in one array (squared radius precomputed), a test recording the changed zones that have a
// callback, a dispatch calling those in id order and clearing the other changed flags by moving an
// epoch on; the state is written without a branch, as ours. Ours keeps the spheres, states and
// callback bits in separate columns, which pays only across threads: on one thread this packed
// form runs about 10% faster than the columns, so the peer keeps it.
struct PeerZone
{
    float centre[3];
    float radiusSq;
    uint32_t id;
    uint64_t changedEpoch = 0;
    bool inside = false;
    uint8_t callbacks = 0;
};
struct PeerName
{
    std::vector<PeerZone> zones;
    std::vector<uint32_t> changed;
    bool pushed = false;
};
struct PeerZones
{
    PeerName names[4];
    uint64_t epoch = 1;
    uint64_t calls = 0;

    void Push(uint32_t n, const fVector3& at)
    {
        PeerName& name = names[n];
        if (name.pushed)
            return;
        name.pushed = true;
        const float px = at.X(), py = at.Y(), pz = at.Z();
        for (PeerZone& z : name.zones)
        {
            const float dx = px - z.centre[0], dy = py - z.centre[1], dz = pz - z.centre[2];
            const bool now = dx * dx + dy * dy + dz * dz < z.radiusSq;
            const bool flipped = now != z.inside;
            z.inside = now;
            z.changedEpoch ^= (z.changedEpoch ^ epoch) & (uint64_t(0) - uint64_t(flipped));
            if (flipped & (z.callbacks != 0))
                name.changed.push_back(z.id);
        }
    }
    void Dispatch(std::vector<uint32_t>& ids)
    {
        ++epoch;
        ids.clear();
        for (PeerName& name : names)
        {
            ids.insert(ids.end(), name.changed.begin(), name.changed.end());
            name.changed.clear();
            name.pushed = false;
        }
        std::sort(ids.begin(), ids.end());
        calls += ids.size();  // the zones here have no callbacks: nothing to call
    }
};
} // namespace

KESTRO_BENCH_GROUP(SceneCalls)
{
    LuaManagerSettings settings;
    Kestro::LuaManager::Start(0x4000000, settings);
    LuaStateHolder* holder = Kestro::LuaManager::MainStateHolder();
    lua_State* L = holder->State();
    g_dispatchState = L;
    // As in the game, the script calls run in the game thread's task (which serves tasks while it
    // waits), with four workers started before any timing.
    RunAsMainTask(4, false, [&] {
        SimulationTestWorld world;
        ComponentManagerSet managers(&world.registries);
        managers.AddComponentManager(&world.transforms);
        managers.AddComponentManager(&world.database);
        SceneWorldScope scope;
        scope.managers = &managers;
        scope.identity = &scope;
        SceneSet set;
        set.Attach(nullptr);
        set.AttachToState(LuaStateHandle(holder));
        set.SetContext(&scope);
        Engine engine{&set, &world};

        // 10,000 spheres of scenery over a 400 m square; a 4 m box around a point finds about 10.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> p(-200.0f, 200.0f);
        for (EntityID e = 1; e <= 10000; ++e)
        {
            world.AddTransform(e, {fQuaternion::Identity(), fVector3(p(rng), 0.0f, p(rng), 0.0f)});
            world.Add(world.spheres, e, SpatialSphereSpec{1.5f});
            world.Add(world.database, e, SpatialDatabaseSpec{5, 2});
        }
        world.RunSpatialFrame();
        const fTransformQ tq{fQuaternion::Identity(), fVector3(10.0f, 0.0f, -20.0f, 0.0f)};
        // Box half extents of 2 plus the spheres' 1.5: about 10 hits at this density.
        for (int k = 0; k < 8; ++k)
            set.zonetrigger.RegisterSphere((std::string("n") + char('1' + k)).c_str(), fVector3(0, 0, 0, 0), 2.0f, 0.0f);

        const ScenePeer::EngineCalls calls{&GetPosition, &BoxQuery, &PushPosition, &Dispatch, &engine};
        const float tqFloats[8] = {0, 0, 0, 1, 10.0f, 0.0f, -20.0f, 0.0f};
        const struct
        {
            const char* name;
            const char* ours;
            const char* peer;
            double target;
            int64_t entity;
        } loops[] = {
            {"api.transform.GetPosition vs C functions on liblua5.3 (three numbers)", kOursGetPosition, kOursGetPosition,
             1.2, 77},
            {"api.spatial.BoxQuery (about 10 hits among 10,000) vs C functions on liblua5.3", kOursBoxQuery,
             kPeerBoxQuery, 1.2, 0},
            {"api.zonetrigger.PushPosition over 8 names, a dispatch every 8 vs C functions on liblua5.3", kOursPush,
             kPeerPush, 1.2, 0},
        };
        for (const auto& pair : loops)
        {
            ScenePeer::State* peer = ScenePeer::Open(calls, pair.peer);
            Bench::Check(peer != nullptr, "the peer compiled the loop");
            luaL_loadstring(L, pair.ours);
            LuaRef loop(LuaRef::FromStack(L, -1));
            lua_pop(L, 1);
            double theirs = 0;
            const double ours = RunOurs(L, loop, pair.entity, tq);
            ScenePeer::Run(peer, pair.entity, tqFloats, &theirs);
            Bench::Check(ours == theirs && ours > 0, std::string("both loops found the same: ") + pair.name);
            Bench::Pair(
                pair.name, pair.target, [&] { return Bench::WallTime([&] { RunOurs(L, loop, pair.entity, tq); }); },
                [&] { return Bench::WallTime([&] { ScenePeer::Run(peer, pair.entity, tqFloats, nullptr); }); });
            loop.Release();
            ScenePeer::Close(peer);
        }
        for (int k = 0; k < 8; ++k)
            set.zonetrigger.Unregister(ZoneTrigger::kFirstZoneId + uint32_t(k));

        // 10,000 zones in four names; each round pushes the four names at alternating places (so
        // about half the zones change) and dispatches.
        std::vector<PlainZone> plain;
        std::map<uint32_t, PlainZone*> plainById;
        PeerZones peerZones;
        plain.reserve(10000);
        const char* names[4] = {"north", "south", "east", "west"};
        std::uniform_real_distribution<float> r(5.0f, 60.0f), q(-50.0f, 50.0f);
        for (uint32_t i = 0; i < 10000; ++i)
        {
            PlainZone z{{q(rng), 0.0f, q(rng)}, r(rng)};
            plain.push_back(z);
            const uint32_t id = set.zonetrigger.RegisterSphere(names[i % 4], fVector3(z.centre[0], 0, z.centre[2], 0),
                                                               z.radius, 0.0f);
            plainById[id] = &plain.back();
            PeerZone pz;
            std::copy(z.centre, z.centre + 3, pz.centre);
            pz.radiusSq = z.radius * z.radius;
            pz.id = id;
            peerZones.names[i % 4].zones.push_back(pz);
        }
        uint64_t ourRound = 0, peerRound = 0, plainRound = 0;
        auto place = [](uint64_t round, uint32_t name) {
            const float s = (round + name) % 2 ? 30.0f : -30.0f;
            return fVector3(s, 0.0f, -s, 0.0f);
        };
        auto oursRound = [&] {
            for (uint32_t n = 0; n < 4; ++n)
                set.zonetrigger.PushPosition(names[n], place(ourRound, n));
            set.zonetrigger.DispatchCallbacks(L);
            ++ourRound;
        };
        std::vector<uint32_t> peerIds;
        peerIds.reserve(10000);
        auto peerRoundRun = [&] {
            for (uint32_t n = 0; n < 4; ++n)
                peerZones.Push(n, place(peerRound, n));
            peerZones.Dispatch(peerIds);
            ++peerRound;
        };
        auto plainRoundRun = [&] {
            uint32_t index = 0;
            for (PlainZone& z : plain)
            {
                const fVector3 at = place(plainRound, index++ % 4);
                const float dx = at.X() - z.centre[0], dy = at.Y() - z.centre[1], dz = at.Z() - z.centre[2];
                const bool now = dx * dx + dy * dy + dz * dz < z.radius * z.radius;
                z.changed |= now != z.inside;
                z.inside = now;
            }
            for (auto& [id, z] : plainById)
                z->changed = false;
            ++plainRound;
        };
        oursRound();
        peerRoundRun();
        plainRoundRun();
        uint32_t agree = 0;
        for (uint32_t n = 0; n < 4; ++n)
            for (const PeerZone& z : peerZones.names[n].zones)
                agree += set.zonetrigger.TestActive(z.id) == z.inside && plainById[z.id]->inside == z.inside;
        Bench::Check(agree == 10000, "the three sides' zones are inside alike");
        const std::string cores = " (" + std::to_string(Bench::UsableCores()) + " cores)";
        Bench::Pair("10,000 zones in 4 names pushed and dispatched, tests on 4 task workers and the game thread vs one thread" +
                        cores,
                    1.64, [&] { return Bench::WallTime(oursRound); }, [&] { return Bench::WallTime(peerRoundRun); });
        Bench::Pair("10,000 zones in 4 names, the same vs one thread over one array dispatching through a std::map (older form)" +
                        cores,
                    0, [&] { return Bench::WallTime(oursRound); }, [&] { return Bench::WallTime(plainRoundRun); });
        // The rounds alternated the places: both sides end where the same number of rounds leaves
        // them, and the peer called nothing (no zone has a callback).
        Bench::Check(peerZones.calls == 0, "the peer's dispatch found no callback to call");

        set.SetContext(nullptr);
        set.DetachFromState(LuaStateHandle(holder));
        set.Detach();
        lua_gc(L, LUA_GCCOLLECT, 0);
    });
    Kestro::LuaManager::Shutdown();
}
