// Engine calls into scripts: plain calls, resumes with fixed and all results, failed
// coroutines, coroutines around C functions, and call-stack dumps.
#include "LuaManagerFixture.h"

#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaScript.h"

#include <cstring>
#include <string>

using namespace Kestro::Lua;
using Kestro::LuaManager;

using LuaScriptCallTest = LuaManagerTest;

namespace
{
// Leaves one value on L: a new thread with the loaded body as the function to start. The thread is
// moved below the function so that lua_xmove can take the function from the top.
void PushCoroutine(lua_State* L, const char* body)
{
    luaL_loadstring(L, body);
    lua_State* co = lua_newthread(L);
    lua_insert(L, -2);
    lua_xmove(L, co, 1);
}

int SumAll(lua_State* L)
{
    lua_Integer s = 0;
    for (int i = 1; i <= lua_gettop(L); ++i)
        s += lua_tointeger(L, i);
    lua_pushinteger(L, s);
    // The sum is already on the stack, so the argument count is one less than the top. For 2, 3
    // and 4 the results are 9 and 3.
    lua_pushinteger(L, lua_gettop(L) - 1);
    return 2;
}
} // namespace

TEST_F(LuaScriptCallTest, ResumeGivesTheFirstRValuesPaddedWithNil)
{
    const int top = lua_gettop(L);
    PushCoroutine(L, "coroutine.yield(1, 2, 3)");
    // The coroutine yields three values and two are asked for, so 3 is dropped. The thread itself
    // is consumed, which leaves the height at top + 2.
    EXPECT_TRUE(LuaScript::CallOrResume(L, 0, 2));
    ASSERT_EQ(lua_gettop(L), top + 2);
    EXPECT_EQ(lua_tointeger(L, -2), 1);
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_settop(L, top);

    PushCoroutine(L, "coroutine.yield(7)");
    LuaScript::CallOrResume(L, 0, 2);
    EXPECT_EQ(lua_tointeger(L, -2), 7);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, top);
}

TEST_F(LuaScriptCallTest, AFailedCoroutineGivesNils)
{
    const int top = lua_gettop(L);
    PushCoroutine(L, "error('boom')");
    // The caller gets the number of values it asked for even on failure, all nil and without the
    // error message, so its stack arithmetic still holds.
    LuaScript::CallOrResume(L, 0, 3);
    EXPECT_EQ(lua_gettop(L), top + 3);
    EXPECT_TRUE(lua_isnil(L, -1) && lua_isnil(L, -3));
    lua_settop(L, top);
    PushCoroutine(L, "error('boom')");
    // When all results are asked for there is no count to fill, so a failure gives none.
    EXPECT_EQ(LuaScript::CallMultRet(L, 0), 0);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaScriptCallTest, AThousandYieldedValuesAllArrive)
{
    const int top = lua_gettop(L);
    PushCoroutine(L, "local t = {} for i = 1, 1000 do t[i] = i end coroutine.yield(table.unpack(t))");
    // A thousand values are far more than the 20 free slots Lua promises a C function, so both
    // stacks need to be grown for the transfer.
    EXPECT_EQ(LuaScript::CallMultRet(L, 0), 1000);
    ASSERT_EQ(lua_gettop(L), top + 1000);
    EXPECT_EQ(lua_tointeger(L, top + 1), 1);
    EXPECT_EQ(lua_tointeger(L, -1), 1000);
    lua_settop(L, top);
}

TEST_F(LuaScriptCallTest, ManyArgumentsReachTheCoroutine)
{
    const int top = lua_gettop(L);
    PushCoroutine(L, "return select('#', ...)");
    // The test makes room for its own 500 pushes; the room on the coroutine's side is up to
    // CallOrResume.
    ASSERT_TRUE(lua_checkstack(L, 501));
    for (int i = 0; i < 500; ++i)
        lua_pushinteger(L, i);
    LuaScript::CallOrResume(L, 500, 1);
    EXPECT_EQ(lua_tointeger(L, -1), 500);
    lua_settop(L, top);
}

TEST_F(LuaScriptCallTest, PlainCallsAreUnprotectedCalls)
{
    const int top = lua_gettop(L);
    // An expression list cuts ... to one value when it is not last, so the argument 4 gives the
    // two results 4 and "x".
    luaL_loadstring(L, "return ..., 'x'");
    lua_pushinteger(L, 4);
    EXPECT_EQ(LuaScript::CallMultRet(L, 1), 2);
    EXPECT_STREQ(lua_tostring(L, -1), "x");
    lua_settop(L, top);
}

TEST_F(LuaScriptCallTest, NewCoroutineOnACFunctionPassesEveryArgument)
{
    const int top = lua_gettop(L);
    LuaRef f;
    lua_pushcfunction(L, &SumAll);
    LuaRef::Pop(f, L);
    LuaRef co;
    LuaScript::NewCoroutine(co, L, f);
    // NewCoroutine takes the function over and leaves the caller's handle empty.
    EXPECT_TRUE(f.IsNil());
    EXPECT_EQ(co.Type(), LUA_TTHREAD);
    co.Push(L);
    lua_pushinteger(L, 2);
    lua_pushinteger(L, 3);
    lua_pushinteger(L, 4);
    EXPECT_EQ(LuaScript::CallMultRet(L, 3), 2);
    EXPECT_EQ(lua_tointeger(L, -2), 9);
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    lua_settop(L, top);
}

TEST_F(LuaScriptCallTest, NewCoroutineUsesTheLibrarysCreateWhateverScriptsPutInTheTable)
{
    // A script-function replacement (and a missing field) must not be called through as C code.
    for (const char* replace : {"coroutine.create = function() error('replaced') end", "coroutine.create = nil"})
    {
        ASSERT_EQ(luaL_dostring(L, replace), LUA_OK);
        // Each round checks against its own height. The second round runs on the same state and
        // overwrites the replacement made by the first.
        const int top = lua_gettop(L);
        LuaRef f;
        luaL_loadstring(L, "return 7");
        LuaRef::Pop(f, L);
        LuaRef co;
        LuaScript::NewCoroutine(co, L, f);
        ASSERT_EQ(co.Type(), LUA_TTHREAD) << replace;
        co.Push(L);
        EXPECT_EQ(LuaScript::CallMultRet(L, 0), 1);
        EXPECT_EQ(lua_tointeger(L, -1), 7);
        lua_settop(L, top);
    }
}

TEST_F(LuaScriptCallTest, CallStackLinesNameResourceChunksAndAnonymousOnes)
{
    // The dump is taken inside this C function, which is level 0. The method that calls it is
    // therefore LUA[1], and the calling chunk is LUA[2].
    lua_pushcfunction(L, [](lua_State* L) -> int {
        fStringA out;
        LuaScript::AppendCallStack(L, out);
        lua_pushstring(L, out.CStr());
        return 1;
    });
    lua_setglobal(L, "capture");
    // The call to capture stands on the chunk's third line, which is the 3 expected in the dump.
    const char* code = "local M = {}\nfunction M:Advance()\n  stack = capture()\nend\nreturn M";
    ASSERT_EQ(luaL_loadbufferx(L, code, std::strlen(code), "@.\\Game\\GameScript.lua", nullptr), LUA_OK);
    lua_call(L, 0, 1);
    lua_setglobal(L, "M");
    // A chunk name beginning with = is no file name, so the line shows @ANON and gives the name
    // "caller" at its end.
    ASSERT_EQ(Run("M:Advance()", "=caller"), "");
    lua_getglobal(L, "stack");
    const std::string stack = lua_tostring(L, -1);
    lua_pop(L, 1);
    EXPECT_NE(stack.find("LUA[1]@.\\Game\\GameScript.lua(3): method Advance: \n"), std::string::npos) << stack;
    EXPECT_NE(stack.find("LUA[2]@ANON(1): "), std::string::npos) << stack;
    EXPECT_NE(stack.find(": caller\n"), std::string::npos) << stack;
}

TEST_F(LuaScriptCallTest, CoroutineDumpsListYieldedAndFailedThreadsOnly)
{
    // The four threads cover the four states: a has yielded, b has failed, c has finished and d
    // was never started. Only a and b have a stack worth listing.
    ASSERT_EQ(Run("a = coroutine.create(function() coroutine.yield() end) coroutine.resume(a)\n"
                  "b = coroutine.create(function() error('x') end) coroutine.resume(b)\n"
                  "c = coroutine.create(function() end) coroutine.resume(c)\n"
                  "d = coroutine.create(function() end)"),
              "");
    fStringA out;
    LuaScript::AppendCoroutineCallStacks(&out);
    const std::string text = out.CStr();
    EXPECT_NE(text.find("Lua Coroutine 0 (Yielded):\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Lua Coroutine 1 (Error):\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Lua Coroutine 2"), std::string::npos) << text;
    EXPECT_EQ(text.find("Lua Coroutine 3"), std::string::npos) << text;

    fStringA all;
    LuaScript::AppendAllCallStacks(&all);
    // No script is running when this is called, so the main state has no stack to show. The exact
    // match also shows that the coroutines above are not listed here.
    EXPECT_STREQ(all.CStr(), "Lua Callstack:\n(callstack not available)\n");
}

TEST_F(LuaScriptCallTest, FreedThreadsLeaveTheListAndTheirChildrenLoseTheirCreator)
{
    LuaStateHolder* h = LuaManager::MainStateHolder();
    ASSERT_EQ(Run("parent = coroutine.create(function() child = coroutine.create(function() end) end)\n"
                  "coroutine.resume(parent)"),
              "");
    ASSERT_EQ(h->RegisteredThreads().Count(), 2u);
    lua_State* parent = h->RegisteredThreads()[0];
    lua_State* child = h->RegisteredThreads()[1];
    EXPECT_EQ(LuaStateHolder::Creator(child), parent);
    EXPECT_EQ(LuaStateHolder::Creator(parent), L);
    // The child stays reachable through its global, so only the parent is collected. Its pointer
    // is dead afterwards, which is why the child's creator has to become null.
    ASSERT_EQ(Run("parent = nil"), "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    ASSERT_EQ(h->RegisteredThreads().Count(), 1u);
    EXPECT_EQ(LuaStateHolder::Creator(child), nullptr);
}
