// Growable array of fiber pointers for the scheduler's free stack and waiting lists.
// Not locked: every list is guarded by the lock its owner names.
#pragma once

#include "kestro/src/core/tasks/TaskTypes.h"

#include <atomic>
#include <cstdint>

class TaskFiberArray
{
public:
    TaskFiberArray() = default;
    ~TaskFiberArray();
    TaskFiberArray(const TaskFiberArray&) = delete;
    TaskFiberArray& operator=(const TaskFiberArray&) = delete;

    bool Reserve(uint32_t capacity);
    bool Push(TaskFiber* fiber);
    TaskFiber* Pop();  // last pushed, null when empty
    void EraseOrdered(uint32_t index);
    void Clear();

    uint32_t Size() const { return m_size.load(std::memory_order_relaxed); }
    // May be read without the list's lock as a hint; a stale answer only delays a pick.
    bool Empty() const { return Size() == 0; }
    TaskFiber* operator[](uint32_t i) const { return m_items[i]; }

private:
    TaskFiber** m_items = nullptr;
    std::atomic<uint32_t> m_size{0};
    uint32_t m_capacity = 0;
};
