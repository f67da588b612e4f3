// The engine-wide set's game and world objects over a fake application: a command line, a quit
// recorder, a real PLM listener registry, a real pause manager and a real world manager whose
// worlds are fakes that load and deactivate over a few frames.
#pragma once

#include "application/PLMListenerRegistry.h"
#include "application/WorldProvider.h"
#include "application/world/FakeWorld.h"
#include "application/world/WorldManager.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/entity/PauseManager.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "scripting/engine/GameAPI.h"
#include "scripting/engine/RandomAPI.h"
#include "scripting/engine/TelemetryAPI.h"
#include "scripting/engine/TimeAPI.h"
#include "scripting/engine/WorldAPI.h"

#include <string>
#include <vector>

// Lets tests drive the engine-wide script modules from Lua without a real application.
// FakeApplication is the owner the set attaches to and the application view it hands out,
// answering with fixed values or with public fields that a test can change or read back.
// ApplicationSet registers the modules, and the ApplicationScripts fixture attaches it to the main
// Lua state in SetUp and takes it apart in TearDown. Between the two, a test calls Frame to move
// the worlds and then the set forward.
class FakeApplication final : public ScriptAPIOwner, public ScriptApplicationView, public WorldProvider
{
public:
    void AddContentListener(ScriptAPIs*) override {}
    void RemoveContentListener(ScriptAPIs*) override {}
    ResourceSet* GetResourceSet() override { return nullptr; }
    const Kestro::Shell::ShellServices& ConsoleServices() override { return services; }
    const char* Name() override { return "Demo"; }
    ScriptApplicationView* GetApplicationView() override { return this; }

    void RequestQuit(bool restart, const char* message) override
    {
        // A null message is recorded as "(none)", because a std::string cannot be built from a
        // null pointer: RequestQuit(false, nullptr) adds "quit:(none)".
        quits.push_back(std::string(restart ? "restart:" : "quit:") + (message ? message : "(none)"));
    }
    uint32_t CommandLineArgumentCount() override { return uint32_t(arguments.size()); }
    // An index past the end answers null: with the five default arguments, 4 gives "-last" and 5
    // gives nullptr.
    const char* CommandLineArgument(uint32_t i) override { return i < arguments.size() ? arguments[i].c_str() : nullptr; }
    bool IsBuildMachine() override { return true; }
    const char* VersionString() override { return "1.2.3.4"; }
    float SmoothedFrameTime() override { return 0.25f; }
    const char* GameName() override { return "Demo"; }
    bool IsMultiplayerSupported() override { return false; }
    PLMListenerRegistry* GetPLMListenerRegistry() override { return &plm; }
    WorldManager* GetWorldManager() override { return &worlds; }
    WorldProvider* GetWorldDescriptionProvider() override { return this; }
    PauseManager* GetPauseManager() override { return &pause; }
    uint32_t DateLanguage() override { return language; }
    uint32_t DateRegion() override { return region; }

    // WorldProvider: the descriptions are a fixed list of names.
    World* CreateWorld(const fStringA& name) override { return factory.CreateWorld(name); }
    void DestroyWorld(World* world) override { factory.DestroyWorld(world); }
    bool IsWorldAvailable(const char*) override { return true; }
    bool IsWorldAvailableByName(const fStringA*) override { return true; }
    // Matches a substring without regard to case and appends in list order: "park" adds Park and
    // ParkEditor but not Menu.
    void FindWorlds(fArray<fStringA>& names, const char* text) override
    {
        for (const char* name : {"Park", "Menu", "ParkEditor"})
            if (fStringFindNoCase(name, 0, std::strlen(name), text, std::strlen(text)) >= 0)
                names.PushBack(fStringA(name));
    }
    void ListWorlds(fArray<fStringA>& names) override { FindWorlds(names, ""); }

    Kestro::Shell::ShellServices services;
    std::vector<std::string> arguments{"QLM.final", "-noninteractive", "-world", "Park", "-last"};
    std::vector<std::string> quits;
    PLMEventRegistry plm;
    // Must stay declared before worlds, which keeps to this factory's address: members are
    // destroyed in reverse order, so the factory outlives the manager.
    FakeWorldFactory factory;
    WorldManager worlds{&factory};
    PauseManager pause{nullptr};
    uint32_t language = 19;
    uint32_t region = 43;
};

class ApplicationSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        // Modules are registered by the address of a member, so the set has to outlive its
        // attachment; the name is the key under which scripts find the module.
        AddModule("game", &game);
        AddModule("world", &world);
        AddModule("time", &time);
        AddModule("random", &random);
        AddModule("telemetry", &telemetry);
    }
    Kestro::LuaScript::API::Game game;
    Kestro::LuaScript::API::World world;
    Kestro::LuaScript::API::Time time;
    Kestro::LuaScript::API::Random random;
    Kestro::LuaScript::API::Telemetry telemetry;
};

// The active world as the set's context: the world's own service id answers the world.
class ActiveWorldScope final : public ScriptContext
{
public:
    void* FindService(uint32_t typeId) override
    {
        // A void* carries no type, so the cast picks the WorldService base address before the type
        // is lost; passing the World pointer directly could hand out a different address.
        return world && typeId == World::kServiceTypeId ? static_cast<WorldService*>(world) : nullptr;
    }
    World* world = nullptr;
};

class ApplicationScripts : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        set = new ApplicationSet();
        // The owner comes first: Attach fills in the modules, and only then is the set given to
        // the Lua state.
        set->Attach(&app);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse. The context is dropped first, so the set no longer points at a
        // scope that belonged to the test body.
        set->SetContext(nullptr);
        set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        set->Detach();
        delete set;
        LuaManagerTest::TearDown();
    }
    // The world manager's part of one application frame, then the set's advance.
    void Frame()
    {
        ++frame;
        app.worlds.Update(0.016f, 0);
        app.worlds.Maintain();
        app.worlds.RunRenderPhase();
        // Runs last, so that the modules advance against the world state this frame has just
        // produced.
        set->Advance(16000000, 16000000);
    }

    FakeApplication app;
    ApplicationSet* set = nullptr;
    uint32_t frame = 0;
};
