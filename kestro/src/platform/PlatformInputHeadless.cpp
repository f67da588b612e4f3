// Headless input back end: records behind one mutex; events wait in per-device queues.
#include "kestro/src/platform/PlatformInputHeadless.h"

#include <cstring>

// Simulates the input devices in memory, with no hardware behind them: setters script pads,
// devices, events and failures, and the interface calls report that script back. Reset builds the
// starting state, and the constructor runs it too, so a mouse and a keyboard exist from the start.
// Devices are looked up by id, while pads sit in four fixed slots outside the device list. Public
// calls take m_mutex themselves, and it is not recursive, so code already holding it must go
// through Find and Push rather than another public method.
PlatformInputHeadless::PlatformInputHeadless()
{
    Reset();
}

// Ids restart here: the mouse gets 1, the keyboard 2, and the next AddDevice 3. An id kept from
// before a reset may therefore name a different device afterwards.
void PlatformInputHeadless::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.clear();
    for (Pad& p : m_pads)
        p = Pad{};
    m_swapped = false;
    m_nextId = 1;
    Device mouse;
    mouse.info.id = m_nextId++;
    mouse.info.type = kPlatformInputTypeMouse;
    mouse.info.systemMouse = true;
    std::strcpy(mouse.info.instanceName, "Mouse");
    std::strcpy(mouse.info.productName, "Mouse");
    m_devices.push_back(mouse);
    Device keyboard;
    keyboard.info.id = m_nextId++;
    keyboard.info.type = kPlatformInputTypeKeyboard;
    keyboard.info.systemKeyboard = true;
    std::strcpy(keyboard.info.instanceName, "Keyboard");
    std::strcpy(keyboard.info.productName, "Keyboard");
    m_devices.push_back(keyboard);
}

uint32_t PlatformInputHeadless::EnumerateDevices(PlatformInputDeviceInfo* out, uint32_t capacity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t n = 0;
    for (const Device& d : m_devices)
    {
        if (n < capacity)
            out[n] = d.info;
        // Counts past capacity too: with two devices and capacity 1, one record is written and 2
        // is returned, so a caller must not read that many entries unchecked.
        ++n;
    }
    return n;
}

// The buffer size is ignored. Opening a device that is already open succeeds again.
bool PlatformInputHeadless::OpenDevice(uint64_t id, uint32_t)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Device* d = Find(id);
    if (!d || d->failOpen)
        return false;
    d->open = true;
    return true;
}

bool PlatformInputHeadless::GetPadState(uint32_t slot, PlatformPadState* out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // On false, *out keeps whatever the caller had in it.
    if (slot >= 4 || !m_pads[slot].connected)
        return false;
    *out = m_pads[slot].state;
    return true;
}

void PlatformInputHeadless::SetPadVibration(uint32_t slot, uint16_t low, uint16_t high)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stored even while the slot has no pad connected.
    if (slot < 4)
    {
        m_pads[slot].low = low;
        m_pads[slot].high = high;
    }
}

bool PlatformInputHeadless::MouseButtonsSwapped()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_swapped;
}

uint64_t PlatformInputHeadless::AddDevice(const PlatformInputDeviceInfo& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Device d;
    d.info = info;
    // Replaces any id the caller filled in; the returned one is what later calls need.
    d.info.id = m_nextId++;
    m_devices.push_back(d);
    return d.info.id;
}

void PlatformInputHeadless::PushEvent(uint64_t id, uint32_t offset, uint32_t data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Push(Find(id), offset, data);
}

void PlatformInputHeadless::SetPad(uint32_t slot, bool connected, const PlatformPadState& state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (slot >= 4)
        return;
    m_pads[slot].connected = connected;
    // The vibration values are left alone, so they outlast a disconnect until Reset or the next
    // SetPadVibration.
    m_pads[slot].state = state;
}

void PlatformInputHeadless::GetPadVibration(uint32_t slot, uint16_t* low, uint16_t* high) const
{
    std::lock_guard<std::mutex> lock(const_cast<PlatformInputHeadless*>(this)->m_mutex);
    *low = slot < 4 ? m_pads[slot].low : 0;
    *high = slot < 4 ? m_pads[slot].high : 0;
}

void PlatformInputHeadless::SetMouseButtonsSwapped(bool swapped)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_swapped = swapped;
}

void PlatformInputHeadless::FailNextRead(uint64_t id, int32_t code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Device* d = Find(id))
        d->failNextRead = code;
}

void PlatformInputHeadless::FailAcquire(uint64_t id, bool failAcquire)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Device* d = Find(id))
        d->failAcquire = failAcquire;
}

// Stays in force until called with false, since OpenDevice doesn't clear it; a device already open
// stays open.
void PlatformInputHeadless::FailOpen(uint64_t id, bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Device* d = Find(id))
        d->failOpen = fail;
}

bool PlatformInputHeadless::IsAcquired(uint64_t id) const
{
    // Locking the mutex and calling Find both need a non-const object, hence the cast.
    auto* self = const_cast<PlatformInputHeadless*>(this);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    const Device* d = self->Find(id);
    return d && d->acquired;
}

bool PlatformInputHeadless::IsOpen(uint64_t id) const
{
    auto* self = const_cast<PlatformInputHeadless*>(this);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    const Device* d = self->Find(id);
    return d && d->open;
}
