// An error outside every protected call ends the program through the crash handler, whose
// report carries the script manager's section with the failing call stack.
#include "application/CrashHandler.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace Kestro::Lua;

namespace
{
// The path lives at file scope because the death test's child process reads it in RaiseUnprotected
// after the parent has filled it in.
char g_report[256];

[[noreturn]] void RaiseUnprotected()
{
    CrashHandler::Install(g_report, CrashHandler::kModeGivenPath);
    LuaManagerSettings settings;
    Kestro::LuaManager::Start(0x1000000, settings);
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    const char* code = "local function Boom()\n  local t = nil; t.unprotected = 1\nend\nBoom()\n";
    luaL_loadbufferx(L, code, std::strlen(code), "@.\\Test\\Boom.lua", nullptr);
    lua_call(L, 0, 0);
    _exit(3);
}
} // namespace

TEST(LuaPanicDeathTest, AnUnprotectedErrorEndsTheProgramWithTheScriptStackInTheReport)
{
    // The fast style forks at the EXPECT_EXIT, so the child inherits g_report. A style that runs
    // the test anew in the child would make a second directory, and the parent would look for the
    // report in the wrong one.
    GTEST_FLAG_SET(death_test_style, "fast");
    char dir[] = "/tmp/kestro-luapanic-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::snprintf(g_report, sizeof g_report, "%s/crash.dmp", dir);
    EXPECT_EXIT(RaiseUnprotected(), ::testing::KilledBySignal(SIGABRT), "attempt to index a nil value");
    std::ifstream in(g_report);
    std::stringstream text;
    text << in.rdbuf();
    const std::string report = text.str();
    EXPECT_NE(report.find("***BEGIN Kestro::LuaManager CrashDump Handler***\nLua Callstack:\n"
                          "LUA[0]@.\\Test\\Boom.lua(2): "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("***END Kestro::LuaManager CrashDump Handler***"), std::string::npos);
    std::remove(g_report);
    rmdir(dir);
}
