// The input device view over the process's input manager.
#include "application/ApplicationInterface.h"

#include "kestro/src/core/input/InputDeviceManager.h"
#include "kestro/src/core/window/fWindowSystem.h"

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
