// A scripting-interface class for tests: a probe method that records what the readers give, and a
// method that needs its object.
#pragma once

#include "script/host/binding/LuaAPI.h"

#include <string>

class TestInterface final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override { BindAs<TestInterface>(L, table, name); }
    void Initialise(ScriptContext* context) override
    {
        ++initialiseCalls;
        LuaAPI::Initialise(context);
    }
    void Advance(int64_t raw, int64_t scaled) override
    {
        lastRaw = raw;
        lastScaled = scaled;
    }

    int initialiseCalls = 0;
    int64_t lastRaw = 0, lastScaled = 0;
    int value = 0;
};

KESTRO_LUA_CLASS(TestInterface, "Kestro::LuaScript::API::Test", nullptr);

// A second class, to show that one class's box is not another's.
struct OtherClass
{
};
KESTRO_LUA_CLASS(OtherClass, "Kestro::LuaScript::API::Other", nullptr);

// What the last call of Probe read: the count, then each reader at positions 1 to 3.
struct ProbeRecord
{
    int count = 0;
    float number[3] = {};
    uint32_t uint32[3] = {};
    std::string text[3];
    bool flag[3] = {};
    void* object[3] = {};
    std::string slotType[3];
};
extern ProbeRecord g_probe;

// Globals for building odd values in scripts: lightud(), barebox(), testbox(), otherbox().
void InstallTestValueMakers(Kestro::Lua::lua_State* L, TestInterface* object);
