// Conformance suite: every tests/script/conformance/*.lua runs through the public host interface
// with the libraries an engine state opens plus the debug library, and its printed output must
// equal the .expected file beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"
#include "tests/script/vm/TestHost.h"
#include "tests/support/TestPaths.h"

namespace Kestro::Lua::Test {
namespace {

// Turns each script in the conformance directory into its own test with a fresh state. Scripts
// supplies the names, and the test body installs the libraries and helper globals, runs the script
// and compares the collected text. CapturePrint reaches that text through a raw pointer in the
// registry, so the string must outlive every call to print.
std::filesystem::path ConformanceDir() {
  return std::filesystem::path(KESTRO_TESTS_DIR) / "script" / "conformance";
}

std::string ReadFile(const std::filesystem::path& p) {
  // Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
  // cannot be opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string* Output(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, "conformance.output");
  auto* out = static_cast<std::string*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return out;
}

// print as the base library defines it, writing into the test's output string.
int CapturePrint(lua_State* L) {
  std::string* out = Output(L);
  int n = lua_gettop(L);
  // Looked up on every call, so a script that replaces the global tostring changes what print
  // writes. It stays on top of the stack between iterations, which the copy by index -1 relies on.
  lua_getglobal(L, "tostring");
  for (int i = 1; i <= n; i++) {
    lua_pushvalue(L, -1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    size_t l;
    const char* s = lua_tolstring(L, -1, &l);
    if (s == nullptr) return luaL_error(L, "'tostring' must return a string to 'print'");
    if (i > 1) *out += '\t';
    // Appending by length keeps zero bytes inside the string.
    out->append(s, l);
    lua_pop(L, 1);
  }
  *out += '\n';
  return 0;
}

// traceback(msg [, level]): the auxiliary traceback, usable as an xpcall handler.
int Traceback(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  // An error value that is neither a string nor a number is handed back unchanged; a missing or
  // nil message still gets a traceback.
  if (msg == nullptr && !lua_isnoneornil(L, 1)) {
    lua_pushvalue(L, 1);
    return 1;
  }
  luaL_traceback(L, L, msg, static_cast<int>(luaL_optinteger(L, 2, 1)));
  return 1;
}

class ConformanceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ConformanceTest, ScriptOutputMatchesExpected) {
  const std::filesystem::path script = ConformanceDir() / (GetParam() + ".lua");
  const std::string source = ReadFile(script);
  std::string expected = ReadFile(ConformanceDir() / (GetParam() + ".expected"));

  TestHost host;
  lua_State* L = host.Open();
  ASSERT_NE(L, nullptr);
  std::string output;
  luaL_openengine(L);
  luaL_requiref(L, "debug", luaopen_debug, 1);
  lua_pop(L, 1);
  lua_pushstring(L, ConformanceDir().string().c_str());
  lua_setglobal(L, "CONFORMANCE_DIR");
#ifdef KESTRO_TEST_NATIVE_DIR
  lua_pushstring(L, KESTRO_TEST_NATIVE_DIR);
  lua_setglobal(L, "NATIVE_DIR");
#endif
  lua_pushlightuserdata(L, &output);
  lua_setfield(L, LUA_REGISTRYINDEX, "conformance.output");
  // Has to follow the opening of the libraries, or their print would replace this one.
  lua_register(L, "print", CapturePrint);
  lua_register(L, "traceback", Traceback);

  std::string chunkname = "@" + GetParam() + ".lua";
  int status = luaL_loadbuffer(L, source.data(), source.size(), chunkname.c_str());
  if (status == LUA_OK) status = lua_pcall(L, 0, 0, 0);
  // A load or run-time error becomes part of the output, so an .expected file can call for one.
  if (status != LUA_OK) output += "error: " + ToString(L, -1) + "\n";
  EXPECT_EQ(output, expected);
  // Memory can only be expected to reach zero once the state is closed.
  host.Close();
  EXPECT_EQ(host.liveBytes, 0u);
}

std::vector<std::string> Scripts() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(ConformanceDir()))
    if (e.path().extension() == ".lua") names.push_back(e.path().stem().string());
  // Directory iteration has no specified order; sorting keeps the test order stable.
  std::sort(names.begin(), names.end());
  return names;
}

// The script's stem becomes the test name, so it may contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, ConformanceTest, ::testing::ValuesIn(Scripts()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace Kestro::Lua::Test
