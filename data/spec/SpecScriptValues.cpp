// Script value access for the specification code.
#include "data/spec/SpecScriptValues.h"

#include <cmath>

using namespace Kestro::Lua;

namespace SpecScript
{
// Reads, writes and converts script values by way of the Lua stack. The two getters share
// ReadEntry and the two setters share PushOrNil; what they push is popped again, so the stack
// keeps its height.
bool IsAbsent(const LuaRef& value)
{
    return value.IsNil();
}

bool IsTable(const LuaRef& value)
{
    return value.Type() == LUA_TTABLE;
}

bool ToBool(const LuaRef& value)
{
    // A null reference has no value to push, so it is answered before the state is used.
    if (!value.Impl())
        return false;
    lua_State* L = value.State();
    value.Push(L);
    const bool truth = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return truth;
}

namespace
{
// table[key] for the key that push puts on the stack's top.
template <typename Push>
LuaRef ReadEntry(const LuaRef& table, Push push)
{
    LuaRef out;
    // This lets callers chain lookups: a field of an absent table is simply absent.
    if (!IsTable(table))
        return out;
    lua_State* L = table.State();
    table.Push(L);
    // The push puts the value above the table; Pop moves it into out and lua_pop then removes the
    // table.
    push(L);
    LuaRef::Pop(out, L);
    lua_pop(L, 1);
    return out;
}
} // namespace

LuaRef GetField(const LuaRef& table, const char* key)
{
    return ReadEntry(table, [key](lua_State* L) { lua_getfield(L, -1, key); });
}

LuaRef GetIndex(const LuaRef& table, int64_t i)
{
    return ReadEntry(table, [i](lua_State* L) { lua_geti(L, -1, i); });
}

namespace
{
// A null reference must still put something on the stack, or the set call would take the table
// itself as the value.
void PushOrNil(lua_State* L, const LuaRef& value)
{
    if (value.Impl())
        value.Push(L);
    else
        lua_pushnil(L);
}
} // namespace

void SetField(const LuaRef& table, const char* key, const LuaRef& value)
{
    // The caller must pass a real table; unlike the getters, the setters do not test for one.
    lua_State* L = table.State();
    table.Push(L);
    PushOrNil(L, value);
    // The value lies on top, so the table is at -2. The call pops the value and leaves the table
    // for lua_pop.
    lua_setfield(L, -2, key);
    lua_pop(L, 1);
}

void SetIndex(const LuaRef& table, int64_t i, const LuaRef& value)
{
    lua_State* L = table.State();
    table.Push(L);
    PushOrNil(L, value);
    lua_seti(L, -2, i);
    lua_pop(L, 1);
}

LuaRef NewTable(lua_State* L)
{
    LuaRef out;
    LuaRef::NewTable(out, L);
    return out;
}

const char* TypeName(const LuaRef& value)
{
    // The order follows the script's type tags; "userdata" appears twice because light and full
    // userdata have separate tags.
    static const char* const kNames[LUA_NUMTAGS] = {"nil",      "boolean", "userdata", "number",  "string", "table",
                                                    "function", "userdata", "thread",  "vector2", "vector3"};
    const int tag = value.Type();
    return tag >= 0 && tag < LUA_NUMTAGS ? kNames[tag] : "nil";
}

bool ToIntegral(const LuaRef& value, int64_t* out)
{
    if (value.Type() != LUA_TNUMBER)
        return false;
    const float f = value.ToNumber();
    // 2.5 floors to 2 and is refused, while -3 equals its floor and passes.
    if (std::isnan(f) || std::floor(f) != f)
        return false;
    *out = value.ToInteger();
    return true;
}

bool ToText(const LuaRef& value, fStringA* out)
{
    const int tag = value.Type();
    if (tag != LUA_TSTRING && tag != LUA_TNUMBER)
    {
        *out = fStringA();
        return false;
    }
    lua_State* L = value.State();
    value.Push(L);
    size_t n = 0;
    // lua_tolstring turns a number into a string in its stack slot, so it works on the pushed copy
    // and leaves the original value a number.
    const char* s = lua_tolstring(L, -1, &n);
    *out = fStringA::FromChars(s, n);
    // The pop comes after the text is taken, because Lua guarantees the pointer only while the
    // value is on the stack.
    lua_pop(L, 1);
    return true;
}

fStringA DisplayText(const LuaRef& value)
{
    if (!value.Impl())
        return fStringA("nil");
    fStringA text;
    value.ToDisplayString(text);
    return text;
}
} // namespace SpecScript
