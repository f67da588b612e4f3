// A headless world whose services a small set of the engine's script classes reaches, as the
// engine-wide set reaches the active world: the set is `api` of the main script state and its
// context answers from the world's service table, and from a history the test may add.
#pragma once

#include "core/tasks/TaskTestSupport.h"
#include "core/worlds/TestGameWorld.h"
#include "kestro/src/core/worlds/LuaWorldScript.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "scripting/engine/ComponentManagerAPI.h"
#include "scripting/engine/EntityAPI.h"
#include "scripting/engine/GameAPI.h"
#include "scripting/engine/MessagingAPI.h"
#include "scripting/engine/UndoAPI.h"
#include "scripting/engine/WorldAPI.h"
#include "undo/UndoHistory.h"

#include <memory>

class ScriptingSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        AddModule("messaging", &messaging);
        AddModule("undo", &undo);
        AddModule("entity", &entity);
        AddModule("componentmanager", &componentmanager);
        AddModule("game", &game);
        AddModule("world", &world);
    }
    Kestro::LuaScript::API::Messaging messaging;
    Kestro::LuaScript::API::Undo undo;
    Kestro::LuaScript::API::Entity entity;
    Kestro::LuaScript::API::ComponentManager componentmanager;
    Kestro::LuaScript::API::Game game;
    Kestro::LuaScript::API::World world;
};

class RunningWorld final : public ScriptContext
{
public:
    void* FindService(uint32_t typeId) override
    {
        if (history && typeId == UndoHistory::ServiceTypeId())
            return history;
        if (managers && typeId == ComponentManagerSet::kServiceTypeId)
            return static_cast<WorldService*>(managers);
        if (resources && typeId == ScriptResourceService::kTypeId)
            return resources;
        return world ? world->GetServiceTable().Get(typeId) : nullptr;
    }
    World* world = nullptr;
    UndoHistory* history = nullptr;
    // Answers for the world's manager set when set.
    ComponentManagerSet* managers = nullptr;
    // Answers for the world's resource service when set.
    ScriptResourceService* resources = nullptr;
};

class ScriptingWorld : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        // The script classes read type indices from the program's records.
        MessageTypeRegistry::Global().NumberTypes();
    }

    // Runs the body as the main task with a set-up world (with an undo manager) and the set as
    // `api`, its context the world; everything is gone again before the body's caller goes on.
    template <typename Body>
    void WithWorld(Body body)
    {
        RunAsMainTask(2, false, [&] {
            LuaStateHolder* holder = Kestro::LuaManager::MainStateHolder();
            LuaWorldScriptHost host(holder);
            WorldAppServices app;
            WorldCreateParams params = app.Params("Scripted");
            params.scriptHost = &host;
            params.messageTypes = nullptr;
            auto world = std::make_unique<TestGameWorld>(params);
            world->withUndo = true;
            world->CreateServices();
            world->CreateOverlayStack(0);
            world->SetUp(nullptr);
            {
                UndoHistory history(world->GetUndoManager(), L);
                set = std::make_unique<ScriptingSet>();
                set->Attach(nullptr);
                set->AttachToState(LuaStateHandle(holder));
                running.world = world.get();
                running.history = &history;
                set->SetContext(&running);
                body(*world, history);
                set->SetContext(nullptr);
                set->DetachFromState(LuaStateHandle(holder));
                set->Detach();
                set.reset();
                running = RunningWorld();
                // Script boxes of change lists and tags go before the history's references.
                Kestro::Lua::lua_gc(L, Kestro::Lua::LUA_GCCOLLECT, 0);
            }
            world.reset();
        });
    }

    std::unique_ptr<ScriptingSet> set;
    RunningWorld running;
};
