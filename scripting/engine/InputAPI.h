// api.input: control contexts for all players or one, the scripts' lock and stomp callbacks, the
// mouse (view position, ray into the world, wheel, focus), touch points, the options-menu flag and
// on-screen keyboard requests; and the script types it hands out: "ControlContext", the four
// logical-control types and "Kestro::LuaScript::API::Input::KeyboardRequestToken". Script thread
// only; the cursor service and the camera follow the world context.
#pragma once

#include "interface/ScriptInterfaceView.h"
#include "interface/input/ControlContext.h"
#include "interface/input/ControlContextFactory.h"
#include "interface/input/CursorService.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "script/host/binding/LuaAPI.h"

class PlayerManager;

namespace Kestro::LuaScript::API
{
class Input : public LuaAPI
{
public:
    // The input layer's kind under which the object listens, and its cursor claimant.
    static constexpr uint32_t kListenerKind = 4;
    static constexpr uint32_t kCursorClaimant = 1;
    static constexpr uint32_t kFirstKeyboardRequest = 42;
    static constexpr uint32_t kWheelMessage = 0x20A;

    // Counted; deleted at its last reference.
    class KeyboardRequestToken final : public fRefCountedPlain
    {
    public:
        explicit KeyboardRequestToken(uint32_t id) : requestId(id) {}
        const uint32_t requestId;
    };

    Input() = default;
    ~Input() override;

    void SetOwner(ScriptAPIs* owner) override;
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // Calls the stomp callbacks in id order, each protected (an error is logged and answers
    // nothing), until one answers a true value.
    bool IsInputStomped(Kestro::Lua::lua_State* L);

    // For the methods.
    uint32_t AddCallback(bool stomp, const LuaRef& function);
    void RemoveCallback(bool stomp, uint32_t id);
    uint64_t CallbackCount(bool stomp) const { return (stomp ? m_stompCallbacks : m_lockCallbacks).Size(); }
    KeyboardRequestToken* AddKeyboardRequest();
    void RemoveKeyboardRequest(uint32_t id);
    const fArray<uint32_t>& KeyboardRequests() const { return m_keyboardRequests; }
    bool optionsMenuOpen = false;

    CursorService* Cursor() const { return m_cursor; }
    InputDeviceView* Devices() const { return m_devices; }
    CameraScreenRays* Camera() const { return m_camera; }
    ControlContextFactory* Controls() const;
    PlayerManager* Players() const;

private:
    struct DeviceListener final : InputSystemListener
    {
        bool OnInputSystemNotification() override { return true; }
    };
    struct CursorClaim final : CursorListener
    {
        bool OnCursorNotification() override { return true; }
    };

    DeviceListener m_deviceListener;
    CursorClaim m_cursorListener;
    CursorService* m_cursor = nullptr;
    InputDeviceView* m_devices = nullptr;
    CameraScreenRays* m_camera = nullptr;
    uint32_t m_nextLockId = 1;
    uint32_t m_nextStompId = 1;
    fTreeMap<uint32_t, LuaRef> m_lockCallbacks;
    fTreeMap<uint32_t, LuaRef> m_stompCallbacks;
    uint32_t m_nextKeyboardRequest = kFirstKeyboardRequest;
    fArray<uint32_t> m_keyboardRequests;
};
} // namespace Kestro::LuaScript::API

namespace InputScript
{
// __gc of the counted boxes: empties the box, then drops its reference (a script calling the
// handler itself releases once).
int CollectContext(Kestro::Lua::lua_State* L);
int CollectKeyboardToken(Kestro::Lua::lua_State* L);
} // namespace InputScript

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Input, "Kestro::LuaScript::API::Input", nullptr);
KESTRO_LUA_CLASS(ControlContext, "ControlContext", &InputScript::CollectContext);
KESTRO_LUA_CLASS(ILogicalButton, "ILogicalButton", nullptr);
KESTRO_LUA_CLASS(ILogicalValue, "ILogicalValue", nullptr);
KESTRO_LUA_CLASS(ILogicalAxis, "ILogicalAxis", nullptr);
KESTRO_LUA_CLASS(ILogicalPosition, "ILogicalPosition", nullptr);
KESTRO_LUA_CLASS(Kestro::LuaScript::API::Input::KeyboardRequestToken,
                 "Kestro::LuaScript::API::Input::KeyboardRequestToken", &InputScript::CollectKeyboardToken);
