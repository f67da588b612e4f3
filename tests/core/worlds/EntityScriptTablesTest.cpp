/*
 * Checks how entity ids, feature options and component masks pass between native containers and
 * Lua tables. Each test starts a Lua manager, builds its input tables from script text with Eval
 * and hands them to the reader or writer under test. Results written to a table are judged by a
 * script expression through Check, and results read from one are compared natively. The LuaRefs
 * are locals of the test body, so they are gone before TearDown shuts the manager down.
 */
#include "kestro/src/core/worlds/EntityScriptTables.h"

#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kestro::Lua;

namespace
{
struct EntityScriptTables : ::testing::Test
{
    void SetUp() override
    {
        Kestro::LuaManager::Start(0x1000000, LuaManagerSettings{});
        // Borrowed from the manager's main state holder, so it is usable only between SetUp and
        // TearDown.
        L = Kestro::LuaManager::MainStateHolder()->State();
    }
    void TearDown() override { Kestro::LuaManager::Shutdown(); }
    // The value of a script expression.
    LuaRef Eval(const std::string& expression)
    {
        // The added "return" makes the chunk leave its value on the stack, from where Pop moves it
        // into the reference.
        const std::string chunk = "return " + expression;
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0);
        LuaRef r;
        return LuaRef::Pop(r, L);
    }
    // Runs `check` with `t` as a global; true when it returns true.
    bool Check(const LuaRef& t, const std::string& check)
    {
        t.Push(L);
        lua_setglobal(L, "t");
        const std::string chunk = "return " + check;
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0);
        // Read before the pop, since the value is out of reach once it leaves the stack.
        const bool ok = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return ok;
    }
    lua_State* L = nullptr;
};

TEST_F(EntityScriptTables, EntityIdArraysReadOnlyPositiveIntegers)
{
    struct Case
    {
        const char* table;
        bool ok;
        const char* error;
        // Entries read before the bad one stay in the array, so {5, 0} fails but still leaves the
        // 5.
        uint64_t filled;
    };
    const Case cases[] = {
        {"{5, 7}", true, "", 2},
        {"{5, 0}", false, "Array of EntityIDs contains null EntityID", 1},
        {"{5, -1}", false, "Array of EntityIDs contains negative value", 1},
        {"{5, '7'}", false, "Array of EntityIDs contains non-numeric value", 1},
        {"{2.5}", false, "Array of EntityIDs contains null EntityID", 0},
        {"{}", true, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.table);
        fLiteArray<EntityID> ids;
        fStringA error;
        const int top = lua_gettop(L);
        EXPECT_EQ(EntityIDArray::ReadFromLua(ids, Eval(c.table), &error), c.ok);
        EXPECT_STREQ(error.CStr(), c.error);
        // Reading must leave the Lua stack at its old height on failure as well as on success.
        EXPECT_EQ(lua_gettop(L), top);
        if (c.ok)
        {
            EXPECT_EQ(ids.Count(), c.filled);
        }
        if (c.filled > 0)
        {
            EXPECT_EQ(ids[0], 5u);
        }
        if (c.filled > 1)
        {
            EXPECT_EQ(ids[1], 7u);
        }
    }
}

TEST_F(EntityScriptTables, WritingAShorterListClearsOnlyTheNextIndex)
{
    LuaRef t = Eval("{1, 2, 9}");
    fLiteArray<EntityID> ids;
    ids.PushBack(3);
    EntityIDArray::WriteToLua(ids, t);
    // One id goes to t[1] and t[2] becomes nil to mark the end. The old 9 at t[3] stays, so a
    // reader must stop at the first nil.
    EXPECT_TRUE(Check(t, "t[1] == 3 and t[2] == nil and t[3] == 9 and math.type(t[1]) == 'integer'"));
}

TEST_F(EntityScriptTables, FeatureOptionsReadBooleansAndNegateTheLastTwo)
{
    struct Case
    {
        const char* options;
        bool ok;
        // In argument order. The last two hold the opposite of the option, so false gives 1, and
        // an absent option gives 0.
        int32_t expected[4];
        const char* error;
    };
    const Case cases[] = {
        {"nil", true, {0, 0, 0, 0}, ""},
        {"{}", true, {0, 0, 0, 0}, ""},
        {"{MustFeatureBeActivatedPriorToComponentBeingAdded = false}", true, {0, 0, 1, 0}, ""},
        {"{MultipleImplementations = true, ActivatedManuallyAfterComponentAdded = true,"
         " CheckOtherEntityProvidesFeature = false}",
         true,
         {1, 1, 0, 1},
         ""},
        {"{MultipleImplementations = 1}", false, {0, 0, 0, 0}, "MultipleImplementations is not a boolean"},
        {"{ActivatedManuallyAfterComponentAdded = true, CheckOtherEntityProvidesFeature = 'no'}",
         false,
         {0, 1, 0, 0},
         "CheckOtherEntityProvidesFeature is not a boolean"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        // Filled with 7 so that a result left unwritten shows up, even when the read fails
        // partway.
        int32_t r[4] = {7, 7, 7, 7};
        fStringA error;
        EXPECT_EQ(FeatureOptions::ReadFromLua(&r[0], &r[1], &r[2], &r[3], Eval(c.options), error), c.ok);
        EXPECT_STREQ(error.CStr(), c.error);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r[i], c.expected[i]) << i;
    }
    // Options not asked for are not read, so their values cannot fail the read.
    int32_t untested = 7;
    fStringA error;
    // A null pointer means that the option is not wanted, so the wrongly typed
    // MultipleImplementations goes unnoticed.
    EXPECT_TRUE(FeatureOptions::ReadFromLua(nullptr, nullptr, nullptr, &untested,
                                            Eval("{MultipleImplementations = 1}"), error));
    EXPECT_EQ(untested, 0);
}

TEST_F(EntityScriptTables, EntityMessageTablesSkipEmptyEntriesAndShareEqualMasks)
{
    fArray<ComponentEntityList> lists;
    lists.Resize(3);
    lists[0].entities.PushBack(10);
    lists[2].entities.PushBack(11);
    lists[2].entities.PushBack(12);
    LuaRef perComponent = Eval("{}");
    EntitiesPerComponent::WriteToLua(lists, perComponent);
    // The outer keys are the list indexes, starting at 0, while the ids inside each table start at
    // 1. The empty list 1 gets no table.
    EXPECT_TRUE(Check(perComponent, "t[0][1] == 10 and t[1] == nil and t[2][1] == 11 and t[2][2] == 12 and #t[2] == 2"));

    EntityComponentMask records[4] = {};
    records[0].entity = 100;
    // Set as 3 and then 1, but written out as 1, 3: the order comes from the mask, not from the
    // calls.
    records[0].components.Set(3);
    records[0].components.Set(1);
    records[1].entity = 101;
    records[1].components.Set(5);
    records[2].entity = 102;
    records[3].entity = 103;
    // Equal to the first mask but not next to it, so sharing has to work across other records.
    // Entities 100 and 103 get the very same table, and a script that changes one changes both.
    records[3].components = records[0].components;
    LuaRef perEntity = Eval("{}");
    ComponentsPerEntity::WriteToLua(records, 4, perEntity);
    EXPECT_TRUE(Check(perEntity, "t[100][1] == 1 and t[100][2] == 3 and #t[100] == 2 and t[101][1] == 5"
                                 " and t[102] == nil and rawequal(t[100], t[103]) and t[100] ~= t[101]"));
}
} // namespace
