/*
 * Gives Lua the methods of the test classes and builds the odd values that scripts pass to them.
 * Registration fills a class table with C functions, which open a call frame and an argument
 * context and then read arguments by position, counted after the object. Probe leaves what it read
 * in the global g_probe for the test to inspect, while SetValue changes the object it was called
 * on. The makers carry the object's address as an upvalue, so that object must outlive their use
 * in scripts.
 */
#include "TestInterface.h"

#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;

ProbeRecord g_probe;

namespace
{
int Probe(lua_State* L)
{
    LuaScript::CallFrame frame;
    LuaScript::ArgumentContext ctx;
    LuaScript::BeginMethod(L, frame, ctx, "Kestro::LuaScript::API::Test", "Probe");
    // Starts from an empty record, so nothing from an earlier call can pass for a result of this
    // one.
    g_probe = ProbeRecord();
    g_probe.count = ctx.count;
    for (int i = 1; i <= 3; ++i)
    {
        // The fallbacks -9, 99 and "default" are unlikely as real arguments, which lets a test
        // tell a fallback from a value that was read.
        g_probe.number[i - 1] = LuaScript::OptNumber(ctx, i, -9.0f);
        g_probe.uint32[i - 1] = LuaScript::OptUInt32(ctx, i, 99);
        g_probe.flag[i - 1] = LuaScript::OptBool(ctx, i, false);
        g_probe.object[i - 1] = LuaScript::OptObject<TestInterface>(ctx, i);
        const char* text = LuaScript::OptString(ctx, i, "default");
        // A reader may give null, and building a std::string from null is undefined, so null gets
        // a text of its own.
        g_probe.text[i - 1] = text ? text : "(null)";
        // Slot 1 holds the object, so argument i lies in slot i + 1: the third argument is in slot
        // 4.
        g_probe.slotType[i - 1] = LuaScript::TypeName(L, i + 1);
    }
    return 0;
}

int SetValue(lua_State* L)
{
    LuaScript::CallFrame frame;
    LuaScript::ArgumentContext ctx;
    auto* self = static_cast<TestInterface*>(
        LuaScript::EnterMethod(L, frame, ctx, "Kestro::LuaScript::API::Test", "SetValue"));
    // Looks at the count because OptNumber would turn a missing argument into 0.0, which looks the
    // same as a given zero.
    if (ctx.count < 1)
        LuaScript::ArgumentValueError(ctx, "value", 1, "a number");
    // The cast drops the fraction, so 7.9 is stored as 7, and the script gets the stored value
    // back.
    self->value = static_cast<int>(LuaScript::OptNumber(ctx, 1, 0.0f));
    lua_pushinteger(L, self->value);
    return 1;
}

int MakeLight(lua_State* L)
{
    lua_pushlightuserdata(L, &g_probe);
    return 1;
}

int MakeBare(lua_State* L)
{
    LuaScript::PushObjectPointer(L, lua_touserdata(L, lua_upvalueindex(1)));
    return 1;
}

int MakeBox(lua_State* L)
{
    LuaScript::PushBoxOf<TestInterface>(L, lua_touserdata(L, lua_upvalueindex(1)));
    return 1;
}

int MakeOther(lua_State* L)
{
    // Boxes the same address under another class, so a reader has to judge by the box's class and
    // not by the pointer.
    LuaScript::PushBoxOf<OtherClass>(L, lua_touserdata(L, lua_upvalueindex(1)));
    return 1;
}
} // namespace

void TestInterface::RegisterModule(LuaStateHandle stateHandle)
{
    LuaScript::PreloadModule<TestInterface>(stateHandle->State());
}

void LuaScript::ClassInfo<TestInterface>::Register(lua_State* L)
{
    CreateClassTable<TestInterface>(L);
    lua_pushcfunction(L, &Probe);
    lua_setfield(L, -2, "Probe");
    lua_pushcfunction(L, &SetValue);
    lua_setfield(L, -2, "SetValue");
    lua_pushinteger(L, 22);
    lua_setfield(L, -2, "Constant");
}

void LuaScript::ClassInfo<OtherClass>::Register(lua_State* L)
{
    CreateClassTable<OtherClass>(L);
}

void InstallTestValueMakers(lua_State* L, TestInterface* object)
{
    lua_pushcfunction(L, &MakeLight);
    lua_setglobal(L, "lightud");
    const std::pair<const char*, lua_CFunction> makers[] = {{"barebox", &MakeBare}, {"testbox", &MakeBox}, {"otherbox", &MakeOther}};
    for (const auto& m : makers)
    {
        // lua_pushcclosure takes this value off the stack as upvalue 1, where the maker reads it
        // on each call.
        lua_pushlightuserdata(L, object);
        lua_pushcclosure(L, m.second, 1);
        lua_setglobal(L, m.first);
    }
}
