// Shared pieces of the save tests: a started script manager with helpers to make and inspect
// script tables, and a token manager that keeps its records in a map.
#pragma once

#include "data/save/UIStringToken.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/LuaRef.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

class FakeTokenManager final : public UIStringTokenManager
{
public:
    uint64_t Register(const fStringW& text, uint32_t parameter) override
    {
        records[++lastId] = {text, parameter};
        return lastId;
    }
    void Unregister(uint64_t id) override { records.erase(id); }
    bool Find(uint64_t id, fStringW& text, uint32_t& parameter) const override
    {
        auto it = records.find(id);
        if (it == records.end())
            return false;
        text = it->second.first;
        parameter = it->second.second;
        return true;
    }
    std::map<uint64_t, std::pair<fStringW, uint32_t>> records;
    uint64_t lastId = 1000;
};

class ScriptTableTest : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        UIStringTokenManager::Set(&tokens);
    }
    void TearDown() override
    {
        UIStringTokenManager::Set(nullptr);
        LuaManagerTest::TearDown();
    }
    // The value of a global after running `code` (which should set it).
    LuaRef Global(const char* name, const char* code = nullptr)
    {
        if (code)
        {
            EXPECT_EQ(Run(code), "");
        }
        Kestro::Lua::lua_getglobal(L, name);
        LuaRef ref(LuaRef::FromStack(L, -1));
        Kestro::Lua::lua_pop(L, 1);
        return ref;
    }
    // A new empty table, also set as the global `name`.
    LuaRef NewGlobalTable(const char* name)
    {
        Kestro::Lua::lua_newtable(L);
        Kestro::Lua::lua_pushvalue(L, -1);
        Kestro::Lua::lua_setglobal(L, name);
        LuaRef ref(LuaRef::FromStack(L, -1));
        Kestro::Lua::lua_pop(L, 1);
        return ref;
    }
    FakeTokenManager tokens;
};
