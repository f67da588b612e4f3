// The input class's script types: control contexts with their lookups, the four logical-control
// types and the keyboard request token. Their methods take the value from argument 1 directly (no
// call record); a first argument of another type raises instead of being read.
#include "scripting/engine/InputAPI.h"

#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using KeyboardToken = Kestro::LuaScript::API::Input::KeyboardRequestToken;

namespace
{
// Raises a Lua error naming the class and method when argument 1 is of another type or its pointer
// is null. luaL_error does not return, so callers use the result without testing it.
template <class T>
T* SelfOf(lua_State* L, const char* method)
{
    // The type is checked before the pointer is read, because the cast from the untyped pointer is
    // valid for a T alone.
    if (!LuaScript::IsType<T>(L, 1))
        luaL_error(L, "%s::%s called without its object", LuaScript::ClassInfo<T>::kName, method);
    T* self = static_cast<T*>(LuaScript::ToObjectPointer(L, 1));
    if (!self)
        luaL_error(L, "%s::%s called on an empty value", LuaScript::ClassInfo<T>::kName, method);
    return self;
}

// Argument 2 as a control name: a string, or a number turned into its text in place.
fStringA ControlName(lua_State* L)
{
    // Nil, a boolean or a missing argument is refused here, since lua_tolstring would return null
    // for it.
    const int type = lua_type(L, 2);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        LuaScript::ArgumentTypeError(L, "string", 2);
    size_t length = 0;
    const char* text = lua_tolstring(L, 2, &length);
    return fStringA::FromChars(text, length);
}

// A lookup that found nothing reaches the script as nil, which it can test. A found control goes
// out in a box typed by Control, so the type must match the method table the script is to use on
// it.
template <class Control>
int PushControl(lua_State* L, Control* control)
{
    if (!control)
    {
        lua_pushnil(L);
        return 1;
    }
    LuaScript::PushBoxOf<Control>(L, control);
    return 1;
}

int ContextRegister(lua_State* L)
{
    lua_pushinteger(L, SelfOf<ControlContext>(L, "Register")->Register());
    return 1;
}

int ContextUnregister(lua_State* L)
{
    SelfOf<ControlContext>(L, "Unregister")->Unregister();
    return 0;
}

// The object is checked before the name, so a call with both wrong reports the object. The
// temporary string lives until the return expression ends, which keeps the CStr pointer valid
// during the lookup. The other three lookups work the same way.
int ContextGetButton(lua_State* L)
{
    ControlContext* self = SelfOf<ControlContext>(L, "GetButton");
    return PushControl(L, self->GetButton(ControlName(L).CStr()));
}

int ContextGetValue(lua_State* L)
{
    ControlContext* self = SelfOf<ControlContext>(L, "GetValue");
    return PushControl(L, self->GetValue(ControlName(L).CStr()));
}

int ContextGetAxis(lua_State* L)
{
    ControlContext* self = SelfOf<ControlContext>(L, "GetAxis");
    return PushControl(L, self->GetAxis(ControlName(L).CStr()));
}

int ContextGetPosition(lua_State* L)
{
    ControlContext* self = SelfOf<ControlContext>(L, "GetPosition");
    return PushControl(L, self->GetPosition(ControlName(L).CStr()));
}

int ButtonIsDown(lua_State* L)
{
    lua_pushboolean(L, SelfOf<ILogicalButton>(L, "IsDown")->IsDown());
    return 1;
}

int ButtonIsPressed(lua_State* L)
{
    lua_pushboolean(L, SelfOf<ILogicalButton>(L, "IsPressed")->IsPressed());
    return 1;
}

// One function for values and axes: each box says which interface it holds.
int ValueGetValue(lua_State* L)
{
    // kValueMethods serves both class tables, so the interface is chosen on each call; an axis
    // pointer must not be cast to ILogicalValue. Whatever is not an axis takes the second branch,
    // where SelfOf raises under the value class's name if it is no value either.
    if (LuaScript::IsType<ILogicalAxis>(L, 1))
        lua_pushnumber(L, SelfOf<ILogicalAxis>(L, "GetValue")->GetValue());
    else
        lua_pushnumber(L, SelfOf<ILogicalValue>(L, "GetValue")->GetValue());
    return 1;
}

int PositionGetValueAsCartesian(lua_State* L)
{
    // GetValueAsCartesian fills both by reference, and they leave as one vector, so the script
    // gets a single result.
    float x = 0.0f, y = 0.0f;
    SelfOf<ILogicalPosition>(L, "GetValueAsCartesian")->GetValueAsCartesian(x, y);
    lua_pushvector2(L, x, y);
    return 1;
}

// Drops the reference a box holds. The slot is cleared before Release, so a second run on the same
// box finds null and releases nothing.
template <class T>
int CollectCounted(lua_State* L)
{
    void** slot = LuaScript::ObjectSlot(L, 1);
    if (!slot || !*slot)
        return 0;
    T* object = static_cast<T*>(*slot);
    *slot = nullptr;
    object->Release();
    return 0;
}

const LuaScript::MethodEntry kContextMethods[] = {
    {"Register", &ContextRegister},     {"Unregister", &ContextUnregister}, {"GetButton", &ContextGetButton},
    {"GetValue", &ContextGetValue},     {"GetAxis", &ContextGetAxis},       {"GetPosition", &ContextGetPosition},
};
const LuaScript::MethodEntry kButtonMethods[] = {{"IsDown", &ButtonIsDown}, {"IsPressed", &ButtonIsPressed}};
const LuaScript::MethodEntry kValueMethods[] = {{"GetValue", &ValueGetValue}};
const LuaScript::MethodEntry kPositionMethods[] = {{"GetValueAsCartesian", &PositionGetValueAsCartesian}};
} // namespace

namespace InputScript
{
int CollectContext(lua_State* L)
{
    return CollectCounted<ControlContext>(L);
}

int CollectKeyboardToken(lua_State* L)
{
    return CollectCounted<KeyboardToken>(L);
}
} // namespace InputScript

void LuaScript::ClassInfo<ControlContext>::Register(lua_State* L)
{
    CreateClassTable<ControlContext>(L);
    SetMethods(L, kContextMethods);
}

void LuaScript::ClassInfo<ILogicalButton>::Register(lua_State* L)
{
    CreateClassTable<ILogicalButton>(L);
    SetMethods(L, kButtonMethods);
}

void LuaScript::ClassInfo<ILogicalValue>::Register(lua_State* L)
{
    CreateClassTable<ILogicalValue>(L);
    SetMethods(L, kValueMethods);
}

void LuaScript::ClassInfo<ILogicalAxis>::Register(lua_State* L)
{
    CreateClassTable<ILogicalAxis>(L);
    SetMethods(L, kValueMethods);
}

void LuaScript::ClassInfo<ILogicalPosition>::Register(lua_State* L)
{
    CreateClassTable<ILogicalPosition>(L);
    SetMethods(L, kPositionMethods);
}

// No methods are set: scripts can hold the token but have nothing to call on it.
void LuaScript::ClassInfo<KeyboardToken>::Register(lua_State* L)
{
    CreateClassTable<KeyboardToken>(L);
}
