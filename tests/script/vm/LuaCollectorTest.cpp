// Collector: weak tables, ephemerons, finalisers and allocation failure. Runs under asan.
#include <gtest/gtest.h>

#include <string>

#include "tests/script/vm/ScriptVmFixture.h"

namespace Kestro::Lua::Test {
namespace {

int g_finalised = 0;
int CountFinaliser(lua_State*) {
  g_finalised++;
  return 0;
}
int StringError(lua_State* L) {
  lua_pushstring(L, "boom");
  return lua_error(L);
}
int TableError(lua_State* L) {
  lua_newtable(L);
  return lua_error(L);
}

class ScriptCollector : public ScriptVmTest {
 protected:
  void NewWeak(const char* mode) {
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, mode);
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
  }
  int Count(int idx) {
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
      n++;
      lua_pop(L, 1);
    }
    return n;
  }
};

TEST_F(ScriptCollector, SequenceCountsCompletedCycles) {
  EXPECT_EQ(lua_gc(L, LUA_GCSEQUENCE, 0), 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(lua_gc(L, LUA_GCSEQUENCE, 0), 1);
  lua_gc(L, LUA_GCSTOP, 0);
  int before = lua_gc(L, LUA_GCSEQUENCE, 0);
  for (int i = 0; i < 20000; i++) {
    lua_newtable(L);
    lua_pop(L, 1);
  }
  EXPECT_EQ(lua_gc(L, LUA_GCSEQUENCE, 0), before);
  lua_gc(L, LUA_GCRESTART, 0);
}

// A step asked for with no data starts from a debt of -2400: its work allowance is
// (-2400 / 200 + 1) * 200 = -2200, so it ends as soon as 200 units are done. With tables that
// each cost more than that to traverse, every such step traverses exactly one of them.
TEST_F(ScriptCollector, AStepWithoutDataDoesTheWorkOfItsNegativeDebt) {
  lua_gc(L, LUA_GCSTOP, 0);
  lua_createtable(L, 40, 0);  // holds 40 tables of 40 array slots: about 1000 units each
  for (int i = 1; i <= 40; i++) {
    lua_createtable(L, 40, 0);
    lua_rawseti(L, -2, i);
  }
  lua_gc(L, LUA_GCCOLLECT, 0);  // start from the pause
  int steps = 0;
  int cycle = lua_gc(L, LUA_GCSEQUENCE, 0);
  while (lua_gc(L, LUA_GCSEQUENCE, 0) == cycle && steps < 100000) {
    lua_gc(L, LUA_GCSTEP, 0);
    steps++;
  }
  EXPECT_GE(steps, 40);  // at least one step per large table
  lua_gc(L, LUA_GCRESTART, 0);
}

TEST_F(ScriptCollector, WeakTablesDropUnreachableObjectsButKeepStrings) {
  NewWeak("kv");  // 1
  lua_newtable(L);  // 2: kept alive
  lua_pushvalue(L, 2);
  lua_pushstring(L, "kept");
  lua_rawset(L, 1);
  lua_newtable(L);
  lua_pushstring(L, "dropped");
  lua_rawset(L, 1);
  lua_pushstring(L, "a string key");
  lua_pushstring(L, "a string value");
  lua_rawset(L, 1);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(Count(1), 2);
  lua_pushvalue(L, 2);
  lua_rawget(L, 1);
  EXPECT_EQ(ToString(L, -1), "kept");
  lua_settop(L, 0);

  NewWeak("v");
  lua_newtable(L);
  lua_rawseti(L, 1, 1);
  lua_pushinteger(L, 5);
  lua_rawseti(L, 1, 2);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(lua_rawgeti(L, 1, 1), LUA_TNIL);
  EXPECT_EQ(lua_rawgeti(L, 1, 2), LUA_TNUMBER);
}

TEST_F(ScriptCollector, EphemeronEntriesReachableOnlyThroughTheirKeyDisappear) {
  NewWeak("k");  // 1
  lua_newtable(L);  // key A, kept on the stack (2)
  lua_newtable(L);  // value for A refers to A
  lua_pushvalue(L, 2);
  lua_setfield(L, -2, "back");
  lua_pushvalue(L, 2);
  lua_insert(L, -2);
  lua_rawset(L, 1);
  lua_newtable(L);  // key B, unreachable except through its own value
  lua_newtable(L);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "back");
  lua_rawset(L, 1);
  // a chain: key C's value is key D, D's value refers to C
  lua_newtable(L);
  lua_newtable(L);
  lua_pushvalue(L, -2);
  lua_pushvalue(L, -2);
  lua_rawset(L, 1);  // C -> D
  lua_pushvalue(L, -1);
  lua_pushvalue(L, -3);
  lua_rawset(L, 1);  // D -> C
  lua_pop(L, 2);
  EXPECT_EQ(Count(1), 4);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(Count(1), 1);
  lua_pushvalue(L, 2);
  EXPECT_EQ(lua_rawget(L, 1), LUA_TTABLE);
}

TEST_F(ScriptCollector, FinalisersRunOnceAndOnlyForMetatablesThatHadGcWhenSet) {
  g_finalised = 0;
  lua_newtable(L);  // 1: metatable with __gc
  lua_pushcfunction(L, CountFinaliser);
  lua_setfield(L, 1, "__gc");
  for (int i = 0; i < 10; i++) {
    lua_newuserdata(L, 16);
    lua_pushvalue(L, 1);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
  }
  // a metatable that receives __gc only after it was set does not make the object finalisable
  lua_newtable(L);
  lua_newuserdata(L, 8);
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  lua_pushcfunction(L, CountFinaliser);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(g_finalised, 10);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(g_finalised, 10);
}

// A finaliser that stores its object keeps it alive with its contents; it is not finalised again,
// and once unreachable once more it is freed without a second finaliser call.
TEST_F(ScriptCollector, AFinaliserThatStoresItsObjectResurrectsIt) {
  g_finalised = 0;
  lua_newtable(L);
  lua_pushcfunction(L, [](lua_State* S) {
    g_finalised++;
    lua_pushvalue(S, 1);
    lua_setfield(S, LUA_REGISTRYINDEX, "resurrected");
    return 0;
  });
  lua_setfield(L, -2, "__gc");
  auto* payload = static_cast<unsigned char*>(lua_newuserdata(L, 64));
  std::memset(payload, 0xAB, 64);
  lua_insert(L, -2);
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(g_finalised, 1);
  ASSERT_EQ(lua_getfield(L, LUA_REGISTRYINDEX, "resurrected"), LUA_TUSERDATA);
  EXPECT_EQ(lua_touserdata(L, -1), payload);
  lua_pop(L, 1);
  lua_gc(L, LUA_GCCOLLECT, 0);  // reachable: survives the next cycles too
  lua_gc(L, LUA_GCCOLLECT, 0);
  ASSERT_EQ(lua_getfield(L, LUA_REGISTRYINDEX, "resurrected"), LUA_TUSERDATA);
  for (int i = 0; i < 64; i++) ASSERT_EQ(static_cast<unsigned char*>(lua_touserdata(L, -1))[i], 0xAB);
  NewWeak("v");  // watches the object without keeping it
  lua_insert(L, -2);
  lua_rawseti(L, -2, 1);
  lua_pushnil(L);
  lua_setfield(L, LUA_REGISTRYINDEX, "resurrected");
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(g_finalised, 1);
  EXPECT_EQ(lua_rawgeti(L, -1, 1), LUA_TNIL);  // collected this time
}

// An emergency collection (an allocation failed and is retried) finalises nothing; the pending
// finalisers run in a later ordinary cycle.
TEST_F(ScriptCollector, NoFinaliserRunsDuringAnEmergencyCollection) {
  g_finalised = 0;
  lua_gc(L, LUA_GCSTOP, 0);  // only the emergency collection may run
  lua_newtable(L);
  lua_pushcfunction(L, CountFinaliser);
  lua_setfield(L, -2, "__gc");
  for (int i = 0; i < 10; i++) {
    lua_newuserdata(L, 16);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  int cycles = lua_gc(L, LUA_GCSEQUENCE, 0);
  host.failAt = host.allocations + 1;
  host.failCount = 1;  // the retry after the emergency collection succeeds
  lua_newtable(L);
  host.failAt = -1;
  EXPECT_GT(lua_gc(L, LUA_GCSEQUENCE, 0), cycles);  // the emergency collection ran
  EXPECT_EQ(g_finalised, 0);
  lua_gc(L, LUA_GCRESTART, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(g_finalised, 10);
}

TEST_F(ScriptCollector, FinaliserErrorsSurfaceWithStatusFive) {
  struct Case {
    lua_CFunction fn;
    const char* text;
  } cases[] = {{StringError, "error in __gc metamethod (boom)"}, {TableError, "error in __gc metamethod (no message)"}};
  for (const Case& c : cases) {
    lua_settop(L, 0);
    lua_newtable(L);
    lua_pushcfunction(L, c.fn);
    lua_setfield(L, 1, "__gc");
    lua_newuserdata(L, 4);
    lua_pushvalue(L, 1);
    lua_setmetatable(L, -2);
    lua_settop(L, 0);
    lua_pushcfunction(L, [](lua_State* L) {
      lua_gc(L, LUA_GCCOLLECT, 0);
      return 0;
    });
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRGCMM);
    EXPECT_EQ(ToString(L, -1), c.text);
  }
}

TEST_F(ScriptCollector, CachedStringsAreDroppedAtTheNextCycle) {
  static const char text[] = "only in the cache";
  lua_pushstring(L, text);
  lua_pop(L, 1);
  long long before = host.allocations;
  lua_pushstring(L, text);  // a cache hit: no new string
  lua_pop(L, 1);
  EXPECT_EQ(host.allocations, before);
  size_t blocks = host.liveBlocks;
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_LT(host.liveBlocks, blocks);  // the string went with the cycle
  before = host.allocations;
  EXPECT_STREQ(lua_pushstring(L, text), text);  // recreated, not a dangling cache entry
  EXPECT_EQ(host.allocations, before + 1);
}

// A table whose array part shrinks while the allocator refuses: the failure is the memory error
// (after the emergency collection), and the table keeps every value and its true block sizes.
TEST_F(ScriptCollector, ARefusedTableShrinkEndsInTheMemoryErrorWithTheTableIntact) {
  lua_createtable(L, 64, 0);  // 1
  for (int i = 1; i <= 64; i++) {
    lua_pushinteger(L, i);
    lua_rawseti(L, 1, i);
  }
  for (int i = 2; i <= 64; i++) {
    lua_pushnil(L);
    lua_rawseti(L, 1, i);
  }
  lua_pushinteger(L, 64);
  lua_rawseti(L, 1, 64);
  host.refuseShrinks = true;
  lua_pushcfunction(L, [](lua_State* S) {
    for (int i = 0; i < 8; i++) {  // new keys make the table rehash into a smaller array
      lua_pushinteger(S, i);
      lua_setfield(S, 1, std::string(1, static_cast<char>('a' + i)).c_str());
    }
    return 0;
  });
  lua_pushvalue(L, 1);
  int status = lua_pcall(L, 1, 0, 0);
  host.refuseShrinks = false;
  EXPECT_EQ(status, LUA_ERRMEM);
  EXPECT_EQ(ToString(L, -1), "not enough memory");
  lua_settop(L, 1);
  EXPECT_EQ(lua_rawgeti(L, 1, 1), LUA_TNUMBER);
  EXPECT_EQ(lua_rawgeti(L, 1, 64), LUA_TNUMBER);
  EXPECT_EQ(lua_tointeger(L, -1), 64);
  lua_settop(L, 1);
  int integerKeys = 0;  // each once: no copy left behind in the hash part
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    integerKeys += lua_isinteger(L, -2);
    lua_pop(L, 1);
  }
  EXPECT_EQ(integerKeys, 2);
  lua_pushinteger(L, 5);
  lua_rawseti(L, 1, 200);
  lua_gc(L, LUA_GCCOLLECT, 0);
}

// The collector shrinks the stacks of threads that are not running and halves a sparse string
// table; with every shrink refused both keep their blocks, and neither the thread nor any string
// is lost on the way.
TEST_F(ScriptCollector, ShrinksRefusedInsideACollectorStepKeepTheStackAndTheStringTable) {
  lua_State* co = lua_newthread(L);  // 1
  ASSERT_TRUE(lua_checkstack(co, 4000));
  for (int i = 0; i < 4000; i++) lua_pushinteger(co, i);
  lua_settop(co, 1);  // the grown stack is no longer in use
  lua_newtable(L);    // 2: a few strings kept alive
  for (int i = 0; i < 20000; i++) {
    const std::string text = "string number " + std::to_string(i);
    lua_pushstring(L, text.c_str());
    if (i % 1000 == 0) lua_rawseti(L, 2, i / 1000 + 1);
    else lua_pop(L, 1);
  }
  lua_gc(L, LUA_GCCOLLECT, 0);  // the rest become garbage; the table is now sparse

  host.refuseShrinks = true;
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  host.refuseShrinks = false;
  EXPECT_GE(host.refusedShrinks, 2);  // at least the stack's and the string table's

  EXPECT_EQ(lua_status(co), LUA_OK);
  EXPECT_EQ(lua_tointeger(co, 1), 0);
  ASSERT_TRUE(lua_checkstack(co, 4000));
  for (int i = 0; i < 20; i++) {
    const std::string text = "string number " + std::to_string(i * 1000);
    lua_rawgeti(L, 2, i + 1);
    const char* kept = lua_tostring(L, -1);
    // Interning the same text finds the kept string: it is still in its bucket.
    EXPECT_EQ(lua_pushstring(L, text.c_str()), kept) << text;
    lua_pop(L, 2);
  }
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);  // and with shrinks allowed again, both shrink
}

// A workload that exercises strings, tables, closures, coroutines, weak tables and finalisers.
int Workload(lua_State* L) {
  lua_newtable(L);  // weak
  lua_newtable(L);
  lua_pushstring(L, "kv");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_newtable(L);  // metatable with __gc
  lua_pushcfunction(L, CountFinaliser);
  lua_setfield(L, -2, "__gc");
  for (int i = 0; i < 300; i++) {
    lua_pushfstring(L, "key %d with some text to make it long enough to be a long string %d", i, i);
    lua_newtable(L);
    lua_pushvector3(L, static_cast<float>(i), 0, -0.0f);
    lua_pushinteger(L, i);
    lua_rawset(L, -3);
    lua_rawset(L, 1);
    void* u = lua_newuserdata(L, 32);
    std::memset(u, 0, 32);
    lua_pushvalue(L, 2);
    lua_setmetatable(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, 1);
    lua_State* co = lua_newthread(L);
    lua_pushinteger(co, i);
    lua_pop(L, 1);
    if (i % 50 == 0) lua_gc(L, LUA_GCSTEP, 8);
  }
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

TEST(ScriptCollectorMemory, EveryAllocationFailureEndsInTheMemoryError) {
  int completed = 0;
  for (long long failAt = 1;; failAt++) {
    TestHost host;
    host.failAt = failAt;
    lua_State* L = host.Open();
    if (L == nullptr) {
      EXPECT_EQ(host.liveBytes, 0u);
      continue;
    }
    lua_pushcfunction(L, Workload);
    int status = lua_pcall(L, 0, 0, 0);
    if (status == LUA_OK) completed++;
    else {
      EXPECT_EQ(status, LUA_ERRMEM) << "failing allocation " << failAt << ": " << ToString(L, -1);
      EXPECT_EQ(ToString(L, -1), "not enough memory");
    }
    bool reached = host.allocations < failAt;
    host.Close();
    EXPECT_EQ(host.liveBytes, 0u);
    EXPECT_EQ(host.liveBlocks, 0u);
    if (reached) break;  // the whole workload ran without reaching the failing allocation
    if (failAt > 20000) break;
  }
  EXPECT_GE(completed, 1);
}

}  // namespace
}  // namespace Kestro::Lua::Test
