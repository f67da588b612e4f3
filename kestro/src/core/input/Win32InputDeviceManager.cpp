/*
 * Brings the input system up and down and turns device state into control values. Create takes a
 * use of the window system, builds the manager, runs Init and then hooks the window messages;
 * Destroy undoes this, starting with the hook. EnumerateDevices fills the device tables, and until
 * it has run most lookups find nothing. Update then runs once per frame: it settles which devices
 * are active, refreshes their values and evaluates the bindings. GetValue and GetDevice decode the
 * bit fields of a control id to reach those values.
 */
#include "kestro/src/core/input/Win32InputDeviceManager.h"

#include "kestro/src/core/input/DirectInputKeyboard.h"
#include "kestro/src/core/input/InputLog.h"
#include "kestro/src/core/input/InputWindowMessageHook.h"
#include "kestro/src/core/input/WindowMessageMouse.h"
#include "kestro/src/core/input/XInputPad.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/platform/PlatformInput.h"
#include "kestro/src/platform/PlatformWindow.h"

#include <cmath>
#include <ctime>

namespace
{
// Milliseconds of the monotonic clock, cut to 32 bits: 12 s and 345678901 ns give 12345. The count
// wraps after about 49.7 days, so compare ticks by unsigned difference.
uint32_t ManagerTickCount()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

float ValueOf(InputDevice* device, uint32_t index)
{
    // Every device the manager owns keeps values; the soft keyboard has none.
    return device ? static_cast<InputValueDevice*>(device)->Value(index) : 0.0f;
}
}  // namespace

bool InputDeviceManager::Create()
{
    if (Get())
        return true;
    // The use taken here is given back on the failure path below, or otherwise by Destroy.
    if (!fWindowSystem::AcquireUse())
        return false;
    auto* manager = new Win32InputDeviceManager(PlatformInput::Get());
    if (!manager->Init())
    {
        delete manager;
        fWindowSystem::ReleaseUse();
        return false;
    }
    // Hooked last, because the hook reads the manager's devices and Init may still be creating the
    // window-message mouse.
    fWindowSystem::AddMessageCallback(&InputWindowMessageHook);
    return true;
}

void InputDeviceManager::Destroy()
{
    InputDeviceManager* manager = Get();
    if (!manager)
        return;
    // The hook goes first: it fetches the manager for each message and follows its device
    // pointers, which the delete below ends.
    fWindowSystem::RemoveMessageCallback(&InputWindowMessageHook);
    delete manager;
    fWindowSystem::ReleaseUse();
}

Win32InputDeviceManager::Win32InputDeviceManager(PlatformInputBackend* backend) : m_backend(backend) {}

Win32InputDeviceManager::~Win32InputDeviceManager()
{
    // The soft keyboard's listener leaves the lists before they go.
    m_softKeyboard.Cancel();
    UnregisterAll();
    ReleaseDevices();
    // The back end's start and stop run where the window's event pump does: SDL's event pump
    // reads the joysticks, and stopping them elsewhere destroys a lock the pump may be waiting on.
    PlatformInputBackend* backend = m_backend;
    RunOnWindowThreadOrHere([backend] { backend->Stop(); });
}

bool Win32InputDeviceManager::Init()
{
    // The switch is read at this point only, so setting it after Init creates no mouse.
    if (windowMessageMouseSwitch && !m_messageMouse)
        m_messageMouse = new WindowMessageMouse;
    bool started = false;
    PlatformInputBackend* backend = m_backend;
    // The lambda writes to a local of this frame, so the call has to finish before the test below
    // reads it.
    RunOnWindowThreadOrHere([backend, &started] { started = backend->Start(); });
    if (!started)
        fLogInputWarn("the input back end \"%s\" did not start; only window-message input works", m_backend->Name());
    return true;
}

// m_devices owns the mouse, the keyboard and the further pads; m_mouse, m_keyboard and m_pads
// point at the same objects and must not be deleted as well. Old m_pads entries stay behind, so
// m_padCount has to bound every read of them.
void Win32InputDeviceManager::ReleaseDevices()
{
    for (uint32_t i = 0; i < m_deviceCount; ++i)
        delete m_devices[i];
    m_deviceCount = m_padCount = 0;
    m_mouse = nullptr;
    m_keyboard = nullptr;
    for (uint32_t i = 0; i < m_xpadCount; ++i)
        delete m_xpads[i];
    m_xpadCount = 0;
    delete m_messageMouse;
    m_messageMouse = nullptr;
}

void Win32InputDeviceManager::EnumerateDevices()
{
    constexpr uint32_t kMaxFound = 64;
    PlatformInputDeviceInfo found[kMaxFound];
    uint32_t n = m_backend->EnumerateDevices(found, kMaxFound);
    // Keeps the loop inside the array if the back end reports more devices than were asked for.
    if (n > kMaxFound)
        n = kMaxFound;
    for (uint32_t i = 0; i < n && m_deviceCount < kMaxDirectInputDevices; ++i)
    {
        const PlatformInputDeviceInfo& info = found[i];
        // Pads that serve a player slot are read there, never twice.
        if (info.playerSlotDevice)
            continue;
        // Only the low byte selects the device class; higher bits of the type are ignored.
        const uint32_t type = info.type & 0xFF;
        const bool mouse = type == kPlatformInputTypeMouse && !m_mouse && info.systemMouse;
        const bool keyboard = type == kPlatformInputTypeKeyboard && !m_keyboard && info.systemKeyboard;
        const bool pad = type >= 0x14 && type <= 0x18 && m_padCount < kMaxDirectInputPads;
        if (!mouse && !keyboard && !pad)
            continue;
        // Opened before the object exists, so a device that fails to open takes no table entry,
        // and a later system mouse or keyboard in the list can still be chosen.
        if (!m_backend->OpenDevice(info.id, DirectInputDevice::kEventBuffer))
            continue;
        DirectInputDevice* device;
        if (mouse)
            device = m_mouse = new DirectInputMouse(m_backend, info);
        else if (keyboard)
            device = m_keyboard = new DirectInputKeyboard(m_backend, info);
        else
            device = m_pads[m_padCount] = new DirectInputPad(m_backend, info, m_padCount), ++m_padCount;
        m_devices[m_deviceCount++] = device;
    }
    // All four slot objects are made whether or not a pad is plugged in; Poll finds that out.
    // Starting at m_xpadCount keeps a repeated call from making them twice.
    for (uint32_t i = m_xpadCount; i < kXInputPads; ++i)
        m_xpads[m_xpadCount++] = new XInputPad(i);
}

// Null until EnumerateDevices has opened a system keyboard.
InputKeyInjector* Win32InputDeviceManager::GetKeyInjector()
{
    return m_keyboard;
}

// Zeroing on deactivation keeps a key held at that moment from staying down. The player-slot pads
// and the window-message mouse are not in m_devices and are unaffected.
void Win32InputDeviceManager::SetDevicesActive(bool active)
{
    for (uint32_t i = 0; i < m_deviceCount; ++i)
    {
        m_devices[i]->SetActive(active);
        if (!active)
            m_devices[i]->ZeroValues();
    }
}

float Win32InputDeviceManager::Update(float dt)
{
    // The exchange consumes the note. Values are zeroed even if the window has regained the focus
    // before this update, when the foreground test below would see no change.
    if (m_focusLost.exchange(false, std::memory_order_acquire))
        SetDevicesActive(false);
    PlatformWindowBackend* windows = PlatformWindow::Get();
    void* foreground = windows->GetForegroundWindow();
    bool match = false;
    // Climbs from the main window through its parents, so the devices are also active when an
    // ancestor window is the foreground one. No main window or no handle means no match.
    if (fWindow* main = fWindowSystem::GetMainWindow())
        for (void* h = main->handle; h && !match; h = windows->GetParent(h))
            match = h == foreground;
    SetDevicesActive(match);

    // With the switch on, the cursor test replaces the foreground result, but only while the first
    // three mouse values are all zero.
    if (cursorOverWindowSwitch && m_mouse && m_mouse->Value(0) == 0.0f && m_mouse->Value(1) == 0.0f &&
        m_mouse->Value(2) == 0.0f)
    {
        int32_t x = 0, y = 0;
        windows->GetCursorPos(&x, &y);
        fWindow* main = fWindowSystem::GetMainWindow();
        SetDevicesActive(main && windows->WindowFromPoint(x, y) == main->handle);
    }

    for (uint32_t i = 0; i < m_xpadCount; ++i)
        m_xpads[i]->Poll(m_backend, vibrationEnabled);
    if (m_messageMouse)
        m_messageMouse->ApplyQueue(*this);

    // One buffer serves every device in turn, so a device's events must be handled before the next
    // device is read.
    PlatformInputEvent events[DirectInputDevice::kEventBuffer];
    for (uint32_t i = 0; i < m_deviceCount; ++i)
    {
        DirectInputDevice* d = m_devices[i];
        const uint32_t count = d->ReadEvents(events);
        d->BeginFrame();
        for (uint32_t e = 0; e < count; ++e)
            d->HandleEvent(events[e], false);
    }
    UpdateBindings(0.0f);
    m_lastTick = ManagerTickCount();
    return dt;
}

// Bits 16 to 18 hold the player and bits 19 to 23 the slot code. For id 0x300000 the code is 6,
// halved to 3, which gives m_xpads[2] once the pads exist. Null when nothing matches.
InputDevice* Win32InputDeviceManager::GetDevice(InputControlId id)
{
    uint32_t player = (id >> 16) & 0x7;
    if (player > 4)
        player = 0;
    // Bit 19 is compared with the slot, so an id with it set names no device.
    const uint32_t slot = (id >> 19) & 0x1F;
    if (slot & 1)
        return nullptr;
    switch (slot >> 1)
    {
    case 1:
    case 2:
    case 3:
    case 4:
    {
        if (player > 1)
            return nullptr;
        const uint32_t n = slot >> 1;
        if (n <= m_xpadCount)
            return m_xpads[n - 1];
        const uint32_t pad = n - m_xpadCount;
        return pad >= 1 && pad <= m_padCount ? m_pads[pad - 1] : nullptr;
    }
    case 6: return player == 0 ? m_keyboard : nullptr;
    case 7: return player == 0 ? m_mouse : nullptr;
    case 8: return player == 0 ? m_messageMouse : nullptr;
    default: return nullptr;
    }
}

// An id with slot or player bits reads one particular device; an id without them reads by kind and
// combines all pads of that kind. Absent devices read as 0.
float Win32InputDeviceManager::GetValue(InputControlId id)
{
    const uint32_t kind = id & InputIds::kKindMask;
    const uint32_t index = id & InputIds::kIndexMask;
    if (id & (InputIds::kSlotMask | InputIds::kPlayerMask))
    {
        if (kind == InputIds::kKindXInputPad)
        {
            const uint32_t player = (id >> 16) & 0xF;
            if (player >= 2 && player <= 4)
                return 0.0f;
            const uint32_t slot = (id >> 20) & 0xF;
            // Poll leaves a disconnected pad's last values in place, so without the connection
            // test a button held while unplugging would stay down.
            if (slot < 1 || slot > 4 || slot > m_xpadCount || !m_xpads[slot - 1]->IsConnected())
                return 0.0f;
            return m_xpads[slot - 1]->Value(index);
        }
        return ValueOf(GetDevice(id), index);
    }
    switch (kind)
    {
    case InputIds::kKindMouse: return ValueOf(m_mouse, index);
    case InputIds::kKindKeyboard: return ValueOf(m_keyboard, index);
    case InputIds::kKindWindowMessageMouse: return ValueOf(m_messageMouse, index);
    case InputIds::kKindDirectInputPad:
    {
        if (m_padCount == 1)
            return m_pads[0]->Value(index);
        // The value furthest from zero wins with its sign kept: 0.5 and -0.8 give -0.8. On a tie
        // the earlier pad stays.
        float best = 0.0f;
        for (uint32_t i = 0; i < m_padCount; ++i)
        {
            const float v = m_pads[i]->Value(index);
            if (std::fabs(v) > std::fabs(best))
                best = v;
        }
        return best;
    }
    case InputIds::kKindXInputPad:
    {
        float best = 0.0f;
        for (uint32_t i = 0; i < m_xpadCount; ++i)
        {
            if (!m_xpads[i]->IsConnected())
                continue;
            const float v = m_xpads[i]->Value(index);
            if (std::fabs(v) > std::fabs(best))
                best = v;
        }
        return best;
    }
    default: return 0.0f;
    }
}

// Lists the controls of the devices in m_devices whose value is at least 0.01 in size, so tiny
// readings do not count. Both arrays need room for max entries; the scan stops once they are full.
uint32_t Win32InputDeviceManager::GetActiveControls(InputControlId* ids, float* values, uint32_t max)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_deviceCount && n < max; ++i)
    {
        DirectInputDevice* d = m_devices[i];
        for (uint32_t k = 0; k < d->ValueCount() && n < max; ++k)
        {
            const float v = d->Value(k);
            if (std::fabs(v) >= 0.01f)
            {
                // Kind, slot code and index occupy separate bits, so the result can be passed back
                // to GetValue.
                ids[n] = d->GetKind() | d->SlotCode() | k;
                values[n++] = v;
            }
        }
    }
    return n;
}

void Win32InputDeviceManager::GetText(fArray<uint32_t>& out)
{
    if (m_keyboard)
        m_keyboard->TakeText(out);
    else
    {
        // Without a keyboard the caller still receives one element, 0, instead of an empty list.
        out.Clear();
        out.PushBack(0);
    }
}
