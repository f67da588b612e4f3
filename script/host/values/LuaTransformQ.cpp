// TransformQ: boxed placements of an orientation quaternion and a position for scripts. Points
// map to rot(q, v) + p; nothing normalises q except NormaliseOr. Every result is a new box.
#include "kestro/src/core/kestromath/fRotation.h"
#include "script/host/values/QuaternionMaths.h"

#include <cstdio>

using namespace Kestro::Lua;
using namespace LuaScript::Values;

namespace
{
// Gives scripts placements whose rotation is a quaternion instead of three axes. Self unpacks a
// box into a Placement, the functions build a new one, and Push boxes it with the position's
// fourth float at 0. Rot turns a vector by the quaternion and, given the conjugate, turns it back,
// so the world and local functions undo each other. That pairing needs a unit quaternion, which
// scripts can get from NormaliseOr.
struct Placement
{
    Quat q;
    Vec3 p;
};
Placement Self(lua_State* L, int index = 1)
{
    const fTransformQ* t = CheckBox<fTransformQ>(L, index);
    return {{t->orientation.X(), t->orientation.Y(), t->orientation.Z(), t->orientation.W()},
            {t->position.X(), t->position.Y(), t->position.Z()}};
}
fQuaternion Lanes(Quat q) { return fQuaternion(q.x, q.y, q.z, q.w); }
int Push(lua_State* L, const Placement& t)
{
    LuaScript::PushTransformQ(L, fTransformQ{Lanes(t.q), fVector3(t.p.x, t.p.y, t.p.z, 0.0f)});
    return 1;
}
int PushVector(lua_State* L, Vec3 v)
{
    lua_pushvector3(L, v.x, v.y, v.z);
    return 1;
}
// (2w^2 - 1) v + 2 (u . v) u + 2w (u x v): q (v, 0) q* for a unit q, scaled otherwise.
Vec3 Rot(Quat q, Vec3 v)
{
    // A quarter turn about Z, q = (0, 0, 0.707, 0.707), takes (1, 0, 0) to (0, 1, 0): the first
    // two terms are 0 and the last is 1.414 times (0, 0.707, 0). The -1 in the first factor relies
    // on unit length.
    const Vec3 u{q.x, q.y, q.z};
    return Add(Add(Scale(v, 2.0f * q.w * q.w - 1.0f), Scale(u, 2.0f * Dot(u, v))), Scale(Cross(u, v), 2.0f * q.w));
}

int FromOrPos(lua_State* L)
{
    const Vec3 p = CheckVector3(L, 2);
    const fQuaternion* q = CheckBox<fQuaternion>(L, 1);
    return Push(L, {{q->X(), q->Y(), q->Z(), q->W()}, p});
}
int Pos(lua_State* L) { return PushVector(L, Self(L).p); }
int WithPos(lua_State* L)
{
    const Vec3 p = CheckVector3(L, 2);
    return Push(L, {Self(L).q, p});
}
int AddDeltaPos(lua_State* L)
{
    const Vec3 d = CheckVector3(L, 2);
    const Placement t = Self(L);
    // d is added along the outer axes as it stands, not turned by q.
    return Push(L, {t.q, Add(t.p, d)});
}
int Or(lua_State* L)
{
    LuaScript::PushQuaternion(L, Lanes(Self(L).q));
    return 1;
}
int WithOr(lua_State* L)
{
    const fQuaternion* q = CheckBox<fQuaternion>(L, 2);
    return Push(L, {{q->X(), q->Y(), q->Z(), q->W()}, Self(L).p});
}
int NormaliseOr(lua_State* L)
{
    const Placement t = Self(L);
    // The identity is the fallback handed to Normalise; the position passes through.
    return Push(L, {Normalise(t.q, {0.0f, 0.0f, 0.0f, 1.0f}), t.p});
}
// The axes are not stored, so they are worked out by turning the unit vectors.
int R(lua_State* L) { return PushVector(L, Rot(Self(L).q, {1.0f, 0.0f, 0.0f})); }
int U(lua_State* L) { return PushVector(L, Rot(Self(L).q, {0.0f, 1.0f, 0.0f})); }
int F(lua_State* L) { return PushVector(L, Rot(Self(L).q, {0.0f, 0.0f, 1.0f})); }
int Inverted(lua_State* L)
{
    const Placement t = Self(L);
    const Quat c = Conjugate(t.q);
    // The negated position goes through the product c p q as a quaternion with w = 0, and x, y, z
    // of the result are kept. With an identity orientation, (3, 0, 0) becomes (-3, 0, 0).
    const Quat p = Multiply(Multiply(c, {-t.p.x, -t.p.y, -t.p.z, 0.0f}), t.q);
    return Push(L, {c, {p.x, p.y, p.z}});
}
int ToWorld(lua_State* L)
{
    const Placement local = Self(L, 2);
    const Placement t = Self(L);
    // t.q stands on the left because it acts after the local turn. With a quarter turn about Z at
    // (10, 0, 0), local (1, 0, 0) ends up at (10, 1, 0).
    return Push(L, {Multiply(t.q, local.q), Add(Rot(t.q, local.p), t.p)});
}
int ToLocal(lua_State* L)
{
    const Placement world = Self(L, 2);
    const Placement t = Self(L);
    const Quat c = Conjugate(t.q);
    // Reverses ToWorld step by step: taking the position off (10, 1, 0) leaves (0, 1, 0), and the
    // conjugate turns that to (1, 0, 0).
    return Push(L, {Multiply(c, world.q), Rot(c, Sub(world.p, t.p))});
}
int ToWorldPos(lua_State* L)
{
    const Vec3 v = OptVector3(L, 2);
    const Placement t = Self(L);
    return PushVector(L, Add(Rot(t.q, v), t.p));
}
int ToLocalPos(lua_State* L)
{
    const Vec3 v = OptVector3(L, 2);
    const Placement t = Self(L);
    return PushVector(L, Rot(Conjugate(t.q), Sub(v, t.p)));
}
int ToWorldDir(lua_State* L)
{
    const Vec3 v = OptVector3(L, 2);
    // Directions take the turn but not the position.
    return PushVector(L, Rot(Self(L).q, v));
}
int ToLocalDir(lua_State* L)
{
    const Vec3 v = OptVector3(L, 2);
    return PushVector(L, Rot(Conjugate(Self(L).q), v));
}
// Component equality: q and -q differ, and a NaN is never equal.
int Equals(lua_State* L)
{
    const Placement b = Self(L, 2);
    const Placement a = Self(L);
    // No tolerance is applied, so placements that differ by rounding alone compare unequal.
    lua_pushboolean(L, a.q.x == b.q.x && a.q.y == b.q.y && a.q.z == b.q.z && a.q.w == b.q.w && a.p.x == b.p.x &&
                           a.p.y == b.p.y && a.p.z == b.p.z);
    return 1;
}
void FormatText(char (&text)[kTextFormSize], const Placement& t)
{
    // The orientation follows the position, as x, y, z, w.
    std::snprintf(text, sizeof text, "fTransformQ: pos=(%.2f,%.2f,%.2f) or=(%.2f,%.2f,%.2f,%.2f)", double(t.p.x),
                  double(t.p.y), double(t.p.z), double(t.q.x), double(t.q.y), double(t.q.z), double(t.q.w));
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
    LuaScript::PushQuaternion(L, Lanes(t.q));
    lua_setfield(L, -2, "Or()");
    PushVector(L, t.p);
    lua_setfield(L, -2, "Pos()");
    lua_pushstring(L, "fTransformQ");
    return 3;
}
} // namespace

void LuaScript::ClassInfo<fTransformQ>::Register(lua_State* L)
{
    CreateClassTable<fTransformQ>(L);
    lua_pushvalue(L, -1);
    lua_pushnil(L);
    // No turn and no offset, so ToWorld on it returns its argument's values.
    PushTransformQValue(L, fTransformQ{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)});
    lua_setfield(L, -2, "Identity");
    const struct
    {
        const char* name;
        lua_CFunction f;
    } functions[] = {
        {"FromOrPos", &FromOrPos}, {"Pos", &Pos}, {"GetPos", &Pos}, {"GetPosition", &Pos}, {"WithPos", &WithPos},
        {"AddDeltaPos", &AddDeltaPos}, {"Or", &Or}, {"GetOr", &Or}, {"GetOrientation", &Or}, {"WithOr", &WithOr},
        {"NormaliseOr", &NormaliseOr}, {"R", &R}, {"GetR", &R}, {"U", &U}, {"GetU", &U}, {"F", &F}, {"GetF", &F},
        {"Inverted", &Inverted}, {"ToWorld", &ToWorld}, {"ToLocal", &ToLocal}, {"ToWorldPos", &ToWorldPos},
        {"ToLocalPos", &ToLocalPos}, {"ToWorldDir", &ToWorldDir}, {"ToLocalDir", &ToLocalDir},
        {"Equals", &Equals}, {"__eq", &Equals}, {"ToString", &ToString}, {"__tostring", &ToString},
        {"__viz", &Viz},
    };
    for (const auto& entry : functions)
        SetField(L, entry.name, entry.f);
}
