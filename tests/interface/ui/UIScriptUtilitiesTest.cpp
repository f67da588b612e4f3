// The interface classes' script utilities: a method called with its object and one argument keeps
// every result, "new" gives a reference to its first, an integer field is a script integer, and a
// string-token argument is told apart from other values or refused with the argument error.
#include "../../script/host/LuaManagerFixture.h"
#include "data/save/UIStringToken.h"
#include "interface/ui/LuaUIManager.h"
#include "interface/ui/UIScriptUtilities.h"
#include "script/host/binding/LuaBinding.h"
#include "script/vm/Lua.h"

using namespace Kestro::UserInterface;
using namespace Kestro::Lua;

namespace
{
class InterfaceScriptUtilities : public LuaManagerTest
{
};

int CheckTokenArgument(lua_State* L)
{
    lua_pushboolean(L, CheckStringToken(L, 1) != nullptr);
    return 1;
}
}  // namespace

TEST_F(InterfaceScriptUtilities, MethodsNewIntegersAndTokenArguments)
{
    ASSERT_EQ(Run(R"(
        testObject = { base = 10 }
        function testObject:Sum(n) return self.base + n, 'second', self end
        testModule = {}
        function testModule.new(m, arg) return { made = arg, by = m }, 'ignored' end
    )"), "");
    const int top = lua_gettop(L);
    lua_getglobal(L, "testObject");
    lua_pushinteger(L, 5);
    ASSERT_EQ(CallMethod(L, top + 1, "Sum", top + 2), 3);
    EXPECT_EQ(lua_tointeger(L, -3), 15);
    EXPECT_STREQ(lua_tostring(L, -2), "second");
    EXPECT_TRUE(lua_rawequal(L, -1, top + 1)) << "self is the object";
    lua_settop(L, top);

    lua_getglobal(L, "testModule");
    lua_pushstring(L, "environment");
    LuaRef made = CallNew(L, top + 1, top + 2);
    EXPECT_EQ(lua_gettop(L), top + 2) << "the result is popped";
    lua_settop(L, top);
    ASSERT_NE(made.Impl(), nullptr);

    lua_newtable(L);
    SetIntegerField(L, -1, "Priority", 3);
    lua_getfield(L, -1, "Priority");
    EXPECT_TRUE(lua_isinteger(L, -1));
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    lua_settop(L, top);

    // The interface script context's preloads give the token its class.
    UIScriptContext::SetPreloads(L);
    auto* token = new UIStringToken(nullptr, fStringW::FromCString("Guests"), 0);
    ::LuaScript::PushObject(L, token);
    lua_setglobal(L, "token");
    lua_pushcfunction(L, &CheckTokenArgument);
    lua_setglobal(L, "check");
    lua_getglobal(L, "token");
    EXPECT_TRUE(IsStringToken(L, -1));
    lua_pushinteger(L, 4);
    EXPECT_FALSE(IsStringToken(L, -1));
    lua_newtable(L);
    EXPECT_FALSE(IsStringToken(L, -1));
    lua_settop(L, top);
    EXPECT_EQ(Run("assert(check(token))"), "");
    const std::string refused = Run("check(42)");
    EXPECT_NE(refused.find("Argument error: Expected argument of type UIStringToken, received number."), std::string::npos)
        << refused;
    ASSERT_EQ(Run("token = nil; collectgarbage(); collectgarbage()"), "");
}
