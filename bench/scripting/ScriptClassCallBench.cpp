// Script calls through the engine-wide `api` (the read-only wrapper's closure, the typed entry,
// the frame's readers) into the entity, component-manager and world classes, against the
// reference Lua 5.3 library calling plain C functions that read their arguments with luaL_check*
// and make the same engine calls. Both run the same loop text over the same engine objects.
#include "bench/common/PairedRatio.h"
#include "bench/scripting/ScriptClassPeer.h"

#include "application/WorldProvider.h"
#include "application/world/WorldManager.h"
#include "data/prefab/EntityNameComponentManager.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "scripting/engine/ComponentManagerAPI.h"
#include "scripting/engine/EntityAPI.h"
#include "scripting/engine/WorldAPI.h"
#include "scripting/engine/ScriptApplicationStub.h"
#include "script/vm/LuaAux.h"

#include <atomic>

namespace
{
using namespace Kestro::Lua;

// Every pass adds four when the answers are as expected: the token reads complete, the name is
// Bench, the lookup gives an id and Park is not loaded. So 5000 passes return 20000, the number
// checked after the timing. Changing the count of passes or tests means changing that check too.
// An id of 0 would still count, since only nil and false are false in Lua.
const char kLoop[] = R"(local id, token = ...
local entity, cm, world = api.entity, api.componentmanager, api.world
local n = 0
for i = 1, 5000 do
  if entity.HaveRequestsCompleted(token) then n = n + 1 end
  if entity.GetEntityName(id) == 'Bench' then n = n + 1 end
  if cm.LookupComponentManagerID('entityname') then n = n + 1 end
  if not world.IsLoaded('Park') then n = n + 1 end
end
return n)";

// The engine objects both sides call, as a world's services: an entity manager, the registries
// with "EntityName", a named entity, and a world manager without worlds.
struct Engine final : ScriptContext, WorldFactory
{
    // The entity is created between Lock and Unlock, and its name is set afterwards because
    // SetEntityName needs the new id. The name must stay equal to the literal in kLoop, or a
    // quarter of the count is lost.
    Engine()
    {
        managers.AddComponentManager(&names);
        entities.impl.Lock();
        entity = entities.impl.CreateEntity();
        entities.impl.Unlock();
        names.SetEntityName(entity, "Bench");
        registryService.registries = &registries;
    }
    // Each service is cast to WorldService before it becomes a void pointer, because a void
    // pointer keeps only an address. Returning the derived object directly would hand over a
    // different address wherever the base does not sit at its start. Other service ids give null.
    void* FindService(uint32_t typeId) override
    {
        if (typeId == WorldComponentRegistries::kServiceTypeId)
            return static_cast<WorldService*>(&registryService);
        if (typeId == ComponentManagerSet::kServiceTypeId)
            return static_cast<WorldService*>(&managers);
        if (typeId == Entity::EntityManagerService::kServiceTypeId)
            return static_cast<WorldService*>(&entities);
        return nullptr;
    }
    World* CreateWorld(const fStringA&) override { return nullptr; }
    void DestroyWorld(World*) override {}

    // Members are constructed in declaration order and destroyed in reverse. The entity service
    // takes the addresses of ids, managers and registries, so it has to stay below them to be
    // built after them and destroyed before them.
    std::atomic<uint64_t> ids{1};
    ComponentRegistries registries;
    ComponentManagerSet managers{&registries};
    EntityNameComponentManager names;
    Entity::EntityManagerService entities{&ids, &managers, &registries, nullptr};
    WorldComponentRegistries registryService;
    WorldManager worlds{this};
    EntityID entity = 0;
};

// Gives the script set its world manager. The pointer is borrowed from Engine, which therefore has
// to be declared before this object.
struct Application final : ScriptApplicationStub
{
    explicit Application(WorldManager* w) : worlds(w) {}
    WorldManager* GetWorldManager() override { return worlds; }
    WorldManager* worlds;
};

class BenchSet final : public ScriptAPIs
{
public:
    // The names given here are the fields kLoop reads from api, and the peer registers the same
    // three. A name changed on one side only makes the loop index a nil value there.
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        AddModule("entity", &entity);
        AddModule("componentmanager", &componentmanager);
        AddModule("world", &world);
    }
    Kestro::LuaScript::API::Entity entity;
    Kestro::LuaScript::API::ComponentManager componentmanager;
    Kestro::LuaScript::API::World world;
};

// The peer's engine calls: the same operations the classes make, each one direct call away.
struct PeerEngine
{
    Entity::EntityManagerImpl* entities;
    EntityNameComponentManager* names;
    ComponentRegistry* components;
    WorldManager* worlds;
};

// noinline keeps this and the three functions below as real calls, so the peer pays for a call
// into the engine instead of having the body folded into its caller. The void pointer must be a
// PeerEngine.
__attribute__((noinline)) bool PeerHaveRequestsCompleted(void* e, int64_t token)
{
    return static_cast<PeerEngine*>(e)->entities->HaveRequestsCompleted(uint64_t(token));
}
__attribute__((noinline)) const char* PeerGetEntityName(void* e, int64_t entity)
{
    return static_cast<PeerEngine*>(e)->names->GetEntityName(EntityID(entity));
}
__attribute__((noinline)) int32_t PeerLookupComponentManagerID(void* e, const char* name)
{
    return static_cast<PeerEngine*>(e)->components->FindIdByName(name);
}
__attribute__((noinline)) bool PeerIsLoaded(void* e, const char* name)
{
    // FindWorld may give null, which reads as not loaded. With no worlds in the manager this is
    // the path taken, and the loop's `not` turns it into a count.
    World* world = static_cast<PeerEngine*>(e)->worlds->FindWorld(fStringA(name));
    return world && WorldManager::IsWorldLoaded(world);
}
} // namespace

KESTRO_BENCH_GROUP(ScriptClassCalls)
{
    LuaManagerSettings settings;
    Kestro::LuaManager::Start(0x4000000, settings);
    LuaStateHolder* holder = Kestro::LuaManager::MainStateHolder();
    lua_State* L = holder->State();
    {
        // The inner scope makes the engine objects, the set and the loop reference go away before
        // Shutdown ends the Lua state they use.
        Engine engine;
        Application application(&engine.worlds);
        BenchSet set;
        // The set is attached to its owner, then to the Lua state, then given the context its
        // calls work on. The teardown below undoes these steps in reverse.
        set.Attach(&application);
        set.AttachToState(LuaStateHandle(holder));
        set.SetContext(&engine);

        // These structs hold bare pointers into engine, and calls points at peerEngine, so both
        // must live until the peer is closed.
        PeerEngine peerEngine{&engine.entities.impl, &engine.names, &engine.registries.components, &engine.worlds};
        const ScriptClassPeer::EngineCalls calls{&PeerHaveRequestsCompleted, &PeerGetEntityName,
                                                 &PeerLookupComponentManagerID, &PeerIsLoaded, &peerEngine};
        ScriptClassPeer::State* peer = ScriptClassPeer::Open(calls, kLoop);
        Bench::Check(peer != nullptr, "the peer compiled the loop");

        luaL_loadstring(L, kLoop);
        // The reference keeps the compiled chunk after its stack slot is popped, so compiling
        // stays outside the timing.
        LuaRef loop(LuaRef::FromStack(L, -1));
        lua_pop(L, 1);
        // No request is made under this token, so both sides find it complete.
        const int64_t token = int64_t(engine.entities.impl.TakeRequestToken());
        double ours = 0, theirs = 0;
        // The function is pushed first and its two arguments after it, as lua_call expects. The
        // result is read before the pop, and each run overwrites ours, so the check sees the
        // latest one.
        auto runOurs = [&] {
            return Bench::Time([&] {
                loop.Push(L);
                lua_pushinteger(L, lua_Integer(engine.entity));
                lua_pushinteger(L, token);
                lua_call(L, 2, 1);
                ours = double(lua_tonumber(L, -1));
                lua_pop(L, 1);
            });
        };
        auto runPeer = [&] {
            return Bench::Time([&] { ScriptClassPeer::Run(peer, int64_t(engine.entity), token, &theirs); });
        };
        // Comparing the two counts alone would let equal wrong answers pass; the fixed 20000 also
        // shows that each of the four calls answered as intended.
        if (Bench::Pair("api.entity/componentmanager/world calls (wrapper, typed entry, readers) vs C functions "
                        "on liblua5.3 with luaL_check*",
                        1.2, runOurs, runPeer))
            Bench::Check(ours == theirs && ours == 20000.0, "both loops counted every answer");
        loop.Release();
        ScriptClassPeer::Close(peer);
        set.SetContext(nullptr);
        set.DetachFromState(LuaStateHandle(holder));
        set.Detach();
        // The full collection runs while engine, application and set still exist, so finalizers of
        // objects dropped by the detach run before those are destroyed.
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    Kestro::LuaManager::Shutdown();
}
