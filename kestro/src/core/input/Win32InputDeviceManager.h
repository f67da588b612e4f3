// The input manager of this platform: the four player-slot pads, up to four further pads, the
// system mouse and keyboard read as buffered events from the platform input back end, the
// window-message mouse (off by default) and the soft keyboard. Devices are active only while
// the main window is in the foreground.
#pragma once

#include "kestro/src/core/input/InputDeviceManager.h"
#include "kestro/src/core/input/Win32SoftKeyboard.h"

#include <atomic>

class PlatformInputBackend;
class XInputPad;
class DirectInputDevice;
class DirectInputPad;
class DirectInputMouse;
class DirectInputKeyboard;
class WindowMessageMouse;
class InputDevice;

class Win32InputDeviceManager final : public InputDeviceManager
{
public:
    static constexpr uint32_t kMaxDirectInputDevices = 7;
    static constexpr uint32_t kMaxDirectInputPads = 4;
    static constexpr uint32_t kXInputPads = 4;

    explicit Win32InputDeviceManager(PlatformInputBackend* backend);
    ~Win32InputDeviceManager() override;

    // Creates the window-message mouse when switched on and starts the back end. Always true.
    bool Init();
    // Creates the buffered devices and the four player-slot pads (the "RefreshInputDevices" task).
    void EnumerateDevices();

    Win32SoftKeyboard* GetSoftKeyboard() override { return &m_softKeyboard; }
    InputKeyInjector* GetKeyInjector() override;
    float Update(float dt) override;
    float GetValue(InputControlId id) override;
    uint32_t GetActiveControls(InputControlId* ids, float* values, uint32_t max) override;
    void GetText(fArray<uint32_t>& out) override;

    InputDevice* GetDevice(InputControlId id) override;
    void SetDevicesActive(bool active);
    // Window thread: the devices become inactive, with zero values, at the next update (device
    // values belong to the game thread).
    void NoteFocusLost() { m_focusLost.store(true, std::memory_order_release); }

    DirectInputKeyboard* Keyboard() const { return m_keyboard; }
    DirectInputMouse* Mouse() const { return m_mouse; }
    WindowMessageMouse* MessageMouse() const { return m_messageMouse; }
    uint32_t DirectInputPadCount() const { return m_padCount; }
    uint32_t DirectInputDeviceCount() const { return m_deviceCount; }

    // Off by default: the mouse fed from window messages, and activity only while the cursor is
    // over the main window.
    bool windowMessageMouseSwitch = false;
    bool cursorOverWindowSwitch = false;

private:
    void ReleaseDevices();

    PlatformInputBackend* m_backend;
    DirectInputPad* m_pads[kMaxDirectInputPads] = {};
    uint32_t m_padCount = 0;
    DirectInputMouse* m_mouse = nullptr;
    DirectInputKeyboard* m_keyboard = nullptr;
    WindowMessageMouse* m_messageMouse = nullptr;
    DirectInputDevice* m_devices[kMaxDirectInputDevices] = {};
    uint32_t m_deviceCount = 0;
    XInputPad* m_xpads[kXInputPads] = {};
    uint32_t m_xpadCount = 0;
    Win32SoftKeyboard m_softKeyboard;
    uint32_t m_lastTick = 0;
    std::atomic<bool> m_focusLost{false};
};
