// The main script's host over modules from an archive: entry lookup, Advance, a shutdown
// preparation spread over frames, and Shutdown while `api` exists.
#include "../ScriptModuleArchive.h"
#include "TestInterface.h"

#include "script/host/binding/LuaScriptHost.h"
#include "script/host/binding/ScriptAPIs.h"

using namespace Kestro::Lua;

namespace
{
// The script writes to the global `log`, which outlives the host, so the order of calls can be
// read back after Shutdown. Init and Shutdown also record whether `api` was set when they ran.
// PrepareToShutdown yields twice and so needs three resumes to finish.
const char kGameScript[] = R"(
local Game = {}
Game.__index = Game
function Game.new(cls) return setmetatable({ steps = {} }, cls) end
function Game:Init() log = { 'init:' .. tostring(api ~= nil) } end
function Game:Advance(dt) log[#log + 1] = dt end
function Game:PrepareToShutdown() log[#log + 1] = 'p1'; coroutine.yield(); log[#log + 1] = 'p2'; coroutine.yield(); log[#log + 1] = 'p3' end
function Game:Shutdown() log[#log + 1] = 'shutdown:' .. tostring(api ~= nil) end
return Game
)";

class LuaScriptHostTest : public ScriptModulesTest
{
protected:
    // Calls Lua's own table.concat on the global `log`. lua_call takes the function and its two
    // arguments and leaves one result above the `table` library, which is why two values are
    // popped at the end.
    std::string Log()
    {
        lua_getglobal(L, "table");
        lua_getfield(L, -1, "concat");
        lua_getglobal(L, "log");
        lua_pushstring(L, ",");
        lua_call(L, 2, 1);
        // The pointer from lua_tostring is good only while its value is on the stack, so the text
        // is copied before the pop.
        std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 2);
        return s;
    }
};

TEST_F(LuaScriptHostTest, MainScriptRunsThroughInitAdvanceAYieldingPreparationAndShutdownWithApi)
{
    LoadModules({{"Game.GameScript", kGameScript}});
    class Set : public ScriptAPIs
    {
    public:
        TestInterface test;
    } set;
    set.AddModule("test", &set.test);
    set.AttachToState(LuaStateHandle(holder));
    auto host = std::make_unique<LuaScriptHost>("Game.GameScript");
    set.WrapModules(LuaStateHandle(holder));
    EXPECT_FALSE(host->IsShutdownPrepared());
    host->Advance(0.5f);
    host->Advance(0.0f);
    // The first call logs p1 and yields, the second logs p2 and yields, and the third logs p3 and
    // returns. The flag is read before each call, so it must still be false after two of them.
    for (int frame = 1; frame <= 3; ++frame)
    {
        EXPECT_FALSE(host->IsShutdownPrepared()) << frame;
        host->CallPrepareToShutdown();
    }
    EXPECT_TRUE(host->IsShutdownPrepared());
    // One more call after the end must not start the preparation again: p1, p2 and p3 each appear
    // once in the log.
    host->CallPrepareToShutdown();
    // The host has to go before the set leaves the state, because detaching clears `api` and the
    // script would then log `shutdown:false`.
    host.reset();
    set.DetachFromState(LuaStateHandle(holder));
    EXPECT_EQ(Log(), "init:true,0.5,0.0,p1,p2,p3,shutdown:true");
}

TEST_F(LuaScriptHostTest, EntriesStoredByInitCountAndAFailingPreparationIsDoneAtOnce)
{
    // Advance and PrepareToShutdown exist only on the instance, put there by Init, not on the
    // module. Activate is stored too, but as the number 5, so it must not count as a function.
    LoadModules({{"Stored", "local M = {}\nfunction M.new(m) return setmetatable({}, {__index = m}) end\n"
                            "function M.Init(self) log = {} self.Advance = function(s, dt) log[#log + 1] = 'adv' end\n"
                            " self.PrepareToShutdown = function() error('no') end self.Activate = 5 end\nreturn M"},
                 {"Userdata", "return { new = function() return ud end }"}});
    // A plain userdata without a metatable raises an error when indexed. The host whose `new`
    // returns it must therefore find no functions, count as prepared at once and let Advance do
    // nothing.
    lua_newuserdata(L, 8);
    lua_setglobal(L, "ud");
    LuaScriptHost host("Stored");
    host.Advance(1.0f);
    EXPECT_FALSE(host.IsShutdownPrepared());
    // An error ends the preparation just as a return does, so one call is enough and no later
    // frame has to resume it.
    host.CallPrepareToShutdown();
    EXPECT_TRUE(host.IsShutdownPrepared());
    EXPECT_FALSE(host.HasFunction("Activate"));
    EXPECT_TRUE(host.HasFunction("Advance"));
    EXPECT_EQ(Log(), "adv");

    LuaScriptHost other("Userdata");
    EXPECT_TRUE(other.IsShutdownPrepared());
    other.Advance(1.0f);
    EXPECT_FALSE(other.HasFunction("Init"));
}

TEST_F(LuaScriptHostTest, AnEmptyModuleNameLoadsNothing)
{
    // With no module there is a nil instance, and asking it for a function answers false instead
    // of indexing nil.
    LuaScriptInstance instance("");
    EXPECT_EQ(instance.Instance().Type(), LUA_TNIL);
    EXPECT_FALSE(instance.HasFunction("Init"));
}
} // namespace
