// Host interface and auxiliary library: the operations the engine's bindings rely on.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "script/vm/LuaAux.h"
#include "script/vm/LuaMethodEntry.h"
#include "script/vm/LuaState.h"
#include "script/vm/lib/LuaLib.h"
#include "tests/script/vm/ScriptVmFixture.h"

namespace Kestro::Lua::Test {
namespace {

class HostApiTest : public ScriptVmTest {
 protected:
  void SetUp() override {
    ScriptVmTest::SetUp();
    luaL_requiref(L, "_G", luaopen_base, 1);
    lua_pop(L, 1);
  }
  // Runs source text; returns the error message, or "" on success (results left on the stack).
  std::string Do(const std::string& src) {
    if (luaL_loadbuffer(L, src.data(), src.size(), "=host") != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK)
      return ToString(L, -1);
    return "";
  }
};

int LightFunctionUpvalueType(lua_State* L) {
  lua_pushinteger(L, lua_type(L, lua_upvalueindex(1)));
  return 1;
}

TEST_F(HostApiTest, IndicesResolveToNoValueRegistryAndUpvalues) {
  EXPECT_EQ(lua_type(L, 5), LUA_TNONE);
  EXPECT_EQ(lua_type(L, LUA_REGISTRYINDEX), LUA_TTABLE);
  lua_pushcfunction(L, LightFunctionUpvalueType);
  EXPECT_EQ(lua_topointer(L, -1), reinterpret_cast<const void*>(&LightFunctionUpvalueType));
  lua_pushstring(L, "short");
  lua_pushstring(L, std::string(64, 'l').c_str());
  EXPECT_EQ(lua_topointer(L, -1), nullptr);  // strings show no address
  EXPECT_EQ(lua_topointer(L, -2), nullptr);
  lua_pop(L, 2);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_EQ(lua_tointeger(L, -1), LUA_TNONE);
}

TEST_F(HostApiTest, VectorsHaveTheirOwnTypesAndPerTypeMetatable) {
  lua_pushvector2(L, 1, 2);
  lua_pushvector3(L, 1, 2, 3);
  EXPECT_EQ(lua_type(L, -2), LUA_TVECTOR2);
  EXPECT_STREQ(lua_typename(L, lua_type(L, -2)), "vector2");
  EXPECT_STREQ(lua_typename(L, lua_type(L, -1)), "vector3");
  float v2[2] = {9, 9}, v3[3] = {9, 9, 9};
  EXPECT_EQ(lua_tovector2(L, -1, v2), 0);  // no conversion between kinds
  EXPECT_EQ(v2[0], 9.0f);
  EXPECT_EQ(lua_tovector3(L, -1, v3), 1);
  EXPECT_EQ(v3[2], 3.0f);
  EXPECT_EQ(lua_topointer(L, -1), nullptr);

  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, [](lua_State* S) {
    float v[2];
    lua_tovector2(S, 1, v);
    lua_pushnumber(S, v[0] + v[1]);
    return 1;
  });
  lua_setfield(L, -2, "sum");
  lua_pushvector2(L, 0, 0);
  lua_insert(L, -2);
  lua_setmetatable(L, -2);  // every vector2 now has these methods
  lua_pop(L, 1);
  lua_settop(L, 0);
  EXPECT_EQ(Do("local v = vec2_const(3, 4) return v:sum(), getmetatable(vec3_const(1, 1, 1))"), "");
  EXPECT_EQ(lua_tonumber(L, 1), 7.0f);
  EXPECT_TRUE(lua_isnil(L, 2));
  lua_pushvector2(L, 5, 6);
  luaL_tolstring(L, -1, nullptr);
  EXPECT_EQ(ToString(L, -1), "(5.0,6.0)");
}

TEST_F(HostApiTest, TolstringConvertsNumbersInPlace) {
  lua_pushinteger(L, 7);
  lua_pushnumber(L, 1);
  EXPECT_STREQ(lua_tostring(L, 1), "7");
  EXPECT_EQ(lua_type(L, 1), LUA_TSTRING);
  EXPECT_STREQ(lua_tostring(L, 2), "1.0");
  EXPECT_EQ(lua_stringtonumber(L, "0x10"), 5u);
  EXPECT_TRUE(lua_isinteger(L, -1));
  EXPECT_EQ(lua_tointeger(L, -1), 16);
  EXPECT_EQ(lua_stringtonumber(L, "1e2"), 4u);
  EXPECT_EQ(lua_tonumber(L, -1), 100.0f);
  int top = lua_gettop(L);
  EXPECT_EQ(lua_stringtonumber(L, "10a"), 0u);
  EXPECT_EQ(lua_gettop(L), top);
}

// The thread's API stamp is renewed after the collector check of every table construction, even
// when no collection step runs, so a coroutine running plain script code stays the newest.
TEST_F(HostApiTest, ScriptCodeRestampsItsThreadAfterEveryCollectorCheck) {
  lua_State* co = lua_newthread(L);
  ASSERT_EQ(luaL_loadstring(co, "arm() local a = {} local b = {} return 1"), LUA_OK);
  static bool armed;
  armed = false;
  lua_register(L, "arm", [](lua_State*) {
    armed = true;
    return 0;
  });
  std::vector<uint32_t> stamps;
  host.onGrow = [&](size_t) {
    if (armed) stamps.push_back(lua_apistamp(co));
  };
  lua_gc(L, LUA_GCCOLLECT, 0);  // a negative debt: the checks below run no step
  ASSERT_EQ(lua_resume(co, L, 0), LUA_OK);
  host.onGrow = nullptr;
  ASSERT_GE(stamps.size(), 2u);
  EXPECT_GT(stamps[1], stamps[0]);
}

// Process results: success, an exit code, a signal, and a run that failed before starting.
TEST_F(HostApiTest, ExecResultReadsTheWaitStatus) {
  struct Case {
    int stat;
    int err;
    const char* text;
  } cases[] = {{0, 0, "true exit 0"},
               {3 << 8, 0, "nil exit 3"},
               {9, 0, "nil signal 9"},
               {-1, ENOENT, "nil No such file or directory 2"}};
  for (const Case& c : cases) {
    lua_settop(L, 0);
    errno = c.err;
    ASSERT_EQ(luaL_execresult(L, c.stat), 3);
    std::string got = lua_isnil(L, 1) ? "nil" : (lua_toboolean(L, 1) ? "true" : "false");
    got += " " + ToString(L, 2) + " " + ToString(L, 3);
    EXPECT_EQ(got, c.text) << c.stat;
  }
}

// Calls the function at index 1 with the values above it as arguments, with the stack filled so
// that a stack check inside the callee for n slots succeeds exactly when n <= the upvalue 'room'.
int CallNearStackLimit(lua_State* L) {
  int room = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
  int nargs = lua_gettop(L) - 1;
  int fill = LUAI_MAXSTACK - EXTRA_STACK - room - static_cast<int>(L->top - L->stack);
  luaL_checkstack(L, fill, "test fill");
  lua_settop(L, lua_gettop(L) + fill);
  lua_rotate(L, 1, fill);  // the filling below, the call on top
  lua_call(L, nargs, LUA_MULTRET);
  return lua_gettop(L) - fill;
}

// table.sort asks for 50 slots and string captures for their count, each plus the auxiliary
// library's 20: a stack with exactly that room left is enough, one slot less is an overflow.
TEST_F(HostApiTest, SortAndCapturesReserveTheirStackRoomPlusTwenty) {
  luaL_requiref(L, "table", luaopen_table, 1);
  luaL_requiref(L, "string", luaopen_string, 1);
  lua_settop(L, 0);
  struct Case {
    const char* call;
    int room;
    const char* result;
  } cases[] = {
      {"return table.sort, {3, 1, 2}", 70, ""},
      {"return table.sort, {3, 1, 2}", 69, "stack overflow ()"},
      {"return string.match, 'abcde', '(a)(b)(c)(d)(e)'", 25, "a b c d e"},
      {"return string.match, 'abcde', '(a)(b)(c)(d)(e)'", 24, "stack overflow (too many captures)"},
  };
  for (const Case& c : cases) {
    lua_settop(L, 0);
    lua_pushinteger(L, c.room);
    lua_pushcclosure(L, CallNearStackLimit, 1);
    ASSERT_EQ(Do(c.call), "");
    std::string got;
    if (lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0) != LUA_OK) {
      got = ToString(L, -1);
    } else {
      for (int i = 1; i <= lua_gettop(L); i++) got += (i > 1 ? " " : "") + ToString(L, i);
    }
    EXPECT_EQ(got, c.result) << c.call << " with room " << c.room;
  }
}

TEST_F(HostApiTest, UserValuesHoldAnyValue) {
  lua_newuserdata(L, 16);
  lua_pushvector3(L, 1, 2, 3);
  lua_setuservalue(L, -2);
  EXPECT_EQ(lua_getuservalue(L, -1), LUA_TVECTOR3);
  lua_pop(L, 1);
  lua_newtable(L);
  lua_setuservalue(L, -2);
  lua_gc(L, LUA_GCCOLLECT, 0);  // the user value stays reachable through the userdata
  EXPECT_EQ(lua_getuservalue(L, -1), LUA_TTABLE);
}

TEST_F(HostApiTest, UpvaluesCanBeReadWrittenIdentifiedAndJoined) {
  ASSERT_EQ(Do("local a, b = 1, 2 "
                "local function f() return a end "
                "local function g() return b end "
                "local function h() return a, b end "
                "return f, g, h"), "");
  EXPECT_STREQ(lua_getupvalue(L, 1, 1), "a");
  EXPECT_EQ(lua_tointeger(L, -1), 1);
  lua_pop(L, 1);
  EXPECT_EQ(lua_getupvalue(L, 1, 2), nullptr);
  lua_pushinteger(L, 10);
  EXPECT_STREQ(lua_setupvalue(L, 1, 1), "a");
  EXPECT_EQ(lua_upvalueid(L, 1, 1), lua_upvalueid(L, 3, 1));  // f and h share a
  EXPECT_NE(lua_upvalueid(L, 1, 1), lua_upvalueid(L, 2, 1));
  lua_upvaluejoin(L, 1, 1, 2, 1);  // f now reads g's b
  EXPECT_EQ(lua_upvalueid(L, 1, 1), lua_upvalueid(L, 2, 1));
  lua_pushvalue(L, 1);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_EQ(lua_tointeger(L, -1), 2);
  lua_pop(L, 1);
  lua_pushvalue(L, 3);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_EQ(lua_tointeger(L, -1), 10);  // h still sees a, changed through f before the join

  lua_pushinteger(L, 5);
  lua_pushcclosure(L, LightFunctionUpvalueType, 1);
  EXPECT_STREQ(lua_getupvalue(L, -1, 1), "");
  lua_pop(L, 1);
  lua_pushstring(L, "new");
  EXPECT_STREQ(lua_setupvalue(L, -2, 1), "");
  EXPECT_STREQ(lua_getupvalue(L, -1, 1), "");
  EXPECT_EQ(ToString(L, -1), "new");
}

TEST_F(HostApiTest, RawPointerKeysAndReferences) {
  static int keyA, keyB;
  lua_newtable(L);
  lua_pushstring(L, "a");
  lua_rawsetp(L, 1, &keyA);
  EXPECT_EQ(lua_rawgetp(L, 1, &keyA), LUA_TSTRING);
  EXPECT_EQ(lua_rawgetp(L, 1, &keyB), LUA_TNIL);
  lua_settop(L, 1);
  lua_pushstring(L, "x");
  int r1 = luaL_ref(L, 1);
  lua_pushstring(L, "y");
  int r2 = luaL_ref(L, 1);
  EXPECT_NE(r1, r2);
  luaL_unref(L, 1, r1);
  lua_pushstring(L, "z");
  EXPECT_EQ(luaL_ref(L, 1), r1);  // freed references are reused
  lua_pushnil(L);
  EXPECT_EQ(luaL_ref(L, 1), LUA_REFNIL);
}

struct MethodEntryRecord {
  int count;
  void* object;
  int top;
};
MethodEntryRecord g_entry;

int RecordMethodEntry(lua_State* L) {
  g_entry.count = lua_methodentry(L, &g_entry.object);
  g_entry.top = lua_gettop(L);
  return 0;
}

TEST_F(HostApiTest, MethodEntryReadsTheBoxedObjectAndRemovesTrailingNils) {
  static int object;
  *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = &object;
  lua_setglobal(L, "box");
  *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = nullptr;
  lua_setglobal(L, "emptybox");
  lua_pushlightuserdata(L, &object);
  lua_setglobal(L, "light");
  lua_pushcfunction(L, RecordMethodEntry);
  lua_setglobal(L, "f");
  const struct {
    const char* call;
    int count;
    void* object;
    int top;
  } cases[] = {
      {"f(box, 1, nil, nil)", 1, &object, 2},
      {"f(box)", 0, &object, 1},
      {"f(light, nil, 5, nil)", 2, &object, 3},
      {"f(emptybox, 'x')", 1, nullptr, 2},
      {"f({}, nil)", 0, nullptr, 1},
      {"f(nil)", 0, nullptr, 1},       // a single value is left as it is
      {"f(nil, nil)", -1, nullptr, 0},  // past one value, index 1 goes too
      {"f()", -1, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    g_entry = {99, &g_entry, 99};
    ASSERT_EQ(Do(c.call), "");
    EXPECT_EQ(g_entry.count, c.count);
    EXPECT_EQ(g_entry.object, c.object);
    EXPECT_EQ(g_entry.top, c.top);
  }
}

// The keyed entry answers as lua_methodentry followed by a raw lookup of the key in the
// metatable of index 1, whatever was stored into the class table since the key was last found.
struct KeyedEntryRecord {
  MethodEntryRecord entry;
  int keyed;
  int marked;  // the reference: a full userdata whose metatable marks the key
};
KeyedEntryRecord g_keyed;
bool g_keyedInline = false;  // the binding prologue's inline form in place of the call
const char g_classKey = 0;
const char g_otherKey = 0;

// The reference, through the plain API only: a full userdata whose metatable maps the key to a
// value other than nil and false.
bool MarkedByLookup(lua_State* L) {
  if (lua_gettop(L) < 1 || lua_type(L, 1) != LUA_TUSERDATA || lua_touserdata(L, 1) == nullptr) return false;
  if (!lua_getmetatable(L, 1)) return false;
  lua_rawgetp(L, -1, &g_classKey);
  const bool marked = lua_toboolean(L, -1);
  lua_pop(L, 2);
  return marked;
}

int RecordKeyedEntry(lua_State* L) {
  g_keyed.marked = MarkedByLookup(L);
  void* payload;
  EXPECT_EQ(lua_gettop(L) >= 1 && lua_metamarkp(L, 1, &g_classKey, &payload) == 2, g_keyed.marked && lua_isuserdata(L, 1));
  g_keyed.entry.count = g_keyedInline
                            ? lua_methodentrykeyedinline(L, &g_classKey, &g_keyed.entry.object, &g_keyed.keyed)
                            : lua_methodentrykeyed(L, &g_classKey, &g_keyed.entry.object, &g_keyed.keyed);
  EXPECT_EQ(g_keyed.keyed, g_keyed.marked);
  g_keyed.entry.top = lua_gettop(L);
  return 0;
}

TEST_F(HostApiTest, KeyedMethodEntryAgreesWithTheEntryAndTheMetatableMark) {
  lua_pushlightuserdata(L, const_cast<char*>(&g_classKey));
  lua_setglobal(L, "key");
  lua_pushlightuserdata(L, const_cast<char*>(&g_otherKey));
  lua_setglobal(L, "otherkey");
  lua_pushcfunction(L, RecordKeyedEntry);
  lua_setglobal(L, "f");
  lua_pushcfunction(L, RecordMethodEntry);
  lua_setglobal(L, "plain");
  lua_pushcfunction(L, [](lua_State* S) {
    lua_settop(S, 2);
    lua_rawsetp(S, 1, &g_classKey);
    return 0;
  });
  lua_setglobal(L, "setkey");
  lua_pushcfunction(L, [](lua_State* S) {
    lua_settop(S, 2);
    lua_setmetatable(S, 1);
    return 0;
  });
  lua_setglobal(L, "setmeta");
  // Boxes over one object whose class tables hold the key among other keys, or map it to false,
  // or lack it; a box whose class table grows and shrinks between calls, so the key moves; stores
  // of every kind into a class table whose key was just found.
  static int object;
  const char* const classes[] = {"marked", "marked2", "unmarked", "absent", "moving"};
  for (const char* name : classes) {
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = &object;
    lua_newtable(L);
    lua_setmetatable(L, -2);
    lua_setglobal(L, name);
  }
  lua_pushlightuserdata(L, &object);
  lua_setglobal(L, "light");
  ASSERT_EQ(Do("for i = 1, 20 do rawset(getmetatable(marked), 'm' .. i, i) end\n"
               "rawset(getmetatable(marked), key, true)\n"
               "rawset(getmetatable(marked), otherkey, false)\n"
               "rawset(getmetatable(absent), otherkey, true)\n"
               "rawset(getmetatable(marked2), key, 1)\n"
               "for i = 1, 3 do rawset(getmetatable(marked2), i * 0.5, i) end\n"
               "rawset(getmetatable(unmarked), key, false)\n"
               "rawset(getmetatable(absent), 'other', true)\n"
               "rawset(getmetatable(moving), key, true)"),
            "");
  const char* const calls[] = {
      "f(marked, 1, nil)", "f(marked2)", "f(marked, nil, nil)", "f(unmarked, 2)", "f(absent)", "f(moving)",
      "for i = 1, 40 do rawset(getmetatable(moving), i, i) end for i = 1, 40 do rawset(getmetatable(moving), 'k' .. i, i) end f(moving)",
      "for i = 1, 40 do rawset(getmetatable(moving), 'k' .. i, nil) end collectgarbage() f(moving, 3)",
      "rawset(getmetatable(moving), key, nil) f(moving)", "f(marked2, 'x')", "f(light, 1)", "f({}, nil)", "f(nil, nil)",
      "f()", "f(marked)",
      "rawset(getmetatable(moving), key, true) f(moving) getmetatable(moving)[key] = false f(moving)",
      "getmetatable(moving)[key] = true f(moving) getmetatable(moving)[key] = nil f(moving)",
      "setkey(getmetatable(moving), true) f(moving) setkey(getmetatable(moving), false) f(moving)",
      "setkey(getmetatable(moving), true) f(moving) rawset(getmetatable(moving), key, 0) f(moving)",
      "setkey(getmetatable(marked), nil) f(marked) f(marked) setkey(getmetatable(marked), true) f(marked)",
      "setmetatable(getmetatable(moving), {__mode = 'v'}) setkey(getmetatable(moving), {}) f(moving) collectgarbage() f(moving)",
      "setmeta(moving, getmetatable(unmarked)) f(moving) setmeta(moving, getmetatable(marked)) f(moving)"};
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* call : calls) {
      SCOPED_TRACE(std::string(pass ? "inline: " : "call: ") + call);
      g_keyedInline = pass == 1;
      g_keyed = {{99, &g_keyed, 99}, 99, 99};
      g_entry = {99, &g_entry, 99};
      ASSERT_EQ(Do(call), "");
      const std::string plainCall = std::string(call).replace(std::string(call).rfind("f("), 1, "plain");
      ASSERT_EQ(Do(plainCall), "");
      EXPECT_EQ(g_keyed.keyed, g_keyed.marked);
      EXPECT_EQ(g_keyed.entry.count, g_entry.count);
      EXPECT_EQ(g_keyed.entry.object, g_entry.object);
      EXPECT_EQ(g_keyed.entry.top, g_entry.top);
    }
  }
}

TEST_F(HostApiTest, MetatableMarksAndTwoLevelRawLookups) {
  static int mark, inner, missing;
  void* payload = &payload;
  // A full userdata whose metatable maps the mark to true, false, or holds no metatable at all.
  void* block = lua_newuserdata(L, sizeof(void*));
  EXPECT_EQ(lua_metamarkp(L, -1, &mark, &payload), 0);
  EXPECT_EQ(payload, block);
  lua_newtable(L);
  lua_pushboolean(L, 0);
  lua_rawsetp(L, -2, &mark);
  lua_pushvalue(L, -1);
  lua_setmetatable(L, -3);
  EXPECT_EQ(lua_metamarkp(L, -2, &mark, &payload), 1);
  EXPECT_EQ(lua_metamarkp(L, -2, &missing, &payload), 1);
  lua_pushinteger(L, 0);
  lua_rawsetp(L, -2, &mark);
  EXPECT_EQ(lua_metamarkp(L, -2, &mark, &payload), 2);
  EXPECT_EQ(payload, block);
  // A table with the same metatable has no payload; a light userdata none either.
  lua_newtable(L);
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  EXPECT_EQ(lua_metamarkp(L, -1, &mark, &payload), 2);
  EXPECT_EQ(payload, nullptr);
  lua_pushlightuserdata(L, &mark);
  EXPECT_EQ(lua_metamarkp(L, -1, &mark, &payload), 0);
  EXPECT_EQ(payload, nullptr);
  const int top = lua_gettop(L);

  // t[p][q], raw; nil when t[p] is no table.
  lua_newtable(L);
  lua_newtable(L);
  lua_pushstring(L, "found");
  lua_rawsetp(L, -2, &inner);
  lua_rawsetp(L, -2, &mark);
  lua_pushstring(L, "not a table");
  lua_rawsetp(L, -2, &missing);
  EXPECT_EQ(lua_rawgetp2(L, -1, &mark, &inner), LUA_TSTRING);
  EXPECT_STREQ(lua_tostring(L, -1), "found");
  EXPECT_EQ(lua_rawgetp2(L, -2, &mark, &missing), LUA_TNIL);
  EXPECT_EQ(lua_rawgetp2(L, -3, &missing, &inner), LUA_TNIL);
  EXPECT_EQ(lua_rawgetp2(L, -4, &inner, &inner), LUA_TNIL);
  EXPECT_EQ(lua_gettop(L), top + 5);
}

void FreeSlotBlock(lua_State* L) {
  void** slot = static_cast<void**>(lua_touserdata(L, 1));
  if (slot && *slot) {
    void* ud;
    lua_Alloc alloc = lua_getallocf(L, &ud);
    alloc(ud, *slot, 1, 0);
    *slot = nullptr;
  }
}

// A block finaliser as the host writes one (frees the box's block and empties the box), which
// also marks that it was called.
int FreeBoxBlock(lua_State* L) {
  FreeSlotBlock(L);
  lua_pushboolean(L, 1);
  lua_setglobal(L, "finaliserCalled");
  return 0;
}

// Another finaliser: counts its calls.
int CountFinalised(lua_State* L) {
  FreeSlotBlock(L);
  lua_getglobal(L, "otherFinalised");
  lua_pushinteger(L, lua_tointeger(L, -1) + 1);
  lua_setglobal(L, "otherFinalised");
  return 0;
}

TEST_F(HostApiTest, KeyedUserdataAndBoxesMadeWithTheirMetatable) {
  static int key, otherKey;
  // Metatable {__gc = FreeBoxBlock, [&key] = true}.
  lua_newtable(L);
  lua_pushcfunction(L, FreeBoxBlock);
  lua_setfield(L, -2, "__gc");
  lua_pushboolean(L, 1);
  lua_rawsetp(L, -2, &key);
  lua_setglobal(L, "mt");
  lua_setblockfinalizer(L, FreeBoxBlock);

  // Boxes holding one block each from the state's memory function; a nil metatable makes none.
  std::set<void*> blocks;
  host.onFree = [&](void* p) { blocks.erase(p); };
  auto pushBox = [&](bool withMetatable) {
    void* ud;
    lua_Alloc alloc = lua_getallocf(L, &ud);
    void* block = alloc(ud, nullptr, 0, 1);
    blocks.insert(block);
    if (withMetatable) lua_getglobal(L, "mt");
    else lua_pushnil(L);
    *static_cast<void**>(lua_newuserdatamt(L, sizeof(void*))) = block;
  };
  pushBox(true);
  EXPECT_EQ(lua_gettop(L), 1);
  ASSERT_EQ(lua_getmetatable(L, 1), 1);
  lua_getglobal(L, "mt");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_pop(L, 2);
  EXPECT_EQ(lua_touserdatakeyed(L, 1, &key), lua_touserdata(L, 1));
  EXPECT_EQ(lua_touserdatakeyed(L, 1, &otherKey), nullptr);
  pushBox(false);
  EXPECT_EQ(lua_getmetatable(L, 2), 0);
  EXPECT_EQ(lua_touserdatakeyed(L, 2, &key), nullptr);
  lua_pushvalue(L, 2);
  lua_insert(L, 1);
  FreeSlotBlock(L);  // no metatable, so nothing else gives its block back
  lua_remove(L, 1);
  // Only full userdata whose own metatable holds the key with a true value pass.
  lua_pushlightuserdata(L, this);
  lua_newtable(L);
  lua_newtable(L);
  lua_pushboolean(L, 1);
  lua_rawsetp(L, -2, &key);
  lua_setmetatable(L, -2);
  lua_newuserdata(L, sizeof(void*));
  lua_newtable(L);
  lua_pushboolean(L, 0);
  lua_rawsetp(L, -2, &key);
  lua_setmetatable(L, -2);
  for (int idx : {3, 4, 5, 6}) EXPECT_EQ(lua_touserdatakeyed(L, idx, &key), nullptr) << idx;
  lua_settop(L, 0);

  // The collector frees a box's block without calling the block finaliser; a box whose block a
  // call already freed is not freed again; another __gc is called as usual.
  ASSERT_EQ(Do("otherFinalised = 0"), "");
  lua_register(L, "countFinalised", CountFinalised);
  ASSERT_TRUE(lua_checkstack(L, 101));
  for (int i = 0; i < 100; ++i) pushBox(true);
  lua_settop(L, 0);
  pushBox(true);
  lua_setglobal(L, "freedByCall");
  ASSERT_EQ(Do("mt.__gc(freedByCall) freedByCall = nil"), "");
  EXPECT_EQ(Do("return finaliserCalled"), "");
  EXPECT_TRUE(lua_toboolean(L, -1));
  ASSERT_EQ(Do("finaliserCalled = nil"), "");
  EXPECT_EQ(blocks.size(), 101u);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(blocks.size(), 0u);
  EXPECT_EQ(Do("return finaliserCalled"), "");
  EXPECT_FALSE(lua_toboolean(L, -1));
  lua_settop(L, 0);
  ASSERT_EQ(Do("mt.__gc = countFinalised"), "");
  for (int i = 0; i < 3; ++i) pushBox(true);
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(Do("return otherFinalised"), "");
  EXPECT_EQ(lua_tointeger(L, -1), 3);
  lua_settop(L, 0);
  EXPECT_EQ(blocks.size(), 0u);
  host.onFree = nullptr;
}

// A dead box goes in the cycle that finds it dead, block and box together: one collection leaves
// no weak key to it (an object resurrected for its finaliser would stay a key until the next).
// A box that an object awaiting its own finaliser reaches keeps its block for that finaliser.
TEST_F(HostApiTest, DeadBoxesGoInTheCycleThatFindsThemDead) {
  lua_newtable(L);
  lua_pushcfunction(L, FreeBoxBlock);
  lua_setfield(L, -2, "__gc");
  lua_setglobal(L, "mt");
  lua_setblockfinalizer(L, FreeBoxBlock);
  std::set<void*> blocks;
  host.onFree = [&](void* p) { blocks.erase(p); };
  auto pushBox = [&] {
    void* ud;
    lua_Alloc alloc = lua_getallocf(L, &ud);
    void* block = alloc(ud, nullptr, 0, 1);
    blocks.insert(block);
    lua_getglobal(L, "mt");
    *static_cast<void**>(lua_newuserdatamt(L, sizeof(void*))) = block;
  };
  lua_register(L, "hasBlock", [](lua_State* S) {
    void** slot = static_cast<void**>(lua_touserdata(S, 1));
    lua_pushboolean(S, slot && *slot);
    return 1;
  });

  ASSERT_EQ(Do("watch = setmetatable({}, {__mode = 'k'})"), "");
  lua_getglobal(L, "watch");
  for (int i = 0; i < 10; ++i) {
    pushBox();
    lua_pushboolean(L, 1);
    lua_settable(L, -3);
  }
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(blocks.size(), 0u);
  EXPECT_EQ(Do("local n = 0 for _ in pairs(watch) do n = n + 1 end return n"), "");
  EXPECT_EQ(lua_tointeger(L, -1), 0);
  EXPECT_EQ(Do("return finaliserCalled"), "");
  EXPECT_FALSE(lua_toboolean(L, -1));
  lua_settop(L, 0);

  // The holder's finaliser (due first: finalisers run newest first) sees the box it holds whole;
  // the box goes after it.
  pushBox();
  lua_setglobal(L, "box");
  ASSERT_EQ(Do("holder = setmetatable({box = box}, {__gc = function(t) seen = hasBlock(t.box) end}) box = nil"),
            "");
  ASSERT_EQ(Do("holder = nil"), "");
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(Do("return seen"), "");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(blocks.size(), 0u);
  host.onFree = nullptr;
}

int MethodWithBadArgument(lua_State* L) {
  luaL_checkinteger(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  return 0;
}

TEST_F(HostApiTest, ArgumentErrorsNameTheFunctionAndCountMethodArguments) {
  lua_register(L, "plain", MethodWithBadArgument);
  ASSERT_EQ(Do("obj = {m = plain}"), "");
  EXPECT_EQ(Do("obj:m('x')"), "host:1: bad argument #1 to 'm' (number expected, got string)");
  EXPECT_EQ(Do("obj.m(5, 1)"), "host:1: bad argument #1 to 'm' (table expected, got number)");
  EXPECT_EQ(Do("local o = {m = plain} o.m(o, 1.5)"),
            "host:1: bad argument #2 to 'm' (number has no integer representation)");
  EXPECT_EQ(Do("plain({}, {})"), "host:1: bad argument #2 to 'plain' (number expected, got table)");
  EXPECT_EQ(Do("local s = setmetatable({}, {__index = {m = plain}}) s.m(1, 1)"),
            "host:1: bad argument #1 to 'm' (table expected, got number)");
}

int SelfCheck(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  return 0;
}

TEST_F(HostApiTest, BadSelfAndNamedUserdataTypes) {
  lua_register(L, "selfcheck", SelfCheck);
  ASSERT_EQ(Do("num = setmetatable({}, {__index = {}})"), "");
  EXPECT_EQ(Do("local n = 5 local t = {f = selfcheck} t.f(n)"), "host:1: bad argument #1 to 'f' (table expected, got number)");
  lua_pushinteger(L, 1);
  lua_newtable(L);
  lua_pushcfunction(L, SelfCheck);
  lua_setfield(L, -2, "go");
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);  // numbers get a "go" method
  lua_pop(L, 1);
  EXPECT_EQ(Do("local n = 3 n:go()"), "host:1: calling 'go' on bad self (table expected, got number)");

  luaL_newmetatable(L, "Engine.Thing");
  lua_pop(L, 1);
  lua_newuserdata(L, 4);
  luaL_setmetatable(L, "Engine.Thing");
  lua_setglobal(L, "thing");
  EXPECT_EQ(Do("selfcheck(thing)"), "host:1: bad argument #1 to 'selfcheck' (table expected, got Engine.Thing)");
  lua_pushlightuserdata(L, this);
  lua_setglobal(L, "light");
  EXPECT_EQ(Do("selfcheck(light)"), "host:1: bad argument #1 to 'selfcheck' (table expected, got light userdata)");
}

TEST_F(HostApiTest, BufferGrowsIntoOneUserdataAndKeepsContent) {
  luaL_Buffer b;
  int top = lua_gettop(L);
  luaL_buffinit(L, &b);
  std::string expected;
  for (int i = 0; i < 3000; i++) {
    std::string piece = std::to_string(i) + ",";
    luaL_addstring(&b, piece.c_str());
    expected += piece;
    EXPECT_LE(lua_gettop(L), top + 1);
  }
  EXPECT_EQ(lua_gettop(L), top + 1);
  EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
  lua_pushinteger(L, 42);
  luaL_addvalue(&b);
  luaL_addchar(&b, '!');
  expected += "42!";
  luaL_pushresult(&b);
  EXPECT_EQ(lua_gettop(L), top + 1);
  EXPECT_EQ(ToString(L, -1), expected);
}

int Recurse(lua_State* L) {
  int n = static_cast<int>(lua_tointeger(L, 1));
  if (n == 0) {
    luaL_traceback(L, L, "msg", 1);
    return 1;
  }
  lua_pushcfunction(L, Recurse);
  lua_pushinteger(L, n - 1);
  lua_call(L, 1, 1);
  return 1;
}

int CountLines(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}

TEST_F(HostApiTest, TracebackElidesTheMiddleOfLongStacks) {
  // Level 0 is the innermost Recurse; the last level is the depth: 22 shows all, 23 elides.
  for (int depth : {22, 23}) {
    lua_settop(L, 0);
    lua_pushcfunction(L, Recurse);
    lua_pushinteger(L, depth);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
    std::string tb = ToString(L, -1);
    EXPECT_EQ(tb.rfind("msg\nstack traceback:", 0), 0u);
    if (depth == 22) {
      EXPECT_EQ(CountLines(tb, "\n\t"), 22) << tb;
      EXPECT_EQ(CountLines(tb, "..."), 0);
    } else {
      EXPECT_EQ(CountLines(tb, "\n\t"), 22) << tb;  // 10 levels, the "..." line, 11 levels
      EXPECT_EQ(CountLines(tb, "\n\t..."), 1);
    }
  }
}

TEST_F(HostApiTest, LoadFileSkipsMarkAndShebangAndReportsMissingFiles) {
  auto path = std::filesystem::temp_directory_path() / ("kestro_loadfile_" + std::to_string(::getpid()) + ".lua");
  {
    std::ofstream f(path, std::ios::binary);
    f << "\xEF\xBB\xBF#!/usr/bin/env kestro_lua\nlocal x = 1\nerror('line three')\n";
  }
  ASSERT_EQ(luaL_loadfile(L, path.c_str()), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  std::string msg = ToString(L, -1);
  EXPECT_NE(msg.find(":3: line three"), std::string::npos) << msg;
  std::filesystem::remove(path);
  lua_settop(L, 0);
  EXPECT_EQ(luaL_loadfile(L, path.c_str()), LUA_ERRFILE);
  EXPECT_EQ(ToString(L, -1), "cannot open " + path.string() + ": No such file or directory");
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(HostApiTest, LoadNamesUnnamedChunksAndSetsTheEnvironment) {
  const char* src = "x = = 1";
  StringReader r{nullptr};
  std::string text = src;
  r.s = &text;
  EXPECT_EQ(lua_load(L, ReadString, &r, nullptr, nullptr), LUA_ERRSYNTAX);
  EXPECT_EQ(ToString(L, -1), "[string \"?\"]:1: unexpected symbol near '='");
  lua_settop(L, 0);
  EXPECT_EQ(Do("y = 5 return y"), "");
  EXPECT_EQ(lua_tointeger(L, -1), 5);
  luaL_checkversion(L);
}

// Native code calling a script function with fixed parameters: the missing ones read nil, a call
// hook sees the call, and a frame larger than the free stack grows the stack first.
int g_nativeCallHookCalls = 0;
void CountCallHook(lua_State*, lua_Debug* ar) {
  if (ar->event == LUA_HOOKCALL) ++g_nativeCallHookCalls;
}

TEST_F(HostApiTest, ScriptFunctionsCalledFromNativeCodeGetTheirWholeFrame) {
  std::string wide = "return function(a, b, c) local x1";
  for (int i = 2; i <= 180; ++i) wide += ", x" + std::to_string(i);
  wide += " = 1 return a, b == nil and c == nil, x1 end";
  for (const bool hooked : {false, true}) {
    SCOPED_TRACE(hooked ? "hooked" : "plain");
    for (const std::string& src : {std::string("return function(a, b, c) return a, b == nil and c == nil, 1 end"), wide}) {
      ASSERT_EQ(Do(src), "");
      g_nativeCallHookCalls = 0;
      if (hooked) lua_sethook(L, &CountCallHook, LUA_MASKCALL, 0);
      lua_pushinteger(L, 7);
      lua_call(L, 1, 3);
      lua_sethook(L, nullptr, 0, 0);
      EXPECT_EQ(g_nativeCallHookCalls, hooked ? 1 : 0);
      EXPECT_EQ(lua_tointeger(L, -3), 7);
      EXPECT_TRUE(lua_toboolean(L, -2));
      EXPECT_EQ(lua_tointeger(L, -1), 1);
      lua_settop(L, 0);
    }
  }
}

}  // namespace
}  // namespace Kestro::Lua::Test
