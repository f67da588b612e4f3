// The engine's library set, and the package library's search paths: the environment variables,
// the ";;" default insertion, the registry's LUA_NOENV flag and the executable-directory mark.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"
#include "tests/script/vm/TestHost.h"
#include "tests/support/TestPaths.h"

namespace Kestro::Lua::Test {
namespace {

constexpr const char* kDefaultPath =
    "!/lua/?.lua;!/lua/?/init.lua;!/?.lua;!/?/init.lua;!/../share/lua/5.3/?.lua;!/../share/lua/5.3/?/init.lua;"
    "./?.lua;./?/init.lua";
constexpr const char* kDefaultCPath = "!/?.so;!/../lib/lua/5.3/?.so;!/loadall.so;./?.so";

std::string ExeDir() {
  char buff[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buff, sizeof(buff) - 1);
  buff[n > 0 ? n : 0] = '\0';
  std::string s(buff);
  return s.substr(0, s.rfind('/'));
}

std::string WithExeDir(std::string s) {
  const std::string dir = ExeDir();
  for (size_t p = s.find('!'); p != std::string::npos; p = s.find('!', p + dir.size())) s.replace(p, 1, dir);
  return s;
}

// Opens the package library in a fresh state and reads one of its string fields.
std::string OpenAndRead(const char* field, bool noEnv = false) {
  TestHost host;
  lua_State* L = host.Open();
  if (noEnv) {
    lua_pushboolean(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "LUA_NOENV");
  }
  luaL_requiref(L, "package", luaopen_package, 1);
  lua_getfield(L, -1, field);
  std::string v = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<not a string>";
  host.Close();
  return v;
}

void ClearEnv() {
  for (const char* v : {"LUA_PATH", "LUA_PATH_5_3", "LUA_CPATH", "LUA_CPATH_5_3"}) unsetenv(v);
}

TEST(PackageLibTest, WithoutEnvironmentThePathsAreTheDefaultsAtTheExecutableDirectory) {
  ClearEnv();
  EXPECT_EQ(OpenAndRead("path"), WithExeDir(kDefaultPath));
  EXPECT_EQ(OpenAndRead("cpath"), WithExeDir(kDefaultCPath));
  EXPECT_EQ(OpenAndRead("config"), "/\n;\n?\n!\n-\n");
}

TEST(PackageLibTest, DoubleSeparatorInTheEnvironmentStandsForTheDefault) {
  ClearEnv();
  setenv("LUA_PATH", "x;;y", 1);
  EXPECT_EQ(OpenAndRead("path"), WithExeDir(std::string("x;") + kDefaultPath + ";y"));
  setenv("LUA_CPATH", "/opt/?.so", 1);
  EXPECT_EQ(OpenAndRead("cpath"), "/opt/?.so");
}

TEST(PackageLibTest, VersionedVariableTakesPrecedence) {
  ClearEnv();
  setenv("LUA_PATH", "plain/?.lua", 1);
  setenv("LUA_PATH_5_3", "versioned/?.lua", 1);
  setenv("LUA_CPATH", "plain/?.so", 1);
  setenv("LUA_CPATH_5_3", "versioned/?.so", 1);
  EXPECT_EQ(OpenAndRead("path"), "versioned/?.lua");
  EXPECT_EQ(OpenAndRead("cpath"), "versioned/?.so");
}

TEST(PackageLibTest, NoEnvFlagIgnoresTheEnvironment) {
  ClearEnv();
  setenv("LUA_PATH_5_3", "versioned/?.lua", 1);
  EXPECT_EQ(OpenAndRead("path", true), WithExeDir(kDefaultPath));
}

TEST(PackageLibTest, ClosingTheStateReleasesLoadedNativeLibraries) {
#ifdef KESTRO_TEST_NATIVE_DIR
  TestHost host;
  lua_State* L = host.Open();
  luaL_openengine(L);
  const std::string lib = std::string(KESTRO_TEST_NATIVE_DIR) + "/nativemod.so";
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loadlib");
  lua_pushstring(L, lib.c_str());
  lua_pushstring(L, "luaopen_nativemod");
  ASSERT_EQ(lua_pcall(L, 2, 1, 0), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  lua_getfield(L, -1, "name");
  EXPECT_STREQ(lua_tostring(L, -1), "nativemod");
  host.Close();
  EXPECT_EQ(host.liveBytes, 0u);
#else
  GTEST_SKIP() << "the native test module is not built";
#endif
}

TEST(EngineLibrariesTest, EngineStateOpensEveryLibraryButDebug) {
  TestHost host;
  lua_State* L = host.Open();
  luaL_openengine(L);
  for (const char* name : {"coroutine", "table", "string", "math", "utf8", "package"}) {
    EXPECT_EQ(lua_getglobal(L, name), LUA_TTABLE) << name;
    lua_pop(L, 1);
  }
  EXPECT_EQ(lua_getglobal(L, "debug"), LUA_TNIL);
  EXPECT_EQ(lua_getglobal(L, "require"), LUA_TFUNCTION);
  EXPECT_EQ(lua_getglobal(L, "unpack"), LUA_TFUNCTION);
  host.Close();
  EXPECT_EQ(host.liveBytes, 0u);
}

// Draws from several threads share the one generator; under the thread sanitiser this shows the
// draw and the seed are free of data races. The states are created on this thread first: state
// creation itself is not part of what is checked here.
TEST(EngineLibrariesTest, RandomDrawsFromSeveralThreadsStayInRange) {
  constexpr int kThreads = 4;
  TestHost hosts[kThreads];
  lua_State* states[kThreads];
  const char* script =
      "math.randomseed(...) local ok = true "
      "for i = 1, 2000 do local r = math.random(5) if r < 1 or r > 5 then ok = false end end "
      "return ok";
  for (int t = 0; t < kThreads; t++) {
    states[t] = hosts[t].Open();
    luaL_openengine(states[t]);
    ASSERT_EQ(luaL_loadstring(states[t], script), LUA_OK);
  }
  std::atomic<bool> allInRange{true};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; t++) {
    workers.emplace_back([&allInRange, L = states[t], t] {
      lua_pushinteger(L, t);
      if (lua_pcall(L, 1, 1, 0) != LUA_OK || !lua_toboolean(L, -1)) allInRange = false;
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_TRUE(allInRange);
  for (auto& h : hosts) h.Close();
}

}  // namespace
}  // namespace Kestro::Lua::Test

namespace Kestro::Lua::Test {
namespace {
// Sorts the same values once in a plain table (sorted straight on its array part) and once
// behind an empty __index (sorted through the general accessors), and returns both arrangements
// as text with each number's subtype, so that equal numbers of the two subtypes are told apart.
const char* kSortBothWays = R"(
local values = ...
local function arrangement(t)
  local out = {}
  for i = 1, #t do
    local v = t[i]
    out[i] = (math.type(v) or type(v)) .. ":" .. tostring(v)
  end
  return table.concat(out, " ")
end
local plain, proxied = {}, setmetatable({}, {__index = {}})
for i = 1, #values do plain[i] = values[i]; rawset(proxied, i, values[i]) end
table.sort(plain)
table.sort(proxied)
return arrangement(plain), arrangement(proxied)
)";
}  // namespace

TEST(EngineLibrariesTest, DirectArraySortMakesTheGeneralSortersArrangement) {
  TestHost host;
  lua_State* L = host.Open();
  luaL_openengine(L);
  const char* inputs[] = {
      "{5, 1.0, 3, 1, 2.0, 2, 0/0, -1, 1, 1.0, 7, 2}",
      "{'pear', 'apple', 'fig', 'apple', '', 'b\\0a', 'b'}",
      "{3, 1, 2}",
      "{2, 1}",
  };
  for (const char* values : inputs) {
    const std::string chunk = std::string("return ") + values;
    ASSERT_EQ(luaL_loadstring(L, kSortBothWays), LUA_OK);
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK);
    ASSERT_EQ(lua_pcall(L, 1, 2, 0), LUA_OK) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -2), lua_tostring(L, -1)) << values;
    lua_settop(L, 0);
  }
  // Mixed numbers and strings still go the general way and raise the comparison error.
  ASSERT_NE(luaL_dostring(L, "table.sort({1, 'x', 2, 'y'})"), LUA_OK);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("attempt to compare"), std::string::npos);
  host.Close();
  EXPECT_EQ(host.liveBytes, 0u);
}
}  // namespace Kestro::Lua::Test
