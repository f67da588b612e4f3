// Number conversions and text forms of script values.
#include <gtest/gtest.h>

#include "script/vm/LuaObject.h"

#include <cstdio>
#include <limits>
#include "tests/script/vm/ScriptVmFixture.h"

namespace Kestro::Lua::Test {
namespace {

// Covers the accepted forms, the resulting subtype and overflow. A hexadecimal numeral with a
// point or exponent is a float: 0x1p4 is 1 * 2^4 = 16. The exponent 4294967312 is 2^32 + 16, so a
// 32-bit wrap would give -1.5 * 2^16 = -98304 instead of minus infinity.
TEST(ScriptValues, StringToNumberFollowsTheNumeralRules) {
  struct Case {
    const char* text;
    int tag;  // 0: not a number
    double value;
  } cases[] = {
      {"0x10", LUA_TNUMINT, 16},  {"0x1p4", LUA_TNUMFLT, 16},   {"  10  ", LUA_TNUMINT, 10},
      {"1e2", LUA_TNUMFLT, 100},  {"10a", 0, 0},                {"inf", 0, 0},
      {"nan", 0, 0},              {"", 0, 0},                   {"0x", 0, 0},
      {"-0x10", LUA_TNUMINT, -16}, {"0x.8", LUA_TNUMFLT, 0.5},  {"  -2.5 ", LUA_TNUMFLT, -2.5},
      // binary exponents past any int: infinite or 0, never a wrapped exponent
      {"0x1p99999999999999", LUA_TNUMFLT, std::numeric_limits<double>::infinity()},
      {"0x1p-99999999999999", LUA_TNUMFLT, 0},
      {"-0x1.8p4294967312", LUA_TNUMFLT, -std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    TValue v;
    size_t n = luaO_str2num(c.text, &v);
    if (c.tag == 0) {
      EXPECT_EQ(n, 0u) << c.text;
      continue;
    }
    // Success returns the size of the whole text with its terminator, so 0 is free to mean
    // failure, even for the empty text.
    ASSERT_EQ(n, std::strlen(c.text) + 1) << c.text;
    EXPECT_EQ(rttype(&v), c.tag) << c.text;
    EXPECT_EQ(static_cast<double>(nvalue(&v)), c.value) << c.text;
  }
  TValue v;
  // Decimal integers too large for 64 bits wrap around and stay integers: 2^63 becomes INT64_MIN,
  // and 2^64 + 1 below becomes 1.
  ASSERT_NE(luaO_str2num("9223372036854775808", &v), 0u);
  EXPECT_TRUE(ttisinteger(&v));
  EXPECT_EQ(ivalue(&v), INT64_MIN);
  ASSERT_NE(luaO_str2num("18446744073709551617", &v), 0u);
  EXPECT_EQ(ivalue(&v), 1);
}

// A suite of its own, because GoogleTest does not allow TEST and TEST_F to share one suite name.
class ScriptValueText : public ScriptVmTest {};

// Seven significant digits are printed, so the eight-digit 16777216 turns to exponent form. A
// float that would look like an integer gets ".0", which keeps the subtypes apart in text.
TEST_F(ScriptValueText, FloatsPrintInSinglePrecisionWithAFloatMark) {
  struct Case {
    float f;
    const char* text;
  } cases[] = {{0.1f + 0.2f, "0.3"}, {1.0f / 3.0f, "0.3333333"}, {16777216.0f, "1.677722e+07"},
               {3.0f, "3.0"},        {-0.0f, "-0.0"},           {100.0f, "100.0"}};
  for (const Case& c : cases) {
    lua_pushnumber(L, c.f);
    EXPECT_EQ(ToString(L, -1), c.text);
    lua_pop(L, 1);
  }
  lua_pushinteger(L, INT64_MIN);
  EXPECT_EQ(ToString(L, -1), "-9223372036854775808");
  // 16777217 is 2^24 + 1, which single precision cannot hold; it rounds to 16777216.
  lua_pushnumber(L, static_cast<lua_Number>(16777217));
  EXPECT_EQ(lua_tonumberx(L, -1, nullptr), 16777216.0f);
}

TEST_F(ScriptValueText, FormatterDirectives) {
  EXPECT_STREQ(lua_pushfstring(L, "%f|%d|%c|%c|%%|%s|%I", 0.1, 5, 'x', 10, "s", static_cast<long long>(-7)),
               "0.1|5|x|<\\10>|%|s|-7");
  EXPECT_STREQ(lua_pushfstring(L, "%U", 0x20AC), "\xE2\x82\xAC");
  EXPECT_STREQ(lua_pushfstring(L, "%U", 0x10FFFF), "\xF4\x8F\xBF\xBF");
  EXPECT_STREQ(lua_pushfstring(L, "%U", 0x7FFFFFFF), "\xFD\xBF\xBF\xBF\xBF\xBF");  // the largest 32-bit code
  EXPECT_STREQ(lua_pushfstring(L, "%s", static_cast<const char*>(nullptr)), "(null)");
}

TEST(ScriptValues, ChunkNamesAreAbbreviatedForMessages) {
  char out[LUA_IDSIZE];
  luaO_chunkid(out, "local x = 1", LUA_IDSIZE);
  EXPECT_STREQ(out, "[string \"local x = 1\"]");
  luaO_chunkid(out, "a\nb", LUA_IDSIZE);
  EXPECT_STREQ(out, "[string \"a...\"]");
  // Long file names keep their end: three dots, 55 letters and the final z make 59 characters, or
  // 60 bytes with the terminator.
  std::string file = "@" + std::string(100, 'f');
  file.back() = 'z';
  luaO_chunkid(out, file.c_str(), LUA_IDSIZE);
  EXPECT_EQ(std::string(out), "..." + std::string(55, 'f') + "z");
  luaO_chunkid(out, "=given", LUA_IDSIZE);
  EXPECT_STREQ(out, "given");
}

}  // namespace
}  // namespace Kestro::Lua::Test

namespace Kestro::Lua::Test {
TEST(NumberText, IntegersReadAsTheStandardFormatterWritesThem) {
  TestHost host;
  lua_State* L = host.Open();
  // The minimum is included because its magnitude does not fit in lua_Integer, so a plain negation
  // would overflow.
  const lua_Integer values[] = {0, 7, -7, 10, -10, 1234567890, std::numeric_limits<lua_Integer>::max(),
                                 std::numeric_limits<lua_Integer>::min()};
  for (lua_Integer v : values) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(v));
    lua_pushinteger(L, v);
    EXPECT_STREQ(lua_tostring(L, -1), expected);
    lua_pop(L, 1);
  }
  host.Close();
}
}  // namespace Kestro::Lua::Test
