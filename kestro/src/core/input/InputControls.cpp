// Logical controls and listeners: registration with the manager, bindings, and the text ring.
#include "kestro/src/core/input/InputControls.h"

#include "kestro/src/core/input/InputDeviceManager.h"

LogicalControl::~LogicalControl()
{
    ClearBindings();
}

bool LogicalControl::AddBinding(const InputControlId* ids, uint32_t count)
{
    if (count == 0 || count > 4)
        return false;
    for (InputBinding* b : bindings)
    {
        if (b->count != count)
            continue;
        bool same = true;
        for (uint32_t i = 0; i < count && same; ++i)
            same = b->ids[i] == ids[i];
        if (same)
            return true;
    }
    InputBinding* b = new InputBinding;
    b->count = count;
    for (uint32_t i = 0; i < count; ++i)
    {
        b->ids[i] = ids[i];
        b->thresholds[i] = InputIds::ThresholdOf(ids[i]);
    }
    bindings.PushBack(b);
    if (enabled)
    {
        if (InputDeviceManager* m = InputDeviceManager::Get())
        {
            // Registering again links the new binding and evaluates it.
            m->UnregisterButton(this);
            m->RegisterButton(this);
        }
    }
    return true;
}

void LogicalControl::ClearBindings()
{
    if (InputDeviceManager* m = InputDeviceManager::Get())
        m->UnregisterButton(this);
    for (InputBinding* b : bindings)
    {
        if (b->list)
            b->list->Remove(b);
        delete b;
    }
    bindings.Clear();
    registered = false;
}

void LogicalControl::SetEnabled(bool on)
{
    enabled = on;
    InputDeviceManager* m = InputDeviceManager::Get();
    if (!m)
        return;
    if (on)
        m->RegisterButton(this);
    else
        m->UnregisterButton(this);
}

uint32_t LogicalControl::TakePresses()
{
    const uint32_t n = pressesAccumulated;
    pressesAccumulated = 0;
    return n;
}

InputAxisControl::~InputAxisControl()
{
    if (InputDeviceManager* m = InputDeviceManager::Get())
        m->UnlinkAxis(this);
}

void InputAxisControl::AddInput(InputControlId id)
{
    id &= 0x0FFFFFFF;
    for (uint32_t i = 0; i < count; ++i)
        if (ids[i] == id)
            return;
    if (count < 4)
        ids[count++] = id;
    Refresh();
}

void InputAxisControl::SetEnabled(bool on)
{
    enabled = on;
    Refresh();
}

void InputAxisControl::Refresh()
{
    InputDeviceManager* m = InputDeviceManager::Get();
    if (enabled && count > 0)
    {
        if (m && !list)
            m->LinkAxis(this);
        return;
    }
    if (m)
        m->UnlinkAxis(this);
    registered = false;
    value = 0.0f;
}

InputTextListener::~InputTextListener()
{
    Unregister();
}

void InputTextListener::Register()
{
    if (InputDeviceManager* m = InputDeviceManager::Get())
        m->LinkTextListener(this);
}

void InputTextListener::Unregister()
{
    if (InputDeviceManager* m = InputDeviceManager::Get())
        m->UnlinkTextListener(this);
    registered = false;
    readIndex = writeIndex = 0;
}

void InputTextListener::Write(uint32_t code)
{
    ring[writeIndex] = code;
    writeIndex = (writeIndex + 1) % kSize;
    if (writeIndex == readIndex)
        readIndex = (readIndex + 1) % kSize;
}

bool InputTextListener::Read(uint32_t* code)
{
    if (readIndex == writeIndex)
        return false;
    *code = ring[readIndex];
    readIndex = (readIndex + 1) % kSize;
    return true;
}

InputRawListener::~InputRawListener()
{
    Unregister();
}

void InputRawListener::Register()
{
    if (InputDeviceManager* m = InputDeviceManager::Get())
        m->LinkRawListener(this);
}

void InputRawListener::Unregister()
{
    if (InputDeviceManager* m = InputDeviceManager::Get())
        m->UnlinkRawListener(this);
    registered = false;
    count = 0;
}
