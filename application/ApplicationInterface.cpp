// The program's control table and the input device view over the process's input manager.
#include "application/ApplicationInterface.h"

#include "kestro/src/core/input/InputDeviceManager.h"
#include "kestro/src/core/window/fWindowSystem.h"

namespace
{
struct ControlRow
{
    const char* name;
    LogicalControlKind kind;
};
// The named controls scripts may ask a context for.
const ControlRow kProgramControls[] = {
    {"Confirm", LogicalControlKind::Button},     {"Cancel", LogicalControlKind::Button},
    {"Pause", LogicalControlKind::Button},       {"CameraZoom", LogicalControlKind::Axis},
    {"CameraRotate", LogicalControlKind::Axis},  {"CameraSpeed", LogicalControlKind::Value},
    {"Pointer", LogicalControlKind::Position},
};
} // namespace

ApplicationInterface::ApplicationInterface()
{
    for (const ControlRow& row : kProgramControls)
        m_controls.AddControl(row.name, row.kind);
}

bool ApplicationInterface::IsCursorInsideGameWindow()
{
    return fWindowSystem::IsCursorInsideGameWindow();
}

void ApplicationInterface::AddListener(uint32_t kind, InputSystemListener* listener)
{
    if (listener)
        m_listeners.PushBack(Registration{kind, listener});
}

void ApplicationInterface::RemoveListener(uint32_t kind, InputSystemListener* listener)
{
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
        if (m_listeners[i].kind == kind && m_listeners[i].listener == listener)
        {
            m_listeners.Erase(i);
            return;
        }
}

const fArray<InputWindowMessage>& ApplicationInterface::FrameWindowMessages()
{
    m_frameMessages.Clear();
    if (InputDeviceManager* input = InputDeviceManager::Get())
        for (const InputMouseEvent& e : input->FrameMouseEvents())
            m_frameMessages.PushBack(InputWindowMessage{e.message, e.wheel});
    return m_frameMessages;
}
