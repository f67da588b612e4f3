// The input script class: callbacks, control contexts, the mouse through the world's cursor
// service and camera, touches, the frame's wheel messages and keyboard requests.
#include "scripting/engine/InputAPI.h"

#include "application/players/LuaPlayer.h"
#include "application/players/PlayerManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "script/host/LuaScript.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/EngineScriptServices.h"

#include <cmath>
#include <new>

using namespace Kestro::Lua;
using InputAPI = Kestro::LuaScript::API::Input;
using KeyboardToken = Kestro::LuaScript::API::Input::KeyboardRequestToken;

namespace
{
// Serves script calls about the mouse, touches, control contexts and on-screen keyboards, and lets
// the engine ask scripts whether input is stomped. SetOwner ties the object to the application's
// input devices, and Initialise ties it to the world's cursor and camera; the Lua entry points
// work through those pointers and give an empty, false or zero answer while one is null. The
// control context factory and the player manager are looked up through the owner at each call
// instead. Lock and stomp callbacks live in two maps with separate id counters, and IsInputStomped
// walks the stomp map.
const char kInputLabel[] = "Input";

#define INPUT_METHOD(method) KESTRO_SCRIPT_METHOD(InputAPI, kInputLabel, method)

ScriptInterfaceView* InterfaceOf(ScriptAPIs* owner)
{
    ScriptAPIOwner* app = owner ? owner->GetOwner() : nullptr;
    ScriptApplicationView* view = app ? app->GetApplicationView() : nullptr;
    return view ? view->GetInterfaceView() : nullptr;
}

int PushBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

int RegisterLockCallback(lua_State* L)
{
    INPUT_METHOD("RegisterLockCallback");
    // False picks the lock map and true the stomp map. Both count their ids from 1, so an id means
    // something only together with its kind.
    lua_pushinteger(L, self->AddCallback(false, LuaScript::OptFunction(ctx, 1)));
    return 1;
}

int UnregisterLockCallback(lua_State* L)
{
    INPUT_METHOD("UnregisterLockCallback");
    self->RemoveCallback(false, LuaScript::OptUInt32(ctx, 1, 0));
    return 0;
}

int RegisterStompCallback(lua_State* L)
{
    INPUT_METHOD("RegisterStompCallback");
    lua_pushinteger(L, self->AddCallback(true, LuaScript::OptFunction(ctx, 1)));
    return 1;
}

int UnregisterStompCallback(lua_State* L)
{
    INPUT_METHOD("UnregisterStompCallback");
    self->RemoveCallback(true, LuaScript::OptUInt32(ctx, 1, 0));
    return 0;
}

// An empty handle, from a missing factory or a null result of the factory, reaches the script as
// nil. The handle holds its reference until the object has been boxed; CollectContext drops the
// box's own.
int PushContext(lua_State* L, const fRefHandle<ControlContext>& context)
{
    if (context)
        LuaScript::PushObject(L, context.Get());
    else
        lua_pushnil(L);
    return 1;
}

int CreateGlobalControlContext(lua_State* L)
{
    INPUT_METHOD("CreateGlobalControlContext");
    const fStringA name(LuaScript::OptString(ctx, 1, ""));
    // The cast keeps the 32 bits, so values from 0x80000000 up turn negative: 0xFFFFFFFF becomes
    // -1.
    const int32_t priority = static_cast<int32_t>(LuaScript::OptUInt32(ctx, 2, 0));
    ControlContextFactory* controls = self->Controls();
    if (!controls)
        return PushContext(L, {});
    return PushContext(L, fRefHandle<ControlContext>(controls->CreateGlobalContext(name, priority)));
}

int CreatePlayerControlContext(lua_State* L)
{
    INPUT_METHOD("CreatePlayerControlContext");
    const fStringA name(LuaScript::OptString(ctx, 1, ""));
    const int playerIndex = LuaScript::ArgumentIndex(ctx, 2);
    Player* player = playerIndex ? LuaPlayer::Opt(L, playerIndex) : nullptr;
    const int32_t priority = static_cast<int32_t>(LuaScript::OptUInt32(ctx, 3, 0));
    ControlContextFactory* controls = self->Controls();
    if (!controls)
        return PushContext(L, {});
    // A context made without a player keeps the manager's invalid player, which owns no devices.
    if (!player && self->Players())
        player = self->Players()->GetInvalid().Get();
    return PushContext(L, fRefHandle<ControlContext>(controls->CreatePlayerContext(
                              name, player, player ? &player->DeviceMap() : nullptr, priority)));
}

int SetOptionsMenuOpen(lua_State* L)
{
    INPUT_METHOD("SetOptionsMenuOpen");
    const int index = LuaScript::ArgumentIndex(ctx, 1);
    // Only a boolean true sets the flag; a missing argument or one of another type clears it.
    self->optionsMenuOpen = index && lua_type(L, index) == LUA_TBOOLEAN && lua_toboolean(L, index);
    return 0;
}

int IsOptionsMenuOpen(lua_State* L)
{
    INPUT_METHOD("IsOptionsMenuOpen");
    return PushBool(L, self->optionsMenuOpen);
}

int IsMultiTouchAvailable(lua_State* L)
{
    INPUT_METHOD("IsMultiTouchAvailable");
    return PushBool(L, self->Devices() && self->Devices()->IsMultiTouchAvailable());
}

int GetDebugGestureCount(lua_State* L)
{
    INPUT_METHOD("GetDebugGestureCount");
    (void)self;
    lua_pushinteger(L, 0);
    return 1;
}

int GetTouchPositionsUV(lua_State* L)
{
    INPUT_METHOD("GetTouchPositionsUV");
    lua_newtable(L);
    InputDeviceView* devices = self->Devices();
    const uint32_t count = devices ? devices->GetTouchCount(InputAPI::kListenerKind) : 0;
    const TouchRecord* touches = count ? devices->GetTouches(InputAPI::kListenerKind) : nullptr;
    for (uint32_t i = 0; touches && i < count; ++i)
    {
        // The result is keyed by touch id, not by position: a touch with id 7 at (0.25, 0.5) gives
        // t[7] = {x = 0.25, y = 0.5}. Nothing here makes the ids start at 1 or run without gaps,
        // so scripts have to walk the table with pairs.
        lua_pushinteger(L, touches[i].id);
        lua_createtable(L, 0, 2);
        lua_pushnumber(L, touches[i].x);
        lua_setfield(L, -2, "x");
        lua_pushnumber(L, touches[i].y);
        lua_setfield(L, -2, "y");
        lua_settable(L, -3);
    }
    return 1;
}

int IsMouseDataAvailable(lua_State* L)
{
    INPUT_METHOD("IsMouseDataAvailable");
    return PushBool(L, self->Cursor() != nullptr);
}

int GetMousePositionUV(lua_State* L)
{
    INPUT_METHOD("GetMousePositionUV");
    float u = 0.0f, v = 0.0f;
    // Both are reset after a failure, whatever the call left in them. (0, 0) can also be a real
    // position, so scripts tell a missing cursor by IsMouseDataAvailable.
    if (!self->Cursor() || !self->Cursor()->GetPositionUV(u, v))
        u = v = 0.0f;
    lua_pushvector2(L, u, v);
    return 1;
}

int SetMousePositionUV(lua_State* L)
{
    INPUT_METHOD("SetMousePositionUV");
    float uv[2] = {0.0f, 0.0f};
    const int index = LuaScript::ArgumentIndex(ctx, 1);
    if (!index || !lua_tovector2(L, index, uv))
        uv[0] = uv[1] = 0.0f;
    if (self->Cursor())
        self->Cursor()->SetPositionUV(uv[0], uv[1]);
    return 0;
}

int GetMouseRay(lua_State* L)
{
    INPUT_METHOD("GetMouseRay");
    float u, v;
    // The order of the tests matters: u and v have no value until GetPositionUV succeeds, and they
    // are read only after that. The script gets no results at all if the cursor, its position or
    // the camera is missing.
    if (!self->Cursor() || !self->Cursor()->GetPositionUV(u, v) || !self->Camera())
        return 0;
    uint64_t camera = 0;
    float origin[3] = {}, direction[3] = {};
    // The camera is given v turned over: the cursor's 0.25 becomes 0.75.
    if (!self->Camera()->ScreenPointToRay(u, 1.0f - v, camera, origin, direction))
        return 0;
    const float length =
        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    lua_pushinteger(L, lua_Integer(camera));
    lua_pushvector3(L, origin[0], origin[1], origin[2]);
    // Scripts get a unit direction: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A zero
    // vector would divide by zero, so (0, 0, 1) is returned in its place.
    if (length > 0.0f)
        lua_pushvector3(L, direction[0] / length, direction[1] / length, direction[2] / length);
    else
        lua_pushvector3(L, 0.0f, 0.0f, 1.0f);
    return 3;
}

int GetMouseWheelDelta(lua_State* L)
{
    INPUT_METHOD("GetMouseWheelDelta");
    float sum = 0.0f;
    // Opposite turns in one frame cancel out: values 1 and -3 give -2. The sum stays 0 without
    // devices or wheel messages.
    if (InputDeviceView* devices = self->Devices())
        for (const InputWindowMessage& record : devices->FrameWindowMessages())
            if (record.message == InputAPI::kWheelMessage)
                sum += record.value;
    lua_pushnumber(L, sum);
    return 1;
}

int LuaHasMouseFocus(lua_State* L)
{
    INPUT_METHOD("LuaHasMouseFocus");
    return PushBool(L, self->Cursor() && self->Cursor()->HasFocus(InputAPI::kCursorClaimant));
}

int RetainMouseFocus(lua_State* L)
{
    INPUT_METHOD("RetainMouseFocus");
    if (self->Cursor())
        self->Cursor()->RetainFocus(InputAPI::kCursorClaimant);
    return 0;
}

int RelinquishMouseFocus(lua_State* L)
{
    INPUT_METHOD("RelinquishMouseFocus");
    if (self->Cursor())
        self->Cursor()->RelinquishFocus(InputAPI::kCursorClaimant);
    return 0;
}

int GetInputDeviceType(lua_State* L)
{
    INPUT_METHOD("GetInputDeviceType");
    (void)self;
    // A fixed answer, equal to InputDevice_KeyboardAndMouse in kInputDevices.
    lua_pushinteger(L, 1);
    return 1;
}

int AddMobileKeyboardRequest(lua_State* L)
{
    INPUT_METHOD("AddMobileKeyboardRequest");
    KeyboardToken* token = self->AddKeyboardRequest();
    if (!token)
    {
        lua_pushnil(L);
        return 1;
    }
    LuaScript::PushObject(L, token);
    return 1;
}

int RemoveMobileKeyboardRequest(lua_State* L)
{
    INPUT_METHOD("RemoveMobileKeyboardRequest");
    // A missing token does nothing. The request is matched by id, so removing the same token twice
    // leaves the list alone the second time.
    if (const KeyboardToken* token = LuaScript::OptObject<KeyboardToken>(ctx, 1))
        self->RemoveKeyboardRequest(token->requestId);
    return 0;
}

const LuaScript::MethodEntry kInputMethods[] = {
    {"RegisterLockCallback", &RegisterLockCallback},
    {"UnregisterLockCallback", &UnregisterLockCallback},
    {"RegisterStompCallback", &RegisterStompCallback},
    {"UnregisterStompCallback", &UnregisterStompCallback},
    {"CreateDebugControlContext", &LuaScript::NoOpMethod},
    {"CreateGlobalControlContext", &CreateGlobalControlContext},
    {"CreatePlayerControlContext", &CreatePlayerControlContext},
    {"SetOptionsMenuOpen", &SetOptionsMenuOpen},
    {"IsOptionsMenuOpen", &IsOptionsMenuOpen},
    {"IsMultiTouchAvailable", &IsMultiTouchAvailable},
    {"AddDebugGesture", &LuaScript::NoOpMethod},
    {"GetDebugGestureCount", &GetDebugGestureCount},
    {"GetTouchPositionsUV", &GetTouchPositionsUV},
    {"IsMouseDataAvailable", &IsMouseDataAvailable},
    {"GetMousePositionUV", &GetMousePositionUV},
    {"SetMousePositionUV", &SetMousePositionUV},
    {"GetMouseRay", &GetMouseRay},
    {"GetMouseWheelDelta", &GetMouseWheelDelta},
    {"LuaHasMouseFocus", &LuaHasMouseFocus},
    {"RetainMouseFocus", &RetainMouseFocus},
    {"RelinquishMouseFocus", &RelinquishMouseFocus},
    {"GetInputDeviceType", &GetInputDeviceType},
    {"AddMobileKeyboardRequest", &AddMobileKeyboardRequest},
    {"RemoveMobileKeyboardRequest", &RemoveMobileKeyboardRequest},
};

const LuaScript::IntegerConstant kInputDevices[] = {
    {"InputDevice_Gamepad", 0},     {"InputDevice_KeyboardAndMouse", 1}, {"InputDevice_WiiUDRC", 2},
    {"InputDevice_PhoneScreen", 3}, {"InputDevice_Tablet", 4},
};
} // namespace

namespace Kestro::LuaScript::API
{
Input::~Input()
{
    // The listeners are members of this object, so they have to leave both services before their
    // memory goes.
    if (m_devices)
        m_devices->RemoveListener(kListenerKind, &m_deviceListener);
    if (m_cursor)
        m_cursor->RemoveListener(kCursorClaimant);
}

void Input::SetOwner(ScriptAPIs* owner)
{
    // The old devices are left before m_devices is overwritten. This order also keeps a repeated
    // call with the same owner from listening twice.
    if (m_devices)
        m_devices->RemoveListener(kListenerKind, &m_deviceListener);
    LuaAPI::SetOwner(owner);
    ScriptInterfaceView* view = InterfaceOf(owner);
    m_devices = view ? view->GetInputDevices() : nullptr;
    if (m_devices)
        m_devices->AddListener(kListenerKind, &m_deviceListener);
}

ControlContextFactory* Input::Controls() const
{
    ScriptInterfaceView* view = InterfaceOf(Owner());
    return view ? view->GetControlContextFactory() : nullptr;
}

PlayerManager* Input::Players() const
{
    ScriptAPIOwner* app = Owner() ? Owner()->GetOwner() : nullptr;
    ScriptApplicationView* view = app ? app->GetApplicationView() : nullptr;
    return view ? view->GetPlayerManager() : nullptr;
}

void Input::RegisterModule(LuaStateHandle stateHandle)
{
    lua_State* L = stateHandle->State();
    ::LuaScript::PreloadModule<Input>(L);
    ::LuaScript::PreloadModule<ControlContext>(L);
    ::LuaScript::PreloadModule<ILogicalButton>(L);
    ::LuaScript::PreloadModule<ILogicalValue>(L);
    ::LuaScript::PreloadModule<ILogicalAxis>(L);
    ::LuaScript::PreloadModule<ILogicalPosition>(L);
    ::LuaScript::PreloadModule<KeyboardRequestToken>(L);
}

void Input::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Input>(L, table, name);
}

void Input::Initialise(ScriptContext* context)
{
    // The cursor follows the world, so the old service is left first, while the pointer still
    // leads to it.
    if (m_cursor)
        m_cursor->RemoveListener(kCursorClaimant);
    m_cursor = EngineScript::FindService<CursorService>(context);
    if (m_cursor)
        m_cursor->AddListener(kCursorClaimant, &m_cursorListener);
    ComponentManagerSet* managers = EngineScript::FindService<ComponentManagerSet>(context);
    ComponentManagerBase* camera = managers ? managers->FindManager(fStringA("Camera")) : nullptr;
    // The cast gives null if there is no Camera manager or if it does not implement
    // CameraScreenRays; GetMouseRay then returns nothing.
    m_camera = dynamic_cast<CameraScreenRays*>(camera);
    LuaAPI::Initialise(context);
}

uint32_t Input::AddCallback(bool stomp, const LuaRef& function)
{
    // A reference to the chosen kind's counter, so the key stored below is the id returned and the
    // other kind's counter stays put.
    uint32_t& next = stomp ? m_nextStompId : m_nextLockId;
    (stomp ? m_stompCallbacks : m_lockCallbacks)[next] = function;
    return next++;
}

void Input::RemoveCallback(bool stomp, uint32_t id)
{
    (stomp ? m_stompCallbacks : m_lockCallbacks).EraseKey(id);
}

bool Input::IsInputStomped(lua_State* L)
{
    // Ids are looked up one after the other: a callback may unregister itself or another.
    uint64_t next = 0;
    for (;;)
    {
        // Tested before the narrowing cast: after id 4294967295 next is 4294967296, which would be
        // cut to 0 and start the walk again.
        if (next > UINT32_MAX)
            return false;
        // LowerBound finds the first id not below next, so gaps and removed entries are passed
        // over. With ids 1 and 3, next goes 0, 2, 4 and the third lookup reaches the end.
        auto* node = m_stompCallbacks.LowerBound(uint32_t(next));
        if (node == m_stompCallbacks.End())
            return false;
        next = uint64_t(node->Key()) + 1;
        // An entry that holds nil (registered without a function) answers nothing.
        const LuaRef function = node->Value();
        if (function.Type() != LUA_TFUNCTION)
            continue;
        // Called protected: the engine asks outside any script call, so an error is logged and
        // that callback answers nothing.
        bool stomped = false;
        // The answer comes back through the address of `stomped`, held as the closure's upvalue.
        // The script function is the closure's one argument; the closure calls it and stores the
        // truth of its result. If the function raises an error, the store is not reached and
        // `stomped` stays false.
        lua_pushlightuserdata(L, &stomped);
        lua_pushcclosure(
            L,
            [](lua_State* S) -> int {
                ::LuaScript::CallOrResume(S, 0, 1);
                *static_cast<bool*>(lua_touserdata(S, lua_upvalueindex(1))) = lua_toboolean(S, -1);
                return 0;
            },
            1);
        function.Push(L);
        ::LuaScript::CallProtected(L, 1, "stomp callback");
        // The first true answer settles it, so callbacks with higher ids are not asked.
        if (stomped)
            return true;
    }
}

Input::KeyboardRequestToken* Input::AddKeyboardRequest()
{
    auto* token = new (std::nothrow) KeyboardRequestToken(m_nextKeyboardRequest);
    if (!token)
        return nullptr;
    // Moved on only after the allocation succeeded, so a failure uses up no id. The list keeps the
    // id, not the token: letting go of the token leaves the request in place until
    // RemoveKeyboardRequest is called.
    ++m_nextKeyboardRequest;
    m_keyboardRequests.PushBack(token->requestId);
    return token;
}

void Input::RemoveKeyboardRequest(uint32_t id)
{
    for (uint64_t i = 0; i < m_keyboardRequests.Count(); ++i)
        if (m_keyboardRequests[i] == id)
        {
            // The last id fills the gap, so the order is not kept: removing 42 from 42, 43, 44
            // leaves 44, 43. If the match is itself the last one, it is copied onto itself and
            // then erased.
            m_keyboardRequests[i] = m_keyboardRequests.Back();
            m_keyboardRequests.Erase(m_keyboardRequests.Count() - 1);
            return;
        }
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<InputAPI>::Register(lua_State* L)
{
    CreateClassTable<InputAPI>(L);
    SetMethods(L, kInputMethods);
    SetIntegerConstants(L, kInputDevices);
}
