// The one input device manager of the process: the platform-independent lists and the
// evaluation of bindings. Once per frame FrameUpdate polls the devices (the derived manager's
// Update), evaluates registered controls and hands over the frame's text, raw values and mouse
// events. Binding lists, controls and device values belong to the game thread; the lock guards
// only the incoming mouse events, the last recorded event and the recording flag.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/input/InputControls.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

class InputDevice;
class Win32SoftKeyboard;
class InputKeyInjector;

class InputDeviceManager
{
public:
    // The process's manager, or null.
    static InputDeviceManager* Get();
    // After the main window exists: takes a use of the window system, builds the manager over
    // the platform input back end and installs the window-message hook. False when it fails.
    static bool Create();
    // Removes the hook, deletes the manager and gives the window-system use back.
    static void Destroy();

    virtual Win32SoftKeyboard* GetSoftKeyboard() = 0;
    virtual InputKeyInjector* GetKeyInjector() = 0;
    virtual ~InputDeviceManager();
    // Polls the devices and evaluates the bindings; returns dt.
    virtual float Update(float dt) = 0;
    virtual float GetValue(InputControlId id) = 0;
    // Pairs of every value of magnitude at least 0.01; returns how many were written.
    virtual uint32_t GetActiveControls(InputControlId* ids, float* values, uint32_t max) = 0;
    // The codes typed since the last call, ending with 0.
    virtual void GetText(fArray<uint32_t>& out) = 0;
    // The device of an id's slot and player bits (16-23), or null.
    virtual InputDevice* GetDevice(InputControlId id) = 0;

    // The end of the application's input start: the flag is set and the mouse events recorded
    // before it, which no frame was ready for, are dropped (under the lock).
    void SwitchOn();
    bool IsSwitchedOn() const { return m_switchedOn; }

    // Game thread, once per frame.
    void FrameUpdate(float dt);
    void RegisterButton(LogicalControl* control);
    void UnregisterButton(LogicalControl* control);
    void LinkAxis(InputAxisControl* axis);
    void UnlinkAxis(InputAxisControl* axis);
    void LinkTextListener(InputTextListener* listener);
    void UnlinkTextListener(InputTextListener* listener);
    void LinkRawListener(InputRawListener* listener);
    void UnlinkRawListener(InputRawListener* listener);
    // Moves every active binding back to its registered list and evaluates all registered
    // bindings, larger chords first, so a chord suppresses its subsets.
    void UpdateBindings(float dt);
    bool EvaluateBinding(InputBinding* binding, float dt);

    // Window thread, under Lock(): the cursor position of the last mouse message, and an event
    // from the message, its wParam, that position and the wheel notches.
    void StoreCursorPosition(int32_t x, int32_t y);
    void RecordMouseEvent(uint32_t message, uint32_t wParam, float wheel);
    fCriticalSection& Lock() { return m_lock; }

    // Readers of the interface layer (game thread).
    const fArray<InputMouseEvent>& FrameMouseEvents() const { return m_frameEvents; }
    const InputMouseEvent& LastRecordedMouseEvent() const { return m_lastEventFrame; }
    void SetMouseRecording(bool on);
    bool MouseRecordingFrameCopy() const { return m_recordingFrame; }

    bool vibrationEnabled = true;

protected:
    InputDeviceManager();
    // Unregisters every control and listener (deleting the buttons' bindings).
    void UnregisterAll();

private:
    static void AppendEvent(fArray<InputMouseEvent>& list, const InputMouseEvent& e);

    fCriticalSection m_lock;
    fArray<InputMouseEvent> m_frameEvents;
    fArray<InputMouseEvent> m_incomingEvents;
    InputMouseEvent m_lastEvent;
    InputMouseEvent m_lastEventFrame;
    bool m_recording = false;
    bool m_recordingFrame = false;
    bool m_switchedOn = false;
    int32_t m_cursorX = 0;
    int32_t m_cursorY = 0;

    InputList<InputAxisControl> m_axes;
    InputList<LogicalControl> m_buttons;
    InputList<InputTextListener> m_textListeners;
    InputList<InputRawListener> m_rawListeners;
    // Indexed by input count - 1.
    InputList<InputBinding> m_registered[4];
    InputList<InputBinding> m_active[4];
    fArray<uint32_t> m_text;
};
