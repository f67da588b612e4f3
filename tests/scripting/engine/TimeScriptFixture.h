// The time, random and telemetry script classes in a set of their own over an application that owns a real
// pause manager, with a context that answers a world of its own for the world's service type.
#pragma once

#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/entity/PauseManager.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "scripting/engine/RandomAPI.h"
#include "scripting/engine/TelemetryAPI.h"
#include "scripting/engine/TimeAPI.h"

class PausingApplication final : public ScriptAPIOwner, public ScriptApplicationView
{
public:
    void AddContentListener(ScriptAPIs*) override {}
    void RemoveContentListener(ScriptAPIs*) override {}
    ResourceSet* GetResourceSet() override { return nullptr; }
    const Kestro::Shell::ShellServices& ConsoleServices() override { return services; }
    const char* Name() override { return "Demo"; }
    ScriptApplicationView* GetApplicationView() override { return this; }

    void RequestQuit(bool, const char*) override {}
    uint32_t CommandLineArgumentCount() override { return 0; }
    const char* CommandLineArgument(uint32_t) override { return nullptr; }
    bool IsBuildMachine() override { return false; }
    const char* VersionString() override { return ""; }
    float SmoothedFrameTime() override { return 0.0f; }
    const char* GameName() override { return "Demo"; }
    bool IsMultiplayerSupported() override { return false; }
    PLMListenerRegistry* GetPLMListenerRegistry() override { return nullptr; }
    WorldManager* GetWorldManager() override { return nullptr; }
    WorldProvider* GetWorldDescriptionProvider() override { return nullptr; }
    PauseManager* GetPauseManager() override { return &pause; }
    uint32_t DateLanguage() override { return language; }
    uint32_t DateRegion() override { return region; }

    Kestro::Shell::ShellServices services;
    PauseManager pause{nullptr};
    uint32_t language = 19;
    uint32_t region = 43;
};

class TimeSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        AddModule("time", &time);
        AddModule("random", &random);
        AddModule("telemetry", &telemetry);
    }
    Kestro::LuaScript::API::Time time;
    Kestro::LuaScript::API::Random random;
    Kestro::LuaScript::API::Telemetry telemetry;
};

// A world's scope: `world` is only an identity, never read through.
class IdentityWorldScope final : public ScriptContext
{
public:
    void* FindService(uint32_t typeId) override { return typeId == World::kServiceTypeId ? world : nullptr; }
    void* world = nullptr;
};

class TimeScripts : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        app.pause.RegisterLevelNames();
        set = new TimeSet();
        set->Attach(&app);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        scope.world = &worldA;
        set->SetContext(&scope);
    }
    void TearDown() override
    {
        set->SetContext(nullptr);
        set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        set->Detach();
        delete set;
        LuaManagerTest::TearDown();
    }
    void Frame(int64_t scaled, int64_t raw = 16000000) { set->Advance(raw, scaled); }

    PausingApplication app;
    TimeSet* set = nullptr;
    IdentityWorldScope scope;
    int worldA = 0;
};
