// A game world's script table: its per-world interfaces published there (bound and wrapped) when
// the world is set up, its script-implemented managers registered in it and given it at Init,
// reached by scripts through api.world.GetWorldAPIs(), and withdrawn when the world's managers
// shut down in its unload.
#include "Src/Game/GameTestSupport.h"
#include "Src/Game/Script/GameScriptAPIs.h"
#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/LuaWorldScript.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/ScriptContext.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kestro::Lua;

namespace
{
// Runs real park worlds on the main Lua state and checks what scripts reach through them. The
// engine set is attached to this owner and to the state, and asks RunningWorld for services, which
// passes each request to the world it points at. SetUpPark builds the world with the same owner,
// script host and state. The first test follows the world's script table from set-up to unload,
// and the second sends messages and undo steps from Lua into the world. Both clear the context's
// world pointer before the world is destroyed.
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
    // Reads the pointer afresh on each call, so setting or clearing it takes effect without
    // another SetContext. With no world, every lookup gives null.
    void* FindService(uint32_t typeId) override { return world ? world->GetServiceTable().Get(typeId) : nullptr; }
    // Not owned. It must be cleared before the world is destroyed, or the next lookup would go
    // through a dangling pointer.
    World* world = nullptr;
};

class GameWorldScriptTable : public LuaManagerTest
{
protected:
    LuaStateHolder* Main() { return Kestro::LuaManager::MainStateHolder(); }
    // A park world set up on the main state, its scripts owned by the owner.
    std::unique_ptr<GameWorld> SetUpPark(GameWorldApp& game, LuaWorldScriptHost& host, Owner& owner)
    {
        WorldCreateParams params = game.app.Params("Park");
        // The world gets plain pointers to the host, the owner and the state, so callers declare
        // these before the world and they outlive it.
        params.scriptHost = &host;
        GameWorldOptions options = game.Options();
        options.scriptOwner = &owner;
        options.scriptState = Main();
        auto world = std::make_unique<GameWorld>(params, options);
        world->CreateServices();
        world->CreateOverlayStack(0);
        // The last of the set-up steps. Once it returns, the world has its script table, which the
        // first test reads straight away.
        world->SetUp(nullptr);
        return world;
    }
};
} // namespace

TEST_F(GameWorldScriptTable, AWorldsScriptsReachItsInterfacesThroughItsScriptTable)
{
    // The body is a lambda, so a failed ASSERT leaves the lambda and not the test function.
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
        std::unique_ptr<GameWorld> world = SetUpPark(game, host, owner);
        const LuaRef* table = world->GetAPITable();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->Type(), LUA_TTABLE);
        // lua_setglobal pops the pushed table, so the stack is balanced and scripts can compare
        // "parktable" with what GetWorldAPIs returns.
        table->Push(L);
        lua_setglobal(L, "parktable");

        running.world = world.get();
        std::string check = "local apis = api.world.GetWorldAPIs()\nassert(apis == parktable)\n";
        for (const GameScriptAPIEntry& entry : GameScriptAPIs::kTable)
            check += std::string("assert(type(apis.") + entry.name + ") == 'table', '" + entry.name + "')\n";
        // Checks that per-world interfaces stay out of "api", that the manager received this very
        // table at Init, and that the interfaces are locked. getmetatable returns the text because
        // Lua hands out a __metatable field in place of the real metatable, and the write to money
        // must raise an error for pcall to return false.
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
        // The context still points at the world here, so nil results from the shutdown and not
        // from a missing world.
        EXPECT_EQ(Run("assert(api.world.GetWorldAPIs() == nil)"), "");
        running.world = nullptr;
        world.reset();
        // Drops the test's own global, which would otherwise keep the table alive in Lua.
        EXPECT_EQ(Run("parktable = nil"), "");
        engine->SetContext(nullptr);
        engine->DetachFromState(LuaStateHandle(Main()));
        engine->Detach();
    });
}

// The engine-wide set's messaging and undo objects reach the active game world: the game's
// messaging class answers the game's constants and the engine's methods behind them, and undo
// works on the world's manager and history.
TEST_F(GameWorldScriptTable, TheEngineWideMessagingAndUndoObjectsServeTheActiveWorld)
{
    // Comes before any typeIndex is read, so the constants seen by Lua and the records compared
    // below rest on the same numbering.
    MessageTypeRegistry::Global().NumberTypes();
    RunAsMainTask(2, false, [&] {
        Owner owner;
        std::unique_ptr<EngineScriptAPIs> engine(EngineScriptAPIs::Create());
        engine->Attach(&owner);
        engine->AttachToState(LuaStateHandle(Main()));
        GameWorldApp game;
        LuaWorldScriptHost host(Main());
        std::unique_ptr<GameWorld> world = SetUpPark(game, host, owner);
        RunningWorld running;
        running.world = world.get();
        // Unlike in the first test, the world is already in place when the engine set receives its
        // context.
        engine->SetContext(&running);

        // The expected numbers are written into the chunk from the message records, so the test
        // does not depend on fixed index values.
        const std::string constants =
            "assert(api.messaging.MsgType_TestMessage2 == " +
            std::to_string(fMessageTypeRecord(kMsg_TestMessage2)->typeIndex) +
            " and api.messaging.MsgType_PathChangeListCommitedMessage == " +
            std::to_string(fMessageTypeRecord(kMsg_PathChangeListCommitedMessage)->typeIndex) +
            " and api.messaging.MsgType_TestMessage == " + std::to_string(fMessageTypeRecord(kMsg_TestMessage)->typeIndex) +
            ")";
        EXPECT_EQ(Run(constants.c_str()), "");
        // The receiver stores the first element of what it is given in the global "got", because a
        // later chunk has to read it. The undo part commits a list the script put nothing into,
        // marks the state 'edited' and undoes once, which must bring back the 'start' data.
        EXPECT_EQ(Run("got = {}\n"
                      "api.messaging.RegisterReceiver(api.messaging.MsgType_TestMessage, function(t) got[#got + 1] = t[1] end)\n"
                      "api.messaging.SubmitMessage(api.messaging.MsgType_TestMessage, 11, 0.5, 'park')\n"
                      "api.undo.ClearHistory({ at = 'start' })\n"
                      "local list = api.undo.CreateChangeList()\n"
                      "assert(api.undo.IsOperationComplete(api.undo.PreviewChangeList(list)))\n"
                      "assert(api.undo.IsOperationComplete(api.undo.CommitPreview()))\n"
                      "api.undo.Checkpoint({ at = 'edited' })\n"
                      "assert(api.undo.CanUndo() and api.undo.IsOperationComplete(api.undo.Undo()))\n"
                      "assert(api.undo.GetCheckpointData().at == 'start')"),
                  "");
        // Delivers what the script submitted, so the receiver has run before "got" is examined.
        // Exactly one entry is expected, carrying 11 as its int and 'park' as its string.
        world->GetMessageManager()->DeliverRemainingMessages();
        EXPECT_EQ(Run("assert(#got == 1 and got[1].int == 11 and got[1].string == 'park')\n"
                      "got = nil"),
                  "");
        engine->SetContext(nullptr);
        running.world = nullptr;
        engine->DetachFromState(LuaStateHandle(Main()));
        engine->Detach();
        engine.reset();
        // A full collection frees what the scripts no longer hold, such as the chunk's local list,
        // while the world still exists. Destroying the world first would leave a finaliser that
        // uses it with nothing to reach.
        Kestro::Lua::lua_gc(L, Kestro::Lua::LUA_GCCOLLECT, 0);
        world.reset();
    });
}
