// Growable array of fiber pointers for the scheduler's free stack and waiting lists.
// Not locked: every list is guarded by the lock its owner names. Beside each fiber a waiting list
// keeps the counter and target of a counter wait, so that a picker's walk reads one packed array
// and the counters instead of every parked fiber's record.
#pragma once

#include "kestro/src/core/tasks/TaskTypes.h"

#include <atomic>
#include <cstdint>

// The counter a parked fiber waits for and the value it waits for; no counter for other waits.
struct TaskWaitKey
{
    const std::atomic<int32_t>* counter;
    int32_t target;
};

class TaskFiberArray
{
public:
    TaskFiberArray() = default;
    ~TaskFiberArray();
    TaskFiberArray(const TaskFiberArray&) = delete;
    TaskFiberArray& operator=(const TaskFiberArray&) = delete;

    bool Reserve(uint32_t capacity);
    bool Push(TaskFiber* fiber);
    // As Push, keeping the fiber's counter wait (read from its wait fields) beside it.
    bool PushWaiting(TaskFiber* fiber);
    TaskFiber* Pop();  // last pushed, null when empty
    void EraseOrdered(uint32_t index);
    void Clear();

    uint32_t Size() const { return m_size.load(std::memory_order_relaxed); }
    // May be read without the list's lock as a hint; a stale answer only delays a pick.
    bool Empty() const { return Size() == 0; }
    TaskFiber* operator[](uint32_t i) const { return m_items[i]; }
    // Only for entries added with PushWaiting.
    const TaskWaitKey& Key(uint32_t i) const { return m_keys[i]; }

private:
    TaskFiber** m_items = nullptr;
    TaskWaitKey* m_keys = nullptr;
    std::atomic<uint32_t> m_size{0};
    uint32_t m_capacity = 0;
};
