// Headless input back end: virtual pads, joysticks, mouse and keyboard whose state and buffered
// events tests set. Reset gives the system mouse and keyboard and no pads.
#pragma once

#include "kestro/src/platform/PlatformInputQueues.h"

class PlatformInputHeadless final : public PlatformInputQueues
{
public:
    static constexpr uint64_t kMouseId = 1;
    static constexpr uint64_t kKeyboardId = 2;

    PlatformInputHeadless();

    const char* Name() const override { return "headless"; }
    bool Start() override { return true; }
    void Stop() override {}
    uint32_t EnumerateDevices(PlatformInputDeviceInfo* out, uint32_t capacity) override;
    bool OpenDevice(uint64_t id, uint32_t bufferSize) override;
    bool GetPadState(uint32_t slot, PlatformPadState* out) override;
    void SetPadVibration(uint32_t slot, uint16_t low, uint16_t high) override;
    bool MouseButtonsSwapped() override;

    // Test controls.
    void Reset();
    // Adds a device; returns its id.
    uint64_t AddDevice(const PlatformInputDeviceInfo& info);
    // Queues an event on an open device; while it is not acquired events are kept, as a driver
    // buffers them, and a later acquisition sees them.
    void PushEvent(uint64_t id, uint32_t offset, uint32_t data);
    void SetPad(uint32_t slot, bool connected, const PlatformPadState& state = {});
    void GetPadVibration(uint32_t slot, uint16_t* low, uint16_t* high) const;
    void SetMouseButtonsSwapped(bool swapped);
    // The next read of the device fails with `code`; the next acquisition fails when `failAcquire`.
    void FailNextRead(uint64_t id, int32_t code);
    void FailAcquire(uint64_t id, bool failAcquire);
    void FailOpen(uint64_t id, bool fail);
    bool IsAcquired(uint64_t id) const;
    bool IsOpen(uint64_t id) const;

private:
    struct Pad
    {
        bool connected = false;
        PlatformPadState state;
        uint16_t low = 0;
        uint16_t high = 0;
    };
    Pad m_pads[4];
    bool m_swapped = false;
    uint64_t m_nextId = 1;
};
