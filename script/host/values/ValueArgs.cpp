// Shared checks and normalisation of the maths value classes.
#include "script/host/values/ValueArgs.h"

#include "script/vm/LuaAux.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace Kestro::Lua;

namespace LuaScript::Values
{
bool IsFinite(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // A finite value stays finite, since its exponent bits are untouched and not all ones.
    bits |= 1u;
    float t;
    std::memcpy(&t, &bits, sizeof t);
    // NaN alone compares unequal to itself, so this test needs a build that honours NaN
    // comparisons.
    return t == t;
}

Vec2 Normalise(Vec2 v, Vec2 fallback)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    const float inverse = 1.0f / length;
    const float nx = v.x * inverse, ny = v.y * inverse;
    // A NaN length compares unequal to 0; its NaN components fall back through the finiteness test.
    const bool usable = length != 0.0f;
    // Each component is chosen on its own, so a result can mix quotients and fallback values.
    return {usable && IsFinite(nx) ? nx : fallback.x, usable && IsFinite(ny) ? ny : fallback.y};
}

Vec3 Normalise(Vec3 v, Vec3 fallback)
{
    const float length = std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
    const float inverse = 1.0f / length;
    const float nx = v.x * inverse, ny = v.y * inverse, nz = v.z * inverse;
    const bool usable = length != 0.0f;
    return {usable && IsFinite(nx) ? nx : fallback.x, usable && IsFinite(ny) ? ny : fallback.y,
            usable && IsFinite(nz) ? nz : fallback.z};
}

// The format must take exactly one int; text beyond 127 characters is cut off.
void CountError(lua_State* L, const char* format, int count)
{
    char text[128];
    std::snprintf(text, sizeof text, format, count);
    // The position goes on the stack before the text because lua_concat joins values in stack
    // order.
    luaL_where(L, 1);
    lua_pushstring(L, text);
    lua_concat(L, 2);
    lua_error(L);
    __builtin_unreachable();
}

// The class table must be on the top when called; the push moves it to -2.
void SetField(lua_State* L, const char* name, lua_CFunction f)
{
    lua_pushcfunction(L, f);
    lua_setfield(L, -2, name);
}
} // namespace LuaScript::Values

namespace LuaScript::Values
{
void PushVizStart(lua_State* L, const char* text)
{
    lua_pushstring(L, text);
    // The 4 reserves room for named entries and is no limit. The table ends on the top, ready for
    // lua_setfield at -2.
    lua_createtable(L, 0, 4);
}
} // namespace LuaScript::Values
