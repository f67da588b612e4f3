// Hand-assembled chunks run through the interpreter: arithmetic, comparisons, vectors, calls,
// closures, varargs, loops and error messages with variable names.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/script/vm/ScriptVmFixture.h"

namespace Kestro::Lua::Test {
namespace {

using Push = std::function<void(lua_State*)>;
Push Int(lua_Integer i) { return [=](lua_State* L) { lua_pushinteger(L, i); }; }
Push Flt(float f) { return [=](lua_State* L) { lua_pushnumber(L, f); }; }
Push Str(const char* s) { return [=](lua_State* L) { lua_pushstring(L, s); }; }
Push V2(float x, float y) { return [=](lua_State* L) { lua_pushvector2(L, x, y); }; }
Push V3(float x, float y, float z) { return [=](lua_State* L) { lua_pushvector3(L, x, y, z); }; }
Push Nil() { return [](lua_State* L) { lua_pushnil(L); }; }

class ScriptInterpreter : public ScriptVmTest {
 protected:
  // Runs a two-operand chunk; returns the text form of the result (type-tagged) or the error.
  std::string Binary(int op, const Push& a, const Push& b) {
    int status = Run(BinaryOp(op), [&] { a(L); b(L); }, 1);
    return Describe(status);
  }
  std::string Unary(int op, const Push& a) {
    int status = Run(UnaryOp(op), [&] { a(L); }, 1);
    return Describe(status);
  }
  std::string Describe(int status) {
    if (status != LUA_OK) return "error: " + ToString(L, -1);
    float v[3];
    switch (lua_type(L, -1)) {
      case LUA_TNUMBER:
        if (lua_isinteger(L, -1)) return "int " + ToString(L, -1);
        return "float " + ToString(L, -1);
      case LUA_TBOOLEAN: return lua_toboolean(L, -1) ? "true" : "false";
      case LUA_TVECTOR2:
      case LUA_TVECTOR3: {
        int n = lua_tovector(L, -1, v);
        std::string s = "(";
        for (int i = 0; i < n; i++) s += (i ? "," : "") + std::string(lua_pushfstring(L, "%f", static_cast<double>(v[i])));
        return s + ")";
      }
      default: return lua_typename(L, lua_type(L, -1));
    }
  }
};

TEST_F(ScriptInterpreter, ArithmeticKeepsIntegersAndComputesFloatsInSinglePrecision) {
  struct Case {
    int op;
    Push a, b;
    const char* expect;
  } cases[] = {
      {OP_ADD, Str("10"), Int(1), "float 11.0"},
      {OP_ADD, Int(10), Int(1), "int 11"},
      {OP_ADD, Int(INT64_MAX), Int(1), "int -9223372036854775808"},
      {OP_ADD, Flt(0.1f), Flt(0.2f), "float 0.3"},
      {OP_BAND, Str("3"), Int(1), "int 1"},
      {OP_BAND, Flt(3.5f), Int(1), "error: chunk:1: number (local 'a') has no integer representation"},
      {OP_IDIV, Int(7), Int(0), "error: chunk:1: attempt to divide by zero"},
      {OP_MOD, Int(7), Int(0), "error: chunk:1: attempt to perform 'n%0'"},
      {OP_IDIV, Flt(7), Int(0), "float inf"},
      {OP_IDIV, Int(INT64_MIN), Int(-1), "int -9223372036854775808"},
      {OP_MOD, Int(INT64_MIN), Int(-1), "int 0"},
      {OP_MOD, Int(-7), Int(3), "int 2"},
      {OP_MOD, Flt(-7.5f), Int(2), "float 0.5"},
      {OP_IDIV, Int(-7), Int(2), "int -4"},
      {OP_MOD, Int(7), Int(-3), "int -2"},
      {OP_IDIV, Int(7), Int(-2), "int -4"},
      {OP_MOD, Int(4294967295), Int(7), "int 3"},
      {OP_MOD, Int(4294967296), Int(7), "int 4"},
      {OP_MOD, Int(5), Int(4294967296), "int 5"},
      {OP_IDIV, Int(4294967296), Int(3), "int 1431655765"},
      {OP_IDIV, Int(4294967295), Int(4294967295), "int 1"},
      {OP_IDIV, Int(0), Int(-5), "int 0"},
      {OP_DIV, Int(1), Int(3), "float 0.3333333"},
      {OP_POW, Int(2), Int(24), "float 1.677722e+07"},
      {OP_SHL, Int(1), Int(64), "int 0"},
      {OP_SHR, Int(-1), Int(63), "int 1"},
      {OP_SHL, Int(1), Int(-1), "int 0"},
      {OP_ADD, Nil(), Int(1), "error: chunk:1: attempt to perform arithmetic on a nil value (local 'a')"},
      {OP_ADD, Int(1), Str("x"), "error: chunk:1: attempt to perform arithmetic on a string value (local 'b')"},
  };
  for (const Case& c : cases) EXPECT_EQ(Binary(c.op, c.a, c.b), c.expect) << luaP_opnames[c.op];
  EXPECT_EQ(Unary(OP_UNM, Str("2")), "float -2.0");
  EXPECT_EQ(Unary(OP_UNM, Int(INT64_MIN)), "int -9223372036854775808");
  EXPECT_EQ(Unary(OP_BNOT, Int(0)), "int -1");
  EXPECT_EQ(Unary(OP_LEN, Str("abc")), "int 3");
}

TEST_F(ScriptInterpreter, VectorsAreValuesWithComponentArithmetic) {
  struct Case {
    int op;
    Push a, b;
    const char* expect;
  } cases[] = {
      {OP_ADD, V2(1, 2), V2(3, 4), "(4.0,6.0)"},
      {OP_SUB, V3(1, 2, 3), V3(1, 1, 1), "(0.0,1.0,2.0)"},
      {OP_MUL, V2(1, 2), Int(2), "(2.0,4.0)"},
      {OP_MUL, Int(2), V2(1, 2), "(2.0,4.0)"},
      {OP_MUL, V2(1, 2), V2(3, 4), "(3.0,8.0)"},
      {OP_DIV, V3(2, 4, 6), Int(2), "(1.0,2.0,3.0)"},
      {OP_ADD, V2(1, 2), Int(1), "error: chunk:1: attempt to perform arithmetic on a vector2 value (local 'a')"},
      {OP_ADD, Int(1), V2(1, 2), "error: chunk:1: attempt to perform arithmetic on a vector2 value (local 'b')"},
      {OP_ADD, V2(1, 2), V3(1, 2, 3), "error: chunk:1: attempt to perform arithmetic on a vector2 value (local 'a')"},
      {OP_MUL, V2(1, 2), V3(1, 2, 3), "error: chunk:1: attempt to perform arithmetic on a vector2 value (local 'a')"},
      {OP_DIV, Int(1), V2(1, 2), "error: chunk:1: attempt to perform arithmetic on a vector2 value (local 'b')"},
      {OP_MOD, V2(1, 2), Int(2), "error: chunk:1: attempt to perform arithmetic on a vector2 value (local 'a')"},
      {OP_IDIV, V2(1, 2), Int(2), "error: chunk:1: attempt to perform arithmetic on a vector2 value (local 'a')"},
      {OP_POW, V2(1, 2), Int(2), "error: chunk:1: attempt to perform arithmetic on a vector2 value (local 'a')"},
      {OP_CONCAT, V2(1, 2), Str(""), "error: chunk:1: attempt to concatenate a vector2 value (local 'a')"},
  };
  for (const Case& c : cases) {
    FunctionDesc f = BinaryOp(c.op);
    if (c.op == OP_CONCAT) {  // CONCAT works on consecutive registers
      f.code = {ABC(OP_MOVE, 2, 0, 0), ABC(OP_MOVE, 3, 1, 0), ABC(OP_CONCAT, 2, 2, 3), ABC(OP_RETURN, 2, 2, 0)};
      f.lines.assign(4, 1);
      f.maxstack = 5;
      f.locals = {{"a", 0, 4}, {"b", 0, 4}};
    }
    int status = Run(f, [&] { c.a(L); c.b(L); }, 1);
    std::string got = Describe(status);
    if (c.op == OP_CONCAT) EXPECT_EQ(got, c.expect) << "concat";
    else EXPECT_EQ(got, c.expect) << luaP_opnames[c.op];
  }
  EXPECT_EQ(Unary(OP_UNM, V3(1, -2, 0)), "(-1.0,2.0,-0.0)");
  EXPECT_EQ(Unary(OP_LEN, V2(1, 2)), "error: chunk:1: attempt to get length of a vector2 value (local 'v')");
}

TEST_F(ScriptInterpreter, ComparisonsAcrossNumberKindsAndVectors) {
  struct Case {
    int op;
    Push a, b;
    const char* expect;
  } cases[] = {
      {OP_EQ, Int(1), Flt(1.0f), "true"},
      {OP_EQ, Int(1LL << 53), Flt(9007199254740992.0f), "true"},
      {OP_EQ, Int(16777217), Flt(16777216.0f), "false"},
      {OP_EQ, V2(0, -0.0f), V2(0, 0), "true"},
      {OP_EQ, V2(1, 2), V3(1, 2, 0), "false"},
      {OP_EQ, V2(NAN, 0), V2(NAN, 0), "false"},
      {OP_LT, Int(16777217), Flt(16777216.0f), "false"},
      {OP_LT, Int(INT64_MAX), Flt(9223372036854775808.0f), "true"},
      {OP_LE, Flt(NAN), Int(1), "false"},
      {OP_LT, Str("a"), Str("b"), "true"},
      {OP_LT, V2(1, 2), V2(1, 2), "error: chunk:1: attempt to compare two vector2 values"},
      {OP_LE, Int(1), Str("x"), "error: chunk:1: attempt to compare number with string"},
  };
  for (const Case& c : cases) {
    int status = Run(Compare(c.op), [&] { c.a(L); c.b(L); }, 1);
    EXPECT_EQ(Describe(status), c.expect) << luaP_opnames[c.op];
  }
}

// for i = init, limit, step do acc = acc .. "," .. i end return acc
FunctionDesc ForLoop() {
  FunctionDesc f = MainFunction({ABC(OP_LOADK, 3, 0, 0), ABC(OP_MOVE, 4, 0, 0), ABC(OP_MOVE, 5, 1, 0),
                                 ABC(OP_MOVE, 6, 2, 0), AsBx(OP_FORPREP, 4, 3), ABC(OP_MOVE, 8, 3, 0),
                                 ABC(OP_MOVE, 9, 7, 0), ABC(OP_CONCAT, 3, 8, 9), AsBx(OP_FORLOOP, 4, -4),
                                 ABC(OP_RETURN, 3, 2, 0)},
                                {}, 10);
  f.code[0] = ABx(OP_LOADK, 3, 0);
  f.k = {KStr("")};
  f.isvararg = 0;
  f.numparams = 3;
  // CONCAT needs a separator: write "i;" pieces instead, simpler to read.
  f.code[6] = ABC(OP_MOVE, 9, 7, 0);
  return f;
}

TEST_F(ScriptInterpreter, NumericForLoopsFollowIntegerAndFloatRules) {
  auto loop = [&](Push a, Push b, Push c) {
    int status = Run(ForLoop(), [&] { a(L); b(L); c(L); }, 1);
    return status == LUA_OK ? ToString(L, -1) : "error: " + ToString(L, -1);
  };
  EXPECT_EQ(loop(Int(1), Flt(3.7f), Int(1)), "123");
  EXPECT_EQ(loop(Int(1), Int(2), Flt(0.5f)), "1.01.52.0");
  EXPECT_EQ(loop(Int(1), Int(0), Int(1)), "");
  EXPECT_EQ(loop(Int(3), Int(1), Int(-1)), "321");
  EXPECT_EQ(loop(Int(INT64_MAX - 1), Flt(INFINITY), Int(1)), "92233720368547758069223372036854775807");
  EXPECT_EQ(loop(Int(INT64_MIN + 1), Flt(-INFINITY), Int(-1)), "-9223372036854775807-9223372036854775808");
  EXPECT_EQ(loop(Int(1), Str("x"), Int(1)), "error: chunk:1: 'for' limit must be a number");
  EXPECT_EQ(loop(Int(1), Int(2), Nil()), "error: chunk:1: 'for' step must be a number");
}

TEST_F(ScriptInterpreter, TailCallsRunInConstantStack) {
  // f(n, acc): if n == 0 then return acc end return f(n - 1, acc + n)
  FunctionDesc f;
  f.numparams = 2;
  f.maxstack = 6;
  f.linedefined = 1;
  f.lastlinedefined = 3;
  f.code = {ABC(OP_EQ, 0, 0, RK(0)),       AsBx(OP_JMP, 0, 1),       ABC(OP_RETURN, 1, 2, 0),
            ABC(OP_GETTABUP, 2, 0, RK(1)), ABC(OP_SUB, 3, 0, RK(2)), ABC(OP_ADD, 4, 1, 0),
            ABC(OP_TAILCALL, 2, 3, 0),     ABC(OP_RETURN, 2, 0, 0)};
  f.k = {KInt(0), KStr("f"), KInt(1)};
  f.upvalues = {{0, 0}};
  f.lines.assign(f.code.size(), 2);
  FunctionDesc main = MainFunction({ABx(OP_CLOSURE, 0, 0), ABC(OP_SETTABUP, 0, RK(0), 0), ABC(OP_GETTABUP, 0, 0, RK(0)),
                                    ABx(OP_LOADK, 1, 1), ABx(OP_LOADK, 2, 2), ABC(OP_CALL, 0, 3, 2),
                                    ABC(OP_RETURN, 0, 2, 0)},
                                   {KStr("f"), KInt(300000), KInt(0)});
  main.protos = {f};
  ASSERT_EQ(Run(main), LUA_OK) << ToString(L, -1);
  EXPECT_EQ(lua_tointegerx(L, -1, nullptr), 300000LL * 300001 / 2);
}

TEST_F(ScriptInterpreter, ClosuresShareUpvaluesThatOutliveTheirFrame) {
  // local function counter() local n = 0; return function() n = n + 1; return n end end
  FunctionDesc inner;
  inner.maxstack = 2;
  inner.code = {ABC(OP_GETUPVAL, 0, 0, 0), ABC(OP_ADD, 0, 0, RK(0)), ABC(OP_SETUPVAL, 0, 0, 0), ABC(OP_RETURN, 0, 2, 0)};
  inner.k = {KInt(1)};
  inner.upvalues = {{1, 0}};
  inner.upvalueNames = {"n"};
  FunctionDesc maker;
  maker.maxstack = 2;
  maker.code = {ABx(OP_LOADK, 0, 0), ABx(OP_CLOSURE, 1, 0), ABC(OP_RETURN, 1, 2, 0)};
  maker.k = {KInt(0)};
  maker.protos = {inner};
  FunctionDesc main = MainFunction({ABx(OP_CLOSURE, 0, 0), ABC(OP_CALL, 0, 1, 2), ABC(OP_MOVE, 1, 0, 0),
                                    ABC(OP_CALL, 1, 1, 1), ABC(OP_MOVE, 1, 0, 0), ABC(OP_CALL, 1, 1, 1),
                                    ABC(OP_MOVE, 1, 0, 0), ABC(OP_CALL, 1, 1, 2), ABC(OP_RETURN, 1, 2, 0)},
                                   {});
  main.protos = {maker};
  ASSERT_EQ(Run(main), LUA_OK) << ToString(L, -1);
  EXPECT_EQ(lua_tointegerx(L, -1, nullptr), 3);
}

TEST_F(ScriptInterpreter, VarargsPassThroughWithFixedParameters) {
  // function(a, ...) return ..., a end
  FunctionDesc f = MainFunction({ABC(OP_VARARG, 1, 0, 0), ABC(OP_MOVE, 4, 0, 0), ABC(OP_RETURN, 1, 0, 0)}, {}, 6);
  f.numparams = 1;
  f.code = {ABC(OP_VARARG, 1, 3, 0), ABC(OP_MOVE, 3, 0, 0), ABC(OP_RETURN, 1, 4, 0)};
  ASSERT_EQ(Run(f, [&] { lua_pushinteger(L, 1); lua_pushinteger(L, 2); lua_pushinteger(L, 3); }), LUA_OK);
  ASSERT_EQ(lua_gettop(L), 3);
  EXPECT_EQ(lua_tointegerx(L, 1, nullptr), 2);
  EXPECT_EQ(lua_tointegerx(L, 2, nullptr), 3);
  EXPECT_EQ(lua_tointegerx(L, 3, nullptr), 1);
  // all extra arguments with VARARG B = 0
  f.code = {ABC(OP_VARARG, 1, 0, 0), ABC(OP_RETURN, 1, 0, 0)};
  ASSERT_EQ(Run(f, [&] { for (int i = 0; i < 30; i++) lua_pushinteger(L, i); }), LUA_OK);
  EXPECT_EQ(lua_gettop(L), 29);
  EXPECT_EQ(lua_tointegerx(L, 29, nullptr), 29);
}

TEST_F(ScriptInterpreter, RuntimeErrorsNameTheVariable) {
  struct Case {
    std::vector<uint32_t> code;
    std::vector<Constant> k;
    const char* expect;
  } cases[] = {
      {{ABC(OP_GETTABUP, 0, 0, RK(0)), ABC(OP_CALL, 0, 1, 1), ABC(OP_RETURN, 0, 1, 0)},
       {KStr("f")},
       "chunk:1: attempt to call a nil value (global 'f')"},
      {{ABC(OP_GETTABUP, 0, 0, RK(0)), ABC(OP_GETTABLE, 0, 0, RK(1)), ABC(OP_GETTABLE, 0, 0, RK(2)),
        ABC(OP_RETURN, 0, 1, 0)},
       {KStr("t"), KStr("x"), KStr("y")},
       "chunk:1: attempt to index a nil value (field 'x')"},
      {{ABC(OP_GETTABUP, 0, 0, RK(0)), ABC(OP_SELF, 0, 0, RK(1)), ABC(OP_CALL, 0, 2, 1), ABC(OP_RETURN, 0, 1, 0)},
       {KStr("t"), KStr("m")},
       "chunk:1: attempt to call a nil value (method 'm')"},
      {{ABC(OP_GETTABUP, 0, 0, RK(0)), ABC(OP_LT, 1, 0, RK(1)), AsBx(OP_JMP, 0, 0), ABC(OP_RETURN, 0, 1, 0)},
       {KStr("t"), KInt(1)},
       "chunk:1: attempt to compare table with number"},
  };
  lua_newtable(L);
  lua_setglobal(L, "t");
  for (const Case& c : cases) {
    ASSERT_EQ(Run(MainFunction(c.code, c.k)), LUA_ERRRUN);
    EXPECT_EQ(ToString(L, -1), c.expect);
  }
  // indexing a local vector2 whose type has no __index
  FunctionDesc f = UnaryOp(OP_GETTABLE);
  f.code = {ABC(OP_GETTABLE, 1, 0, RK(0)), ABC(OP_RETURN, 1, 2, 0)};
  f.k = {KStr("x")};
  ASSERT_EQ(Run(f, [&] { lua_pushvector2(L, 1, 2); }), LUA_ERRRUN);
  EXPECT_EQ(ToString(L, -1), "chunk:1: attempt to index a vector2 value (local 'v')");
  // a stripped chunk has no source and no lines
  f.source.reset();
  f.lines.clear();
  f.locals.clear();
  ASSERT_EQ(Run(f, [&] { lua_pushvector2(L, 1, 2); }), LUA_ERRRUN);
  EXPECT_EQ(ToString(L, -1), "?:-1: attempt to index a vector2 value");
}

TEST_F(ScriptInterpreter, IndexChainsStopAfterTwoThousandSteps) {
  auto build = [&](int n) {
    lua_newtable(L);  // tables[1] at index 1
    lua_pushvalue(L, -1);
    for (int i = 1; i < n; i++) {
      lua_newtable(L);               // next
      lua_newtable(L);               // metatable
      lua_pushvalue(L, -3);          // __index = previous?  build forward: prev.__index = next
      lua_pop(L, 1);
      lua_pushvalue(L, -2);
      lua_setfield(L, -2, "__index");
      lua_setmetatable(L, -3);       // prev gets metatable {__index = next}
      lua_remove(L, -2);             // keep next on top
    }
    lua_pop(L, 1);
  };
  FunctionDesc f = UnaryOp(OP_GETTABLE);
  f.code = {ABC(OP_GETTABLE, 1, 0, RK(0)), ABC(OP_RETURN, 1, 2, 0)};
  f.k = {KStr("missing")};
  lua_settop(L, 0);
  build(2000);
  lua_setglobal(L, "chain");
  ASSERT_EQ(Run(f, [&] { lua_getglobal(L, "chain"); }), LUA_OK) << ToString(L, -1);
  EXPECT_EQ(lua_type(L, -1), LUA_TNIL);
  lua_settop(L, 0);
  build(2001);
  lua_setglobal(L, "chain");
  ASSERT_EQ(Run(f, [&] { lua_getglobal(L, "chain"); }), LUA_ERRRUN);
  EXPECT_EQ(ToString(L, -1), "chunk:1: gettable chain too long; possible loop");
}

int YieldArgs(lua_State* L) { return lua_yield(L, lua_gettop(L)); }
int ResumeSelf(lua_State* L) {
  lua_pushinteger(L, lua_resume(L, nullptr, 0));
  return 2;
}

TEST_F(ScriptInterpreter, CoroutinesYieldAndResumeThroughNativeCalls) {
  // function(x) local y = yield(x + 1); return y + 10 end
  FunctionDesc f = MainFunction({ABC(OP_GETTABUP, 1, 0, RK(0)), ABC(OP_ADD, 2, 0, RK(1)), ABC(OP_CALL, 1, 2, 2),
                                 ABC(OP_ADD, 1, 1, RK(2)), ABC(OP_RETURN, 1, 2, 0)},
                                {KStr("yield"), KInt(1), KInt(10)});
  f.isvararg = 0;
  f.numparams = 1;
  lua_pushcfunction(L, YieldArgs);
  lua_setglobal(L, "yield");
  ChunkWriter w;
  ASSERT_EQ(LoadChunk(L, w.Write(f)), LUA_OK);
  lua_State* co = lua_newthread(L);
  lua_pushvalue(L, -2);
  lua_xmove(L, co, 1);
  lua_pushinteger(co, 5);
  ASSERT_EQ(lua_resume(co, L, 1), LUA_YIELD);
  EXPECT_EQ(lua_tointegerx(co, -1, nullptr), 6);
  lua_settop(co, 0);
  lua_pushinteger(co, 100);
  ASSERT_EQ(lua_resume(co, L, 1), LUA_OK);
  EXPECT_EQ(lua_tointegerx(co, -1, nullptr), 110);
  // a running coroutine cannot be resumed again
  FunctionDesc self = MainFunction({ABC(OP_GETTABUP, 0, 0, RK(0)), ABC(OP_CALL, 0, 1, 3), ABC(OP_RETURN, 0, 3, 0)},
                                   {KStr("resumeself")});
  lua_pushcfunction(L, ResumeSelf);
  lua_setglobal(L, "resumeself");
  ASSERT_EQ(LoadChunk(L, w.Write(self)), LUA_OK);
  lua_State* co2 = lua_newthread(L);
  lua_pushvalue(L, -2);
  lua_xmove(L, co2, 1);
  ASSERT_EQ(lua_resume(co2, L, 0), LUA_OK);
  EXPECT_EQ(ToString(co2, 1), "cannot resume non-suspended coroutine");
  EXPECT_EQ(lua_tointegerx(co2, 2, nullptr), LUA_ERRRUN);
  // yielding from the main thread is refused
  lua_settop(L, 0);
  lua_pushcfunction(L, YieldArgs);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  EXPECT_EQ(ToString(L, -1), "attempt to yield from outside a coroutine");
}

TEST_F(ScriptInterpreter, DeadCoroutinesAndCreatorsAreTracked) {
  FunctionDesc f = MainFunction({ABC(OP_GETTABUP, 0, 0, RK(0)), ABC(OP_CALL, 0, 1, 1), ABC(OP_RETURN, 0, 1, 0)},
                                {KStr("nothere")});
  ChunkWriter w;
  ASSERT_EQ(LoadChunk(L, w.Write(f)), LUA_OK);
  lua_State* co = lua_newthread(L);
  lua_pushvalue(L, -2);
  lua_xmove(L, co, 1);
  ASSERT_EQ(lua_resume(co, L, 0), LUA_ERRRUN);
  EXPECT_EQ(ToString(co, -1), "chunk:1: attempt to call a nil value (global 'nothere')");
  EXPECT_EQ(lua_resume(co, L, 0), LUA_ERRRUN);
  EXPECT_EQ(ToString(co, -1), "cannot resume dead coroutine");
  EXPECT_EQ(lua_status(co), LUA_ERRRUN);

  // A thread created by a coroutine records it; once the creator is collected the field is cleared.
  lua_settop(L, 0);
  lua_State* creator = lua_newthread(L);
  lua_State* child = lua_newthread(creator);
  lua_xmove(creator, L, 1);  // keep only the child reachable
  lua_remove(L, 1);
  lua_State* recorded;
  std::memcpy(&recorded, reinterpret_cast<unsigned char*>(child) - LUA_EXTRASPACE, sizeof recorded);
  EXPECT_EQ(recorded, creator);
  EXPECT_EQ(host.threads.size(), 3u);
  lua_gc(L, LUA_GCCOLLECT, 0);
  std::memcpy(&recorded, reinterpret_cast<unsigned char*>(child) - LUA_EXTRASPACE, sizeof recorded);
  EXPECT_EQ(recorded, nullptr);
  EXPECT_EQ(host.threads.size(), 1u);
  uint32_t before = lua_apistamp(child);
  lua_pushnil(child);
  EXPECT_GT(lua_apistamp(child), before);
}

std::vector<int>* g_lines = nullptr;
int g_counts = 0;
void LineHook(lua_State* L, lua_Debug* ar) {
  if (ar->event == LUA_HOOKLINE) g_lines->push_back(ar->currentline);
  if (ar->event == LUA_HOOKCOUNT) g_counts++;
}

TEST_F(ScriptInterpreter, LineAndCountHooksSeeEveryLineAndInstruction) {
  FunctionDesc f = MainFunction({ABx(OP_LOADK, 0, 0), ABC(OP_ADD, 0, 0, RK(0)), ABC(OP_ADD, 0, 0, RK(0)),
                                 ABC(OP_RETURN, 0, 2, 0)},
                                {KInt(1)});
  f.lines = {1, 2, 2, 3};
  std::vector<int> lines;
  g_lines = &lines;
  lua_sethook(L, LineHook, LUA_MASKLINE, 0);
  ASSERT_EQ(Run(f), LUA_OK);
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 3}));
  g_counts = 0;
  lua_sethook(L, LineHook, LUA_MASKCOUNT, 1);
  ASSERT_EQ(Run(f), LUA_OK);
  EXPECT_EQ(g_counts, 4);
  lua_sethook(L, nullptr, 0, 0);
}

void RaisingHook(lua_State* L, lua_Debug*) {
  lua_pushstring(L, "hook failed");
  lua_error(L);
}

TEST_F(ScriptInterpreter, ErrorsInHooksUnwindLikeAnyError) {
  FunctionDesc f = MainFunction({ABx(OP_LOADK, 0, 0), ABC(OP_RETURN, 0, 2, 0)}, {KInt(1)});
  lua_sethook(L, RaisingHook, LUA_MASKCOUNT, 1);
  ASSERT_EQ(Run(f), LUA_ERRRUN);
  EXPECT_EQ(ToString(L, -1), "hook failed");
  lua_sethook(L, nullptr, 0, 0);
  ASSERT_EQ(Run(f), LUA_OK);
}

TEST_F(ScriptInterpreter, DeepRecursionOverflowsTheStackWithAPosition) {
  // function f() return 1 + f() end  (not a tail call)
  FunctionDesc g;
  g.maxstack = 3;
  g.code = {ABC(OP_GETTABUP, 0, 0, RK(0)), ABC(OP_CALL, 0, 1, 2), ABC(OP_ADD, 0, RK(1), 0), ABC(OP_RETURN, 0, 2, 0)};
  g.k = {KStr("f"), KInt(1)};
  g.upvalues = {{0, 0}};
  g.source = "=rec";
  g.lines.assign(4, 7);
  FunctionDesc main = MainFunction({ABx(OP_CLOSURE, 0, 0), ABC(OP_SETTABUP, 0, RK(0), 0), ABC(OP_CALL, 0, 1, 2),
                                    ABC(OP_RETURN, 0, 2, 0)},
                                   {KStr("f")});
  main.protos = {g};
  ASSERT_EQ(Run(main), LUA_ERRRUN);
  EXPECT_EQ(ToString(L, -1), "rec:7: stack overflow");
}

}  // namespace
}  // namespace Kestro::Lua::Test
