// The camera script class: thin calls onto the world's camera manager, read on the script thread.
#include "render/core/script/CameraAPI.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "render/views/CameraComponentManager.h"
#include "script/host/binding/LuaBinding.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using CameraAPI = Kestro::LuaScript::API::Camera;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;

namespace
{
const char kCameraScriptClass[] = "Camera";

// Declares frame, ctx and self in the calling function and expects a lua_State* named L there, so
// it can be used once per scope and must come before the arguments are read.
#define CAMERA_SCRIPT_METHOD(method) \
    CallFrame frame;                 \
    ArgumentContext ctx;             \
    CameraAPI* self = LuaScript::EnterMethodOf<CameraAPI>(L, frame, ctx, kCameraScriptClass, method)

// A vector2 argument takes only a vector of two components; anything else is (0, 0).
void CameraVector2Argument(const ArgumentContext& ctx, int i, float out[2])
{
    // Index 0 means the argument is absent. Both components are reset together because callers
    // pass uninitialised arrays.
    const int index = LuaScript::ArgumentIndex(ctx, i);
    if (!index || !lua_tovector2(ctx.state, index, out))
        out[0] = out[1] = 0.0f;
}

// Only the boolean true counts as true.
bool CameraFlagArgument(const ArgumentContext& ctx, int i)
{
    return LuaScript::OptBool(ctx, i, false);
}

int CameraSetViewport(lua_State* L)
{
    CAMERA_SCRIPT_METHOD("SetViewport");
    const EntityID entity = LuaScript::RequireEntityID(ctx, 1);
    float lower[2], upper[2];
    CameraVector2Argument(ctx, 2, lower);
    CameraVector2Argument(ctx, 3, upper);
    // The arguments are read before the manager is looked up, so they are handled alike with or
    // without a world. Without a manager the call does nothing.
    if (CameraComponentManager* cameras = self->Manager())
        cameras->SetViewport(entity, lower, upper);
    return 0;
}

// The setters of one float each: near, far, bias and the field of view (radians).
int CameraSetFloat(lua_State* L, const char* method, void (CameraComponentManager::*setter)(EntityID, float))
{
    // The method name is passed in so that the shared body enters under the name the script
    // called. A missing value is sent to the setter as 0.
    CAMERA_SCRIPT_METHOD(method);
    const EntityID entity = LuaScript::RequireEntityID(ctx, 1);
    const float value = LuaScript::OptNumber(ctx, 2, 0.0f);
    if (CameraComponentManager* cameras = self->Manager())
        (cameras->*setter)(entity, value);
    return 0;
}

int CameraSetZNear(lua_State* L)
{
    return CameraSetFloat(L, "SetZNear", &CameraComponentManager::SetZNear);
}
int CameraSetZFar(lua_State* L)
{
    return CameraSetFloat(L, "SetZFar", &CameraComponentManager::SetZFar);
}
int CameraSetZBias(lua_State* L)
{
    return CameraSetFloat(L, "SetZBias", &CameraComponentManager::SetZBias);
}
int CameraSetFOVY(lua_State* L)
{
    return CameraSetFloat(L, "SetFOVY", &CameraComponentManager::SetFOVY);
}

int CameraSetAspectRatio(lua_State* L)
{
    CAMERA_SCRIPT_METHOD("SetAspectRatio");
    const EntityID entity = LuaScript::RequireEntityID(ctx, 1);
    const float ratio = LuaScript::OptNumber(ctx, 2, 0.0f);
    // Leaving out the third argument means the ratio is not relative.
    const bool relative = CameraFlagArgument(ctx, 3);
    if (CameraComponentManager* cameras = self->Manager())
        cameras->SetAspectRatio(entity, ratio, relative);
    return 0;
}

// Folds two booleans into one level: (true, false) gives 1, (false, true) and (true, true) give 2,
// and no flags give 0.
int CameraSetLightingComplexity(lua_State* L)
{
    CAMERA_SCRIPT_METHOD("SetLightingComplexity");
    const EntityID entity = LuaScript::RequireEntityID(ctx, 1);
    // The "full" flag wins over "lit".
    const int32_t level = CameraFlagArgument(ctx, 3) ? 2 : CameraFlagArgument(ctx, 2) ? 1 : 0;
    if (CameraComponentManager* cameras = self->Manager())
        cameras->SetLightingComplexity(entity, level);
    return 0;
}

// Shared by both UV methods, which differ only in the direction of v. A missing position projects
// the world origin.
int CameraScreenUV(lua_State* L, const char* method, bool topDown)
{
    CAMERA_SCRIPT_METHOD(method);
    const EntityID entity = LuaScript::RequireEntityID(ctx, 1);
    const LuaScript::Float4 p = LuaScript::OptVector3(ctx, 2, LuaScript::Float4{0.0f, 0.0f, 0.0f, 0.0f});
    CameraComponentManager* cameras = self->Manager();
    // Returning no results makes the script see nil, which it can tell apart from a real
    // coordinate.
    if (!cameras)
        return 0;
    const float point[3] = {p.x, p.y, p.z};
    float screen[4];
    cameras->WorldToScreen(entity, point, screen);
    // A v of 0.25 from the manager becomes 0.75 when counted from the other edge. The last two
    // values of the projection are not passed on.
    lua_pushvector2(L, screen[0], topDown ? 1.0f - screen[1] : screen[1]);
    return 1;
}

int CameraGetTopDownScreenUV(lua_State* L)
{
    return CameraScreenUV(L, "GetTopDownScreenUVFromWorldPosition", true);
}
int CameraGetBottomUpScreenUV(lua_State* L)
{
    return CameraScreenUV(L, "GetBottomUpScreenUVFromWorldPosition", false);
}

int CameraGetMainCameraID(lua_State* L)
{
    CAMERA_SCRIPT_METHOD("GetMainCameraID");
    CameraComponentManager* cameras = self->Manager();
    if (!cameras)
        return 0;
    // Pushed as an integer because a Lua float would lose the low bits of ids above 2^53.
    lua_pushinteger(L, lua_Integer(cameras->GetMainCameraID()));
    return 1;
}

int CameraSetMainCameraID(lua_State* L)
{
    CAMERA_SCRIPT_METHOD("SetMainCameraID");
    // A missing or unconvertible id clears the main camera; an entity without a camera row is
    // refused by the manager.
    const EntityID entity = EntityID(LuaScript::OptInt64(ctx, 1, 0));
    if (CameraComponentManager* cameras = self->Manager())
        cameras->SetMainCameraID(entity);
    return 0;
}

// The drop camera has no engine side: its transform is checked and forgotten.
int CameraSetDropCameraTransform(lua_State* L)
{
    CAMERA_SCRIPT_METHOD("SetDropCameraTransform");
    (void)self;
    // Anything that does not convert to a transform ends in the script error below; a valid one is
    // not stored.
    if (!LuaScript::OptObject<fTransformQ>(ctx, 1))
        LuaScript::RaiseAt(L, "SetDropCameraTransform: transform is null");
    return 0;
}

// Hands out the identity rotation at the origin whatever SetDropCameraTransform was given.
int CameraGetDropCameraTransform(lua_State* L)
{
    CAMERA_SCRIPT_METHOD("GetDropCameraTransform");
    (void)self;
    fTransformQ identity;
    identity.orientation = fQuaternion::Identity();
    identity.position = fVector3(0.0f, 0.0f, 0.0f, 1.0f);
    LuaScript::PushTransformQ(L, identity);
    return 1;
}

// The names on the left are what scripts call, so renaming one breaks scripts. The two
// DropCameraEnabled entries use shared stubs instead of functions from this table's own set.
const luaL_Reg kCameraScriptMethods[] = {
    {"SetViewport", &CameraSetViewport},
    {"SetZNear", &CameraSetZNear},
    {"SetZFar", &CameraSetZFar},
    {"SetZBias", &CameraSetZBias},
    {"SetAspectRatio", &CameraSetAspectRatio},
    {"SetFOVY", &CameraSetFOVY},
    {"SetLightingComplexity", &CameraSetLightingComplexity},
    {"GetTopDownScreenUVFromWorldPosition", &CameraGetTopDownScreenUV},
    {"GetBottomUpScreenUVFromWorldPosition", &CameraGetBottomUpScreenUV},
    {"GetMainCameraID", &CameraGetMainCameraID},
    {"SetMainCameraID", &CameraSetMainCameraID},
    {"SetDropCameraTransform", &CameraSetDropCameraTransform},
    {"SetDropCameraEnabled", &LuaScript::NoOpMethod},
    {"GetDropCameraTransform", &CameraGetDropCameraTransform},
    {"GetDropCameraEnabled", &LuaScript::ReturnFalseMethod},
};
} // namespace

void LuaScript::ClassInfo<CameraAPI>::Register(lua_State* L)
{
    CreateClassTable<CameraAPI>(L);
    for (const luaL_Reg& method : kCameraScriptMethods)
    {
        // The function is pushed above the class table, hence index -2. lua_setfield pops it
        // again, so the table is back on top for the next entry.
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
}

namespace Kestro::LuaScript::API
{
void Camera::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Camera>(stateHandle->State());
}

void Camera::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Camera>(L, table, name);
}

// Clears the cached manager so that one from an earlier context is not used with the new one. This
// also undoes Bind, so a test must call Bind after Initialise.
void Camera::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_cameras = nullptr;
    m_resolved = false;
}

// Only a lookup that finds the manager is remembered. A call made too early returns null and the
// next one tries again.
CameraComponentManager* Camera::Manager()
{
    if (m_resolved || !m_context)
        return m_cameras;
    auto* managers = static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId));
    ComponentManagerBase* found = managers ? managers->FindManager(fStringA("Camera")) : nullptr;
    if (found)
    {
        // A manager of another type under this name gives null, and that null is kept because the
        // lookup counts as resolved.
        m_cameras = dynamic_cast<CameraComponentManager*>(found);
        m_resolved = true;
    }
    return m_cameras;
}
} // namespace Kestro::LuaScript::API
