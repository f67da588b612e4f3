// World scripts over the main script state: a module's table serves the world's functions, every
// call is protected, and the host makes a world's resource context the modules' symbol source.
#include "kestro/src/core/worlds/LuaWorldScript.h"

#include "core/tasks/TaskTestSupport.h"
#include "core/worlds/TestGameWorld.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Kestro::Lua;

namespace
{
// Loaders in package.preload run when their module is first required, so nothing but the log table
// is set up by running this chunk. Park's Unload yields once and therefore needs two resumes to
// finish. Faulty raises while loading, and Number loads but yields a number where a table is
// wanted.
const char* kModules = R"(
log = {}
package.preload["Worlds.Park"] = function()
  local Park = {}
  function Park:Activate() log[#log + 1] = "activate " .. tostring(self == Park) end
  function Park:Deactivate() error("cannot leave") end
  function Park:Unload() log[#log + 1] = "unload 1" coroutine.yield() log[#log + 1] = "unload 2" end
  Park.Broken = {}
  return Park
end
package.preload["Worlds.Faulty"] = function() error("bad module") end
package.preload["Worlds.Number"] = function() return 7 end
)";

// Gives each test a newly started script state. Scripts, hosts and references made by a test have
// to be gone when its body ends, because TearDown shuts the state down right after.
struct LuaWorldScriptFixture : ::testing::Test
{
    void SetUp() override
    {
        Kestro::LuaManager::Start(0x1000000, LuaManagerSettings{});
        holder = Kestro::LuaManager::MainStateHolder();
        L = holder->State();
        ASSERT_EQ(luaL_dostring(L, kModules), 0) << lua_tostring(L, -1);
    }
    void TearDown() override { Kestro::LuaManager::Shutdown(); }
    std::string Log()
    {
        luaL_dostring(L, "local s = table.concat(log, ',') log = {} return s");
        // The C++ copy is made while the string is still on the stack, where Lua cannot collect
        // it.
        std::string s = lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    }
    LuaStateHolder* holder = nullptr;
    lua_State* L = nullptr;
};
} // namespace

TEST_F(LuaWorldScriptFixture, TheModulesTableServesTheWorldsFunctionsAndErrorsEndOnlyTheirCall)
{
    const int top = lua_gettop(L);
    // The caller owns what Create returns, and a null pointer is its answer for a module that
    // cannot serve.
    std::unique_ptr<LuaWorldScript> script(LuaWorldScript::Create(holder, "Worlds.Park"));
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->HasFunction("Activate"));
    EXPECT_FALSE(script->HasFunction("Broken"));  // a table is no function
    EXPECT_FALSE(script->HasFunction("Load"));
    // The function gets the module's table as self, which the logged "activate true" confirms.
    script->Call("Activate");
    script->Call("Deactivate");  // raises: logged, nothing else
    script->Call("Missing");
    EXPECT_EQ(Log(), "activate true");
    // The coroutine runs across calls and ends; a new call starts it again.
    EXPECT_TRUE(script->ResumeCoroutine("Unload"));
    // The result tells whether the coroutine is still under way: the first resume stops at the
    // yield and gives true, this one logs "unload 2", reaches the end and gives false.
    EXPECT_FALSE(script->ResumeCoroutine("Unload"));
    EXPECT_TRUE(script->ResumeCoroutine("Unload"));
    EXPECT_EQ(Log(), "unload 1,unload 2,unload 1");
    LuaRef table;
    ASSERT_TRUE(script->GetTable(table));
    EXPECT_EQ(table.Type(), LUA_TTABLE);
    table.Release();
    EXPECT_EQ(lua_gettop(L), top);

    // Three ways to fail: the loader raises, the module is a number, and no such module exists.
    // The stack check after the loop shows that none of them leaves a value or an error message
    // behind.
    for (const char* module : {"Worlds.Faulty", "Worlds.Number", "Worlds.Nowhere"})
        EXPECT_EQ(LuaWorldScript::Create(holder, module), nullptr) << module;
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaWorldScriptFixture, TheHostMakesTheWorldsContextTheSymbolSourceAndGivesTheDefaultBack)
{
    // Null is what the host reports as current outside any scope.
    ResourceContext* before = nullptr;
    ResourceContext* fallback = new ResourceContext(1);
    ResourceContext* world = new ResourceContext(1);
    holder->SetSymbolSource(fallback);
    {
        LuaWorldScriptHost host(holder);
        // Taken before the scope opens, so the check inside shows that an open scope holds one
        // more reference to the state.
        const int32_t refs = holder->RefCount();
        {
            // The scope is given no service table, only a resource context, and must still make
            // that context current.
            WorldServiceTable* none = nullptr;
            WorldScriptScope scope(&host, none, world);
            EXPECT_EQ(holder->SymbolSource(), world);
            EXPECT_EQ(host.GetCurrentResourceContext(), world);
            EXPECT_EQ(holder->RefCount(), refs + 1);
        }
        EXPECT_EQ(holder->SymbolSource(), fallback);
        EXPECT_EQ(host.GetCurrentResourceContext(), before);
        // Collection steps count the cycles they end; two full collections count two.
        const int32_t cycles = host.CompletedCollectionCycles();
        host.FinishCollections();
        EXPECT_EQ(host.CompletedCollectionCycles(), cycles + 2);
    }
    // Cleared before the contexts are released, since the holder would otherwise keep pointing at
    // fallback after its release.
    holder->SetSymbolSource(nullptr);
    Release(world);
    Release(fallback);
}

// Nested scopes make one world's and then another's script calls current: the host's listeners
// hear each change once, in the order they were added, and nothing for a world that is already
// current; a removed listener hears nothing more.
TEST_F(LuaWorldScriptFixture, TheHostsListenersHearEachChangeOfTheCurrentWorld)
{
    // Both recorders write to one shared vector, so it shows the order between the listeners as
    // well as the order of the changes.
    struct Recorder final : CurrentWorldListener
    {
        Recorder(char n, std::vector<std::pair<char, const WorldServiceTable*>>* h) : name(n), heard(h) {}
        void OnCurrentWorldChanged(const WorldServiceTable* world) override { heard->push_back({name, world}); }
        char name;
        std::vector<std::pair<char, const WorldServiceTable*>>* heard;
    };
    std::vector<std::pair<char, const WorldServiceTable*>> heard;
    Recorder first('a', &heard), second('b', &heard);
    WorldServiceTable park, menu;
    LuaWorldScriptHost host(holder);
    host.AddListener(&first);
    host.AddListener(&second);
    {
        WorldScriptScope outer(&host, &park, nullptr);
        {
            // Opening this scope adds no entry, because park is current already. The inner scope
            // then reports menu. Scopes close in reverse: leaving inner reports park again,
            // leaving this one reports nothing, and leaving outer reports null. That makes four
            // changes heard by two listeners, eight entries in all.
            WorldScriptScope same(&host, &park, nullptr);
            WorldScriptScope inner(&host, &menu, nullptr);
        }
    }
    using Heard = std::vector<std::pair<char, const WorldServiceTable*>>;
    EXPECT_EQ(heard, (Heard{{'a', &park}, {'b', &park}, {'a', &menu}, {'b', &menu}, {'a', &park}, {'b', &park},
                            {'a', nullptr}, {'b', nullptr}}));
    heard.clear();
    host.RemoveListener(&first);
    {
        WorldScriptScope scope(&host, &menu, nullptr);
    }
    EXPECT_EQ(heard, (Heard{{'b', &menu}, {'b', nullptr}}));
}

TEST_F(LuaWorldScriptFixture, SetUpGivesTheWorldAScriptDataTableThatLastsUntilItGoes)
{
    RunAsMainTask(2, false, [&] {
        LuaWorldScriptHost host(holder);
        WorldAppServices app;
        WorldCreateParams params = app.Params("Scripted");
        // Replaces the host that came with the params by one over the real script state. The world
        // built from bare keeps its own, which is why it ends up without a table.
        params.scriptHost = &host;
        auto first = std::make_unique<World>(params);
        auto second = std::make_unique<World>(params);
        WorldAppServices bare;
        auto without = std::make_unique<World>(bare.Params("Bare"));
        for (World* w : {first.get(), second.get(), without.get()})
        {
            w->CreateServices();
            w->CreateOverlayStack(0);
            w->SetUp(nullptr);
        }
        const LuaRef* data = first->GetScriptData();
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->Type(), LUA_TTABLE);
        auto* service =
            static_cast<WorldScriptDataInterface*>(first->GetServiceTable().Get(WorldScriptDataInterface::kServiceTypeId));
        ASSERT_NE(service, nullptr);
        // Impl() is compared to find out whether two references share one underlying value, which
        // equal contents would not prove.
        EXPECT_EQ(service->GetScriptData().Impl(), data->Impl()) << "the service answers the same table";
        EXPECT_NE(second->GetScriptData()->Impl(), data->Impl()) << "each world has its own";
        EXPECT_EQ(second->GetScriptData()->Type(), LUA_TTABLE);
        EXPECT_NE(first->GetAPITable()->Impl(), data->Impl()) << "apart from the world's script table";
        EXPECT_EQ(without->GetScriptData()->Type(), LUA_TNIL) << "no script state, no table";

        // Scripts keep what they put there across the unload's manager shutdown, which lets the
        // script table go.
        data->Push(L);
        // Gives the table a global name so that a Lua chunk can write to it.
        lua_setglobal(L, "worldData");
        ASSERT_EQ(luaL_dostring(L, "worldData.visits = 3"), 0);
        QueuedStep step;
        EXPECT_TRUE(first->UnloadShutDownManagers(step));
        // The script table is already gone at this point, while the data table must still answer
        // with the value stored before.
        EXPECT_EQ(first->GetAPITable(), nullptr);
        first->GetScriptData()->Push(L);
        lua_getfield(L, -1, "visits");
        EXPECT_EQ(lua_tointeger(L, -1), 3);
        // Two values come off: the field and the table below it.
        lua_pop(L, 2);
        // Takes the test's own name for the table away again, so that the script state does not
        // keep it alive past its world.
        lua_pushnil(L);
        lua_setglobal(L, "worldData");
        // The table goes with its world.
        const int64_t records = int64_t(frLuaValueImpl::LiveCount());
        // Ends the world that data points into, so data must not be used from here on. The count
        // of live values only has to fall, by whatever number, as the world may let go of more
        // than this table.
        first.reset();
        EXPECT_LT(int64_t(frLuaValueImpl::LiveCount()), records);
        second.reset();
        without.reset();
    });
}
