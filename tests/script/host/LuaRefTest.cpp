// Engine references: shared records for collectable values, conversions, iteration and the
// object cache.
#include "LuaManagerFixture.h"

#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaScript.h"

#include <vector>

using namespace Kestro::Lua;
using Kestro::LuaManager;

using LuaRefTest = LuaManagerTest;

TEST_F(LuaRefTest, HandlesToOneTableShareARecordThatKeepsItAlive)
{
    // The weak table watches the value without keeping it alive: probe[1] turns nil once nothing
    // else holds the table.
    ASSERT_EQ(Run("probe = setmetatable({}, {__mode = 'v'}); probe[1] = {}; held = probe[1]"), "");
    lua_getglobal(L, "held");
    LuaRef a, b;
    a = LuaRef(LuaRef::FromStack(L, -1));
    b = LuaRef(LuaRef::FromStack(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(a.Impl(), b.Impl());
    EXPECT_EQ(a.Impl()->RefCount(), 2);
    // With the script's own reference gone, only the shared record keeps the table from the
    // collector. One of its two handles is released next, and the value must survive that.
    ASSERT_EQ(Run("held = nil"), "");
    a.Release();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Run("assert(probe[1] ~= nil)"), "");
    b.Release();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Run("assert(probe[1] == nil)"), "");
    EXPECT_EQ(frLuaValueImpl::LiveCount(), 0u);
}

// The records are found and dropped in the registry's value map in place; a stack-based raw
// lookup of the same map must see exactly those entries, through the map's growth and shrinking.
TEST_F(LuaRefTest, ValueMapEntriesMatchARawLookupThroughGrowth)
{
    // The values are functions, tables and strings in turn, 200 of each. The table holds them all
    // to the end, so no address is reused for another value while the map is compared.
    ASSERT_EQ(Run("values = {}; for i = 1, 600 do values[i] = (i % 3 == 0) and function() return i end or "
                  "(i % 3 == 1) and {} or ('s' .. i) end"),
              "");
    lua_getglobal(L, "values");
    const int values = lua_gettop(L);
    std::vector<LuaRef> refs(600);
    for (int i = 1; i <= 600; ++i)
    {
        lua_rawgeti(L, values, i);
        refs[size_t(i - 1)] = LuaRef(LuaRef::FromStack(L, -1));
        lua_pop(L, 1);
    }
    // What a raw lookup of value i in the map gives: the record's address, or null.
    auto mapped = [&](int i) {
        // The map and then the value are pushed, and lua_rawget replaces the value with its entry.
        // An absent entry is nil, for which lua_touserdata gives null; popping two leaves the
        // stack as it was.
        lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaScript::kValueMapKey);
        lua_rawgeti(L, values, i);
        lua_rawget(L, -2);
        void* p = lua_touserdata(L, -1);
        lua_pop(L, 2);
        return p;
    };
    for (int i = 1; i <= 600; ++i)
        ASSERT_EQ(mapped(i), refs[size_t(i - 1)].Impl()) << i;
    // A second handle on each value shares the record.
    for (int i = 1; i <= 600; i += 7)
    {
        lua_rawgeti(L, values, i);
        // An absolute index names the same slot as -1 and must find the same record. The handle
        // ends with each round, so the count falls back from 2 to 1 and the releases below really
        // empty the entries.
        const LuaRef again(LuaRef::FromStack(L, lua_gettop(L)));
        lua_pop(L, 1);
        EXPECT_EQ(again.Impl(), refs[size_t(i - 1)].Impl());
        EXPECT_EQ(again.Impl()->RefCount(), 2);
    }
    // Every other record goes, so the lookups must tell emptied entries from live neighbours in
    // the same map.
    for (int i = 1; i <= 600; i += 2)
        refs[size_t(i - 1)].Release();
    for (int i = 1; i <= 600; ++i)
        ASSERT_EQ(mapped(i), i % 2 ? nullptr : refs[size_t(i - 1)].Impl()) << i;
    refs.clear();
    for (int i = 1; i <= 600; ++i)
        ASSERT_EQ(mapped(i), nullptr) << i;
    // Taken again after a collection has turned the emptied entries' keys dead: each value gets
    // one entry again, found by the next take.
    lua_gc(L, LUA_GCCOLLECT, 0);
    refs.resize(600);
    for (int i = 1; i <= 600; ++i)
    {
        lua_rawgeti(L, values, i);
        refs[size_t(i - 1)] = LuaRef(LuaRef::FromStack(L, -1));
        const LuaRef again(LuaRef::FromStack(L, -1));
        lua_pop(L, 1);
        ASSERT_EQ(again.Impl(), refs[size_t(i - 1)].Impl()) << i;
        ASSERT_EQ(mapped(i), refs[size_t(i - 1)].Impl()) << i;
    }
    refs.clear();
    lua_pop(L, 1);
    EXPECT_EQ(frLuaValueImpl::LiveCount(), 0u);
}

TEST_F(LuaRefTest, EqualPlainValuesGetTheirOwnRecords)
{
    // Numbers are not shared through the value map: two handles to 5 have two records, unlike two
    // handles to one table.
    LuaRef a, b;
    LuaRef::FromInteger(a, L, 5);
    LuaRef::FromInteger(b, L, 5);
    EXPECT_NE(a.Impl(), b.Impl());
    EXPECT_EQ(a.ToInteger(), 5);
}

TEST_F(LuaRefTest, ClearFieldSetsTheKeyToNil)
{
    ASSERT_EQ(Run("t = {a = 1, b = 2}"), "");
    lua_getglobal(L, "t");
    LuaRef t;
    LuaRef::Pop(t, L);
    LuaRef::ClearField(t, "a");
    // Clearing a key that was never there is allowed and adds nothing.
    LuaRef::ClearField(t, "missing");
    EXPECT_EQ(Run("assert(t.a == nil and t.b == 2 and t.missing == nil)"), "");
}

TEST_F(LuaRefTest, ConversionsAndLengths)
{
    // One handle is used throughout: each From call and Pop replaces its value and returns it, so
    // a conversion can follow directly.
    LuaRef r;
    EXPECT_EQ(LuaRef::FromString(r, L, fStringA("abc")).Length(), 3u);
    lua_newtable(L);
    for (int i = 1; i <= 3; ++i)
    {
        lua_pushinteger(L, i);
        lua_rawseti(L, -2, i);
    }
    EXPECT_EQ(LuaRef::Pop(r, L).Length(), 3u);
    EXPECT_EQ(LuaRef::FromInteger(r, L, 42).Length(), 0u);
    EXPECT_EQ(LuaRef::FromNumber(r, L, 2.0f).ToInteger(), 2);
    // 2.5 has no exact integer, so the result is 0 and not a rounded 2 or 3.
    EXPECT_EQ(LuaRef::FromNumber(r, L, 2.5f).ToInteger(), 0);
    EXPECT_EQ(LuaRef::FromString(r, L, fStringA("7")).ToInteger(), 7);
    EXPECT_FLOAT_EQ(LuaRef::FromString(r, L, fStringA("1.5")).ToNumber(), 1.5f);
    EXPECT_TRUE(LuaRef().IsNil());
    fStringA text;
    LuaRef::FromBool(r, L, true).ToDisplayString(text);
    EXPECT_STREQ(text.CStr(), "true");
    fStringA withZero;
    // The explicit count carries the zero byte into the string, and Length must then count all
    // three bytes rather than stop at the zero.
    withZero.AppendChars("a\0b", 3);
    EXPECT_EQ(LuaRef::FromString(r, L, withZero).Length(), 3u);
}

TEST_F(LuaRefTest, IterationVisitsEveryPairAndAnEmptyTableEndsAtOnce)
{
    LuaRef t;
    LuaRef::NewTable(t, L);
    EXPECT_TRUE(t.IsEmpty());
    {
        LuaRef::Iterator it, end;
        LuaRef::Begin(t, it);
        LuaRef::End(t, end);
        EXPECT_TRUE(it == end);
    }
    LuaRef k, v;
    for (int i = 1; i <= 4; ++i)
        LuaRef::SetTableValue(t, LuaRef::FromInteger(k, L, i), LuaRef::FromInteger(v, L, i * 10));
    EXPECT_FALSE(t.IsEmpty());
    int64_t sum = 0, count = 0;
    LuaRef::Iterator it;
    for (LuaRef::Begin(t, it); !it.AtEnd(); ++it)
    {
        // The sum and the count hold in whatever order the pairs arrive: 10 + 20 + 30 + 40 = 100.
        sum += it.Value().ToInteger();
        ++count;
    }
    EXPECT_EQ(count, 4);
    EXPECT_EQ(sum, 100);
}

TEST_F(LuaRefTest, ObjectCacheGivesTheBoxOnlyForTheExpectedMetatable)
{
    static const int object = 0;
    lua_newtable(L);  // expected metatable
    const int top = lua_gettop(L);
    // PushValue takes the table on top of the stack as the expected metatable. On a miss it leaves
    // the height unchanged, so the table can still be used below.
    EXPECT_FALSE(LuaRegistry::PushValue(L, &object));
    EXPECT_EQ(lua_gettop(L), top);
    lua_newuserdata(L, 8);
    lua_pushvalue(L, top);
    lua_setmetatable(L, -2);
    LuaRegistry::SetValue(L, &object);
    void* box = lua_touserdata(L, -1);
    lua_pop(L, 1);
    EXPECT_TRUE(LuaRegistry::PushValue(L, &object));
    // On a hit the box takes the metatable's place, so the height stays the same here too.
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(lua_touserdata(L, -1), box);
    lua_pop(L, 1);
    // The cached box is still there, but its metatable is not this table, so the lookup has to
    // refuse it.
    lua_newtable(L);  // another metatable
    EXPECT_FALSE(LuaRegistry::PushValue(L, &object));
    EXPECT_EQ(lua_gettop(L), top);
    lua_pop(L, 1);
}

TEST_F(LuaRefTest, GlobalRefOfAnAbsentGlobalIsNil)
{
    EXPECT_TRUE(LuaScript::GetGlobalRef(LuaManager::MainStateHolder(), "nothing_here").IsNil());
    EXPECT_FALSE(LuaScript::GetGlobalRef(LuaManager::MainStateHolder(), "print").IsNil());
}
