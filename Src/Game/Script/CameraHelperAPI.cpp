// The camera helper script class: Euler clamps on a script's TransformQ.
#include "Src/Game/Script/CameraHelperAPI.h"

#include "kestro/src/core/kestromath/fMathApprox.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using CameraHelper = Game::LuaScript::API::CameraLuaHelperAPI;
namespace Angles = Game::LuaScript::API::CameraAngles;

namespace
{
const char kCameraHelperClass[] = "CameraLuaHelperAPI";

// Selects what ChangeTransform does between splitting the rotation into angles and joining it
// again. The two yaw changes and the pitch change read the bounds from arguments 2 (min) and 3
// (max); RemoveRoll reads neither.
enum class CameraChange
{
    ClampYaw,
    ClampPitch,
    RemoveRoll,
    ClampYawRemoveRoll,
};

// A bound is taken only from a number or a numeric string; anything else is 0.
float HelperBound(const ArgumentContext& ctx, int i)
{
    return LuaScript::OptNumber(ctx, i, 0.0f);
}

// The shared body of the script methods: it splits the orientation into Euler angles, changes one
// or two of them and builds a new quaternion. The object entered in slot 1 is checked but not
// kept, as the helper has no state to use.
int ChangeTransform(lua_State* L, const char* method, CameraChange change)
{
    CallFrame frame;
    ArgumentContext ctx;
    LuaScript::EnterMethodOf<CameraHelper>(L, frame, ctx, kCameraHelperClass, method);
    // Without a TransformQ there is nothing to change and nothing is returned.
    fTransformQ* transform = LuaScript::OptObject<fTransformQ>(ctx, 1);
    if (!transform)
        return 0;
    float yaw, pitch, roll;
    Angles::ToEuler(transform->orientation, yaw, pitch, roll);
    switch (change)
    {
    case CameraChange::ClampYaw:
        // Bounds left out read as 0, so a call without them does not leave the yaw alone: 0.5
        // clamped between 0 and 0 becomes 0.
        yaw = Angles::Clamp(yaw, HelperBound(ctx, 2), HelperBound(ctx, 3));
        break;
    case CameraChange::ClampPitch:
        pitch = Angles::Clamp(pitch, HelperBound(ctx, 2), HelperBound(ctx, 3));
        break;
    case CameraChange::RemoveRoll:
        roll = 0.0f;
        break;
    case CameraChange::ClampYawRemoveRoll:
        yaw = Angles::Clamp(yaw, HelperBound(ctx, 2), HelperBound(ctx, 3));
        roll = 0.0f;
        break;
    }
    // transform points at the script's own value, so this write shows through every script
    // variable that refers to it, while the value pushed next is separate. The rotation is rebuilt
    // from the angles even when they were already within bounds, so its components can differ
    // slightly from before by rounding.
    transform->orientation = Angles::FromEuler(yaw, pitch, roll);
    LuaScript::PushTransformQ(L, *transform);
    return 1;
}

int HelperClampYawAngle(lua_State* L)
{
    return ChangeTransform(L, "ClampYawAngle", CameraChange::ClampYaw);
}
int HelperClampPitchAngle(lua_State* L)
{
    return ChangeTransform(L, "ClampPitchAngle", CameraChange::ClampPitch);
}
// Limits the yaw, as ClampYawAngle does: scripts rely on it behaving that way.
int HelperClampRollAngle(lua_State* L)
{
    return ChangeTransform(L, "ClampRollAngle", CameraChange::ClampYaw);
}
int HelperSetRoll(lua_State* L)
{
    return ChangeTransform(L, "SetRoll", CameraChange::RemoveRoll);
}
int HelperClampYawAngleAndRemoveRoll(lua_State* L)
{
    return ChangeTransform(L, "ClampYawAngleAndRemoveRoll", CameraChange::ClampYawRemoveRoll);
}

const luaL_Reg kCameraHelperMethods[] = {
    {"ClampYawAngle", &HelperClampYawAngle},
    {"ClampPitchAngle", &HelperClampPitchAngle},
    {"ClampRollAngle", &HelperClampRollAngle},
    {"SetRoll", &HelperSetRoll},
    {"ClampYawAngleAndRemoveRoll", &HelperClampYawAngleAndRemoveRoll},
};
} // namespace

namespace Game::LuaScript::API
{
namespace CameraAngles
{
// Goes through a rotation matrix. The entries are the standard ones for a unit quaternion; one of
// another length would give rows that are not unit vectors. A quarter turn about y, (0, 0.7071, 0,
// 0.7071), gives R = (0, 0, -1), U = (0, 1, 0) and F = (1, 0, 0), up to rounding.
void ToEuler(const fQuaternion& q, float& yaw, float& pitch, float& roll)
{
    // The rows are the images of the x, y and z axes under q.
    const float x = q.X(), y = q.Y(), z = q.Z(), w = q.W();
    fRotation r;
    r.R = fVector3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y));
    r.U = fVector3(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x));
    r.F = fVector3(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y));
    fVector3 angles;
    fRotation::ToEulerAngles(r, angles);
    yaw = angles.X();
    pitch = angles.Y();
    roll = angles.Z();
}

fQuaternion FromEuler(float yaw, float pitch, float roll)
{
    fVector4 c;
    // Quaternions are built from half angles, so the sines and cosines of three halves are taken
    // in one vector call. The fourth lane is filler and is not read.
    const fVector4 s = fSinCosV(c, fVector4(0.5f * yaw, 0.5f * pitch, 0.5f * roll, 0.0f));
    const float sy = s.X(), sp = s.Y(), sr = s.Z();
    const float cy = c.X(), cp = c.Y(), cr = c.Z();
    // The product of the three single-axis quaternions, written out in x, y, z, w order. With only
    // a yaw of a quarter turn, sy and cy are 0.7071, sp and sr are 0, cp and cr are 1, and the
    // result is (0, 0.7071, 0, 0.7071). Changing the order of the rotations changes the signs
    // here, and ToEuler would no longer undo it.
    return fQuaternion(cy * sp * cr + sy * cp * sr, sy * cp * cr - cy * sp * sr, cy * cp * sr - sy * sp * cr,
                       cy * cp * cr + sy * sp * sr);
}

// The upper bound is applied first and the lower one last, which decides crossed bounds: angle 0
// with min 1 and max -1 becomes -1, then 1. A NaN angle fails both comparisons and comes back as
// NaN. There is no wrapping around a full turn.
float Clamp(float angle, float min, float max)
{
    const float m = (max < angle) ? max : angle;
    return (min > m) ? min : m;
}
} // namespace CameraAngles

void CameraLuaHelperAPI::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<CameraLuaHelperAPI>(stateHandle->State());
}

void CameraLuaHelperAPI::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<CameraLuaHelperAPI>(L, table, name);
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<CameraHelper>::Register(lua_State* L)
{
    CreateClassTable<CameraHelper>(L);
    for (const luaL_Reg& method : kCameraHelperMethods)
    {
        // The function lies on top of the class table, so the table is at -2. lua_setfield pops
        // the function and leaves the table on top for the next method.
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
}
