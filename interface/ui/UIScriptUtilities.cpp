// The interface's script utilities.
#include "interface/ui/UIScriptUtilities.h"

#include "data/save/UIStringToken.h"
#include "script/host/binding/LuaBinding.h"
#include "script/vm/Lua.h"

namespace Kestro::UserInterface
{
using namespace Kestro::Lua;

// Wraps Lua stack work that script classes share. CallMethod makes an unprotected call, so a
// script error passes through it to the caller; CallNew builds on it and keeps one result, and
// CheckStringToken builds on IsStringToken.
int CallMethod(lua_State* L, int object, const char* name, int argument)
{
    // Made absolute before anything is pushed: with three values on the stack -1 becomes 3, and
    // the pushes below cannot shift it.
    object = lua_absindex(L, object);
    argument = lua_absindex(L, argument);
    const int top = lua_gettop(L);
    lua_getfield(L, object, name);
    lua_pushvalue(L, object);
    lua_pushvalue(L, argument);
    lua_call(L, 2, LUA_MULTRET);
    return lua_gettop(L) - top;
}

LuaRef CallNew(lua_State* L, int module, int argument)
{
    const int top = lua_gettop(L);
    const int results = CallMethod(L, module, "new", argument);
    // No result becomes nil and three are cut to the first, so exactly one value is left to pop.
    if (results == 0)
        lua_pushnil(L);
    // The first result on the top, then a reference to it, popped.
    lua_settop(L, top + 1);
    LuaRef ref;
    LuaRef::Pop(ref, L);
    return ref;
}

void SetIntegerField(lua_State* L, int table, const char* name, int32_t value)
{
    table = lua_absindex(L, table);
    lua_pushinteger(L, lua_Integer(value));
    lua_setfield(L, table, name);
}

bool IsStringToken(lua_State* L, int index)
{
    // A userdata of the right type whose object pointer is null is refused too.
    return lua_type(L, index) == LUA_TUSERDATA && ::LuaScript::IsType<UIStringToken>(L, index) &&
           ::LuaScript::ToObjectPointer(L, index) != nullptr;
}

UIStringToken* CheckStringToken(lua_State* L, int index)
{
    if (!IsStringToken(L, index))
        ::LuaScript::ArgumentTypeError(L, "UIStringToken", index);
    return static_cast<UIStringToken*>(::LuaScript::ToObjectPointer(L, index));
}
}  // namespace Kestro::UserInterface
