// Growable array of fiber pointers on the engine allocation road.
#include "kestro/src/core/tasks/TaskFiberArray.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

TaskFiberArray::~TaskFiberArray()
{
    MemFree(m_items);
}

bool TaskFiberArray::Reserve(uint32_t capacity)
{
    if (capacity <= m_capacity)
        return true;
    auto* items = static_cast<TaskFiber**>(MemAllocAligned(16, sizeof(TaskFiber*) * capacity));
    if (!items)
        return false;
    if (Size())
        memcpy(items, m_items, sizeof(TaskFiber*) * Size());
    MemFree(m_items);
    m_items = items;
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
    m_size.store(size - 1, std::memory_order_relaxed);
}

void TaskFiberArray::Clear()
{
    m_size.store(0, std::memory_order_relaxed);
}
