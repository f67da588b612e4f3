/*
 * Reads buffered input events under acquisition rules and turns them into float values for pads
 * and mice. The active flag states what is wanted and m_notAcquired what is so; ReadDeviceEvents
 * brings the two together on each read, so a change of activity takes effect only there. The
 * records it returns are meant for HandleEvent, which maps a record's offset to an index in the
 * value array. BeginFrame has to come before a frame's events, because mouse movement is summed.
 */
#include "kestro/src/core/input/DirectInputDevice.h"

#include <cmath>
#include <cstring>

DirectInputDevice::DirectInputDevice(PlatformInputBackend* backend, const PlatformInputDeviceInfo& info,
                                     uint32_t kind, uint32_t slot, uint32_t valueCount)
    : InputValueDevice(valueCount), m_backend(backend), m_id(info.id), m_kind(kind), m_slot(slot)
{
    std::memcpy(m_instanceName, info.instanceName, sizeof(m_instanceName));
    std::memcpy(m_productName, info.productName, sizeof(m_productName));
    m_instanceName[sizeof(m_instanceName) - 1] = 0;
    m_productName[sizeof(m_productName) - 1] = 0;
}

DirectInputDevice::~DirectInputDevice()
{
    m_backend->Unacquire(m_id);
    m_backend->CloseDevice(m_id);
}

uint32_t DirectInputDevice::ReadEvents(PlatformInputEvent* buffer)
{
    return ReadDeviceEvents(buffer, kEventBuffer);
}

uint32_t DirectInputDevice::ReadDeviceEvents(PlatformInputEvent* buffer, uint32_t capacity)
{
    if (!m_active)
    {
        // The flag makes the release happen once, not on every read while inactive.
        if (!m_notAcquired)
        {
            m_backend->Unacquire(m_id);
            m_notAcquired = true;
        }
        return 0;
    }
    bool justAcquired = false;
    if (m_notAcquired)
    {
        if (m_backend->Acquire(m_id) != kPlatformInputOk)
            return 0;
        m_notAcquired = false;
        justAcquired = true;
    }
    uint32_t count = 0;
    const int32_t r = m_backend->ReadEvents(m_id, buffer, capacity, &count);
    // The batch after acquiring is still read, which takes it out of the buffer, but is reported
    // as empty.
    if (r == kPlatformInputOk)
        return justAcquired ? 0 : count;
    // Release events may be lost with the input, so a held button would otherwise stay pressed.
    ZeroValues();
    m_backend->Unacquire(m_id);
    m_notAcquired = true;
    // Other errors end this read; the next one starts by acquiring again.
    if (r != kPlatformInputNotAcquired && r != kPlatformInputLost)
        return 0;
    // Lost input is taken back in the same frame when the device allows it.
    if (m_backend->Acquire(m_id) != kPlatformInputOk)
        return 0;
    m_notAcquired = false;
    count = 0;
    return m_backend->ReadEvents(m_id, buffer, capacity, &count) == kPlatformInputOk ? count : 0;
}

DirectInputPad::DirectInputPad(PlatformInputBackend* backend, const PlatformInputDeviceInfo& info, uint32_t padNumber)
    : DirectInputDevice(backend, info, InputIds::kKindDirectInputPad, InputIds::PadSlot(padNumber + 1), kValueCount)
{
}

// Value layout: buttons 0-31, four hats of four values 32-47, axes 48-53, sliders 54-55. The count
// check keeps these fixed indices inside the array.
void DirectInputPad::HandleEvent(const PlatformInputEvent& e, bool clear)
{
    if (m_count < kValueCount)
        return;
    const uint32_t off = e.offset;
    if (off >= 48 && off <= 79)
    {
        m_values[off - 48] = (e.data & 0x80) ? 1.0f : 0.0f;
        return;
    }
    if (off <= 20 && off % 4 == 0)
    {
        // Signed thousandths: offset 8 with data -500 sets value 50 to -0.5.
        m_values[48 + off / 4] = float(int32_t(e.data)) / 1000.0f;
        return;
    }
    if (off == 24 || off == 28)
    {
        // Sliders are stretched from 0..1000 to -1..1, so 250 gives -0.5.
        m_values[54 + (off - 24) / 4] = float(int32_t(e.data)) / 1000.0f * 2.0f - 1.0f;
        return;
    }
    if (off >= 32 && off <= 44 && off % 4 == 0)
    {
        // Offsets advance by four and each hat owns four values, so the offset equals the index of
        // its first value.
        float* hat = m_values + 32 + (off - 32);  // up, right, down, left
        hat[0] = hat[1] = hat[2] = hat[3] = 0.0f;
        // A low word of 0xFFFF means centred, which leaves all four directions at zero.
        if (clear || (e.data & 0xFFFF) == 0xFFFF)
            return;
        const uint32_t deg = e.data;
        // Hundredths of a degree to radians. 4500 gives about 0.707 for both up and right; the
        // minus signs in the later quadrants turn negative sines and cosines into positive
        // amounts.
        float a = float(deg) * 0.00017453294f;
        if (deg < 9000)
            hat[0] = std::cos(a), hat[1] = std::sin(a);
        else if (deg < 18000)
            hat[1] = std::sin(a), hat[2] = -std::cos(a);
        else if (deg < 27000)
            hat[2] = -std::cos(a), hat[3] = -std::sin(a);
        else
        {
            if (a > 6.2831855f)
                a = 6.2831855f;
            hat[0] = std::cos(a), hat[3] = -std::sin(a);
        }
    }
}

DirectInputMouse::DirectInputMouse(PlatformInputBackend* backend, const PlatformInputDeviceInfo& info)
    : DirectInputDevice(backend, info, InputIds::kKindMouse, InputIds::kSlotMouse, kValueCount),
      m_swapped(backend->MouseButtonsSwapped())
{
}

void DirectInputMouse::BeginFrame()
{
    if (m_count < kValueCount)
        return;
    // HandleEvent adds to these three, so without the reset movement would pile up over frames.
    // The button values before them persist.
    m_values[4] = m_values[5] = m_values[6] = 0.0f;
}

void DirectInputMouse::HandleEvent(const PlatformInputEvent& e, bool)
{
    if (m_count < kValueCount)
        return;
    if (e.offset == 0 || e.offset == 4 || e.offset == 8)
    {
        m_values[4 + e.offset / 4] += float(int32_t(e.data));
        return;
    }
    if (e.offset >= 12 && e.offset <= 15)
    {
        // Offsets 12-15 become buttons 0-3. With swapped buttons the XOR exchanges the first two:
        // offset 12 sets value 1 and offset 13 sets value 0.
        uint32_t button = e.offset - 12;
        // Value 0 is always the primary button.
        if (m_swapped && button < 2)
            button ^= 1;
        m_values[button] = (e.data & 0x80) ? 1.0f : 0.0f;
    }
}
