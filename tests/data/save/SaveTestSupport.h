// Shared pieces of the save tests: a started script manager with helpers to make and inspect
// script tables, and the token records in a table of their own.
#pragma once

#include "data/save/UIStringToken.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/LuaRef.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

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
    UIStringTokenTable tokens;
};
