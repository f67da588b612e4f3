// Fixture shared by the script machine tests: one state per test, closed and leak-checked after.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "tests/script/vm/TestHost.h"

namespace Kestro::Lua::Test {

class ScriptVmTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(host.Open(), nullptr); L = host.L; }
  void TearDown() override {
    host.Close();
    EXPECT_EQ(host.liveBytes, 0u);
    EXPECT_EQ(host.liveBlocks, 0u);
  }

  // Loads the chunk, pushes the arguments, calls it protected; leaves the results on the stack.
  int Run(const FunctionDesc& f, const std::function<void()>& pushArgs = {}, int nresults = LUA_MULTRET) {
    lua_settop(L, 0);
    ChunkWriter w;
    int status = LoadChunk(L, w.Write(f));
    if (status != LUA_OK) return status;
    int before = lua_gettop(L);
    if (pushArgs) pushArgs();
    return lua_pcall(L, lua_gettop(L) - before, nresults, 0);
  }

  TestHost host;
  lua_State* L = nullptr;
};

// function(a, b) return a <op> b end, with named parameters and line 1.
inline FunctionDesc BinaryOp(int op) {
  FunctionDesc f = MainFunction({ABC(op, 2, 0, 1), ABC(OP_RETURN, 2, 2, 0)}, {}, 4);
  f.isvararg = 0;
  f.numparams = 2;
  f.locals = {{"a", 0, 2}, {"b", 0, 2}};
  return f;
}

inline FunctionDesc UnaryOp(int op) {
  FunctionDesc f = MainFunction({ABC(op, 1, 0, 0), ABC(OP_RETURN, 1, 2, 0)}, {}, 3);
  f.isvararg = 0;
  f.numparams = 1;
  f.locals = {{"v", 0, 2}};
  return f;
}

// function(a, b) return a <cmp> b end for EQ, LT and LE.
inline FunctionDesc Compare(int op) {
  FunctionDesc f = MainFunction({ABC(op, 1, 0, 1), AsBx(OP_JMP, 0, 1), ABC(OP_LOADBOOL, 2, 0, 1),
                                 ABC(OP_LOADBOOL, 2, 1, 0), ABC(OP_RETURN, 2, 2, 0)},
                                {}, 4);
  f.isvararg = 0;
  f.numparams = 2;
  f.locals = {{"a", 0, 5}, {"b", 0, 5}};
  return f;
}

}  // namespace Kestro::Lua::Test
