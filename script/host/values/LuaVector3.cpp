// Vector3: functions of the immutable three-component vector values. Every function returns one new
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
int Push(lua_State* L, Vec3 v)
{
    lua_pushvector3(L, v.x, v.y, v.z);
    return 1;
}
// For the two-component views XY, XZ and YZ, whose results are vector2 values.
int Push2(lua_State* L, float x, float y)
{
    lua_pushvector2(L, x, y);
    return 1;
}
int PushNumber(lua_State* L, float v)
{
    lua_pushnumber(L, v);
    return 1;
}
// Plain arithmetic on checked values, shared by the length functions and RotatedAround; DotFn and
// CrossFn are the forms that scripts call.
float Dot(Vec3 a, Vec3 b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
// Right-handed: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1). Swapping the arguments negates the
// result.
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

int New(lua_State* L)
{
    // The receiver at index 1 is left out, so Vector3:new(1, 2, 3) has a top of 4 and a count of
    // 3.
    const int count = lua_gettop(L) - 1;
    if (count != 0 && count != 3)
        CountError(L, "Vector3:new expects zero or three parameters; %d received.", count);
    if (count == 0)
        return Push(L, {0.0f, 0.0f, 0.0f});
    // Tested from the last argument to the first: if several are not numbers, the error names the
    // highest index.
    const float z = CheckNumber(L, 4);
    const float y = CheckNumber(L, 3);
    const float x = CheckNumber(L, 2);
    return Push(L, {x, y, z});
}

int X(lua_State* L) { return PushNumber(L, CheckVector3(L, 1).x); }
int Y(lua_State* L) { return PushNumber(L, CheckVector3(L, 1).y); }
int Z(lua_State* L) { return PushNumber(L, CheckVector3(L, 1).z); }
int XY(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    return Push2(L, v.x, v.y);
}
// The z component lands in the y of the vector2: (1, 2, 3) gives (1, 3).
int XZ(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    return Push2(L, v.x, v.z);
}
int YZ(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    return Push2(L, v.y, v.z);
}
int LengthSq(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    return PushNumber(L, Dot(v, v));
}
int Length(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    return PushNumber(L, std::sqrt(Dot(v, v)));
}
// Leaves y out, giving the squared length in the xz plane: (3, 9, 4) gives 25, and LengthXZ gives
// 5.
int LengthXZSq(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    return PushNumber(L, v.x * v.x + v.z * v.z);
}
int LengthXZ(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    return PushNumber(L, std::sqrt(v.x * v.x + v.z * v.z));
}
int WithX(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    return Push(L, {CheckNumber(L, 2), v.y, v.z});
}
// A braced list is evaluated from left to right, but v is already checked above, so a bad vector
// is reported before a bad number.
int WithY(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    return Push(L, {v.x, CheckNumber(L, 2), v.z});
}
int WithZ(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    return Push(L, {v.x, v.y, CheckNumber(L, 2)});
}
// In this group of functions the letters after With name the targets in the order of the vector2's
// components: the first letter receives w.x, the second w.y. The remaining component is kept.
int WithXY(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    const Vec2 w = CheckVector2(L, 2);
    return Push(L, {w.x, w.y, v.z});
}
// (1, 2, 3) with (8, 9) gives (9, 8, 3): y takes the 8 and x the 9.
int WithYX(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    const Vec2 w = CheckVector2(L, 2);
    return Push(L, {w.y, w.x, v.z});
}
int WithXZ(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    const Vec2 w = CheckVector2(L, 2);
    return Push(L, {w.x, v.y, w.y});
}
// (1, 2, 3) with (8, 9) gives (9, 2, 8), while WithXZ gives (8, 2, 9).
int WithZX(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    const Vec2 w = CheckVector2(L, 2);
    return Push(L, {w.y, v.y, w.x});
}
int WithYZ(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    const Vec2 w = CheckVector2(L, 2);
    return Push(L, {v.x, w.x, w.y});
}
// (1, 2, 3) with (8, 9) gives (1, 9, 8), while WithYZ gives (1, 8, 9).
int WithZY(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    const Vec2 w = CheckVector2(L, 2);
    return Push(L, {v.x, w.y, w.x});
}
// A zero vector is stretched along (0, 0, 1), so length 5 gives (0, 0, 5). A negative length
// reverses the direction.
int WithLength(lua_State* L)
{
    const float length = CheckNumber(L, 2);
    const Vec3 n = Normalise(CheckVector3(L, 1), {0.0f, 0.0f, 1.0f});
    return Push(L, {n.x * length, n.y * length, n.z * length});
}
int PlusX(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    return Push(L, {v.x + CheckNumber(L, 2), v.y, v.z});
}
int PlusY(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    return Push(L, {v.x, v.y + CheckNumber(L, 2), v.z});
}
int PlusZ(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    return Push(L, {v.x, v.y, v.z + CheckNumber(L, 2)});
}
int Finite(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    lua_pushboolean(L, IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z));
    return 1;
}
// The fallback is checked first and must be a vector3 even if it is not needed. Normalise picks it
// component by component and does not bring it to unit length.
int SafeNormalised(lua_State* L)
{
    const Vec3 fallback = CheckVector3(L, 2);
    return Push(L, Normalise(CheckVector3(L, 1), fallback));
}
// The default direction is +z here, whereas Vector2 falls back to +y.
int Normalised(lua_State* L) { return Push(L, Normalise(CheckVector3(L, 1), {0.0f, 0.0f, 1.0f})); }
// Right-handed turn about the axis as given (not normalised): p + q cos + (a x q) sin, p the part
// of v along the axis.
int RotatedAround(lua_State* L)
{
    // The arguments are tested in the order 3, 2, 1, so a bad angle is reported before a bad axis
    // or vector.
    const float angle = CheckNumber(L, 3);
    const Vec3 a = CheckVector3(L, 2);
    const Vec3 v = CheckVector3(L, 1);
    fVector4 cosines;
    // All four lanes hold the same angle, so the X lane of each result is enough.
    const fVector4 sines = fSinCosV(cosines, fVector4(_mm_set1_ps(angle)));
    const float s = sines.X(), c = cosines.X();
    // p is the true projection of v only for a unit axis, because the axis enters twice: with a =
    // (0, 0, 2) and v = (0, 0, 1), along is 2 and p is (0, 0, 4). Callers who want a pure rotation
    // must pass a unit axis.
    const float along = Dot(v, a);
    const Vec3 p{a.x * along, a.y * along, a.z * along};
    const Vec3 q{v.x - p.x, v.y - p.y, v.z - p.z};
    const Vec3 aq = Cross(a, q);
    // For v = (1, 0, 0), a = (0, 0, 1) and a quarter turn, p is zero, q is v and aq is (0, 1, 0),
    // so the result is about (0, 1, 0).
    return Push(L, {(p.x + q.x * c) + aq.x * s, (p.y + q.y * c) + aq.y * s, (p.z + q.z * c) + aq.z * s});
}
int Lerp(lua_State* L)
{
    const Vec3 a = CheckVector3(L, 1);
    const Vec3 b = CheckVector3(L, 2);
    const float t = CheckNumber(L, 3);
    return Push(L, {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t});
}
int DotFn(lua_State* L)
{
    const Vec3 a = CheckVector3(L, 1);
    return PushNumber(L, Dot(a, CheckVector3(L, 2)));
}
int CrossFn(lua_State* L)
{
    const Vec3 a = CheckVector3(L, 1);
    return Push(L, Cross(a, CheckVector3(L, 2)));
}
// Ties go to x, then y; a zero or NaN candidate normalises to the fallback (0, 0, 1).
int Perpendicular(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    // Stays zero when a component of v is NaN, since every branch below then has a comparison that
    // fails.
    Vec3 candidate{0.0f, 0.0f, 0.0f};
    // Each candidate has a zero dot product with v and contains v's largest component, so it
    // cannot vanish for a nonzero v. (0, 2, 0) takes the second branch and gives (2, 0, 0),
    // normalised to (1, 0, 0).
    if (ax >= ay && ax >= az)
        candidate = {-v.z, 0.0f, v.x};
    else if (ay > ax && ay >= az)
        candidate = {v.y, -v.x, 0.0f};
    else if (az > ax && az > ay)
        candidate = {0.0f, v.z, -v.y};
    return Push(L, Normalise(candidate, {0.0f, 0.0f, 1.0f}));
}
int ToString(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 1);
    // Three components of at most 44 characters, the punctuation and the terminator need 137.
    char text[160];
    std::snprintf(text, sizeof text, "(%1.3f,%1.3f,%1.3f)", double(v.x), double(v.y), double(v.z));
    lua_pushstring(L, text);
    return 1;
}

// Writes into the class table, which must be on the top of the stack and is there again
// afterwards.
void SetVector(lua_State* L, const char* name, float x, float y, float z)
{
    lua_pushvector3(L, x, y, z);
    lua_setfield(L, -2, name);
}
} // namespace

void LuaScript::ClassInfo<LuaScript::Vector3Class>::Register(lua_State* L)
{
    CreateClassTable<Vector3Class>(L);
    SetField(L, "new", &New);
    SetVector(L, "Zero", 0.0f, 0.0f, 0.0f);
    SetVector(L, "XAxis", 1.0f, 0.0f, 0.0f);
    SetVector(L, "YAxis", 0.0f, 1.0f, 0.0f);
    SetVector(L, "ZAxis", 0.0f, 0.0f, 1.0f);
    // Pairs script names with functions; a function may appear under two names, as with X and
    // GetX. ToString also serves as __tostring, so tostring(v) gives the same text as
    // v:ToString().
    const struct
    {
        const char* name;
        lua_CFunction f;
    } functions[] = {
        {"X", &X}, {"GetX", &X}, {"Y", &Y}, {"GetY", &Y}, {"Z", &Z}, {"GetZ", &Z}, {"XY", &XY}, {"XZ", &XZ},
        {"YZ", &YZ}, {"Length", &Length}, {"GetLength", &Length}, {"LengthSq", &LengthSq},
        {"GetLengthSq", &LengthSq}, {"LengthXZ", &LengthXZ}, {"GetLengthXZ", &LengthXZ},
        {"LengthXZSq", &LengthXZSq}, {"GetLengthXZSq", &LengthXZSq}, {"WithX", &WithX}, {"WithY", &WithY},
        {"WithZ", &WithZ}, {"WithXY", &WithXY}, {"WithYX", &WithYX}, {"WithXZ", &WithXZ}, {"WithZX", &WithZX},
        {"WithYZ", &WithYZ}, {"WithZY", &WithZY}, {"WithLength", &WithLength}, {"PlusX", &PlusX},
        {"PlusY", &PlusY}, {"PlusZ", &PlusZ}, {"IsFinite", &Finite}, {"SafeNormalised", &SafeNormalised},
        {"Normalised", &Normalised}, {"RotatedAround", &RotatedAround}, {"Lerp", &Lerp}, {"Dot", &DotFn},
        {"Cross", &CrossFn}, {"Perpendicular", &Perpendicular}, {"ToString", &ToString},
        {"__tostring", &ToString},
    };
    // SetField pops what it pushes, so the class table is back on the top for the next entry.
    for (const auto& entry : functions)
        SetField(L, entry.name, entry.f);
    // One metatable serves the whole vector3 type.
    lua_pushvector3(L, 0.0f, 0.0f, 0.0f);
    // Pushes a second reference to the class table for lua_setmetatable to consume; the pop then
    // drops the sample vector and leaves the class table on the top.
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}
