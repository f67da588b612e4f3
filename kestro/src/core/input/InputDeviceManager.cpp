// Binding evaluation and the per-frame hand-over of controls, text, raw values and mouse events.
#include "kestro/src/core/input/InputDeviceManager.h"

#include "kestro/src/core/input/InputLog.h"
#include "kestro/src/core/window/fWindowCursorSystem.h"
#include "kestro/src/platform/WindowConstants.h"

#include <cmath>

KESTRO_LOG_CHANNEL(g_logInput, "fInput");

namespace
{
InputDeviceManager* g_manager = nullptr;
}

InputDeviceManager* InputDeviceManager::Get()
{
    return g_manager;
}

InputDeviceManager::InputDeviceManager()
{
    g_manager = this;
}

InputDeviceManager::~InputDeviceManager()
{
    UnregisterAll();
    if (g_manager == this)
        g_manager = nullptr;
}

void InputDeviceManager::UnregisterAll()
{
    while (LogicalControl* c = m_buttons.First())
        c->ClearBindings();  // unregisters, then deletes the bindings
    while (InputAxisControl* a = m_axes.First())
        UnlinkAxis(a);
    while (InputTextListener* t = m_textListeners.First())
        UnlinkTextListener(t);
    while (InputRawListener* r = m_rawListeners.First())
        UnlinkRawListener(r);
}

void InputDeviceManager::SwitchOn()
{
    fScopedLock lock(m_lock);
    m_switchedOn = true;
    m_incomingEvents.Clear();
}

void InputDeviceManager::FrameUpdate(float dt)
{
    for (uint32_t n = 0; n < 4; ++n)
    {
        for (InputBinding* b = m_registered[n].First(); b; b = b->listNext)
            b->pressesThisFrame = 0, b->activeTime = 0.0f;
        for (InputBinding* b = m_active[n].First(); b; b = b->listNext)
            b->pressesThisFrame = 0, b->activeTime = 0.0f;
    }
    dt = Update(dt);
    for (uint32_t n = 0; n < 4; ++n)
        for (InputBinding* b = m_active[n].First(); b; b = b->listNext)
            b->heldTime += dt, b->activeTime += dt;

    for (InputAxisControl* a = m_axes.First(); a; a = a->listNext)
    {
        float v = a->count ? GetValue(a->ids[0]) : 0.0f;
        for (uint32_t i = 1; i < a->count; ++i)
        {
            const float w = GetValue(a->ids[i]);
            if (std::fabs(w) > std::fabs(v))
                v = w;
        }
        a->value = v;
    }

    for (LogicalControl* c = m_buttons.First(); c; c = c->listNext)
    {
        c->heldTime = c->activeTime = 0.0f;
        c->pressesThisFrame = 0;
        c->down = false;
        for (InputBinding* b : c->bindings)
        {
            c->pressesThisFrame += b->pressesThisFrame;
            c->pressesAccumulated += b->pressesThisFrame;
            c->down |= b->pressed;
            c->heldTime = std::fmax(c->heldTime, b->heldTime);
            c->activeTime = std::fmax(c->activeTime, b->activeTime);
        }
    }

    GetText(m_text);
    for (uint64_t i = 0; i < m_text.Count() && m_text[i] != 0; ++i)
        for (InputTextListener* t = m_textListeners.First(); t; t = t->listNext)
            t->Write(m_text[i]);

    InputControlId ids[InputRawListener::kMax];
    float values[InputRawListener::kMax];
    const uint32_t raw = GetActiveControls(ids, values, InputRawListener::kMax);
    for (InputRawListener* r = m_rawListeners.First(); r; r = r->listNext)
    {
        for (uint32_t i = 0; i < raw; ++i)
            r->ids[i] = ids[i], r->values[i] = values[i];
        r->count = raw;
    }

    fScopedLock lock(m_lock);
    m_recordingFrame = m_recording;
    m_lastEventFrame = m_lastEvent;
    m_frameEvents.Clear();
    for (const InputMouseEvent& e : m_incomingEvents)
        AppendEvent(m_frameEvents, e);
    m_incomingEvents.Clear();
}

void InputDeviceManager::AppendEvent(fArray<InputMouseEvent>& list, const InputMouseEvent& e)
{
    // Consecutive moves collapse into the last one.
    if (e.message == fWin::kWmMouseMove && !list.IsEmpty() && list.Back().message == fWin::kWmMouseMove)
    {
        list.Back() = e;
        return;
    }
    if (list.Count() == list.Capacity())
    {
        const uint64_t grow = list.Count() / 32 * 8;
        list.Reserve(list.Count() + (grow > 8 ? grow : 8));
    }
    list.PushBack(e);
}

void InputDeviceManager::StoreCursorPosition(int32_t x, int32_t y)
{
    m_cursorX = x;
    m_cursorY = y;
}

void InputDeviceManager::RecordMouseEvent(uint32_t message, uint32_t wParam, float wheel)
{
    fScopedLock lock(m_lock);
    InputMouseEvent e;
    e.message = message;
    e.wParam = wParam;
    e.x = m_cursorX;
    e.y = m_cursorY;
    e.wheel = wheel;
    m_lastEvent = e;
    AppendEvent(m_incomingEvents, e);
}

void InputDeviceManager::SetMouseRecording(bool on)
{
    fScopedLock lock(m_lock);
    m_recording = on;
}

void InputDeviceManager::RegisterButton(LogicalControl* control)
{
    if (control->list)
        return;
    m_buttons.PushBack(control);
    control->registered = true;
    for (InputBinding* b : control->bindings)
    {
        if (b->count == 0 || b->count > 4)
            continue;
        m_registered[b->count - 1].PushBack(b);
        EvaluateBinding(b, 0.0f);
        control->down |= b->pressed;
    }
}

void InputDeviceManager::UnregisterButton(LogicalControl* control)
{
    m_buttons.Remove(control);
    control->registered = false;
    control->down = false;
    control->heldTime = control->activeTime = 0.0f;
    control->pressesThisFrame = control->pressesAccumulated = 0;
    for (InputBinding* b : control->bindings)
        if (b->list)
            b->list->Remove(b);
}

void InputDeviceManager::LinkAxis(InputAxisControl* axis)
{
    if (!axis->list)
        m_axes.PushBack(axis);
    axis->registered = true;
}

void InputDeviceManager::UnlinkAxis(InputAxisControl* axis)
{
    m_axes.Remove(axis);
    axis->registered = false;
    axis->value = 0.0f;
}

void InputDeviceManager::LinkTextListener(InputTextListener* listener)
{
    if (!listener->list)
        m_textListeners.PushBack(listener);
    listener->registered = true;
}

void InputDeviceManager::UnlinkTextListener(InputTextListener* listener)
{
    m_textListeners.Remove(listener);
    listener->registered = false;
    listener->readIndex = listener->writeIndex = 0;
}

void InputDeviceManager::LinkRawListener(InputRawListener* listener)
{
    if (!listener->list)
        m_rawListeners.PushBack(listener);
    listener->registered = true;
}

void InputDeviceManager::UnlinkRawListener(InputRawListener* listener)
{
    m_rawListeners.Remove(listener);
    listener->registered = false;
    listener->count = 0;
}

void InputDeviceManager::UpdateBindings(float dt)
{
    for (uint32_t n = 0; n < 4; ++n)
        while (InputBinding* b = m_active[n].First())
        {
            m_active[n].Remove(b);
            m_registered[n].PushBack(b);
        }
    for (uint32_t n = 4; n-- > 0;)
    {
        // Active bindings leave the list while it is walked; the successor is taken first.
        InputBinding* next = nullptr;
        for (InputBinding* b = m_registered[n].First(); b; b = next)
        {
            next = b->listNext;
            if (EvaluateBinding(b, dt))
            {
                m_registered[n].Remove(b);
                m_active[n].PushBack(b);
            }
        }
    }
}

bool InputDeviceManager::EvaluateBinding(InputBinding* binding, float dt)
{
    if (binding->count == 0)
    {
        binding->pressed = false;
        binding->heldTime = 0.0f;
        return false;
    }
    bool active = true;
    for (uint32_t i = 0; i < binding->count && active; ++i)
    {
        const InputControlId id = binding->ids[i];
        if ((id >> 24) == 0x01)
        {
            // A plain mouse input counts only while the cursor is over one of our windows.
            fWindowCursorSystem* cursors = fWindowCursorSystem::Get();
            if (cursors && !cursors->IsCursorOverAnyWindow())
            {
                active = false;
                break;
            }
        }
        const float v = GetValue(id);
        const float t = binding->thresholds[i];
        active = t < 0.0f ? v <= t : v >= t;
    }
    // A larger active chord that holds every input of this binding suppresses it.
    for (uint32_t n = binding->count; n < 4 && active; ++n)
        for (InputBinding* b = m_active[n].First(); b && active; b = b->listNext)
        {
            bool all = true;
            for (uint32_t i = 0; i < binding->count && all; ++i)
                all = b->Contains(binding->ids[i]);
            if (all)
                active = false;
        }
    if (!active)
    {
        if (binding->pressed)
            binding->activeTime += dt;
        binding->pressed = false;
        binding->heldTime = 0.0f;
        return false;
    }
    if (binding->pressed)
        binding->heldTime += dt;
    else
    {
        ++binding->pressesThisFrame;
        binding->pressed = true;
        binding->activeTime = 0.0f;
    }
    return true;
}
