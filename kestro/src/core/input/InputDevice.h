// The base of every input device, and the device that keeps an array of float values (buttons
// 0 or 1, sticks and axes -1 to 1). Controls read value k of a device by its kind, slot and k.
#pragma once

#include <cstdint>

class InputDevice
{
public:
    virtual void* GetPlatformObject() { return nullptr; }
    virtual ~InputDevice() = default;
    virtual const char* GetName() const = 0;
    virtual const char* GetProductName() const { return GetName(); }
    virtual void SetVibrationLow(float) {}
    virtual void SetVibrationHigh(float) {}
    virtual uint32_t GetKind() const = 0;
};

class InputValueDevice : public InputDevice
{
public:
    explicit InputValueDevice(uint32_t valueCount);
    ~InputValueDevice() override;
    InputValueDevice(const InputValueDevice&) = delete;
    InputValueDevice& operator=(const InputValueDevice&) = delete;

    uint32_t ValueCount() const { return m_count; }
    float Value(uint32_t index) const { return index < m_count ? m_values[index] : 0.0f; }
    float* Values() { return m_values; }
    void ZeroValues();

protected:
    float* m_values = nullptr;
    uint32_t m_count = 0;
};
