// A park world whose game script set is published on the main script state, with the engine-wide
// set beside it serving the same world (undo, world). Scripts reach the world's classes through
// the global `apis` (the world's script table), as content scripts do through
// api.world.GetWorldAPIs().
#pragma once

#include "Src/Game/GameTestSupport.h"
#include "Src/Game/Script/GameScriptAPIs.h"
#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/worlds/LuaWorldScript.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/LuaBinding.h"
#include "script/host/binding/ScriptContext.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class ParkScriptOwner final : public ScriptAPIOwner
{
public:
    void AddContentListener(ScriptAPIs*) override {}
    void RemoveContentListener(ScriptAPIs*) override {}
    ResourceSet* GetResourceSet() override { return nullptr; }
    const Kestro::Shell::ShellServices& ConsoleServices() override { return services; }
    const char* Name() override { return "Quillmere"; }
    fConfigManager* GetConfigManager() override { return config; }
    Kestro::Shell::ShellServices services;
    fConfigManager* config = nullptr;
};

class ParkScriptRunningWorld final : public ScriptContext
{
public:
    void* FindService(uint32_t typeId) override { return world ? world->GetServiceTable().Get(typeId) : nullptr; }
    World* world = nullptr;
};

class ParkScriptWorld : public LuaManagerTest
{
protected:
    LuaStateHolder* Main() { return Kestro::LuaManager::MainStateHolder(); }

    // Runs the body as the main task with a set-up park world; everything is gone again before
    // the caller goes on. With parkFrames the world is loaded and active, and a render thread
    // serves RunGameWorldFrame.
    template <typename Body>
    void WithPark(Body body)
    {
        RunAsMainTask(parkWorkers, parkFrames, [&] {
            ParkScriptOwner owner;
            owner.config = config;
            std::unique_ptr<EngineScriptAPIs> engine(EngineScriptAPIs::Create());
            engineSet = engine.get();
            engine->Attach(&owner);
            engine->AttachToState(LuaStateHandle(Main()));
            {
                GameWorldApp game;
                LuaWorldScriptHost host(Main());
                WorldCreateParams params = game.app.Params("Park");
                params.scriptHost = &host;
                GameWorldOptions options = game.Options();
                options.scriptOwner = &owner;
                options.scriptState = Main();
                options.audioShell = audioShell;
                auto world = std::make_unique<GameWorld>(params, options);
                world->CreateServices();
                world->CreateOverlayStack(0);
                world->SetUp(nullptr);
                if (parkFrames)
                {
                    world->SetUpRender(nullptr);
                    world->FinishLoad();
                    world->Activate();
                    world->CompleteActivation();
                }
                ParkScriptRunningWorld running;
                running.world = world.get();
                engine->SetContext(&running);
                world->GetAPITable()->Push(L);
                Kestro::Lua::lua_setglobal(L, "apis");
                Run("local V = Vector3 or require('Vector3')\n"
                    "vector3 = function(x, y, z) return V:new(x, y, z) end");

                body(*world);

                Run("apis, vector3 = nil, nil");
                engine->SetContext(nullptr);
                Kestro::Lua::lua_gc(L, Kestro::Lua::LUA_GCCOLLECT, 0);
                world.reset();
            }
            engine->DetachFromState(LuaStateHandle(Main()));
            engine->Detach();
            engineSet = nullptr;
        });
    }

    // The binding contract as tables of calls: each truth an assertion; each error case a call
    // that must raise a message holding the text.
    void RunCases(const std::vector<std::string>& truths, const std::vector<std::pair<std::string, std::string>>& errors)
    {
        for (const std::string& t : truths)
            EXPECT_EQ(Run(("assert(" + t + ")").c_str()), "") << t;
        for (const auto& [call, text] : errors)
        {
            const std::string code = "local ok, e = pcall(function() return " + call +
                                     " end)\nassert(not ok and string.find(e, '" + text + "', 1, true), e)";
            EXPECT_EQ(Run(code.c_str()), "") << call;
        }
    }

    // The object a script global holds (a hierarchy, a move object, a token), or null.
    template <class T>
    T* Global(const char* name)
    {
        Kestro::Lua::lua_getglobal(L, name);
        T* object = static_cast<T*>(::LuaScript::ToObjectPointer(L, -1));
        Kestro::Lua::lua_pop(L, 1);
        return object;
    }

    // The next WithPark's workers, and whether its world runs frames.
    uint32_t parkWorkers = 2;
    bool parkFrames = false;
    // The owner's configuration presets for the next WithPark; null: none.
    fConfigManager* config = nullptr;
    // The shell's audio that the next WithPark's world hands its audio to; null: none.
    ShellSystems* audioShell = nullptr;
    // The engine-wide set while WithPark runs.
    EngineScriptAPIs* engineSet = nullptr;
};
