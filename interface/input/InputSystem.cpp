// Start-up and the frame step of the input service.
#include "interface/input/InputSystem.h"

#include "interface/input/ControlContext.h"

#include <cstdio>
#include <map>
#include <string>

namespace
{
// The state-node pool grows by chunks of this many nodes: a context of the shipped game holds a
// few dozen states.
constexpr size_t kInputStateNodesPerChunk = 64;
} // namespace

// The header bytes are added on top of 64 times the node size, so a chunk has room for 64 whole
// nodes beside its own header.
InputSystem::InputSystem()
    : m_stateNodes(&fDefaultParentAllocator(), ControlContext::kStateNodeBytes,
                   kInputStateNodesPerChunk * ControlContext::kStateNodeBytes + fLockFreePool::kChunkHeaderBytes)
{
}

InputSystem::~InputSystem() = default;

void InputSystem::Init(const std::vector<const InputDeviceRecord*>& devices,
                       const std::vector<const LogicalControlsRecord*>& controlSets, fConfigPresetSource* config,
                       PointerWindowSource* window)
{
    // The built-in devices go in first because a device name stays with the set that took it
    // first: a loaded device that also calls itself "Keyboard" cannot displace this one in
    // DeviceSet.
    m_manager.AddDevice(LogicalControlManager::BuiltInKeyboard());
    m_manager.AddDevice(LogicalControlManager::BuiltInMouse());
    // One device of unknown type keeps the configuration out.
    if (m_manager.LoadResources(devices, controlSets))
        m_manager.LoadFromConfig(config);
    m_pointer.SetWindow(window);
    // This alone does not start the frame step: IsRunning also needs SetActive(true), which may
    // come before or after Init.
    m_initialised = true;
}

void InputSystem::FrameStep(float dt)
{
    if (!IsRunning())
        return;
    ++m_frames;
    m_controlSystem.Update(dt);
    m_effects.Update(dt);
    m_pointer.Update();
}

void InputSystem::WriteLine(fStringA& line)
{
    // All ones marks that no line has been written yet. The first call stores the current count
    // and so reports 0 frames; calls at frames 500 and 620 report 0 and 120.
    if (m_firstLineFrame == ~uint64_t(0))
        m_firstLineFrame = m_frames;
    std::string text = "input: contexts";
    // The map adds up a button's presses over the contexts that hold it and sorts them by name, so
    // the order of the contexts does not change the list.
    std::map<std::string, uint32_t> presses;
    char number[64];
    const std::vector<ControlContext*>& contexts = m_controlSystem.Contexts();
    for (const ControlContext* c : contexts)
    {
        std::snprintf(number, sizeof number, " %d", c->Priority());
        text += " ";
        text += c->Name().CStr() ? c->Name().CStr() : "";
        text += number;
        for (const auto& entry : c->ButtonStates())
        {
            // An id outside the name list has no name to be reported under, so its presses are
            // left out.
            const int32_t id = entry.key;
            if (id >= 0 && uint64_t(id) < m_manager.ButtonCount())
                presses[m_manager.ButtonName(id).CStr() ? m_manager.ButtonName(id).CStr() : ""] += entry.value.PressCount();
        }
    }
    if (contexts.empty())
        text += " none";
    const int32_t claimant = m_pointer.IsClaimant(0) ? 0 : m_pointer.IsClaimant(1) ? 1 : -1;
    std::snprintf(number, sizeof number, "; watchers %llu chords, %llu codes; pointer ",
                  static_cast<unsigned long long>(m_controlSystem.ChordWatcherCount()),
                  static_cast<unsigned long long>(m_controlSystem.CodeWatcherCount()));
    text += number;
    text += claimant == 0 ? "interface" : claimant == 1 ? "scripts" : "none";
    std::snprintf(number, sizeof number, "; frames %llu; presses", static_cast<unsigned long long>(m_frames - m_firstLineFrame));
    text += number;
    bool any = false;
    for (const auto& [name, count] : presses)
    {
        std::snprintf(number, sizeof number, " %u", count);
        text += any ? ", " : " ";
        text += name;
        text += number;
        any = true;
    }
    if (!any)
        text += " none";
    line = fStringA(text.c_str());
}
