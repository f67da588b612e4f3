// The application's input and interface services as the script classes reach them: the input
// system (controls definitions, control system, context factory, pointer), the built-in string
// verifier, the input
// device manager's touches (none on this platform) and frame window messages, and the cursor over
// the game window. Game thread only.
#pragma once

#include "interface/ScriptInterfaceView.h"
#include "interface/input/InputSystem.h"
#include "interface/input/PointerWindowSource.h"
#include "interface/text/StringVerifier.h"

class ApplicationInterface final : public ScriptInterfaceView, public InputDeviceView, public PointerWindowSource
{
public:
    ApplicationInterface() = default;

    // ScriptInterfaceView
    ControlContextFactory* GetControlContextFactory() override { return &m_input.GetContextFactory(); }
    InputDeviceView* GetInputDevices() override { return this; }
    StringVerifier* GetStringVerifier() override { return &m_verifier; }
    bool IsCursorInsideGameWindow() override;
    bool IsCommunityTranslationActive() override { return false; }

    // InputDeviceView
    void AddListener(uint32_t kind, InputSystemListener* listener) override;
    void RemoveListener(uint32_t kind, InputSystemListener* listener) override;
    bool IsMultiTouchAvailable() override { return false; }
    uint32_t GetTouchCount(uint32_t) override { return 0; }
    const TouchRecord* GetTouches(uint32_t) override { return nullptr; }
    // The input device manager's mouse events of this frame, read again at each call.
    const fArray<InputWindowMessage>& FrameWindowMessages() override;

    // PointerWindowSource: the device layer's cursor and this frame's mouse events, the main
    // window's client size and the window back end's cursor.
    bool GetCursorPixels(int32_t& x, int32_t& y) override;
    void GetClientSize(uint16_t& width, uint16_t& height) override
    {
        width = m_clientWidth;
        height = m_clientHeight;
    }
    bool ClientToScreen(int32_t& x, int32_t& y) override;
    void MoveCursor(int32_t x, int32_t y) override;
    float GetFrameWheel() override;
    // The main window (null headless) and its client size, given once the start-up content is in.
    void SetWindow(void* handle, float width, float height);

    InputSystem& Input() { return m_input; }
    uint64_t ListenerCount() const { return m_listeners.Count(); }

private:
    struct Registration
    {
        uint32_t kind;
        InputSystemListener* listener;
    };
    InputSystem m_input;
    void* m_window = nullptr;
    uint16_t m_clientWidth = 0;
    uint16_t m_clientHeight = 0;
    BuiltInStringVerifier m_verifier;
    fArray<Registration> m_listeners;
    fArray<InputWindowMessage> m_frameMessages;
};
