// Growable array of fiber pointers on the engine allocation road.
#include "kestro/src/core/tasks/TaskFiberArray.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

TaskFiberArray::~TaskFiberArray()
{
    MemFree(m_items);
    MemFree(m_keys);
}

bool TaskFiberArray::Reserve(uint32_t capacity)
{
    if (capacity <= m_capacity)
        return true;
    auto* items = static_cast<TaskFiber**>(MemAllocAligned(16, sizeof(TaskFiber*) * capacity));
    auto* keys = static_cast<TaskWaitKey*>(MemAllocAligned(16, sizeof(TaskWaitKey) * capacity));
    if (!items || !keys)
    {
        MemFree(items);
        MemFree(keys);
        return false;
    }
    if (Size())
    {
        memcpy(items, m_items, sizeof(TaskFiber*) * Size());
        memcpy(keys, m_keys, sizeof(TaskWaitKey) * Size());
    }
    MemFree(m_items);
    MemFree(m_keys);
    m_items = items;
    m_keys = keys;
    m_capacity = capacity;
    return true;
}

bool TaskFiberArray::Push(TaskFiber* fiber)
{
    const uint32_t size = Size();
    if (size == m_capacity && !Reserve(m_capacity ? m_capacity * 2 : 16))
        return false;
    m_items[size] = fiber;
    m_size.store(size + 1, std::memory_order_relaxed);
    return true;
}

bool TaskFiberArray::PushWaiting(TaskFiber* fiber)
{
    const uint32_t size = Size();
    if (!Push(fiber))
        return false;
    if (fiber->state == kFiberWaitCounter)
        m_keys[size] = {&static_cast<const TaskCounter*>(fiber->waitObject)->value, static_cast<int32_t>(fiber->waitValue)};
    else
        m_keys[size] = {nullptr, 0};
    return true;
}

TaskFiber* TaskFiberArray::Pop()
{
    const uint32_t size = Size();
    if (!size)
        return nullptr;
    m_size.store(size - 1, std::memory_order_relaxed);
    return m_items[size - 1];
}

void TaskFiberArray::EraseOrdered(uint32_t index)
{
    const uint32_t size = Size();
    if (index >= size)
        return;
    memmove(m_items + index, m_items + index + 1, sizeof(TaskFiber*) * (size - index - 1));
    memmove(m_keys + index, m_keys + index + 1, sizeof(TaskWaitKey) * (size - index - 1));
    m_size.store(size - 1, std::memory_order_relaxed);
}

void TaskFiberArray::Clear()
{
    m_size.store(0, std::memory_order_relaxed);
}
