// Start-up and the frame step of the input service.
#include "interface/input/InputSystem.h"

InputSystem::InputSystem() = default;
InputSystem::~InputSystem() = default;

void InputSystem::Init(const std::vector<const InputDeviceRecord*>& devices,
                       const std::vector<const LogicalControlsRecord*>& controlSets, fConfigPresetSource* config,
                       PointerWindowSource* window)
{
    m_manager.AddDevice(LogicalControlManager::BuiltInKeyboard());
    m_manager.AddDevice(LogicalControlManager::BuiltInMouse());
    // One device of unknown type keeps the configuration out.
    if (m_manager.LoadResources(devices, controlSets))
        m_manager.LoadFromConfig(config);
    m_pointer.SetWindow(window);
    m_initialised = true;
}

void InputSystem::FrameStep(float dt)
{
    if (!IsRunning())
        return;
    m_controlSystem.Update(dt);
    m_effects.Update(dt);
    m_pointer.Update();
}
