// A game world's script table: its per-world interfaces published there (bound and wrapped) when
// the world is set up, its script-implemented managers registered in it and given it at Init,
// reached by scripts through api.world.GetWorldAPIs(), and withdrawn when the world's managers
// shut down in its unload.
#include "Src/Game/GameTestSupport.h"
#include "Src/Game/Script/GameScriptAPIs.h"
#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/worlds/LuaWorldScript.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/ScriptContext.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kestro::Lua;

namespace
{
class Owner final : public ScriptAPIOwner
{
public:
    void AddContentListener(ScriptAPIs*) override {}
    void RemoveContentListener(ScriptAPIs*) override {}
    ResourceSet* GetResourceSet() override { return nullptr; }
    const Kestro::Shell::ShellServices& ConsoleServices() override { return services; }
    const char* Name() override { return "Quillmere"; }
    Kestro::Shell::ShellServices services;
};

// The engine-wide set's context: the world whose scripts run.
class RunningWorld final : public ScriptContext
{
public:
    void* FindService(uint32_t typeId) override { return world ? world->GetServiceTable().Get(typeId) : nullptr; }
    World* world = nullptr;
};

class GameWorldScriptTable : public LuaManagerTest
{
protected:
    LuaStateHolder* Main() { return Kestro::LuaManager::MainStateHolder(); }
};
} // namespace

TEST_F(GameWorldScriptTable, AWorldsScriptsReachItsInterfacesThroughItsScriptTable)
{
    RunAsMainTask(2, false, [&] {
        Owner owner;
        std::unique_ptr<EngineScriptAPIs> engine(EngineScriptAPIs::Create());
        engine->Attach(&owner);
        engine->AttachToState(LuaStateHandle(Main()));
        RunningWorld running;
        engine->SetContext(&running);
        EXPECT_EQ(Run("assert(api.world.GetWorldAPIs() == nil)"), "") << "no world runs yet";

        // A script-implemented manager of the game, to see the table its world gives it.
        ASSERT_EQ(Run("local M = {}\n"
                      "function M:new() return setmetatable({}, { __index = M }) end\n"
                      "function M:Init(t) M.initTable = t end\n"
                      "package.loaded['components.modehelpercomponent'] = M"),
                  "");
        GameWorldApp game;
        LuaWorldScriptHost host(Main());
        WorldCreateParams params = game.app.Params("Park");
        params.scriptHost = &host;
        GameWorldOptions options = game.Options();
        options.scriptOwner = &owner;
        options.scriptState = Main();
        auto world = std::make_unique<GameWorld>(params, options);
        world->CreateServices();
        world->CreateOverlayStack(0);
        world->SetUp(nullptr);
        const LuaRef* table = world->GetAPITable();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->Type(), LUA_TTABLE);
        table->Push(L);
        lua_setglobal(L, "parktable");

        running.world = world.get();
        std::string check = "local apis = api.world.GetWorldAPIs()\nassert(apis == parktable)\n";
        for (const GameScriptAPIEntry& entry : GameScriptAPIs::kTable)
            check += std::string("assert(type(apis.") + entry.name + ") == 'table', '" + entry.name + "')\n";
        check += "assert(api.money == nil and apis.transform ~= api.transform)\n"
                 "local helper = package.loaded['components.modehelpercomponent']\n"
                 "assert(helper.initTable == apis and getmetatable(apis.ModeHelperComponent).__index == helper)\n"
                 "assert(getmetatable(apis.money) == 'Scripts may NOT modify API metatables, by design.')\n"
                 "assert(not pcall(function() apis.money.balance = 1 end))\n";
        EXPECT_EQ(Run(check.c_str()), "");

        // The unload's manager shutdown withdraws the interfaces and lets go of the table.
        QueuedStep step;
        EXPECT_TRUE(world->UnloadShutDownManagers(step));
        EXPECT_EQ(world->GetAPITable(), nullptr);
        EXPECT_EQ(world->GetScriptAPIs(), nullptr);
        EXPECT_EQ(Run("assert(api.world.GetWorldAPIs() == nil)"), "");
        running.world = nullptr;
        world.reset();
        EXPECT_EQ(Run("parktable = nil"), "");
        engine->SetContext(nullptr);
        engine->DetachFromState(LuaStateHandle(Main()));
        engine->Detach();
    });
}
