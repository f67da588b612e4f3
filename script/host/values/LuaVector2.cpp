// Vector2: functions of the immutable two-component vector values. Every function returns one new
// value and changes nothing.
#include "script/host/values/LuaVector.h"

#include "kestro/src/core/kestromath/fMathApprox.h"
#include "script/host/values/ValueArgs.h"

#include <cmath>
#include <cstdio>

using namespace Kestro::Lua;
using namespace LuaScript::Values;

namespace
{
// Returns 1, the number of results left on the stack, so a script function can end with return
// Push(...).
int Push(lua_State* L, Vec2 v)
{
    lua_pushvector2(L, v.x, v.y);
    return 1;
}
int PushNumber(lua_State* L, float v)
{
    lua_pushnumber(L, v);
    return 1;
}

int New(lua_State* L)
{
    // Index 1 is the receiver of Vector2:new(...), so it is not counted: Vector2:new(3, 4) has a
    // top of 3 and a count of 2. An empty stack gives -1, which also ends in the error.
    const int count = lua_gettop(L) - 1;
    if (count != 0 && count != 2)
        CountError(L, "Vector2:new expects zero or two parameters; %d received.", count);
    if (count == 0)
        return Push(L, {0.0f, 0.0f});
    // y is tested before x, so when neither is a number the error names index 3.
    const float y = CheckNumber(L, 3);
    const float x = CheckNumber(L, 2);
    return Push(L, {x, y});
}

int X(lua_State* L) { return PushNumber(L, CheckVector2(L, 1).x); }
int Y(lua_State* L) { return PushNumber(L, CheckVector2(L, 1).y); }
int LengthSq(lua_State* L)
{
    const Vec2 v = CheckVector2(L, 1);
    return PushNumber(L, v.x * v.x + v.y * v.y);
}
// The squares are summed before the root: (3, 4) gives 25, then 5. LengthSq stops at the sum,
// which is enough for comparing lengths.
int Length(lua_State* L)
{
    const Vec2 v = CheckVector2(L, 1);
    return PushNumber(L, std::sqrt(v.x * v.x + v.y * v.y));
}
int WithX(lua_State* L)
{
    const Vec2 v = CheckVector2(L, 1);
    return Push(L, {CheckNumber(L, 2), v.y});
}
int WithY(lua_State* L)
{
    // The number is tested before the vector here, while WithX tests the vector first; the order
    // decides which argument a double mistake reports.
    const float y = CheckNumber(L, 2);
    return Push(L, {CheckVector2(L, 1).x, y});
}
// Scales the unit direction, so (3, 4) with length 10 gives about (6, 8). A zero vector takes the
// direction (0, 1), so length 5 gives (0, 5), and a negative length reverses the direction.
int WithLength(lua_State* L)
{
    const float length = CheckNumber(L, 2);
    const Vec2 n = Normalise(CheckVector2(L, 1), {0.0f, 1.0f});
    return Push(L, {n.x * length, n.y * length});
}
int PlusX(lua_State* L)
{
    const Vec2 v = CheckVector2(L, 1);
    return Push(L, {v.x + CheckNumber(L, 2), v.y});
}
int PlusY(lua_State* L)
{
    const Vec2 v = CheckVector2(L, 1);
    return Push(L, {v.x, v.y + CheckNumber(L, 2)});
}
int Finite(lua_State* L)
{
    const Vec2 v = CheckVector2(L, 1);
    lua_pushboolean(L, IsFinite(v.x) && IsFinite(v.y));
    return 1;
}
int SafeNormalised(lua_State* L)
{
    // The fallback must be a vector2 even when the first vector can be normalised. It is used as
    // given, so a fallback that is not of unit length comes back that way.
    const Vec2 fallback = CheckVector2(L, 2);
    return Push(L, Normalise(CheckVector2(L, 1), fallback));
}
int Normalised(lua_State* L) { return Push(L, Normalise(CheckVector2(L, 1), {0.0f, 1.0f})); }
// Clockwise on a y-up screen: the opposite sense to Vector3's turn about +z.
int Rotated(lua_State* L)
{
    const float angle = CheckNumber(L, 2);
    const Vec2 v = CheckVector2(L, 1);
    fVector1 c;
    // fSinCos returns the sine and writes the cosine into c, so c holds nothing useful before this
    // call. A quarter turn has s = 1 and c = 0 and takes (1, 0) to about (0, -1).
    const float s = fSinCos(c, fVector1(angle)).X();
    return Push(L, {v.x * c.X() + v.y * s, v.y * c.X() - v.x * s});
}
int Dot(lua_State* L)
{
    const Vec2 a = CheckVector2(L, 1);
    const Vec2 b = CheckVector2(L, 2);
    return PushNumber(L, a.x * b.x + a.y * b.y);
}
// The z component of the three-dimensional cross product: (1, 0) with (0, 1) gives 1, and swapping
// the arguments flips the sign.
int Cross(lua_State* L)
{
    const Vec2 a = CheckVector2(L, 1);
    const Vec2 b = CheckVector2(L, 2);
    return PushNumber(L, a.x * b.y - a.y * b.x);
}
// An exact quarter turn clockwise with y up, the same sense as Rotated. The length is kept: (3, 4)
// gives (4, -3).
int Perpendicular(lua_State* L)
{
    const Vec2 v = CheckVector2(L, 1);
    return Push(L, {v.y, -v.x});
}
int ToString(lua_State* L)
{
    const Vec2 v = CheckVector2(L, 1);
    // The widest finite float takes 44 characters in this format, so two of them with the
    // punctuation and the terminator need 92.
    char text[96];
    std::snprintf(text, sizeof text, "(%1.3f,%1.3f)", double(v.x), double(v.y));
    lua_pushstring(L, text);
    return 1;
}

// Expects the class table on the top of the stack; the pushed vector moves it to -2, and
// lua_setfield pops the vector again.
void SetVector(lua_State* L, const char* name, float x, float y)
{
    lua_pushvector2(L, x, y);
    lua_setfield(L, -2, name);
}
} // namespace

void LuaScript::ClassInfo<LuaScript::Vector2Class>::Register(lua_State* L)
{
    // The table stays on the top during the calls below, as SetField and SetVector write to
    // whatever lies there.
    CreateClassTable<Vector2Class>(L);
    SetField(L, "new", &New);
    SetVector(L, "Zero", 0.0f, 0.0f);
    SetVector(L, "XAxis", 1.0f, 0.0f);
    SetVector(L, "YAxis", 0.0f, 1.0f);
    SetField(L, "X", &X);
    SetField(L, "GetX", &X);
    SetField(L, "Y", &Y);
    SetField(L, "GetY", &Y);
    SetField(L, "Length", &Length);
    SetField(L, "GetLength", &Length);
    SetField(L, "LengthSq", &LengthSq);
    SetField(L, "GetLengthSq", &LengthSq);
    SetField(L, "WithX", &WithX);
    SetField(L, "WithY", &WithY);
    SetField(L, "WithLength", &WithLength);
    SetField(L, "PlusX", &PlusX);
    SetField(L, "PlusY", &PlusY);
    SetField(L, "IsFinite", &Finite);
    SetField(L, "SafeNormalised", &SafeNormalised);
    SetField(L, "Normalised", &Normalised);
    SetField(L, "Rotated", &Rotated);
    SetField(L, "Dot", &Dot);
    SetField(L, "Cross", &Cross);
    SetField(L, "Perpendicular", &Perpendicular);
    SetField(L, "ToString", &ToString);
    SetField(L, "__tostring", &ToString);
    // One metatable serves the whole vector2 type.
    lua_pushvector2(L, 0.0f, 0.0f);
    // The stack is now class table, sample vector, class table. lua_setmetatable takes the copy
    // and lua_pop the sample, so the class table is on the top again at the end.
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}
