// Devices read as buffered events: further pads (56 values), the system mouse (7) and, in its
// own file, the keyboard. A device alternates between acquired and not acquired with its
// active flag; losing activity zeroes its values, and the first batch after acquiring is
// dropped so events buffered while away are never replayed.
#pragma once

#include "kestro/src/core/input/InputControlId.h"
#include "kestro/src/core/input/InputDevice.h"
#include "kestro/src/platform/PlatformInput.h"

class DirectInputDevice : public InputValueDevice
{
public:
    static constexpr uint32_t kEventBuffer = 1024;

    DirectInputDevice(PlatformInputBackend* backend, const PlatformInputDeviceInfo& info, uint32_t kind,
                      uint32_t slot, uint32_t valueCount);
    ~DirectInputDevice() override;
    const char* GetName() const override { return m_instanceName; }
    const char* GetProductName() const override { return m_productName; }
    uint32_t GetKind() const override { return m_kind; }

    // At most kEventBuffer records; 0 while inactive or on failure.
    virtual uint32_t ReadEvents(PlatformInputEvent* buffer);
    virtual void BeginFrame() {}
    virtual void HandleEvent(const PlatformInputEvent& e, bool clear) = 0;

    uint32_t SlotCode() const { return m_slot; }
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    bool IsAcquired() const { return !m_notAcquired; }

protected:
    // Reads from the back end with the acquisition rules; `capacity` bounds the count.
    uint32_t ReadDeviceEvents(PlatformInputEvent* buffer, uint32_t capacity);

    PlatformInputBackend* m_backend;
    uint64_t m_id;
    uint32_t m_kind;
    uint32_t m_slot;
    char m_instanceName[260];
    char m_productName[260];
    bool m_active = false;
    bool m_notAcquired = true;
};

class DirectInputPad final : public DirectInputDevice
{
public:
    static constexpr uint32_t kValueCount = 56;
    DirectInputPad(PlatformInputBackend* backend, const PlatformInputDeviceInfo& info, uint32_t padNumber);
    // Joystick-state offsets: axes 0-20, sliders 24/28, hats 32-44, buttons 48-79.
    void HandleEvent(const PlatformInputEvent& e, bool clear) override;
};

class DirectInputMouse final : public DirectInputDevice
{
public:
    static constexpr uint32_t kValueCount = 7;
    DirectInputMouse(PlatformInputBackend* backend, const PlatformInputDeviceInfo& info);
    // Movement counts are per frame.
    void BeginFrame() override;
    void HandleEvent(const PlatformInputEvent& e, bool clear) override;

private:
    bool m_swapped;
};
