// A device manager over fake devices for the input layer's tests: named devices in slots, and a
// table of control values the bindings and value listeners read. One per test; it registers
// itself as the process's manager for its lifetime.
#pragma once

#include "kestro/src/core/input/InputDevice.h"
#include "kestro/src/core/input/InputDeviceManager.h"

#include <map>
#include <string>

class FakeInputDevice final : public InputDevice
{
public:
    FakeInputDevice(const char* name, uint32_t kind) : m_name(name), m_kind(kind) {}
    const char* GetName() const override { return m_name.c_str(); }
    uint32_t GetKind() const override { return m_kind; }

private:
    std::string m_name;
    uint32_t m_kind;
};

class FakeInputManager final : public InputDeviceManager
{
public:
    FakeInputManager() = default;
    ~FakeInputManager() override { UnregisterAll(); }

    Win32SoftKeyboard* GetSoftKeyboard() override { return nullptr; }
    InputKeyInjector* GetKeyInjector() override { return nullptr; }
    float Update(float dt) override
    {
        UpdateBindings(dt);
        return dt;
    }
    // Threshold levels are not part of a control's identity.
    float GetValue(InputControlId id) override
    {
        auto it = values.find(id & 0x0FFFFFFFu);
        return it == values.end() ? 0.0f : it->second;
    }
    uint32_t GetActiveControls(InputControlId*, float*, uint32_t) override { return 0; }
    void GetText(fArray<uint32_t>& out) override { out.Clear(); }
    InputDevice* GetDevice(InputControlId id) override
    {
        auto it = devices.find(id & 0x00FF0000u);
        return it == devices.end() ? nullptr : &it->second;
    }

    void AddDevice(uint32_t slot, const char* name, uint32_t kind) { devices.emplace(slot, FakeInputDevice(name, kind)); }
    void Set(InputControlId id, float value) { values[id & 0x0FFFFFFFu] = value; }

    std::map<uint32_t, FakeInputDevice> devices;
    std::map<uint32_t, float> values;
};
