// The records the input manager evaluates: bindings, logical button and axis controls, text
// and raw listeners, mouse events, and the intrusive list that links them. The interface layer
// owns controls and listeners; the manager only links them while they are registered.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/input/InputControlId.h"

#include <cstdint>

// Intrusive doubly linked list of T with members `listPrev`, `listNext` and `list`; moving an
// element between lists never allocates.
template <typename T>
class InputList
{
public:
    T* First() const { return m_head; }
    uint32_t Count() const { return m_count; }
    void PushBack(T* item)
    {
        item->list = this;
        item->listPrev = m_tail;
        item->listNext = nullptr;
        if (m_tail)
            m_tail->listNext = item;
        else
            m_head = item;
        m_tail = item;
        ++m_count;
    }
    void Remove(T* item)
    {
        if (item->list != this)
            return;
        if (item->listPrev)
            item->listPrev->listNext = item->listNext;
        else
            m_head = item->listNext;
        if (item->listNext)
            item->listNext->listPrev = item->listPrev;
        else
            m_tail = item->listPrev;
        item->listPrev = item->listNext = nullptr;
        item->list = nullptr;
        --m_count;
    }

private:
    T* m_head = nullptr;
    T* m_tail = nullptr;
    uint32_t m_count = 0;
};

struct InputBinding
{
    InputControlId ids[4] = {};
    uint32_t count = 0;
    float thresholds[4] = {};
    bool pressed = false;
    uint32_t pressesThisFrame = 0;
    float heldTime = 0.0f;
    float activeTime = 0.0f;
    // The manager's registered or active list of the binding's input count.
    InputBinding* listPrev = nullptr;
    InputBinding* listNext = nullptr;
    InputList<InputBinding>* list = nullptr;

    bool Contains(InputControlId id) const
    {
        for (uint32_t i = 0; i < count; ++i)
            if (ids[i] == id)
                return true;
        return false;
    }
};

class LogicalControl
{
public:
    LogicalControl() = default;
    LogicalControl(const LogicalControl&) = delete;
    LogicalControl& operator=(const LogicalControl&) = delete;
    ~LogicalControl();

    // A binding of 1 to 4 ids, each with the threshold of its own selector, unless an equal one
    // exists; registers the control with the manager while it is enabled. False for a bad count.
    bool AddBinding(const InputControlId* ids, uint32_t count);
    // Unregisters and deletes every binding.
    void ClearBindings();
    // Enables or disables the control, registering or unregistering it.
    void SetEnabled(bool enabled);
    // Presses accumulated since the last call.
    uint32_t TakePresses();

    fArray<InputBinding*> bindings;
    bool enabled = false;
    bool registered = false;
    float heldTime = 0.0f;
    float activeTime = 0.0f;
    uint32_t pressesThisFrame = 0;
    uint32_t pressesAccumulated = 0;
    bool down = false;

    LogicalControl* listPrev = nullptr;
    LogicalControl* listNext = nullptr;
    InputList<LogicalControl>* list = nullptr;
};

class InputAxisControl
{
public:
    ~InputAxisControl();
    // Keeps the low 28 bits; ignored when present; appended while fewer than four.
    void AddInput(InputControlId id);
    void SetEnabled(bool enabled);
    // Linked into the manager's axis list while enabled with an input; otherwise unlinked, value 0.
    void Refresh();

    InputControlId ids[4] = {};
    uint32_t count = 0;
    bool enabled = false;
    bool registered = false;
    float value = 0.0f;

    InputAxisControl* listPrev = nullptr;
    InputAxisControl* listNext = nullptr;
    InputList<InputAxisControl>* list = nullptr;
};

// A ring of 32 typed codes; equal indices mean empty, so it holds at most 31, and a write into
// a full ring drops the oldest.
class InputTextListener
{
public:
    static constexpr uint32_t kSize = 32;
    ~InputTextListener();
    void Register();
    void Unregister();
    void Write(uint32_t code);
    // False when empty.
    bool Read(uint32_t* code);

    uint32_t ring[kSize] = {};
    uint32_t readIndex = 0;
    uint32_t writeIndex = 0;
    bool registered = false;

    InputTextListener* listPrev = nullptr;
    InputTextListener* listNext = nullptr;
    InputList<InputTextListener>* list = nullptr;
};

class InputRawListener
{
public:
    static constexpr uint32_t kMax = 32;
    ~InputRawListener();
    void Register();
    void Unregister();

    InputControlId ids[kMax] = {};
    float values[kMax] = {};
    uint32_t count = 0;
    bool registered = false;

    InputRawListener* listPrev = nullptr;
    InputRawListener* listNext = nullptr;
    InputList<InputRawListener>* list = nullptr;
};

// 20 bytes: message, wParam, client x and y, wheel notches.
struct InputMouseEvent
{
    uint32_t message = 0;
    uint32_t wParam = 0;
    int32_t x = 0;
    int32_t y = 0;
    float wheel = 0.0f;
};
static_assert(sizeof(InputMouseEvent) == 20, "mouse events keep their 20-byte layout");
