// Quaternion: boxed rotation quaternions for scripts. Every function that yields a quaternion
// pushes a new box; no box is changed after it is made.
#include "kestro/src/core/kestromath/fRotation.h"
#include "script/host/values/QuaternionMaths.h"

#include <cmath>
#include <cstdio>

using namespace Kestro::Lua;
using namespace LuaScript::Values;

namespace
{
// Gives scripts rotation arithmetic on quaternions. A bound function copies its boxed arguments
// into plain Quat and Vec3 values, computes on the copies, pushes the outcome and returns the
// count of Lua results. In products the left factor is the turn applied last, so ToWorld puts the
// script's own quaternion on the left and ToLocal undoes it with the conjugate. The conjugate
// equals the inverse for unit quaternions, and few functions here normalise.
Quat Self(lua_State* L, int index = 1)
{
    const fQuaternion* q = CheckBox<fQuaternion>(L, index);
    return {q->X(), q->Y(), q->Z(), q->W()};
}
int Push(lua_State* L, Quat q)
{
    LuaScript::PushQuaternion(L, fQuaternion(q.x, q.y, q.z, q.w));
    return 1;
}
int PushVector(lua_State* L, Vec3 v)
{
    lua_pushvector3(L, v.x, v.y, v.z);
    return 1;
}
int PushNumber(lua_State* L, float v)
{
    lua_pushnumber(L, v);
    return 1;
}
constexpr Quat kIdentity{0.0f, 0.0f, 0.0f, 1.0f};

int FromRotation(lua_State* L)
{
    const fRotation* r = CheckBox<fRotation>(L, 1);
    return Push(L, FromRows({r->R.X(), r->R.Y(), r->R.Z()}, {r->U.X(), r->U.Y(), r->U.Z()},
                            {r->F.X(), r->F.Y(), r->F.Z()}));
}
int FromAxisAngleFn(lua_State* L)
{
    const float angle = CheckNumber(L, 2);
    return Push(L, FromAxisAngle(CheckVector3(L, 1), angle));
}
int FromPackedAxisAngleFn(lua_State* L) { return Push(L, FromPackedAxisAngle(CheckVector3(L, 1))); }
int FromYawPitchRollFn(lua_State* L) { return Push(L, FromYawPitchRoll(CheckVector3(L, 1))); }

template <int Lane>
int With(lua_State* L)
{
    const float value = CheckNumber(L, 2);
    // Self returns a copy, so the write below leaves the script's box alone. The result is not
    // normalised: WithW(0) on the identity gives four zeros.
    Quat q = Self(L);
    float* lanes[4] = {&q.x, &q.y, &q.z, &q.w};
    *lanes[Lane] = value;
    return Push(L, q);
}
int Normalised(lua_State* L) { return Push(L, Normalise(Self(L), kIdentity)); }
int SafeNormalised(lua_State* L)
{
    const Quat fallback = Self(L, 2);
    return Push(L, Normalise(Self(L), fallback));
}
int Inverted(lua_State* L)
{
    const Quat q = Self(L);
    // The inverse is the conjugate over the squared length: (0, 0, 0, 2) has n = 4 and k = 0.25,
    // giving (0, 0, 0, 0.5). The negated test also sends a NaN length to the zero quaternion.
    const float n = Dot(q, q);
    if (!(n > kSmallLength))
        return Push(L, {0.0f, 0.0f, 0.0f, 0.0f});
    const float k = 1.0f / n;
    return Push(L, {-q.x * k, -q.y * k, -q.z * k, q.w * k});
}
int X(lua_State* L) { return PushNumber(L, Self(L).x); }
int Y(lua_State* L) { return PushNumber(L, Self(L).y); }
int Z(lua_State* L) { return PushNumber(L, Self(L).z); }
int W(lua_State* L) { return PushNumber(L, Self(L).w); }
template <int Row>
int Axis(lua_State* L)
{
    Vec3 rows[3];
    Rows(Self(L), rows[0], rows[1], rows[2]);
    return PushVector(L, rows[Row]);
}
int ToAxisAngleFn(lua_State* L)
{
    Vec3 axis;
    float angle;
    ToAxisAngle(Self(L), axis, angle);
    // Two Lua results, the axis first, so the counts that the push helpers return are ignored.
    PushVector(L, axis);
    PushNumber(L, angle);
    return 2;
}
int ToPackedAxisAngle(lua_State* L)
{
    Vec3 axis;
    float angle;
    ToAxisAngle(Self(L), axis, angle);
    // Direction and angle share one vector: axis (0, 1, 0) with angle 2 becomes (0, 2, 0).
    return PushVector(L, Scale(axis, angle));
}
int ToYawPitchRollFn(lua_State* L)
{
    Vec3 r, u, f;
    Rows(Self(L), r, u, f);
    return PushVector(L, ToYawPitchRoll(r, u, f));
}
int ToLocal(lua_State* L)
{
    const Quat q = Self(L, 2);
    // For a unit quaternion s this undoes ToWorld, as conj(s) (s q) = q. With a length of 2 the
    // round trip would come back 4 times as large.
    return Push(L, Multiply(Conjugate(Self(L)), q));
}
int ToWorld(lua_State* L)
{
    const Quat q = Self(L, 2);
    return Push(L, Multiply(Self(L), q));
}
int ToLocalPos(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 2);
    return PushVector(L, Rotate(Conjugate(Self(L)), v));
}
int ToWorldPos(lua_State* L)
{
    const Vec3 v = CheckVector3(L, 2);
    return PushVector(L, Rotate(Self(L), v));
}
int Finite(lua_State* L)
{
    const Quat q = Self(L);
    lua_pushboolean(L, IsFinite(q.x) && IsFinite(q.y) && IsFinite(q.z) && IsFinite(q.w));
    return 1;
}
int IsNormalised(lua_State* L)
{
    const Quat q = Self(L);
    // A length of 1.00005 passes and 1.001 does not. A NaN length fails too, since its comparison
    // is false.
    lua_pushboolean(L, std::fabs(std::sqrt(Dot(q, q)) - 1.0f) <= 9.9999997e-5f);
    return 1;
}
int Length(lua_State* L)
{
    const Quat q = Self(L);
    return PushNumber(L, std::sqrt(Dot(q, q)));
}
int LengthSq(lua_State* L)
{
    const Quat q = Self(L);
    return PushNumber(L, Dot(q, q));
}
int LerpFn(lua_State* L)
{
    const float t = CheckNumber(L, 3);
    const Quat b = Self(L, 2);
    return Push(L, Lerp(Self(L, 1), b, t));
}
int SLerpFn(lua_State* L)
{
    const float t = CheckNumber(L, 3);
    const Quat b = Self(L, 2);
    return Push(L, Slerp(Self(L, 1), b, t));
}
template <int Axis>
int RotatedAroundWorld(lua_State* L)
{
    const float angle = CheckNumber(L, 2);
    // The conditional below yields the chosen member itself, not a copy, so the 1 lands in axis.
    Vec3 axis{0.0f, 0.0f, 0.0f};
    (Axis == 0 ? axis.x : Axis == 1 ? axis.y : axis.z) = 1.0f;
    // On the left, the new turn acts after the existing one, about an axis fixed in the outer
    // space.
    return Push(L, Multiply(FromAxisAngle(axis, angle), Self(L)));
}
template <int Row>
int RotatedAroundOwn(lua_State* L)
{
    const float angle = CheckNumber(L, 2);
    const Quat q = Self(L);
    Vec3 rows[3];
    // The row is already expressed in outer space, so this turn goes on the left as well. For a
    // unit q that equals turning about the local axis first.
    Rows(q, rows[0], rows[1], rows[2]);
    return Push(L, Multiply(FromAxisAngle(rows[Row], angle), q));
}
int RotatedAround(lua_State* L)
{
    const float angle = CheckNumber(L, 3);
    const Vec3 axis = CheckVector3(L, 2);
    return Push(L, Multiply(FromAxisAngle(axis, angle), Self(L)));
}
int DotFn(lua_State* L)
{
    const Quat a = Self(L, 1);
    return PushNumber(L, Dot(a, Self(L, 2)));
}
int Conjugated(lua_State* L) { return Push(L, Conjugate(Self(L))); }
int RotationBetween(lua_State* L)
{
    const Quat a = Self(L, 1);
    // The result times a gives b back when a has unit length.
    return Push(L, Multiply(Self(L, 2), Conjugate(a)));
}
// Shortest arc (from x to, 1 + from . to); opposite directions give a half turn about an axis
// perpendicular to `to`.
int BetweenDirections(lua_State* L)
{
    const Vec3 from = CheckVector3(L, 1);
    const Vec3 to = CheckVector3(L, 2);
    const Vec3 c = Cross(from, to);
    // For unit inputs at angle t this is the half-angle quaternion times 2 cos(t/2), which
    // normalising removes. From (1, 0, 0) to (0, 1, 0) it is (0, 0, 1, 1), then about (0, 0,
    // 0.707, 0.707), a quarter turn about Z.
    const Quat q{c.x, c.y, c.z, 1.0f + Dot(from, to)};
    // Opposite unit vectors make the cross product and 1 + dot both zero, which leaves nothing to
    // normalise.
    if (Dot(q, q) > 0.0f)
        return Push(L, Normalise(q, kIdentity));
    // Swapping two components, the largest among them, and negating one gives a perpendicular that
    // cannot vanish for a non-zero `to`: (0, 1, 0) gives (1, 0, 0).
    const float ax = std::fabs(to.x), ay = std::fabs(to.y), az = std::fabs(to.z);
    Vec3 axis;
    if (ay > ax && az <= ay)
        axis = {to.y, -to.x, 0.0f};
    else if (az > ay && ax < az)
        axis = {0.0f, to.z, -to.y};
    else
        axis = {-to.z, 0.0f, to.x};
    axis = LuaScript::Values::Normalise(axis, Vec3{0.0f, 0.0f, 1.0f});
    // A w of 0 is the cosine of half of 180 degrees.
    return Push(L, {axis.x, axis.y, axis.z, 0.0f});
}
void FormatText(char (&text)[kTextFormSize], Quat q)
{
    // text is a reference to the array, so sizeof gives the whole buffer; a longer text is cut
    // short but still terminated.
    std::snprintf(text, sizeof text, "fQuaternion: X=%.2f Y=%.2f Z=%.2f W=%.2f", double(q.x), double(q.y),
                  double(q.z), double(q.w));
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
    const Quat q = Self(L);
    char text[kTextFormSize];
    FormatText(text, q);
    PushVizStart(L, text);
    const struct
    {
        const char* key;
        float value;
    } entries[] = {{"X()", q.x}, {"Y()", q.y}, {"Z()", q.z}, {"W()", q.w}};
    for (const auto& e : entries)
    {
        lua_pushnumber(L, e.value);
        lua_setfield(L, -2, e.key);
    }
    lua_pushstring(L, "fQuaternion");
    return 3;
}
} // namespace

void LuaScript::ClassInfo<fQuaternion>::Register(lua_State* L)
{
    CreateClassTable<fQuaternion>(L);
    lua_pushvalue(L, -1);
    lua_pushnil(L);
    // Scripts share this one Identity box, which works because the functions here write to copies.
    PushQuaternionValue(L, fQuaternion::Identity());
    lua_setfield(L, -2, "Identity");
    const struct
    {
        const char* name;
        lua_CFunction f;
    } functions[] = {
        {"FromRotation", &FromRotation}, {"FromAxisAngle", &FromAxisAngleFn},
        {"FromPackedAxisAngle", &FromPackedAxisAngleFn}, {"FromYawPitchRoll", &FromYawPitchRollFn},
        {"WithX", &With<0>}, {"WithY", &With<1>}, {"WithZ", &With<2>}, {"WithW", &With<3>},
        {"Normalised", &Normalised}, {"SafeNormalised", &SafeNormalised}, {"Inverted", &Inverted},
        {"X", &X}, {"GetX", &X}, {"Y", &Y}, {"GetY", &Y}, {"Z", &Z}, {"GetZ", &Z}, {"W", &W}, {"GetW", &W},
        {"R", &Axis<0>}, {"GetR", &Axis<0>}, {"U", &Axis<1>}, {"GetU", &Axis<1>}, {"F", &Axis<2>},
        {"GetF", &Axis<2>}, {"ToAxisAngle", &ToAxisAngleFn}, {"ToPackedAxisAngle", &ToPackedAxisAngle},
        {"ToYawPitchRoll", &ToYawPitchRollFn}, {"ToLocal", &ToLocal}, {"ToWorld", &ToWorld},
        {"ToLocalPos", &ToLocalPos}, {"ToWorldPos", &ToWorldPos}, {"IsFinite", &Finite},
        {"IsNormalised", &IsNormalised}, {"GetLength", &Length}, {"Length", &Length}, {"GetLengthSq", &LengthSq},
        {"LengthSq", &LengthSq}, {"Lerp", &LerpFn}, {"SLerp", &SLerpFn}, {"RotatedAroundX", &RotatedAroundWorld<0>},
        {"RotatedAroundY", &RotatedAroundWorld<1>}, {"RotatedAroundZ", &RotatedAroundWorld<2>},
        {"RotatedAroundR", &RotatedAroundOwn<0>}, {"RotatedAroundU", &RotatedAroundOwn<1>},
        {"RotatedAroundF", &RotatedAroundOwn<2>}, {"RotatedAround", &RotatedAround}, {"Dot", &DotFn},
        {"Conjugated", &Conjugated}, {"RotationBetween", &RotationBetween},
        {"BetweenDirections", &BetweenDirections}, {"ToString", &ToString}, {"__tostring", &ToString},
        {"__viz", &Viz},
    };
    for (const auto& entry : functions)
        SetField(L, entry.name, entry.f);
}
