// The input device view over the process's input manager.
#include "application/ApplicationInterface.h"

#include "kestro/src/core/input/InputDeviceManager.h"
#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/platform/PlatformWindow.h"

#include <algorithm>

// Answers cursor, mouse and window queries by asking the input manager or window back end at each
// call, and keeps a list of listeners by kind. When a service is absent, the queries here return
// false, zero or an empty list.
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
    // Both kind and listener must match, so the same listener under another kind stays registered.
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
        if (m_listeners[i].kind == kind && m_listeners[i].listener == listener)
        {
            m_listeners.Erase(i);
            return;
        }
}

const fArray<InputWindowMessage>& ApplicationInterface::FrameWindowMessages()
{
    // The returned reference is to this member, so the next call overwrites what an earlier caller
    // still holds.
    m_frameMessages.Clear();
    if (InputDeviceManager* input = InputDeviceManager::Get())
        for (const InputMouseEvent& e : input->FrameMouseEvents())
            m_frameMessages.PushBack(InputWindowMessage{e.message, e.wheel});
    return m_frameMessages;
}

bool ApplicationInterface::GetCursorPixels(int32_t& x, int32_t& y)
{
    InputDeviceManager* input = InputDeviceManager::Get();
    if (!input)
        return false;
    // Reached only with a manager; otherwise x and y keep the caller's values.
    const InputMouseEvent& last = input->LastRecordedMouseEvent();
    x = last.x;
    y = last.y;
    return true;
}

float ApplicationInterface::GetFrameWheel()
{
    InputDeviceManager* input = InputDeviceManager::Get();
    // Takes the frame's last event alone, not a sum.
    return input && !input->FrameMouseEvents().IsEmpty() ? input->FrameMouseEvents().Back().wheel : 0.0f;
}

bool ApplicationInterface::ClientToScreen(int32_t& x, int32_t& y)
{
    PlatformWindowBackend* backend = PlatformWindow::Get();
    return m_window && backend && backend->ClientToScreen(static_cast<PlatformWindowHandle>(m_window), &x, &y);
}

void ApplicationInterface::MoveCursor(int32_t x, int32_t y)
{
    if (PlatformWindowBackend* backend = PlatformWindow::Get())
        backend->SetCursorPos(x, y);
}

void ApplicationInterface::SetWindow(void* handle, float width, float height)
{
    m_window = handle;
    // Clamping comes first because converting an out-of-range float to uint16_t is undefined:
    // 70000 becomes 65535, -5 becomes 0.
    m_clientWidth = static_cast<uint16_t>(std::clamp(width, 0.0f, 65535.0f));
    m_clientHeight = static_cast<uint16_t>(std::clamp(height, 0.0f, 65535.0f));
}
