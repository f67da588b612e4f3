// The transform, spatial and zone trigger script classes over a headless simulation world (its
// Transform manager and spatial database, reached through a component set of those two), as the
// engine-wide set reaches the active world: the set is `api` of the main script state.
#pragma once

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/LuaBinding.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "scripting/engine/SpatialAPI.h"
#include "scripting/engine/TransformAPI.h"
#include "scripting/engine/ZoneTriggerAPI.h"
#include "simulation/SimulationTestWorld.h"

#include <memory>

// Binds three script modules to a small simulation world for each test. SetUp builds the world,
// registers two of its component managers in a set, attaches the modules to the main script state
// and then gives them a context. Service lookups made through that context compare type ids and
// return untyped pointers held in the scope. TearDown undoes this in reverse, since the later
// objects point into the earlier ones.
class SceneSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        AddModule("transform", &transform);
        AddModule("spatial", &spatial);
        AddModule("zonetrigger", &zonetrigger);
    }
    Kestro::LuaScript::API::Transform transform;
    Kestro::LuaScript::API::Spatial spatial;
    Kestro::LuaScript::API::ZoneTrigger zonetrigger;
};

// A world's services: its component set, and an identity for the world's own service type.
class SceneWorldScope final : public ScriptContext
{
public:
    void* FindService(uint32_t typeId) override
    {
        // The cast comes before the conversion to void*, which drops the type: the address must be
        // that of the WorldService base, which may differ from the object's own. With managers
        // null, this id falls through to nullptr.
        if (managers && typeId == ComponentManagerSet::kServiceTypeId)
            return static_cast<WorldService*>(managers);
        if (typeId == World::kServiceTypeId)
            return identity;
        return nullptr;
    }
    ComponentManagerSet* managers = nullptr;
    void* identity = nullptr;
};

class SceneScripts : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        world = std::make_unique<SimulationTestWorld>();
        managers = std::make_unique<ComponentManagerSet>(&world->registries);
        managers->AddComponentManager(&world->transforms);
        managers->AddComponentManager(&world->database);
        set = std::make_unique<SceneSet>();
        set->Attach(nullptr);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        scope.managers = managers.get();
        // Any non-null address serves as the world's identity; this one is no World, so it may be
        // compared but not used as one.
        scope.identity = &scope;
        set->SetContext(&scope);
    }
    void TearDown() override
    {
        set->SetContext(nullptr);
        set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        set->Detach();
        set.reset();
        // A full collection here runs finalisers of unreachable script objects while the managers
        // and world still exist.
        Kestro::Lua::lua_gc(L, Kestro::Lua::LUA_GCCOLLECT, 0);
        // The managers go before the world, whose registries and component managers they were
        // given by pointer.
        managers.reset();
        world.reset();
        LuaManagerTest::TearDown();
    }

    bool AddEntity(EntityID e, const fTransformQ& t) { return world->AddTransform(e, t); }
    void SetGlobalTransformQ(const char* name, const fTransformQ& t)
    {
        // The push leaves one value and lua_setglobal pops it, so the stack stays balanced.
        LuaScript::PushTransformQ(L, t);
        Kestro::Lua::lua_setglobal(L, name);
    }
    void SetGlobalTransform(const char* name, const fTransform& t)
    {
        LuaScript::PushTransform(L, t);
        Kestro::Lua::lua_setglobal(L, name);
    }

    std::unique_ptr<SimulationTestWorld> world;
    std::unique_ptr<ComponentManagerSet> managers;
    std::unique_ptr<SceneSet> set;
    SceneWorldScope scope;
};

inline fTransformQ PlacedAt(float x, float y, float z, const fQuaternion& q = fQuaternion::Identity())
{
    // Rotation comes first, then translation with w zero: PlacedAt(1, 2, 3) gives the identity
    // rotation and (1, 2, 3, 0).
    return {q, fVector3(x, y, z, 0.0f)};
}
