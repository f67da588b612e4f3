/*
 * Turns the back end's raw pad state into float values, once per Poll. Connection is tracked
 * first, then vibration is sent, and then buttons, sticks and triggers are scaled.
 */
#include "kestro/src/core/input/XInputPad.h"

#include "kestro/src/platform/PlatformInput.h"

XInputPad::XInputPad(uint32_t userIndex)
    : InputValueDevice(kValueCount), m_slot(InputIds::PadSlot(userIndex + 1)), m_userIndex(userIndex)
{
    // Matches m_connected, which starts false; Poll rewrites this value only when the connection
    // changes.
    if (m_count > kUnplugged)
        m_values[kUnplugged] = 1.0f;
}

// Subtracting the dead zone makes the value rise from 0 at its edge without a jump. Each side has
// its own divisor because the raw range is uneven: 32767 gives 26213.6 / 26213.6 = 1, and -32768
// gives -26214.6 / 26214.6 = -1.
float XInputPad::StickValue(int16_t raw)
{
    const float v = float(raw);
    if (v > 6553.4f)
        return (v - 6553.4f) / 26213.6f;
    if (v < -6553.4f)
        return (v + 6553.4f) / 26214.6f;
    return 0.0f;
}

void XInputPad::Poll(PlatformInputBackend* backend, bool vibrationEnabled)
{
    if (m_count < kValueCount)
        return;
    PlatformPadState s;
    const bool connected = backend->GetPadState(m_userIndex, &s);
    if (connected != m_connected)
    {
        m_values[kUnplugged] = connected ? 0.0f : 1.0f;
        m_connected = connected;
    }
    if (!connected)
        return;
    // Speeds are expected in 0..1: 0.5 becomes 32767 and 1 becomes 65535.
    if (vibrationEnabled)
        backend->SetPadVibration(m_userIndex, uint16_t(int(m_low * 65535.0f)), uint16_t(int(m_high * 65535.0f)));
    // The position in this table is the value index. Masks 0x0400 and 0x0800 are left out, so
    // 0x1000 is index 10; reordering would renumber the controls.
    static constexpr uint16_t kBits[14] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040,
                                           0x0080, 0x0100, 0x0200, 0x1000, 0x2000, 0x4000, 0x8000};
    for (uint32_t i = 0; i < 14; ++i)
        m_values[i] = (s.buttons & kBits[i]) ? 1.0f : 0.0f;
    m_values[14] = StickValue(s.thumbLX);
    m_values[15] = StickValue(s.thumbLY);
    m_values[16] = StickValue(s.thumbRX);
    m_values[17] = StickValue(s.thumbRY);
    m_values[18] = float(s.leftTrigger) / 255.0f;
    m_values[19] = float(s.rightTrigger) / 255.0f;
}
