// Transform: boxed placements of rows R, U, F and a position for scripts. Points map to
// p.x R + p.y U + p.z F + position; every result is a new box.
#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "script/host/values/QuaternionMaths.h"

#include <cstdio>

using namespace Kestro::Lua;
using namespace LuaScript::Values;

namespace
{
// Gives scripts rigid placements made of three axes and a position. Functions copy boxes into
// Placement values through Self, work out new rows with Dir or LocalDir, and box the result. Dir
// goes from local to outer space and LocalDir back; neither touches the position, so callers add
// it after Dir or subtract it before LocalDir. The way back relies on orthonormal axes, which
// nothing here enforces.
struct Placement
{
    Vec3 r, u, f, p;
};
Vec3 Row(const fVector3& v) { return {v.X(), v.Y(), v.Z()}; }
// The fourth float of a row is dropped on reading and written as 0.
fVector3 Lanes(Vec3 v) { return fVector3(v.x, v.y, v.z, 0.0f); }
Placement Self(lua_State* L, int index = 1)
{
    const fTransform* t = CheckBox<fTransform>(L, index);
    return {Row(t->R), Row(t->U), Row(t->F), Row(t->P)};
}
int Push(lua_State* L, const Placement& t)
{
    LuaScript::PushTransform(L, fTransform{Lanes(t.r), Lanes(t.u), Lanes(t.f), Lanes(t.p)});
    return 1;
}
int PushVector(lua_State* L, Vec3 v)
{
    lua_pushvector3(L, v.x, v.y, v.z);
    return 1;
}
Vec3 Dir(const Placement& t, Vec3 v) { return Add(Add(Scale(t.r, v.x), Scale(t.u, v.y)), Scale(t.f, v.z)); }
Vec3 LocalDir(const Placement& t, Vec3 v) { return {Dot(v, t.r), Dot(v, t.u), Dot(v, t.f)}; }

int FromRotPos(lua_State* L)
{
    const Vec3 p = CheckVector3(L, 2);
    const fRotation* r = CheckBox<fRotation>(L, 1);
    return Push(L, {Row(r->R), Row(r->U), Row(r->F), p});
}
int FromPosRotY(lua_State* L)
{
    const float angle = CheckNumber(L, 2);
    const Vec3 p = CheckVector3(L, 1);
    fVector1 c;
    const float s = fSinCos(c, fVector1(angle)).X();
    // The rows are the turned axes, right-handed about Y: at a quarter turn R = (0, 0, -1) and F =
    // (1, 0, 0).
    return Push(L, {{c.X(), 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c.X()}, p});
}
int Pos(lua_State* L) { return PushVector(L, Self(L).p); }
int WithPos(lua_State* L)
{
    const Vec3 p = CheckVector3(L, 2);
    Placement t = Self(L);
    t.p = p;
    return Push(L, t);
}
int Rot(lua_State* L)
{
    const Placement t = Self(L);
    LuaScript::PushRotation(L, fRotation{Lanes(t.r), Lanes(t.u), Lanes(t.f)});
    return 1;
}
int WithRot(lua_State* L)
{
    const fRotation* r = CheckBox<fRotation>(L, 2);
    const Placement t = Self(L);
    return Push(L, {Row(r->R), Row(r->U), Row(r->F), t.p});
}
int R(lua_State* L) { return PushVector(L, Self(L).r); }
int U(lua_State* L) { return PushVector(L, Self(L).u); }
int F(lua_State* L) { return PushVector(L, Self(L).f); }
// The rigid inverse: exact only for orthonormal axes.
int Inverted(lua_State* L)
{
    const Placement t = Self(L);
    Placement i{{t.r.x, t.u.x, t.f.x}, {t.r.y, t.u.y, t.f.y}, {t.r.z, t.u.z, t.f.z}, {}};
    // Dir reads just the axes of i, which are already set, and yields the old position measured
    // along the old axes; negated, it cancels the offset. Identity axes at (3, 0, 0) give (-3, 0,
    // 0).
    i.p = Scale(Dir(i, t.p), -1.0f);
    return Push(L, i);
}
int ToWorld(lua_State* L)
{
    const Placement local = Self(L, 2);
    const Placement t = Self(L);
    // Axes are directions and get no offset. With t at (10, 0, 0) and a quarter turn about Y, a
    // local position of (0, 0, 1) turns to (1, 0, 0) and lands at (11, 0, 0).
    return Push(L, {Dir(t, local.r), Dir(t, local.u), Dir(t, local.f), Add(Dir(t, local.p), t.p)});
}
int ToLocal(lua_State* L)
{
    const Placement world = Self(L, 2);
    const Placement t = Self(L);
    // The offset has to come off before the turn: (11, 0, 0) minus (10, 0, 0) is (1, 0, 0), which
    // the same t maps back to (0, 0, 1).
    return Push(L, {LocalDir(t, world.r), LocalDir(t, world.u), LocalDir(t, world.f),
                    LocalDir(t, Sub(world.p, t.p))});
}
int ToWorldPos(lua_State* L)
{
    const Vec3 v = OptVector3(L, 2);
    const Placement t = Self(L);
    // Turn first, then offset; adding first would turn the position too.
    return PushVector(L, Add(Dir(t, v), t.p));
}
int ToLocalPos(lua_State* L)
{
    const Vec3 v = OptVector3(L, 2);
    const Placement t = Self(L);
    return PushVector(L, LocalDir(t, Sub(v, t.p)));
}
int ToWorldDir(lua_State* L)
{
    const Vec3 v = OptVector3(L, 2);
    // No position is added, so moving the transform leaves a direction unchanged.
    return PushVector(L, Dir(Self(L), v));
}
int ToLocalDir(lua_State* L)
{
    const Vec3 v = OptVector3(L, 2);
    return PushVector(L, LocalDir(Self(L), v));
}
// Exact, without tolerance: 0 equals -0, and a NaN makes a row differ even from itself.
bool Same(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// Component equality of the rows that scripts see; the fourth floats are ignored.
int Equals(lua_State* L)
{
    // Also bound as __eq, so == in scripts compares the values of two boxes.
    const Placement b = Self(L, 2);
    const Placement a = Self(L);
    lua_pushboolean(L, Same(a.r, b.r) && Same(a.u, b.u) && Same(a.f, b.f) && Same(a.p, b.p));
    return 1;
}
void FormatText(char (&text)[kTextFormSize], const Placement& t)
{
    // Position comes first, then F, U, R, the reverse of the storage order.
    std::snprintf(text, sizeof text,
                  "fTransform: pos=(%.2f,%.2f,%.2f) F=(%.2f,%.2f,%.2f) U=(%.2f,%.2f,%.2f) R=(%.2f,%.2f,%.2f)",
                  double(t.p.x), double(t.p.y), double(t.p.z), double(t.f.x), double(t.f.y), double(t.f.z),
                  double(t.u.x), double(t.u.y), double(t.u.z), double(t.r.x), double(t.r.y), double(t.r.z));
}
int ToString(lua_State* L)
{
    char text[kTextFormSize];
    FormatText(text, Self(L));
    lua_pushstring(L, text);
    return 1;
}
int Viz(lua_State* L)
{
    const Placement t = Self(L);
    char text[kTextFormSize];
    FormatText(text, t);
    PushVizStart(L, text);
    // The three axes go in as one Rotation box, beside the position.
    LuaScript::PushRotation(L, fRotation{Lanes(t.r), Lanes(t.u), Lanes(t.f)});
    lua_setfield(L, -2, "Rot()");
    PushVector(L, t.p);
    lua_setfield(L, -2, "Pos()");
    lua_pushstring(L, "fTransform");
    return 3;
}
} // namespace

void LuaScript::ClassInfo<fTransform>::Register(lua_State* L)
{
    CreateClassTable<fTransform>(L);
    lua_pushvalue(L, -1);
    lua_pushnil(L);
    // Unit axes and a zero position, so points map to themselves.
    const fTransform identity{fVector3(1.0f, 0.0f, 0.0f, 0.0f), fVector3(0.0f, 1.0f, 0.0f, 0.0f),
                              fVector3(0.0f, 0.0f, 1.0f, 0.0f), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    PushTransformValue(L, identity);
    lua_setfield(L, -2, "Identity");
    const struct
    {
        const char* name;
        lua_CFunction f;
    } functions[] = {
        {"FromRotPos", &FromRotPos}, {"FromPosRotY", &FromPosRotY}, {"Pos", &Pos}, {"GetPos", &Pos},
        {"GetPosition", &Pos}, {"WithPos", &WithPos}, {"Rot", &Rot}, {"GetRot", &Rot}, {"GetRotation", &Rot},
        {"WithRot", &WithRot}, {"R", &R}, {"GetR", &R}, {"U", &U}, {"GetU", &U}, {"F", &F}, {"GetF", &F},
        {"UpVector", &U}, {"GetUpVector", &U}, {"ForwardVector", &F}, {"GetForwardVector", &F},
        {"RightVector", &R}, {"GetRightVector", &R}, {"Inverted", &Inverted}, {"ToWorld", &ToWorld},
        {"ToLocal", &ToLocal}, {"ToWorldPos", &ToWorldPos}, {"ToLocalPos", &ToLocalPos},
        {"ToWorldDir", &ToWorldDir}, {"ToLocalDir", &ToLocalDir}, {"Equals", &Equals}, {"__eq", &Equals},
        {"ToString", &ToString}, {"__tostring", &ToString}, {"__viz", &Viz},
    };
    // Several names share a function, such as UpVector, GetUpVector, U and GetU.
    for (const auto& entry : functions)
        SetField(L, entry.name, entry.f);
}
