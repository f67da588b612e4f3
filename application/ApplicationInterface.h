// The application's input and interface services as the script classes reach them: the control
// system with the program's table of named controls, the built-in string verifier, the input
// device manager's touches (none on this platform) and frame window messages, and the cursor over
// the game window. Game thread only.
#pragma once

#include "interface/ScriptInterfaceView.h"
#include "interface/input/ControlSystem.h"
#include "interface/text/StringVerifier.h"

class ApplicationInterface final : public ScriptInterfaceView, public InputDeviceView
{
public:
    // Fills the control table with the program's controls.
    ApplicationInterface();

    // ScriptInterfaceView
    ControlContextManager* GetControlContextManager() override { return &m_controls.Contexts(); }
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

    ControlSystem& Controls() { return m_controls; }
    uint64_t ListenerCount() const { return m_listeners.Count(); }

private:
    struct Registration
    {
        uint32_t kind;
        InputSystemListener* listener;
    };
    ControlSystem m_controls;
    BuiltInStringVerifier m_verifier;
    fArray<Registration> m_listeners;
    fArray<InputWindowMessage> m_frameMessages;
};
