// Argument checks shared by the maths value classes. A failed check raises the standard argument
// error for the first failing argument; the callers test arguments in their documented order.
#pragma once

#include "script/host/binding/LuaBinding.h"
#include "script/vm/Lua.h"

#include <cstddef>

namespace LuaScript::Values
{
inline float CheckNumber(lua_State* L, int index)
{
    int isNumber = 0;
    const float v = float(Kestro::Lua::lua_tonumberx(L, index, &isNumber));
    if (!isNumber)
        ArgumentTypeError(L, "number", index);
    return v;
}

struct Vec2
{
    float x, y;
};
struct Vec3
{
    float x, y, z;
};

inline Vec2 CheckVector2(lua_State* L, int index)
{
    float v[2];
    if (!Kestro::Lua::lua_tovector2(L, index, v))
        ArgumentTypeError(L, "vector2", index);
    return {v[0], v[1]};
}

inline Vec3 CheckVector3(lua_State* L, int index)
{
    float v[3];
    if (!Kestro::Lua::lua_tovector3(L, index, v))
        ArgumentTypeError(L, "vector3", index);
    return {v[0], v[1], v[2]};
}

// Finite unless infinite or NaN: setting the lowest mantissa bit turns an infinity into a NaN.
bool IsFinite(float v);

// Each component of v / |v|, or the fallback's where |v| is 0 or the quotient is not finite.
Vec2 Normalise(Vec2 v, Vec2 fallback);
Vec3 Normalise(Vec3 v, Vec3 fallback);

// "<script position>Class:new expects ..." raised as a script error.
[[noreturn]] void CountError(lua_State* L, const char* format, int count);
// Sets class[name] = the value on the top and pops it.
void SetField(lua_State* L, const char* name, Kestro::Lua::lua_CFunction f);
} // namespace LuaScript::Values

namespace LuaScript::Values
{
// The block of a box of class T at the index, or the argument error naming the class. The raw type
// and the metatable's type key are tested first, so nothing else is ever read as a block.
template <class T>
T* CheckBox(lua_State* L, int index)
{
    using namespace Kestro::Lua;
    void* block = nullptr;
    if (void* box = lua_touserdatakeyed(L, index, &ClassInfo<T>::kName))
        block = *static_cast<void**>(box);
    if (!block)
        ArgumentTypeError(L, ClassInfo<T>::kName, index);
    return static_cast<T*>(block);
}

// Room for the longest text form: sixteen components at the widest finite "%.2f" (43 characters)
// and the words between them.
inline constexpr size_t kTextFormSize = 1024;

// The text, a new table of named entries filled by the caller, and the type name: the three
// results of __viz. PushVizStart leaves the text and the table; the caller adds the entries.
void PushVizStart(lua_State* L, const char* text);
} // namespace LuaScript::Values

namespace LuaScript::Values
{
// An optional vector3: a missing argument (none or nil) reads as (0, 0, 0); any other value that
// is not a vector3 raises the argument error.
inline Vec3 OptVector3(lua_State* L, int index)
{
    if (Kestro::Lua::lua_type(L, index) <= Kestro::Lua::LUA_TNIL)
        return {0.0f, 0.0f, 0.0f};
    return CheckVector3(L, index);
}
} // namespace LuaScript::Values
