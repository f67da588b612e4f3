// A started script state, a resource lookup that serves SpecDef records and name lists from
// memory, and the compiler and value-type sets over it.
#pragma once

#include "data/prefab/PrefabResourceLookup.h"
#include "data/spec/ComponentSpec.h"
#include "data/spec/SpecFieldCompilerSet.h"
#include "data/spec/SpecNameList.h"
#include "data/spec/SpecValueTypeSet.h"
#include "kestro/src/core/memory/fMemory.h"
#include "script/host/LuaManagerFixture.h"

#include <map>
#include <string>
#include <vector>

// Serves specification tests from memory and compiles script tables into ComponentSpec records. A
// test fills the lookup's maps, and Compile runs a Lua table expression through Eval and hands the
// result to the compilers, which were given the lookup's address. The maps borrow their records,
// so whoever registers one keeps it alive. Compiled records are collected by the fixture and freed
// in TearDown.
class FakeSpecLookup final : public PrefabResourceLookup
{
public:
    const void* FindEnumNamer(const fStringA& name, fStringA* error) override
    {
        auto it = lists.find(name.CStr());
        if (it != lists.end())
            return it->second;
        if (error)
            *error = "Resource not found.";
        return nullptr;
    }
    const ComponentSpec* FindSpecDef(const fStringA& name, fStringA* error) override
    {
        auto it = specs.find(name.CStr());
        if (it != specs.end())
            return it->second;
        if (error)
            String::Printf(*error, "SpecDef %s not found.", name.CStr());
        return nullptr;
    }
    const Kestro::PrefabRes::Prefab* FindPrefab(const fStringA& name, fStringA* error) override
    {
        auto it = prefabs.find(name.CStr());
        if (it != prefabs.end())
            return it->second;
        if (error)
            String::Printf(*error, "Prefab %s not found.", name.CStr());
        return nullptr;
    }
    LuaRef GetPrefabTable(const fStringA& name, fStringA* error) override
    {
        // An unknown prefab fails with FindPrefab's message. A known prefab without a table also
        // returns an empty reference, but leaves the error text untouched.
        if (!FindPrefab(name, error))
            return LuaRef();
        auto it = tables.find(name.CStr());
        return it != tables.end() ? it->second : LuaRef();
    }

    std::map<std::string, const SpecNameList*> lists;
    std::map<std::string, const ComponentSpec*> specs;
    std::map<std::string, const Kestro::PrefabRes::Prefab*> prefabs;
    std::map<std::string, LuaRef> tables;
};

// A name list that owns its names.
struct OwnedNameList
{
    // Do not copy this object: the copied pointers and list.names would still refer to the
    // original's strings and array.
    explicit OwnedNameList(std::vector<std::string> names) : texts(std::move(names))
    {
        for (const std::string& t : texts)
            pointers.push_back(t.c_str());
        list.count = uint32_t(pointers.size());
        list.padding = 0;
        list.names = pointers.data();
    }
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    SpecNameList list;
};

class SpecFixture : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        // The first loop compares the values under a's keys; the second catches keys that b has
        // and a lacks. For {1, 2} against {1, 2, 3} the first loop passes and the second returns
        // false at key 3.
        ASSERT_EQ(Run(R"(
            function deep_equal(a, b)
                if type(a) ~= "table" or type(b) ~= "table" then return a == b end
                for k, v in pairs(a) do if not deep_equal(v, b[k]) then return false end end
                for k in pairs(b) do if a[k] == nil then return false end end
                return true
            end)"),
                  "");
    }
    void TearDown() override
    {
        for (ComponentSpec* s : owned)
            MemFree(s);
        owned.clear();
        // Script references are dropped before the base TearDown, while the state they belong to
        // is still there.
        lookup.tables.clear();
        lastChunk = LuaRef();
        LuaManagerTest::TearDown();
    }
    // The value of a script expression. The last expression's chunk is kept: a test that makes
    // thousands of tables from one definition compiles it once, and each run still makes its own.
    LuaRef Eval(const std::string& expression)
    {
        LuaRef out;
        if (!lastChunk.Impl() || expression != lastExpression)
        {
            // If loading fails, lastExpression keeps its old text. The emptied chunk is then what
            // makes the next call compile again, even for that old expression.
            lastChunk = LuaRef();
            const std::string code = "return " + expression;
            if (Kestro::Lua::luaL_loadbufferx(L, code.c_str(), code.size(), "=spec", nullptr))
            {
                ADD_FAILURE() << Kestro::Lua::lua_tostring(L, -1);
                Kestro::Lua::lua_pop(L, 1);
                return out;
            }
            LuaRef::Pop(lastChunk, L);
            lastExpression = expression;
        }
        // lua_pcall consumes the function it calls, so the stored chunk is pushed afresh for each
        // run. One result or one error message is left, and both paths pop it to keep the stack
        // level.
        lastChunk.Push(L);
        if (Kestro::Lua::lua_pcall(L, 0, 1, 0))
        {
            ADD_FAILURE() << Kestro::Lua::lua_tostring(L, -1);
            Kestro::Lua::lua_pop(L, 1);
            return out;
        }
        return LuaRef::Pop(out, L);
    }
    void SetGlobal(const char* name, const LuaRef& value)
    {
        // An empty reference becomes nil, which clears the global. One value must be pushed either
        // way, because lua_setglobal pops one.
        if (value.Impl())
            value.Push(L);
        else
            Kestro::Lua::lua_pushnil(L);
        Kestro::Lua::lua_setglobal(L, name);
    }
    // A checked and compiled specification, freed with the fixture.
    const ComponentSpec* Compile(const std::string& table)
    {
        fStringA error;
        // A failed build is reported with its error text but does not stop the test: the caller
        // gets nullptr and has to allow for it.
        ComponentSpec* spec = BuildComponentSpec(compilers, Eval(table), error);
        EXPECT_NE(spec, nullptr) << error.CStr();
        if (spec)
            owned.push_back(spec);
        return spec;
    }
    // Declared ahead of compilers, which takes its address, so it is constructed first and
    // destroyed last.
    FakeSpecLookup lookup;
    SpecFieldCompilerSet compilers{&lookup};
    SpecValueTypeSet types;
    std::vector<ComponentSpec*> owned;
    std::string lastExpression;
    LuaRef lastChunk;
};
