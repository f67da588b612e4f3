// api.camerahelper of a world's game script set: the angle arithmetic of script-driven cameras.
// Each method limits the yaw or pitch of a script's TransformQ (or removes its roll), writes the
// new rotation back into that value and returns a copy; the position is never touched.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "script/host/binding/LuaAPI.h"

namespace Game::LuaScript::API
{
class CameraLuaHelperAPI final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
};

namespace CameraAngles
{
// (yaw about +y, pitch about +x, roll about +z) of a unit quaternion.
void ToEuler(const fQuaternion& q, float& yaw, float& pitch, float& roll);
// The quaternion of yaw about Y, then pitch about X, then roll about Z.
fQuaternion FromEuler(float yaw, float pitch, float roll);
// max(min, min(max, angle)); min wins when the bounds cross.
float Clamp(float angle, float min, float max);
} // namespace CameraAngles
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::CameraLuaHelperAPI, "Game::LuaScript::API::CameraLuaHelperAPI", nullptr);
