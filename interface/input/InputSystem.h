// The application's one input service: the controls definitions, the control system, the
// context factory, the timed device effects, the pointer and the pool of the contexts' state
// nodes. Built with the application, started
// once the start-up content is loaded, stepped in each frame's input phase. Frame thread.
#pragma once

#include "interface/input/ControlContextFactory.h"
#include "interface/input/ControlSystem.h"
#include "interface/input/DeviceEffectTimers.h"
#include "interface/input/LogicalControlManager.h"
#include "interface/input/Pointer.h"
#include "kestro/src/core/memory/fLockFreePool.h"

#include <vector>

class fConfigPresetSource;
class PointerWindowSource;

class InputSystem
{
public:
    InputSystem();
    ~InputSystem();
    InputSystem(const InputSystem&) = delete;
    InputSystem& operator=(const InputSystem&) = delete;

    // The built-in devices, the loaded resources' records and (only when every resource device
    // was known) the "Controls" configuration; then the pointer's window.
    void Init(const std::vector<const InputDeviceRecord*>& devices,
              const std::vector<const LogicalControlsRecord*>& controlSets, fConfigPresetSource* config,
              PointerWindowSource* window);
    // After the device layer and the touch router: the control system, the effects, the pointer,
    // while running.
    void FrameStep(float dt);

    // "input: " and the registered contexts (name and priority), the watchers, the pointer's
    // claimant, the frames stepped since the first line (how long start-up took differs from run
    // to run; the frames between lines do not) and the presses of every registered button by name.
    void WriteLine(fStringA& line);

    void SetActive(bool active) { m_active = active; }
    bool IsRunning() const { return m_active && m_initialised; }

    LogicalControlManager& Definitions() { return m_manager; }
    ControlSystem& Controls() { return m_controlSystem; }
    ControlContextFactory& GetContextFactory() { return m_factory; }
    DeviceEffectTimers& EffectTimers() { return m_effects; }
    Pointer& GetPointer() { return m_pointer; }
    fLockFreePool& StateNodes() { return m_stateNodes; }

private:
    // Declaration order is the start-up order, but the state-node pool comes first so that it
    // goes last; the factory and the pointer hold no state that outlives the system. Contexts
    // must be gone before the system is.
    fLockFreePool m_stateNodes;
    LogicalControlManager m_manager;
    ControlSystem m_controlSystem;
    ControlContextFactory m_factory{&m_manager, &m_controlSystem, &m_stateNodes};
    DeviceEffectTimers m_effects;
    Pointer m_pointer;
    uint64_t m_frames = 0;
    uint64_t m_firstLineFrame = ~uint64_t(0);
    bool m_active = false;
    bool m_initialised = false;
};
