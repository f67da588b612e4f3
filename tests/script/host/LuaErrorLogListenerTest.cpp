// The warning listener: errors and warnings on the game thread print the script stack of the
// most recently active thread; other threads and quieter messages print nothing.
#include "LuaManagerFixture.h"

#include "kestro/src/core/log/fDebugMessageChannel.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/platform/DebugOutput.h"

#include <cstring>

#include <string>
#include <thread>
#include <vector>

using namespace Kestro::Lua;
using Kestro::LuaManager;

namespace
{
// Global because both writers are plain function pointers: the output hook's lambda captures
// nothing, and Warn receives only the lua_State. SetUp empties it for each test.
std::vector<std::string> g_lines;
fDebugMessageChannel* g_channel = nullptr;

// Sends from inside a running script call, so the calling coroutine's frames are still on its
// stack when the listeners run.
int Warn(lua_State* L)
{
    fDebugMessage m;
    m.level = fLogLevel_Warn;
    m.text = "warning";
    g_channel->Send(m);
    return 0;
}

class LuaErrorLogListenerTest : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        g_lines.clear();
        previousHook = fPlatformSetDebugOutputHook([](void*, const char* text) { g_lines.push_back(text); }, nullptr);
        g_channel = &channel;
        // Comes after the base SetUp, which starts the manager and sets L.
        LuaManager::LinkErrorListener(&channel);
        lua_pushcfunction(L, &Warn);
        lua_setglobal(L, "warn");
    }
    void TearDown() override
    {
        // Unlinked while the channel member still exists and before the base TearDown shuts the
        // manager down.
        LuaManager::LinkErrorListener(nullptr);
        fPlatformSetDebugOutputHook(previousHook, nullptr);
        LuaManagerTest::TearDown();
    }
    fDebugMessageChannel channel{"Test", 3};
    PlatformDebugOutputHook previousHook = nullptr;
};
} // namespace

TEST_F(LuaErrorLogListenerTest, AWarningInACoroutinePrintsThatCoroutinesStack)
{
    const char* code = "co = coroutine.create(function()\n  warn()\nend)\ncoroutine.resume(co)";
    ASSERT_EQ(luaL_loadbufferx(L, code, std::strlen(code), "@.\\Game\\Warn.lua", nullptr), LUA_OK);
    lua_call(L, 0, 0);
    ASSERT_GE(g_lines.size(), 3u);
    EXPECT_EQ(g_lines.front(), "Lua stack trace:");
    // rfind from position 0 matches only a prefix. Level 0 is the C function Warn, which has no
    // source line, hence -1.
    EXPECT_EQ(g_lines[1].rfind("LUA[0]@ANON(-1): ", 0), 0u) << g_lines[1];
    EXPECT_EQ(g_lines[2], "LUA[1]@.\\Game\\Warn.lua(2):  ?: ") << g_lines[2];
    EXPECT_EQ(g_lines.back(), "(end of Lua stack trace)");
}

TEST_F(LuaErrorLogListenerTest, QuietMessagesOtherThreadsAndNoRunningScriptPrintNothing)
{
    fDebugMessage info;
    info.level = fLogLevel_Info;
    channel.Send(info);
    EXPECT_EQ(info.kind, 3);  // the channel's default kind after the listeners
    std::thread worker([&] {
        fDebugMessage m;
        m.kind = 1;
        channel.Send(m);
    });
    // Joining first means the worker can no longer touch g_lines when it is checked below.
    worker.join();
    fDebugMessage idle;
    idle.kind = 1;
    channel.Send(idle);  // no script code runs: the main thread's stack is empty
    EXPECT_TRUE(g_lines.empty());
}
