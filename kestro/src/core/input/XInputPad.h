// A pad in one of the four player slots ("XB360 Pad"), 21 values: 14 buttons, four sticks after
// the dead zone (Y positive up), two triggers 0..1 and "unplugged" (1 while disconnected).
#pragma once

#include "kestro/src/core/input/InputControlId.h"
#include "kestro/src/core/input/InputDevice.h"

class PlatformInputBackend;

class XInputPad final : public InputValueDevice
{
public:
    static constexpr uint32_t kValueCount = 21;
    static constexpr uint32_t kUnplugged = 20;

    explicit XInputPad(uint32_t userIndex);
    const char* GetName() const override { return "XB360 Pad"; }
    uint32_t GetKind() const override { return InputIds::kKindXInputPad; }
    void SetVibrationLow(float speed) override { m_low = speed; }
    void SetVibrationHigh(float speed) override { m_high = speed; }

    // Once per frame: a disconnected pad keeps its last values except "unplugged".
    void Poll(PlatformInputBackend* backend, bool vibrationEnabled);
    uint32_t SlotCode() const { return m_slot; }
    bool IsConnected() const { return m_connected; }

    // The stick reading of a signed 16-bit value with the dead zone: full deflection is exactly
    // 1 and -1.
    static float StickValue(int16_t v);

private:
    uint32_t m_slot;
    uint32_t m_userIndex;
    bool m_connected = false;
    float m_low = 0.0f;
    float m_high = 0.0f;
};
