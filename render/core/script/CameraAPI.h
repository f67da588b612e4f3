// api.camera: scripts set the camera rows of entities (viewport, near, far, bias, aspect, field of
// view, lighting), pick the world's main camera and project world points through a camera. The
// class keeps no camera state; the rows and the main camera belong to the world's camera manager.
#pragma once

#include "script/host/binding/LuaAPI.h"

class CameraComponentManager;

namespace Kestro::LuaScript::API
{
class Camera final : public LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;
    // Outside a world (tests): the manager a world would give.
    void Bind(CameraComponentManager* cameras)
    {
        m_cameras = cameras;
        m_resolved = true;
    }

    // The world's camera manager; null without a world or without the "Camera" manager. Looked up
    // on first use: the set gets its world before the world makes its managers.
    CameraComponentManager* Manager();

private:
    bool m_resolved = false;
    CameraComponentManager* m_cameras = nullptr;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Camera, "Kestro::LuaScript::API::Camera", nullptr);
