// The conformance scripts that need neither the debug library nor module files run in the
// manager's main state, so every block they use comes from the script allocator and its heap:
// their output must match the plain machine's, and the script heap must stay consistent.
#include "LuaManagerFixture.h"
#include "tests/support/TestPaths.h"

#include "kestro/src/core/memory/fHeap.h"
#include "script/host/LuaAllocator.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Kestro::Lua;

namespace
{
std::filesystem::path ConformanceDir()
{
    return std::filesystem::path(KESTRO_TESTS_DIR) / "script" / "conformance";
}

std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string g_output;

// The main state's print is silent; the test's print keeps the lines as the suite expects them.
int CapturePrint(lua_State* L)
{
    const int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i)
    {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t length = 0;
        const char* s = lua_tolstring(L, -1, &length);
        if (!s)
            return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1)
            g_output += '\t';
        g_output.append(s, length);
        lua_pop(L, 1);
    }
    g_output += '\n';
    return 0;
}

class MainStateConformanceTest : public LuaManagerTest, public ::testing::WithParamInterface<std::string>
{
};

TEST_P(MainStateConformanceTest, ScriptOutputMatchesOnTheScriptAllocator)
{
    const std::string source = ReadFile(ConformanceDir() / (GetParam() + ".lua"));
    const std::string expected = ReadFile(ConformanceDir() / (GetParam() + ".expected"));
    g_output.clear();
    lua_register(L, "print", CapturePrint);
    const std::string chunkName = "@" + GetParam() + ".lua";
    int status = luaL_loadbufferx(L, source.data(), source.size(), chunkName.c_str(), nullptr);
    if (status == LUA_OK)
        status = lua_pcall(L, 0, 0, 0);
    if (status != LUA_OK)
    {
        g_output += std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?") + "\n";
        lua_pop(L, 1);
    }
    EXPECT_EQ(g_output, expected);
    lua_gc(L, LUA_GCCOLLECT, 0);
    const char* reason = nullptr;
    EXPECT_TRUE(Kestro::LuaManager::Heap()->Core().CheckConsistency(&reason)) << (reason ? reason : "");
    const LuaAllocator* allocator = Kestro::LuaManager::Allocator();
    for (uint32_t c = 0; c < LuaAllocator::kClassCount; ++c)
        EXPECT_LE(allocator->Pool(c).BlocksInUse(), allocator->Pool(c).TotalBlocks());
}

std::vector<std::string> Scripts()
{
    // debug.lua needs the debug library, errors.lua the test host's traceback, package.lua module files.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(ConformanceDir()))
    {
        const std::string stem = e.path().stem().string();
        if (e.path().extension() == ".lua" && stem != "debug" && stem != "errors" && stem != "package")
            names.push_back(stem);
    }
    std::sort(names.begin(), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Scripts, MainStateConformanceTest, ::testing::ValuesIn(Scripts()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
} // namespace
