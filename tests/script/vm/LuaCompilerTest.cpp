// Code the compiler emits where the instruction stream itself is the contract: vector constants,
// folding, register and constant limits, list flushes and nil merging.
#include <cstring>
#include <string>
#include <vector>

#include "script/vm/LuaAux.h"
#include "script/vm/LuaOpcodes.h"
#include "tests/script/vm/ScriptVmFixture.h"

namespace Kestro::Lua::Test {
namespace {

// Compiles short scripts and checks the prototype they produce (opcodes, operands, constants) or
// the text of the syntax error. Compile and CompileError both empty the stack first, so a
// prototype stays anchored only until the next of these calls; tests finish with one before
// compiling another. RunToText consumes the closure that Compile left on top, so instruction
// counts are taken before it runs.
class CompilerTest : public ScriptVmTest {
 protected:
  // Compiles the source; the closure stays on the stack top and anchors the prototype.
  Proto* Compile(const std::string& src) {
    lua_settop(L, 0);
    // The leading '=' makes the rest of the chunk name appear verbatim, which is why expected
    // messages start with "test:1:".
    int status = luaL_loadbuffer(L, src.data(), src.size(), "=test");
    EXPECT_EQ(status, LUA_OK) << ToString(L, -1);
    if (status != LUA_OK) return nullptr;
    return static_cast<const LClosure*>(lua_topointer(L, -1))->p;
  }
  std::string CompileError(const std::string& src) {
    lua_settop(L, 0);
    EXPECT_EQ(luaL_loadbuffer(L, src.data(), src.size(), "=test"), LUA_ERRSYNTAX);
    return ToString(L, -1);
  }
  static int CountOp(const Proto* p, OpCode op) {
    int n = 0;
    for (int i = 0; i < p->sizecode; i++) n += GET_OPCODE(p->code[i]) == op;
    return n;
  }
  // Runs the compiled chunk and returns its single result as text.
  std::string RunToText() {
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << ToString(L, -1);
    // Converts by the value's own type, so the text tells a float "4.0" from an integer "4".
    luaL_tolstring(L, -1, nullptr);
    return ToString(L, -1);
  }
};

TEST_F(CompilerTest, VectorConstantIsOneSharedLoadk) {
  // c repeats the first two components of a and b, so sharing has to depend on the vector's type
  // as well as its numbers.
  Proto* p = Compile("local a = vec2_const(1, -2.5) local b = vec2_const(1, -2.5) local c = vec3_const(1, -2.5, 0)");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GET_OPCODE(p->code[0]), OP_LOADK);
  ASSERT_EQ(p->sizek, 2);
  EXPECT_TRUE(ttisvector2(&p->k[0]));
  EXPECT_EQ(p->k[0].value_.v[0], 1.0f);
  EXPECT_EQ(p->k[0].value_.v[1], -2.5f);
  EXPECT_TRUE(ttisvector3(&p->k[1]));
  EXPECT_EQ(GETARG_Bx(p->code[1]), 0);  // b reuses a's constant
}

TEST_F(CompilerTest, VectorOperandsAreNeverFolded) {
  Proto* p = Compile("local x = ... return x + vec2_const(1, 2), -vec2_const(1, 2), vec2_const(1, 2) * 2, not vec2_const(0, 0)");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(CountOp(p, OP_ADD), 1);
  EXPECT_EQ(CountOp(p, OP_UNM), 1);
  EXPECT_EQ(CountOp(p, OP_MUL), 1);
  for (int i = 0; i < p->sizecode; i++) {
    if (GET_OPCODE(p->code[i]) == OP_ADD) {
      EXPECT_TRUE(ISK(GETARG_C(p->code[i])));  // the vector is an RK operand
    }
  }
  EXPECT_GE(CountOp(p, OP_LOADBOOL), 1);  // not of a constant is false at compile time
  EXPECT_EQ(CountOp(p, OP_NOT), 0);
}

TEST_F(CompilerTest, FoldingFollowsSinglePrecisionAndSkipsZeroResults) {
  // Division by zero and results equal to float zero stay for run time, while integer -0 folds to
  // 0. 16777216.0 + 1 folds to 16777216 because single precision cannot hold 16777217, and the
  // integer maximum plus one wraps to the minimum.
  struct Case {
    const char* src;
    int arithOps;  // arithmetic instructions left for run time
    const char* value;
  } cases[] = {
      {"return 2^2", 0, "4.0"},          {"return 7 // 2", 0, "3"},      {"return 1 / 0", 1, "inf"},
      {"return 1 // 0.0", 1, "inf"},     {"return 0.5 - 0.5", 1, "0.0"}, {"return -0.0", 1, "-0.0"},
      {"return -0", 0, "0"},             {"return 3 & 1.0", 0, "1"},     {"return 0.1 + 0.2", 0, "0.3"},
      {"return 16777216.0 + 1", 0, "1.677722e+07"}, {"return 9223372036854775807 + 1", 0, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    Proto* p = Compile(c.src);
    ASSERT_NE(p, nullptr);
    int ops = 0;
    for (OpCode op : {OP_ADD, OP_SUB, OP_DIV, OP_IDIV, OP_MOD, OP_POW, OP_UNM, OP_BAND, OP_MUL})
      ops += CountOp(p, op);
    EXPECT_EQ(ops, c.arithOps) << c.src;
    EXPECT_EQ(RunToText(), c.value) << c.src;
  }
  // 1.5 has no integer representation, so the operation stays in the code to raise its error when
  // run; the chunk is only inspected, never called. The same holds for the integer modulo by zero
  // below.
  Proto* p = Compile("return 3 & 1.5");
  EXPECT_EQ(CountOp(p, OP_BAND), 1);
  Proto* q = Compile("return 1 % 0");
  EXPECT_EQ(CountOp(q, OP_MOD), 1);
}

TEST_F(CompilerTest, ConstructorFlushesEveryFiftyItems) {
  std::string src = "return {";
  // One item more than a batch holds: the first SETLIST stores 50 values and the second stores the
  // last one.
  for (int i = 1; i <= 51; i++) src += std::to_string(i) + ",";
  src += "}";
  Proto* p = Compile(src);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GET_OPCODE(p->code[0]), OP_NEWTABLE);
  // 29 is binary 00011 101: exponent 3, mantissa 5, giving (8 + 5) * 2^(3 - 1) = 52, the nearest
  // encodable size not below 51.
  EXPECT_EQ(GETARG_B(p->code[0]), 29);  // floating-point byte of 51 (stands for 52)
  std::vector<int> batches;
  for (int i = 0; i < p->sizecode; i++)
    if (GET_OPCODE(p->code[i]) == OP_SETLIST) batches.push_back(GETARG_C(p->code[i]));
  EXPECT_EQ(batches, (std::vector<int>{1, 2}));
}

TEST_F(CompilerTest, ConsecutiveNilLoadsMergeUnlessALabelSeparatesThem) {
  Proto* p = Compile("local a local b");
  EXPECT_EQ(CountOp(p, OP_LOADNIL), 1);
  // B counts the registers after the first, so 1 means that a single instruction clears both a and
  // b.
  EXPECT_EQ(GETARG_B(p->code[0]), 1);
  // The label is a possible jump target, so the load of b has to remain an instruction of its own.
  Proto* q = Compile("local a ::l:: local b");
  EXPECT_EQ(CountOp(q, OP_LOADNIL), 2);
}

TEST_F(CompilerTest, ReturnOfSingleCallIsTailCall) {
  Proto* p = Compile("local f = ... return f()");
  EXPECT_EQ(CountOp(p, OP_TAILCALL), 1);
  // Parentheses cut the call to exactly one result, which a tail call could not do because it
  // passes on whatever the callee returns.
  Proto* q = Compile("local f = ... return (f())");
  EXPECT_EQ(CountOp(q, OP_TAILCALL), 0);
}

TEST_F(CompilerTest, ManyConstantsUseRegistersAndLoadkx) {
  // Past 255 constants operands load into registers; past 262143 LOADKX takes over.
  std::string src = "local t = {";
  // The values 0.5 to 262199.5 are all exact in single precision, so each takes a separate
  // constant and the table runs past index 262143.
  const int n = 262200;
  for (int i = 0; i < n; i++) src += std::to_string(i) + ".5,";
  // t[1] is 0.5 and t[262200] is 262199.5, so the sum is 262199.5 + 262199.5 + 0.5 = 524399.5. A
  // wrongly loaded constant at either end would change it.
  src += "} local x = t[1] return t[" + std::to_string(n) + "] + 262199.5 + x";
  Proto* p = Compile(src);
  ASSERT_NE(p, nullptr);
  EXPECT_GT(CountOp(p, OP_LOADKX), 0);
  EXPECT_EQ(RunToText(), "524399.5");
}

TEST_F(CompilerTest, RegisterAndNestingLimitsAreSyntaxErrors) {
  std::string call = "return f(";
  for (int i = 0; i < 260; i++) call += "1,";
  call += "1)";
  EXPECT_EQ(CompileError(call), "test:1: function or expression needs too many registers near '1'");
  std::string locals = "local a1";
  for (int i = 2; i <= 200; i++) locals += ", a" + std::to_string(i);
  // Exactly 200 locals must still compile; adding a201 below crosses the limit.
  Compile(locals);
  EXPECT_EQ(CompileError(locals + ", a201"),
            "test:1: too many local variables (limit is 200) in main function near <eof>");
}

TEST_F(CompilerTest, LineEndingsCountTheSameAndLongStringsNormaliseThem) {
  EXPECT_EQ(CompileError("x = 1\r\ny = 2\r\nz = = 3"), "test:3: unexpected symbol near '='");
  EXPECT_EQ(CompileError("x = 1\ny = 2\nz = = 3"), "test:3: unexpected symbol near '='");
  // The line break right after the opening brackets is dropped, and both \r\n and \n\r become a
  // single \n.
  Compile("return [[\r\nab\r\ncd\n\rz]]");
  EXPECT_EQ(RunToText(), "ab\ncd\nz");
  // Decimal escapes may have leading zeros and are not octal: \066 is 66, the letter B.
  Compile("return '\\65\\066\\x43\\u{44}'");
  EXPECT_EQ(RunToText(), "ABCD");
}

TEST_F(CompilerTest, LexerAndParserSurviveHostileInput) {
  // Bytes that start no token, unterminated constructs and deep nesting must end in a message.
  const char* inputs[] = {"\xff\xfe", "[[", "--[==[", "'\\", "0x", "vec2_const(", "vec3_const(1,2,", "::", "goto",
                          "((((((((((((((((((((((((((((((((((((((((", "a.b.c.d:e", "\x1bLua"};
  for (const char* in : inputs) {
    lua_settop(L, 0);
    int status = luaL_loadbuffer(L, in, std::strlen(in), "=fuzz");
    // Any failure status will do, since the last input starts with the binary chunk signature and
    // so does not go through the source parser.
    EXPECT_NE(status, LUA_OK) << in;
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
  }
}

}  // namespace
}  // namespace Kestro::Lua::Test
