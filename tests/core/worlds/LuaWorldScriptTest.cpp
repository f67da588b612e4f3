// World scripts over the main script state: a module's table serves the world's functions, every
// call is protected, and the host makes a world's resource context the modules' symbol source.
#include "kestro/src/core/worlds/LuaWorldScript.h"

#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Kestro::Lua;

namespace
{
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
    std::unique_ptr<LuaWorldScript> script(LuaWorldScript::Create(holder, "Worlds.Park"));
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->HasFunction("Activate"));
    EXPECT_FALSE(script->HasFunction("Broken"));  // a table is no function
    EXPECT_FALSE(script->HasFunction("Load"));
    script->Call("Activate");
    script->Call("Deactivate");  // raises: logged, nothing else
    script->Call("Missing");
    EXPECT_EQ(Log(), "activate true");
    // The coroutine runs across calls and ends; a new call starts it again.
    EXPECT_TRUE(script->ResumeCoroutine("Unload"));
    EXPECT_FALSE(script->ResumeCoroutine("Unload"));
    EXPECT_TRUE(script->ResumeCoroutine("Unload"));
    EXPECT_EQ(Log(), "unload 1,unload 2,unload 1");
    LuaRef table;
    ASSERT_TRUE(script->GetTable(table));
    EXPECT_EQ(table.Type(), LUA_TTABLE);
    table.Release();
    EXPECT_EQ(lua_gettop(L), top);

    for (const char* module : {"Worlds.Faulty", "Worlds.Number", "Worlds.Nowhere"})
        EXPECT_EQ(LuaWorldScript::Create(holder, module), nullptr) << module;
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaWorldScriptFixture, TheHostMakesTheWorldsContextTheSymbolSourceAndGivesTheDefaultBack)
{
    ResourceContext* before = nullptr;
    ResourceContext* fallback = new ResourceContext(1);
    ResourceContext* world = new ResourceContext(1);
    holder->SetSymbolSource(fallback);
    {
        LuaWorldScriptHost host(holder);
        const int32_t refs = holder->RefCount();
        {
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
    holder->SetSymbolSource(nullptr);
    Release(world);
    Release(fallback);
}
