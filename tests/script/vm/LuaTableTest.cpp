// Table keys (integral floats, NaN, nil, vectors), borders and traversal.
#include <gtest/gtest.h>

#include <cmath>

#include "script/vm/LuaAux.h"
#include "script/vm/LuaCollector.h"
#include "tests/script/vm/ScriptVmFixture.h"

namespace Kestro::Lua::Test {
namespace {

class ScriptTables : public ScriptVmTest {
 protected:
  int CountEntries(int idx) {
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
      n++;
      lua_pop(L, 1);
    }
    return n;
  }
  // Runs fn protected and returns its error text (empty on success).
  std::string Protected(lua_CFunction fn) {
    lua_pushcfunction(L, fn);
    lua_pushvalue(L, 1);
    if (lua_pcall(L, 1, 0, 0) == LUA_OK) return "";
    std::string s = ToString(L, -1);
    lua_pop(L, 1);
    return s;
  }
};

TEST_F(ScriptTables, IntegralFloatKeysAreStoredAsIntegers) {
  lua_newtable(L);
  lua_pushnumber(L, 1.0f);
  lua_pushstring(L, "a");
  lua_rawset(L, 1);
  lua_rawgeti(L, 1, 1);
  EXPECT_EQ(ToString(L, -1), "a");
  EXPECT_EQ(lua_rawlen(L, 1), 1u);
  lua_pushnumber(L, 9007199254740992.0f);
  lua_pushboolean(L, 1);
  lua_rawset(L, 1);
  lua_rawgeti(L, 1, 9007199254740992LL);
  EXPECT_TRUE(lua_toboolean(L, -1));
}

TEST_F(ScriptTables, NilAndNaNKeysAreRefusedOnWriteAndAbsentOnRead) {
  lua_newtable(L);
  EXPECT_EQ(Protected([](lua_State* L) {
              lua_pushnumber(L, NAN);
              lua_pushinteger(L, 1);
              lua_rawset(L, 1);
              return 0;
            }),
            "table index is NaN");
  EXPECT_EQ(Protected([](lua_State* L) {
              lua_pushnil(L);
              lua_pushinteger(L, 1);
              lua_settable(L, 1);
              return 0;
            }),
            "table index is nil");
  lua_pushnumber(L, NAN);
  EXPECT_EQ(lua_rawget(L, 1), LUA_TNIL);
  lua_pushnil(L);
  EXPECT_EQ(lua_gettable(L, 1), LUA_TNIL);
}

TEST_F(ScriptTables, VectorKeysCompareByComponentsAndSignedZerosAreOneKey) {
  lua_newtable(L);
  lua_pushvector2(L, 1, 2);
  lua_pushstring(L, "v2");
  lua_rawset(L, 1);
  lua_pushvector3(L, 1, 2, 0);
  lua_pushstring(L, "v3");
  lua_rawset(L, 1);
  lua_pushvector2(L, 1, 2);
  lua_rawget(L, 1);
  EXPECT_EQ(ToString(L, -1), "v2");
  lua_pop(L, 1);
  lua_pushvector3(L, 1, 2, 0);
  lua_rawget(L, 1);
  EXPECT_EQ(ToString(L, -1), "v3");
  lua_pop(L, 1);
  // Many inserts of +0/-0 variants must land on the same entry whatever the table size.
  for (int i = 0; i < 64; i++) {
    lua_pushinteger(L, i + 100);
    lua_pushinteger(L, i);
    lua_rawset(L, 1);
    lua_pushvector3(L, (i & 1) ? -0.0f : 0.0f, (i & 2) ? -0.0f : 0.0f, 5);
    lua_pushinteger(L, i);
    lua_rawset(L, 1);
  }
  EXPECT_EQ(CountEntries(1), 2 + 64 + 1);
  lua_pushvector3(L, -0.0f, 0.0f, 5);
  lua_rawget(L, 1);
  EXPECT_EQ(lua_tointegerx(L, -1, nullptr), 63);
  lua_pop(L, 1);
  // A key with a NaN component could never be found again: it is refused like a NaN key.
  EXPECT_EQ(Protected([](lua_State* L) {
              lua_pushvector2(L, NAN, 1);
              lua_pushinteger(L, 1);
              lua_rawset(L, 1);
              return 0;
            }),
            "table index is NaN");
  EXPECT_EQ(CountEntries(1), 2 + 64 + 1);
}

// Tables, closures, full userdata and threads as keys are found by identity only, also once
// removed keys of collected objects have turned dead and new objects may take their addresses.
TEST_F(ScriptTables, ObjectKeysAreFoundOnlyByThemselves) {
  lua_newtable(L);  // 1: the table under test
  lua_newtable(L);  // 2: the keys, kept alive here
  auto pushObject = [&](int kind) {
    switch (kind % 5) {
      case 0: lua_newtable(L); break;
      case 1: ASSERT_EQ(luaL_loadstring(L, "return 1"), LUA_OK); break;
      case 2:
        lua_pushinteger(L, kind);
        lua_pushcclosure(L, [](lua_State*) { return 0; }, 1);
        break;
      case 3: lua_newuserdata(L, 8); break;
      default: lua_newthread(L); break;
    }
  };
  constexpr int kKeys = 300;
  for (int i = 1; i <= kKeys; i++) {
    pushObject(i);
    lua_pushvalue(L, -1);
    lua_rawseti(L, 2, i);
    lua_pushinteger(L, i);
    lua_rawset(L, 1);
  }
  auto valueOf = [&](int i) {
    lua_rawgeti(L, 2, i);
    lua_rawget(L, 1);
    const lua_Integer v = lua_isnil(L, -1) ? 0 : lua_tointegerx(L, -1, nullptr);
    lua_pop(L, 1);
    return v;
  };
  for (int i = 1; i <= kKeys; i++) ASSERT_EQ(valueOf(i), i) << i;
  // Remove every other key and let its object go; fresh objects are not found.
  for (int i = 1; i <= kKeys; i += 2) {
    lua_rawgeti(L, 2, i);
    lua_pushnil(L);
    lua_rawset(L, 1);
    lua_pushnil(L);
    lua_rawseti(L, 2, i);
  }
  lua_gc(L, LUA_GCCOLLECT, 0);
  for (int i = 1; i <= kKeys; i += 2) {
    pushObject(i);
    lua_pushvalue(L, -1);
    lua_rawseti(L, 2, i);
    lua_rawget(L, 1);
    EXPECT_TRUE(lua_isnil(L, -1)) << i;
    lua_pop(L, 1);
  }
  for (int i = 2; i <= kKeys; i += 2) ASSERT_EQ(valueOf(i), i) << i;
  EXPECT_EQ(CountEntries(1), kKeys / 2);
}

TEST_F(ScriptTables, BorderAndTraversal) {
  lua_createtable(L, 4, 0);
  for (int i : {1, 2, 4}) {
    lua_pushinteger(L, i);
    lua_rawseti(L, 1, i);
  }
  EXPECT_EQ(lua_rawlen(L, 1), 4u);
  lua_newtable(L);
  for (int i = 1; i <= 1000; i++) {
    lua_pushinteger(L, i);
    lua_rawseti(L, 2, i);
  }
  EXPECT_EQ(lua_rawlen(L, 2), 1000u);
  // removing entries during a traversal is allowed
  int seen = 0;
  lua_pushnil(L);
  while (lua_next(L, 2)) {
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    lua_pushnil(L);
    lua_rawset(L, 2);
    seen++;
  }
  EXPECT_EQ(seen, 1000);
  EXPECT_EQ(CountEntries(2), 0);
  lua_settop(L, 1);
  EXPECT_EQ(Protected([](lua_State* L) {
              lua_pushstring(L, "not a key");
              lua_next(L, 1);
              return 0;
            }),
            "invalid key to 'next'");
}

// A short string that the collector found dead but has not swept yet is revived when the same
// text is interned again: the same object comes back and outlives the sweep.
TEST_F(ScriptTables, InterningRevivesADeadStringBeforeItIsSwept) {
  lua_pushlstring(L, "revive me", 9);
  TString* ts = tsvalue(L->top - 1);
  lua_pop(L, 1);
  lua_newtable(L);  // a live object at the head of the object list: the sweep stops before the string
  luaC_runtilstate(L, 1 << GCSswpallgc);  // marked, atomic phase done, nothing swept yet
  ASSERT_TRUE(isdead(G(L), obj2gco(ts)));
  lua_pushlstring(L, "revive me", 9);
  ASSERT_EQ(tsvalue(L->top - 1), ts);
  ASSERT_FALSE(isdead(G(L), obj2gco(ts)));  // else the sweep would free a string on the stack
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(ToString(L, -1), "revive me");
  lua_pushlstring(L, "revive me", 9);
  EXPECT_EQ(tsvalue(L->top - 1), ts);
}

// The string table doubles from 128 buckets exactly when a new string finds it as full as its size.
TEST_F(ScriptTables, StringTableDoublesAtItsLoadLimit) {
  lua_gc(L, LUA_GCSTOP, 0);  // no sweep removes strings and no step halves the table meanwhile
  stringtable& tb = G(L)->strt;
  EXPECT_EQ(tb.size, 128);
  for (int n = 0; tb.size < 2048; n++) {
    int size = tb.size;
    int before = tb.nuse;
    std::string text = "distinct " + std::to_string(n);  // one new string per push
    lua_pushlstring(L, text.data(), text.size());
    lua_pop(L, 1);
    if (tb.nuse == before) continue;  // the text was already interned
    ASSERT_EQ(tb.size, before >= size ? size * 2 : size) << "string " << n;
  }
  lua_gc(L, LUA_GCRESTART, 0);
}

TEST_F(ScriptTables, StringsAreInternedUpToFortyBytes) {
  std::string s40(40, 'x'), s41(41, 'x');
  lua_pushstring(L, s40.c_str());
  lua_pushlstring(L, s40.data(), s40.size());
  EXPECT_EQ(lua_tostring(L, -1), lua_tostring(L, -2));  // one object, one text
  lua_pushstring(L, s41.c_str());
  lua_pushlstring(L, s41.data(), s41.size());
  EXPECT_NE(lua_tostring(L, -1), lua_tostring(L, -2));
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  // long strings are equal keys by contents
  lua_newtable(L);
  lua_pushvalue(L, -3);
  lua_pushinteger(L, 7);
  lua_rawset(L, -3);
  lua_pushvalue(L, -2);
  lua_rawget(L, -2);
  EXPECT_EQ(lua_tointegerx(L, -1, nullptr), 7);
}

}  // namespace
}  // namespace Kestro::Lua::Test
