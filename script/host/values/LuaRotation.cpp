// Rotation: boxed frames of three axes R, U, F for scripts. Every function that yields a rotation
// pushes a new box; no box is changed after it is made.
#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "script/host/values/QuaternionMaths.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

using namespace Kestro::Lua;
using namespace LuaScript::Values;

namespace
{
// Gives scripts rotations as frames of three axes, meant to be orthonormal and right-handed with R
// x U = F. Functions copy boxes into Frame values, work on the copies and hand the result to a
// Push overload; the one for Quat turns it into rows first. Turning and composing work on the axes
// directly, while blending, Dot and the axis-angle forms go through quaternions. A frame read from
// a box is not re-normalised, so a transpose is its inverse only if its axes are orthonormal.
struct Frame
{
    Vec3 r, u, f;
};
Vec3 Row(const fVector3& v) { return {v.X(), v.Y(), v.Z()}; }
fVector3 Lanes(Vec3 v, float w = 0.0f) { return fVector3(v.x, v.y, v.z, w); }
Frame Self(lua_State* L, int index = 1)
{
    const fRotation* r = CheckBox<fRotation>(L, index);
    return {Row(r->R), Row(r->U), Row(r->F)};
}
int Push(lua_State* L, const Frame& f)
{
    LuaScript::PushRotation(L, fRotation{Lanes(f.r), Lanes(f.u), Lanes(f.f)});
    return 1;
}
int Push(lua_State* L, Quat q)
{
    Frame f;
    Rows(q, f.r, f.u, f.f);
    return Push(L, f);
}
int PushVector(lua_State* L, Vec3 v)
{
    lua_pushvector3(L, v.x, v.y, v.z);
    return 1;
}
constexpr Vec3 kZ{0.0f, 0.0f, 1.0f};
Vec3 N(Vec3 v) { return Normalise(v, kZ); }
Quat ToQuat(const Frame& f) { return FromRows(f.r, f.u, f.f); }
Vec3 ToWorldRow(const Frame& f, Vec3 v) { return Add(Add(Scale(f.r, v.x), Scale(f.u, v.y)), Scale(f.f, v.z)); }
// These dot products multiply by the transpose, so they undo ToWorldRow for orthonormal axes.
Vec3 ToLocalRow(const Frame& f, Vec3 v) { return {Dot(v, f.r), Dot(v, f.u), Dot(v, f.f)}; }
void SinCos(float angle, float& s, float& c)
{
    fVector1 cosine;
    s = fSinCos(cosine, fVector1(angle)).X();
    c = cosine.X();
}
// v minus its part along the unit seed's complement: seed - (a . seed) a.
Vec3 Seeded(Vec3 a, Vec3 seed) { return N(Sub(seed, Scale(a, Dot(a, seed)))); }
// Compares magnitudes, and a tie counts as false: (1, 1, 0) has no strictly largest component.
bool StrictlyLargest(float a, float b, float c) { return std::fabs(a) > std::fabs(b) && std::fabs(a) > std::fabs(c); }

int FromAxisAngleFn(lua_State* L)
{
    const float angle = CheckNumber(L, 2);
    return Push(L, FromAxisAngle(CheckVector3(L, 1), angle));
}
int FromPackedAxisAngleFn(lua_State* L) { return Push(L, FromPackedAxisAngle(CheckVector3(L, 1))); }
int FromYawPitchRollFn(lua_State* L) { return Push(L, FromYawPitchRoll(CheckVector3(L, 1))); }
int FromQuaternion(lua_State* L)
{
    const fQuaternion* q = CheckBox<fQuaternion>(L, 1);
    return Push(L, Quat{q->X(), q->Y(), q->Z(), q->W()});
}
int FromR(lua_State* L)
{
    Frame f;
    f.r = N(CheckVector3(L, 1));
    // The seed must not be parallel to R, or Seeded would subtract it down to zero. R = (1, 0, 0)
    // takes the Y seed and gives the identity frame, whereas R = (0, 1, 0) takes X, so U = (1, 0,
    // 0) and F = (0, 0, -1).
    f.u = StrictlyLargest(f.r.x, f.r.y, f.r.z) ? Seeded(f.r, {0.0f, 1.0f, 0.0f}) : Seeded(f.r, {1.0f, 0.0f, 0.0f});
    f.f = Cross(f.r, f.u);
    return Push(L, f);
}
int FromU(lua_State* L)
{
    Frame f;
    f.u = N(CheckVector3(L, 1));
    // U = (0, 1, 0) takes the Z seed and gives the identity frame; the Y seed would be parallel to
    // it.
    f.f = StrictlyLargest(f.u.y, f.u.x, f.u.z) ? Seeded(f.u, {0.0f, 0.0f, 1.0f}) : Seeded(f.u, {0.0f, 1.0f, 0.0f});
    f.r = Cross(f.u, f.f);
    return Push(L, f);
}
int FromF(lua_State* L)
{
    Frame f;
    f.f = N(CheckVector3(L, 1));
    // F = (1, 0, 0) takes the Z seed, which gives R = (0, 0, 1) and U = (0, -1, 0).
    f.r = StrictlyLargest(f.f.z, f.f.x, f.f.y) ? Seeded(f.f, {1.0f, 0.0f, 0.0f}) : Seeded(f.f, {0.0f, 0.0f, 1.0f});
    f.u = Cross(f.f, f.r);
    return Push(L, f);
}
// Two-axis frames: the first axis is kept, the second only picks the plane.
int FromRU(lua_State* L)
{
    const Vec3 u = CheckVector3(L, 2);
    Frame f;
    f.r = N(CheckVector3(L, 1));
    // With R = (1, 0, 0) and u = (1, 1, 0), F becomes (0, 0, 1), and the next line rebuilds U as
    // (0, 1, 0), without the part of u that lay along R.
    f.f = N(Cross(f.r, u));
    f.u = Cross(f.f, f.r);
    return Push(L, f);
}
int FromRF(lua_State* L)
{
    const Vec3 fh = CheckVector3(L, 2);
    Frame f;
    f.r = N(CheckVector3(L, 1));
    // Operand order follows the cycle R x U = F, U x F = R, F x R = U. Swapping the operands would
    // negate both U and F.
    f.u = N(Cross(fh, f.r));
    f.f = Cross(f.r, f.u);
    return Push(L, f);
}
int FromUR(lua_State* L)
{
    const Vec3 r = CheckVector3(L, 2);
    Frame f;
    f.u = N(CheckVector3(L, 1));
    // With U = (0, 1, 0) and r = (1, 1, 0), F becomes (0, 0, 1) and then R (1, 0, 0).
    f.f = N(Cross(r, f.u));
    f.r = Cross(f.u, f.f);
    return Push(L, f);
}
int FromUF(lua_State* L)
{
    const Vec3 fh = CheckVector3(L, 2);
    Frame f;
    f.u = N(CheckVector3(L, 1));
    f.r = N(Cross(f.u, fh));
    f.f = Cross(f.r, f.u);
    return Push(L, f);
}
int FromFR(lua_State* L)
{
    const Vec3 r = CheckVector3(L, 2);
    Frame f;
    f.f = N(CheckVector3(L, 1));
    f.u = N(Cross(f.f, r));
    f.r = Cross(f.u, f.f);
    return Push(L, f);
}
int FromFU(lua_State* L)
{
    const Vec3 u = CheckVector3(L, 2);
    Frame f;
    f.f = N(CheckVector3(L, 1));
    // u need not be perpendicular to F or of unit length, but must not be parallel to it, as the
    // cross product would then be zero.
    f.r = N(Cross(u, f.f));
    f.u = Cross(f.f, f.r);
    return Push(L, f);
}
int SLerpFn(lua_State* L)
{
    const Frame a = Self(L, 1);
    const Frame b = Self(L, 2);
    const float t = CheckNumber(L, 3);
    // Blending the rows themselves would shorten and skew them, so the blend runs on quaternions
    // and Push turns the result back into axes.
    return Push(L, Slerp(ToQuat(a), ToQuat(b), t));
}
int LerpFn(lua_State* L)
{
    const Frame a = Self(L, 1);
    const Frame b = Self(L, 2);
    const float t = CheckNumber(L, 3);
    return Push(L, Lerp(ToQuat(a), ToQuat(b), t));
}
int DotFn(lua_State* L)
{
    const Frame a = Self(L, 1);
    const Frame b = Self(L, 2);
    // This compares quaternions, not rows: for orthonormal frames a quarter turn apart the
    // magnitude is about 0.707, the cosine of half the angle.
    lua_pushnumber(L, Dot(ToQuat(a), ToQuat(b)));
    return 1;
}
int ToAxisAngleFn(lua_State* L)
{
    Vec3 axis;
    float angle;
    ToAxisAngle(ToQuat(Self(L)), axis, angle);
    PushVector(L, axis);
    lua_pushnumber(L, angle);
    return 2;
}
int ToPackedAxisAngle(lua_State* L)
{
    Vec3 axis;
    float angle;
    ToAxisAngle(ToQuat(Self(L)), axis, angle);
    // The length carries the angle, which is the form that RotatedAround takes.
    return PushVector(L, Scale(axis, angle));
}
int ToYawPitchRollFn(lua_State* L)
{
    const Frame f = Self(L);
    return PushVector(L, ToYawPitchRoll(f.r, f.u, f.f));
}
int R(lua_State* L) { return PushVector(L, Self(L).r); }
int U(lua_State* L) { return PushVector(L, Self(L).u); }
int F(lua_State* L) { return PushVector(L, Self(L).f); }
// The rows a and b turn in their plane: a' = a c + b s, b' = b c - a s.
void Turn(Vec3& a, Vec3& b, float angle)
{
    float s, c;
    SinCos(angle, s, c);
    // a2 holds the new a until b has used the old one. At a quarter turn c = 0 and s = 1, so a
    // becomes b and b becomes -a.
    const Vec3 a2 = Add(Scale(a, c), Scale(b, s));
    b = Sub(Scale(b, c), Scale(a, s));
    a = a2;
}
int RotatedAroundR(lua_State* L)
{
    const float angle = CheckNumber(L, 2);
    Frame f = Self(L);
    // U moves toward F, and R, the axis, stays. The pairs in these three functions follow the
    // cycle R, U, F, R, which keeps the turns right-handed.
    Turn(f.u, f.f, angle);
    return Push(L, f);
}
int RotatedAroundU(lua_State* L)
{
    const float angle = CheckNumber(L, 2);
    Frame f = Self(L);
    Turn(f.f, f.r, angle);
    return Push(L, f);
}
int RotatedAroundF(lua_State* L)
{
    const float angle = CheckNumber(L, 2);
    Frame f = Self(L);
    Turn(f.r, f.u, angle);
    return Push(L, f);
}
// Every row turns about a world axis by the right-hand rule.
template <int Axis>
int RotatedAroundWorld(lua_State* L)
{
    const float angle = CheckNumber(L, 2);
    Frame f = Self(L);
    float s, c;
    SinCos(angle, s, c);
    // All three rows are turned, as the axis need not match any of them. With Axis 2 and a quarter
    // turn, (1, 0, 0) goes to (0, 1, 0).
    for (Vec3* v : {&f.r, &f.u, &f.f})
    {
        const Vec3 p = *v;
        if (Axis == 0)
            *v = {p.x, p.y * c - p.z * s, p.y * s + p.z * c};
        else if (Axis == 1)
            *v = {p.x * c + p.z * s, p.y, p.z * c - p.x * s};
        else
            *v = {p.x * c - p.y * s, p.x * s + p.y * c, p.z};
    }
    return Push(L, f);
}
int RotatedAround(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 2);
    Frame f = Self(L);
    // The vector holds axis and angle together: (0, 0, 2) turns by 2 about Z. A zero vector has no
    // direction to divide out, and the frame is pushed unchanged.
    const float length = std::sqrt(Dot(v, v));
    if (length > 0.0f)
    {
        const Vec3 d = Scale(v, 1.0f / length);
        float s, c;
        SinCos(length, s, c);
        for (Vec3* row : {&f.r, &f.u, &f.f})
        {
            // p, the part along the axis, stays, and e, the rest, turns across it. For d = (0, 0,
            // 1), a row of (1, 0, 0) has p = 0, and Cross(d, e) = (0, 1, 0) is where a quarter
            // turn takes it.
            const Vec3 p = Scale(d, Dot(*row, d));
            const Vec3 e = Sub(*row, p);
            *row = Add(Add(Scale(Cross(d, e), s), Scale(e, c)), p);
        }
    }
    return Push(L, f);
}
int Inverted(lua_State* L)
{
    const Frame f = Self(L);
    // The transpose: the x components of the three axes become the new R. With axes of length 2,
    // rotation times result would be 4 times the identity.
    return Push(L, Frame{{f.r.x, f.u.x, f.f.x}, {f.r.y, f.u.y, f.f.y}, {f.r.z, f.u.z, f.f.z}});
}
int ToWorld(lua_State* L)
{
    const Frame local = Self(L, 2);
    const Frame f = Self(L);
    // The rows of local are directions measured along f's axes, so an identity f returns local's
    // values.
    return Push(L, Frame{ToWorldRow(f, local.r), ToWorldRow(f, local.u), ToWorldRow(f, local.f)});
}
int ToLocal(lua_State* L)
{
    const Frame world = Self(L, 2);
    const Frame f = Self(L);
    return Push(L, Frame{ToLocalRow(f, world.r), ToLocalRow(f, world.u), ToLocalRow(f, world.f)});
}
int ToWorldPos(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 2);
    return PushVector(L, ToWorldRow(Self(L), v));
}
int ToLocalPos(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 2);
    return PushVector(L, ToLocalRow(Self(L), v));
}
// All four rows of the transform, the position included: it is turned, nothing is added.
template <bool World>
int MapTransform(lua_State* L)
{
    const fTransform t = *CheckBox<fTransform>(L, 2);
    const Frame f = Self(L);
    // The fourth float of a row is carried over as read, where Push for a Frame writes 0.
    auto map = [&](const fVector3& row) {
        return Lanes(World ? ToWorldRow(f, Row(row)) : ToLocalRow(f, Row(row)), row.W());
    };
    LuaScript::PushTransform(L, fTransform{map(t.R), map(t.U), map(t.F), map(t.P)});
    return 1;
}
void FormatText(char (&text)[kTextFormSize], const Frame& f)
{
    std::snprintf(text, sizeof text, "fRotation: F=(%.2f,%.2f,%.2f) U=(%.2f,%.2f,%.2f) R=(%.2f,%.2f,%.2f)",
                  double(f.f.x), double(f.f.y), double(f.f.z), double(f.u.x), double(f.u.y), double(f.u.z),
                  double(f.r.x), double(f.r.y), double(f.r.z));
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
    const Frame f = Self(L);
    char text[kTextFormSize];
    FormatText(text, f);
    PushVizStart(L, text);
    PushVector(L, f.r);
    lua_setfield(L, -2, "R()");
    PushVector(L, f.u);
    lua_setfield(L, -2, "U()");
    PushVector(L, f.f);
    lua_setfield(L, -2, "F()");
    lua_pushstring(L, "fRotation");
    return 3;
}
} // namespace

void LuaScript::ClassInfo<fRotation>::Register(lua_State* L)
{
    CreateClassTable<fRotation>(L);
    lua_pushvalue(L, -1);
    lua_pushnil(L);
    // Identity is a stored value, not a function, so a write through its box would change it for
    // its other users.
    PushRotationValue(L, fRotation::Identity());
    lua_setfield(L, -2, "Identity");
    const struct
    {
        const char* name;
        lua_CFunction f;
    } functions[] = {
        {"FromAxisAngle", &FromAxisAngleFn}, {"FromPackedAxisAngle", &FromPackedAxisAngleFn},
        {"FromYawPitchRoll", &FromYawPitchRollFn}, {"FromQuaternion", &FromQuaternion}, {"FromR", &FromR},
        {"FromU", &FromU}, {"FromF", &FromF}, {"FromRU", &FromRU}, {"FromRF", &FromRF}, {"FromUR", &FromUR},
        {"FromUF", &FromUF}, {"FromFR", &FromFR}, {"FromFU", &FromFU}, {"SLerp", &SLerpFn}, {"Lerp", &LerpFn},
        {"Dot", &DotFn}, {"ToAxisAngle", &ToAxisAngleFn}, {"ToPackedAxisAngle", &ToPackedAxisAngle},
        {"ToYawPitchRoll", &ToYawPitchRollFn}, {"R", &R}, {"GetR", &R}, {"U", &U}, {"GetU", &U}, {"F", &F},
        {"GetF", &F}, {"RotatedAroundR", &RotatedAroundR}, {"RotatedAroundU", &RotatedAroundU},
        {"RotatedAroundF", &RotatedAroundF}, {"RotatedAroundX", &RotatedAroundWorld<0>},
        {"RotatedAroundY", &RotatedAroundWorld<1>}, {"RotatedAroundZ", &RotatedAroundWorld<2>},
        {"RotatedAround", &RotatedAround}, {"Inverted", &Inverted}, {"ToWorld", &ToWorld}, {"ToLocal", &ToLocal},
        {"ToWorldPos", &ToWorldPos}, {"ToLocalPos", &ToLocalPos}, {"ToWorldTrans", &MapTransform<true>},
        {"ToLocalTrans", &MapTransform<false>}, {"ToString", &ToString}, {"__tostring", &ToString},
        {"__viz", &Viz},
    };
    for (const auto& entry : functions)
        SetField(L, entry.name, entry.f);
}
